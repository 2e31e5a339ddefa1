// Track state: mute, solo, record arm, groups, colours and the mixing values. None of it is an edit
// command: it takes effect at once and is not undone.
#include <cmath>
#include <set>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/viewmodel/view_inputs.h"

namespace {

// Track t reports to controller element 5 + t for mute and 37 + t for record arm, so track 3 uses
// elements 8 and 40.
constexpr int kMidiMuteLamps = 5;
constexpr int kMidiRecordLamps = 37;
constexpr DWORD kFallbackTrackColour = 0x00C08040;

}  // namespace

// Answers exactly 0 or 1, whatever non-zero value the engine holds, so results can be compared
// with each other. A missing track or a failed read also gives 0, which a caller cannot tell from
// a cleared flag.
LONG CQnMultiTrackDoc::GetTrackFlag(LONG track, LONG bit) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  LONG value = 0;
  if (!engineTrack || engineTrack->GetFlag(bit, &value) < 0) return 0;
  return value ? 1 : 0;
}

void CQnMultiTrackDoc::SetTrackFlag(LONG track, LONG bit, LONG on) {
  if (vs::com::ComPtr<ITrack> engineTrack = Track(track)) engineTrack->SetFlag(bit, on ? 1 : 0);
}

// A getter that may write: a stored 0 means no colour has been given yet, and the default is then
// saved into the track, so a later change of the skin colour leaves that track alone. A missing
// track or failed read gets the default without storing it.
DWORD CQnMultiTrackDoc::GetTrackColour(LONG track) {
  DocumentAppLink* app = App();
  const DWORD assigned = app ? app->GetSkinColor(1) : kFallbackTrackColour;
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (!engineTrack) return assigned;
  TrackProperties properties;
  if (engineTrack->GetProperties(&properties) < 0) return assigned;
  if (properties.values[0] != 0) return static_cast<DWORD>(properties.values[0]);
  properties.values[0] = static_cast<LONG>(assigned);
  engineTrack->SetProperties(&properties);
  return assigned;
}

// The properties are read first because SetProperties takes the whole block; writing a fresh one
// would lose the group id in values[1]. Storing 0 makes the next GetTrackColour assign the
// default.
void CQnMultiTrackDoc::SetTrackColour(LONG track, DWORD colour) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  TrackProperties properties;
  if (!engineTrack || engineTrack->GetProperties(&properties) < 0) return;
  properties.values[0] = static_cast<LONG>(colour);
  engineTrack->SetProperties(&properties);
}

// The answer is -1 for a missing track or a failed read. NewTrackGroupId hands out ids from 1 up,
// so -1 never collides with one of those.
LONG CQnMultiTrackDoc::GetTrackGroupId(LONG track) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  TrackProperties properties;
  if (!engineTrack || engineTrack->GetProperties(&properties) < 0) return -1;
  return properties.values[1];
}

void CQnMultiTrackDoc::SetTrackGroupId(ITrack* track, LONG groupId) {
  TrackProperties properties;
  if (!track || track->GetProperties(&properties) < 0) return;
  properties.values[1] = groupId;
  track->SetProperties(&properties);
}

// Finds the smallest positive id that no track holds: with ids 1, 2 and 4 in use it answers 3.
// Nothing is reserved, so the id must be stored in a track before the next call, or the same one
// comes back.
LONG CQnMultiTrackDoc::NewTrackGroupId() {
  std::set<LONG> used;
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) used.insert(GetTrackGroupId(t));
  LONG id = 1;
  while (used.count(id)) ++id;
  return id;
}

void CQnMultiTrackDoc::SetTrackGroup(LONG track, LONG join) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (!engineTrack) return;
  // Joining takes the group of currentTrack_, so that must be set beforehand. Leaving asks for a
  // new id while the track still holds its old one: with groups 1, 2, 2, taking the first track
  // out gives it 3, not 1 again.
  SetTrackGroupId(engineTrack.Get(), join ? GetTrackGroupId(currentTrack_) : NewTrackGroupId());
  if (MainFrameLink* frame = MainFrame()) frame->MixerRefresh();
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RepaintTrackPanes();
}

// Changes the switch alone; flags of grouped tracks are not brought into line here. The next mute
// or solo is the first to spread through a group.
void CQnMultiTrackDoc::SetLinkTracks(LONG on) {
  linkTracks_ = on ? 1 : 0;
  if (MainFrameLink* frame = MainFrame()) frame->MixerRefresh();
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RepaintTrackPanes();
}

void CQnMultiTrackDoc::SetCurrentTrack(LONG track) {
  currentTrack_ = track;
  if (MainFrameLink* frame = MainFrame()) frame->MixerRefresh();
}

// Sends the state of every track, not just the one that was changed, because one call may have
// altered a whole group or cleared the flag on other tracks.
void CQnMultiTrackDoc::SendMidiForTracks(int firstElement, LONG bit) {
  MainFrameLink* frame = MainFrame();
  if (!frame || !frame->IsMidiInUse()) return;
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) frame->MidiSendControlMessage(firstElement + t, GetTrackFlag(t, bit));
}

// Track -1 addresses all tracks. Mute and solo exclude each other: setting or clearing a mute also
// drops the solo of the same track, and SetTrackSolo does the reverse. The flags hold what the
// user chose; ApplyMuteSolo then turns them into what the engine silences, so it has to run after
// the last flag is written.
void CQnMultiTrackDoc::SetTrackMute(LONG track, LONG on) {
  const LONG count = GetTrackCount();
  if (track == -1) {
    for (LONG t = 0; t < count; ++t) {
      SetTrackFlag(t, kTrackMute, on);
      SetTrackFlag(t, kTrackSolo, 0);
    }
  } else {
    const LONG group = GetTrackGroupId(track);
    SetTrackFlag(track, kTrackMute, on);
    SetTrackFlag(track, kTrackSolo, 0);
    // The track must exist before its group is followed: a missing one reports group -1, which
    // would match other tracks whose group could not be read.
    if (linkTracks_ && Track(track)) {
      for (LONG t = 0; t < count; ++t) {
        if (t == track || GetTrackGroupId(t) != group) continue;
        SetTrackFlag(t, kTrackMute, on);
        if (GetTrackFlag(t, kTrackSolo)) SetTrackFlag(t, kTrackSolo, 0);
      }
    }
  }
  SendMidiForTracks(kMidiMuteLamps, kTrackMute);
  ApplyMuteSolo();
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RepaintTrackPanes();
  if (MainFrameLink* frame = MainFrame()) frame->MixerRefresh();
}

// Does nothing when CanSolo refuses or the track is missing. With linking on, the other tracks of
// the group take the same solo state and lose their mute.
void CQnMultiTrackDoc::SetTrackSolo(LONG track, LONG on) {
  if (!CanSolo() || !Track(track)) return;
  const LONG count = GetTrackCount();
  const LONG group = GetTrackGroupId(track);
  SetTrackFlag(track, kTrackSolo, on);
  SetTrackFlag(track, kTrackMute, 0);
  if (linkTracks_) {
    for (LONG t = 0; t < count; ++t) {
      if (t == track || GetTrackGroupId(t) != group) continue;
      SetTrackFlag(t, kTrackSolo, on);
      if (GetTrackFlag(t, kTrackMute)) SetTrackFlag(t, kTrackMute, 0);
    }
  }
  if (on) {
    // A solo of everything is no solo.
    bool all = true;
    // With three tracks of which two are soloed, soloing the third sets all three, so the flags
    // are cleared again and ApplyMuteSolo goes back to the mute flags.
    for (LONG t = 0; t < count && all; ++t) all = GetTrackFlag(t, kTrackSolo) != 0;
    if (all) {
      for (LONG t = 0; t < count; ++t) SetTrackFlag(t, kTrackSolo, 0);
    }
  }
  ApplyMuteSolo();
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RepaintTrackPanes();
  if (MainFrameLink* frame = MainFrame()) frame->MixerRefresh();
}

// With linking on and a single group, a solo would reach every track and cancel itself, so it is
// refused. Comparing each group with that of track 0 is enough to find a second one. A linked
// document with one track or none also answers FALSE.
BOOL CQnMultiTrackDoc::CanSolo() {
  if (!linkTracks_) return TRUE;
  const LONG count = GetTrackCount();
  for (LONG t = 1; t < count; ++t) {
    if (GetTrackGroupId(t) != GetTrackGroupId(0)) return TRUE;
  }
  return FALSE;
}

// Any solo overrules the mute flags. Take track 0 muted, track 1 soloed, track 2 plain: the engine
// silences 0 and 2. Once the solo ends, only 0 is silenced, because the mute flags were left
// untouched here.
void CQnMultiTrackDoc::ApplyMuteSolo() {
  const LONG count = GetTrackCount();
  bool anySolo = false;
  for (LONG t = 0; t < count && !anySolo; ++t) anySolo = GetTrackFlag(t, kTrackSolo) != 0;
  for (LONG t = 0; t < count; ++t) {
    const LONG silenced = anySolo ? !GetTrackFlag(t, kTrackSolo) : GetTrackFlag(t, kTrackMute);
    // Both sides are 0 or 1, so the comparison is exact and the engine is written only where its
    // state differs.
    if (GetEngineMute(t) != silenced) SetEngineMute(t, silenced);
  }
}

// Works in two ways. With ASIO, several tracks may be armed at once and the controller's
// monitoring follows. Otherwise arming one track disarms the rest, and the track must fit the
// recording's channel count. A busy document is left as it is.
void CQnMultiTrackDoc::SetTrackRecordArm(LONG track, LONG on) {
  if (!CanStartTransport() || IsBusy()) return;
  MultiTrackViewLink* view = GetMultiTrackView();
  MainFrameLink* frame = MainFrame();
  if (view) view->RepaintTrackPanes();
  if (frame) frame->MixerRefresh();
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (!engineTrack) return;
  const LONG count = GetTrackCount();
  DocumentAppLink* app = App();
  if (app && app->IsAsioEnabled()) {
    auto anyArmed = [&] {
      for (LONG t = 0; t < count; ++t) {
        if (GetTrackFlag(t, kTrackRecordEnabled)) return true;
      }
      return false;
    };
    const bool before = anyArmed();
    const LONG old = GetTrackFlag(track, kTrackRecordEnabled);
    SetTrackFlag(track, kTrackRecordEnabled, on);
    // Monitoring depends on whether anything is armed, so it is updated on the first arm or the
    // last disarm. Arming a second track leaves the answer of anyArmed unchanged and just
    // refreshes the controller.
    if (anyArmed() != before && frame && frame->HasController()) {
      const HRESULT result = frame->ControllerUpdateMonitoring();
      if (result < 0) {
        // The old flag goes back before the controller is refreshed, so the refresh sees the
        // restored state, and the error is reported last.
        SetTrackFlag(track, kTrackRecordEnabled, old);
        RefreshController();
        if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
      } else {
        RefreshController();
      }
    } else {
      RefreshController();
    }
  } else {
    if (on) {
      WORD recordChannels = 2;
      if (multiTrack_->GetRecordingChannels(&recordChannels) < 0) recordChannels = 2;
      int64_t length = 0;
      if (engineTrack->GetLength(&length) < 0) length = 0;
      // A track that already has audio must match the recording's channels; an empty one is
      // accepted with any count. The return comes before any flag is touched, so the track armed
      // earlier stays armed.
      if (GetTrackChannels(track) != recordChannels && length > 0) {
        if (EditHost* host = GetHost()) host->ReportError(VS_E_RECORD_CHANNEL_MISMATCH, MB_ICONWARNING);
        return;
      }
      for (LONG t = 0; t < count; ++t) SetTrackFlag(t, kTrackRecordEnabled, 0);
    }
    SetTrackFlag(track, kTrackRecordEnabled, on);
  }
  SendMidiForTracks(kMidiRecordLamps, kTrackRecordEnabled);
  if (view) view->RepaintTrackPanes();
}

// Goes through SetTrackRecordArm, so its busy check applies here too, and with ASIO the disarming
// of the last armed track updates monitoring.
void CQnMultiTrackDoc::DisarmAllTracks() {
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) SetTrackRecordArm(t, 0);
}

// FALSE needs both a controller and a busy document; without a frame or controller the answer is
// TRUE.
BOOL CQnMultiTrackDoc::CanStartTransport() {
  MainFrameLink* frame = MainFrame();
  return frame && frame->HasController() && IsBusy() ? FALSE : TRUE;
}

void CQnMultiTrackDoc::RedrawTracks() {
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RepaintTrackPanes();
  MainFrameLink* frame = MainFrame();
  if (!frame) return;
  frame->MixerRefresh();
  DocumentAppLink* app = App();
  if (app && app->IsAsioEnabled() && frame->HasController() && frame->ControllerIsMonitoring())
    frame->ControllerUpdateMonitoring();
}

void CQnMultiTrackDoc::ClearTrackThirdFlags() {
  for (LONG i = 0, n = GetTrackCount(); i < n; ++i)
    if (vs::com::ComPtr<ITrack> track = Track(i)) track->SetFlag(16, 0);
}

// Having no controller counts as success. The record format is checked before monitoring restarts,
// and only the result of the final display update reaches the caller.
HRESULT CQnMultiTrackDoc::RefreshController() {
  MainFrameLink* frame = MainFrame();
  if (!frame || !frame->HasController()) return 0;
  frame->ControllerCheckRecordFormat();
  frame->ControllerRestartMonitoring();
  return frame->ControllerUpdateDisplay();
}

// The scale is 10000 for a factor of 1.0, which is also the answer when the engine cannot be read.
LONG CQnMultiTrackDoc::GetMasterVolume() {
  float factor = 1.0f;
  if (!multiTrack_ || multiTrack_->GetMasterVolume(&factor) < 0) factor = 1.0f;
  // Rounded: a truncated 0.7f would read back as 6999.
  return static_cast<LONG>(std::lround(static_cast<double>(factor) * 10000.0));
}

// Reverses GetMasterVolume: level 5000 becomes 0.5. The level is passed on without clamping.
void CQnMultiTrackDoc::SetMasterVolume(LONG level) {
  if (multiTrack_) multiTrack_->SetMasterVolume(static_cast<float>(level * 0.0001));
  if (MainFrameLink* frame = MainFrame()) frame->MixerRedrawMaster();
}

BOOL CQnMultiTrackDoc::IsTrackStereo(LONG track) { return Track(track) && GetTrackChannels(track) >= 2; }

void CQnMultiTrackDoc::SetEmptyTrackStereo(LONG track, BOOL stereo) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (IsBusy() || !engineTrack) return;
  int64_t length = 0;
  // Only an empty track with at most two channels may change. An unreadable length refuses the
  // change here, while SetTrackRecordArm treats it as empty.
  if (engineTrack->GetLength(&length) < 0 || length > 0 || GetTrackChannels(track) > 2) return;
  const LONG count = GetTrackCount();
  std::vector<LONG> selected;
  for (LONG t = 0; t < count; ++t) {
    // The selected tracks are noted before the channel count changes, then selected again one by
    // one after the reset with -1.
    if (tool_->IsTrackSelected(t)) selected.push_back(t);
  }
  engineTrack->SetChannels(stereo ? 2 : 1);
  tool_->SelectTrack(-1, 0);
  for (LONG t : selected) tool_->SelectTrack(t, 1);
  RefreshController();
}

// A failure gives 0, the same as an envelope that really stands at 0.
float CQnMultiTrackDoc::GetEnvelopeValue(LONG track, LONG envelope, int64_t position) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  vs::com::ComPtr<ITrackMixSource> mix;
  float value = 0;
  if (!engineTrack || engineTrack.As(&mix) < 0 || mix->GetParamAt(envelope, position, &value) < 0) return 0;
  return value;
}

void CQnMultiTrackDoc::SetEnvelopeValue(LONG track, LONG envelope, int64_t position, float value) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  vs::com::ComPtr<ITrackMixSource> mix;
  if (engineTrack && engineTrack.As(&mix) >= 0) mix->SetParamAt(envelope, position, value);
}

IEnvelope* CQnMultiTrackDoc::GetTrackEnvelope(LONG track, LONG envelope) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  vs::com::ComPtr<ITrackMixSource> mix;
  vs::com::ComPtr<IEnvelope> result;
  if (!engineTrack || engineTrack.As(&mix) < 0 || mix->GetEnvelope(envelope, result.ReleaseAndGetAddressOf()) < 0)
    return nullptr;
  // The track keeps its envelope; the caller gets no reference of its own.
  return result.Get();
}

// The return value is the filter state; the frequency comes back through the pointer, which may be
// null. On failure *frequency is not written, so the caller should initialise it.
LONG CQnMultiTrackDoc::GetTrackCutoff(LONG track, LONG* frequency) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  LONG hertz = 0;
  if (!engineTrack || engineTrack->GetLfeCutoff(&hertz) < 0) return 0;
  if (frequency) *frequency = hertz;
  return engineTrack->GetLfeFilter();
}

void CQnMultiTrackDoc::SetTrackCutoff(LONG track, LONG frequency, LONG on) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (!engineTrack) return;
  // If the engine refuses the cutoff, the filter switch keeps its former state.
  if (engineTrack->SetLfeCutoff(static_cast<DWORD>(frequency)) < 0) return;
  engineTrack->SetLfeFilter(on);
}

void CQnMultiTrackDoc::NotifyMixingChanged(LONG track, int64_t position, void* source) {
  if (MainFrameLink* frame = MainFrame()) {
    frame->SurroundPannerFollow(track, position, source);
    frame->MixerSetStripPositionFrom(track, position, source);
  }
  if (GetViewOption(kOptionPanLeftRight) || GetViewOption(kOptionPanFrontRear)) {
    if (MultiTrackViewLink* view = GetMultiTrackView()) view->RepaintTrackRows(track);
  }
}

// Without an engine document the answer is 0; a negative index or any result other than S_OK gives
// -1. FindTrackIndex, the reverse lookup, follows the same pattern.
LONG CQnMultiTrackDoc::GetTrackId(LONG track) {
  if (!multiTrack_) return 0;
  if (track < 0) return -1;
  LONG id = -1;
  if (multiTrack_->GetTrackIdAt(static_cast<DWORD>(track), &id) != S_OK) return -1;
  return id;
}

LONG CQnMultiTrackDoc::FindTrackIndex(LONG id) {
  if (!multiTrack_) return 0;
  if (id == -1) return -1;
  LONG index = -1;
  if (multiTrack_->IndexOfTrackById(id, &index) != S_OK) return -1;
  return index;
}

// Returns the length and fills whichever pointers are given. The end is exclusive: start 1000 and
// length 500 give 1500. A missing track yields 0 for all three.
int64_t CQnMultiTrackDoc::GetTrackSpan(LONG track, int64_t* start, int64_t* end) {
  int64_t first = 0, length = 0;
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (engineTrack) {
    if (engineTrack->GetStart(&first) < 0) first = 0;
    if (engineTrack->GetLength(&length) < 0) length = 0;
  }
  if (start) *start = first;
  if (end) *end = first + length;
  return length;
}

// The engine's own silence state, separate from the kTrackMute flag: a track without a mute is
// silenced too while another is soloed.
LONG CQnMultiTrackDoc::GetEngineMute(LONG track) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  LONG value = 0;
  if (!engineTrack || engineTrack->GetSilenced(&value) < 0) return 0;
  return value ? 1 : 0;
}

void CQnMultiTrackDoc::SetEngineMute(LONG track, LONG on) {
  if (vs::com::ComPtr<ITrack> engineTrack = Track(track)) engineTrack->SetSilenced(on ? 1 : 0);
}
