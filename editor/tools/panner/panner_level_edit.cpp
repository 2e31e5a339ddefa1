/*
 * Reads and writes a track's speaker mask, and turns one gesture on a level control into a single
 * undo step. Begin opens a command group and records the track's value; Preview executes a
 * throwaway command for each slider step; Finish executes the last one, puts it in the group and
 * pushes the group to the document's history. Cancel undoes the group, or writes the recorded
 * value back while the group is still empty. Previews leave nothing in the group, so the recorded
 * start value is what makes them reversible, and Begin has to come first.
 */
#include "editor/tools/panner/panner_level_edit.h"

#include <new>
#include <string>

#include "editor/document/document_command_factory.h"
#include "editor/document/property_commands.h"
#include "editor/document/edit_host.h"
#include "engine/core/track_interfaces.h"
#include "ui/framework/cstring.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringPan = 21016;
constexpr UINT kStringCentreVolume = 21037;
constexpr UINT kStringLfeVolume = 21038;
constexpr UINT kStringCutoff = 21039;

bool IsCentre(int part) { return part == kCentreSlider || part == kCentreValue; }
bool IsLfe(int part) { return part == kLfeSlider || part == kLfeValue; }
bool IsCutoff(int part) { return part == kCutoffSlider || part == kCutoffValue; }

// Answers an empty pointer for a null document, a document without a multitrack or a negative
// track, so callers test the result before use.
ComPtr<ITrack> TrackOf(EditDocument* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  if (multiTrack && track >= 0) multiTrack->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf());
  return engineTrack;
}

ComPtr<ITrackMixSource> MixOf(EditDocument* document, LONG track) {
  ComPtr<ITrackMixSource> mix;
  if (ComPtr<ITrack> engineTrack = TrackOf(document, track)) engineTrack.As(&mix);
  return mix;
}

// Falls back to 0 when the track offers no mix source; the slider then shows 0.
float Param(EditDocument* document, LONG track, LONG index) {
  float value = 0;
  if (ComPtr<ITrackMixSource> mix = MixOf(document, track)) mix->GetParam(index, &value);
  return value;
}

std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

}  // namespace

HRESULT ReadSpeakers(EditDocument* document, LONG track, uint32_t* speakers) {
  *speakers = 0;
  ComPtr<ITrack> engineTrack = TrackOf(document, track);
  if (!engineTrack) return E_FAIL;
  LONG mask = 0;
  const HRESULT hr = engineTrack->GetOutputMask(&mask);
  if (hr >= 0) *speakers = SpeakersFromOutputMask(static_cast<uint32_t>(mask));
  return hr;
}

HRESULT FlipSpeaker(EditDocument* document, LONG track, uint32_t bit, uint32_t* speakers) {
  ComPtr<ITrack> engineTrack = TrackOf(document, track);
  if (!engineTrack) return E_FAIL;
  // With all six on (0x3F), flipping bit 4 gives 0x3B; flipping it again gives 0x3F, which is
  // stored as the all-channels mask. The caller's copy changes only once the engine has accepted
  // the mask, so the switches keep showing what the track has.
  const uint32_t next = (*speakers ^ bit) & kSpeakerBits;
  const HRESULT hr = engineTrack->SetOutputMask(static_cast<LONG>(OutputMaskFromSpeakers(next)));
  if (hr >= 0) *speakers = next;
  return hr;
}

int PannerLevelEdit::CentreSlider() const { return LevelToSlider(Param(document_, track_, kParamCenter)); }
int PannerLevelEdit::LfeSlider() const { return LevelToSlider(Param(document_, track_, kParamLfe)); }

LfeCutoff PannerLevelEdit::Cutoff() const {
  ComPtr<ITrack> engineTrack = TrackOf(document_, track_);
  LONG frequency = kCutoffLow;
  if (!engineTrack || engineTrack->GetLfeCutoff(&frequency) < 0) return LfeCutoff{};
  return LfeCutoff{static_cast<int>(frequency), engineTrack->GetLfeFilter() != 0};
}

HRESULT PannerLevelEdit::Begin(int part) {
  group_.Reset();
  if (!document_ || track_ < 0) return E_FAIL;
  const UINT caption = IsCentre(part) ? kStringCentreVolume : IsCutoff(part) ? kStringCutoff : IsLfe(part) ? kStringLfeVolume : kStringPan;
  ComPtr<IEditCommand> transaction;
  if (doccmd::Transaction(Text(caption).c_str(), transaction.ReleaseAndGetAddressOf()) < 0 || !transaction)
    return E_OUTOFMEMORY;
  ComPtr<IEditCommandList> list;
  const HRESULT hr = transaction.As(&list);
  if (hr < 0) return hr;
  // Set only after the steps that can fail, so a failed Begin leaves IsOpen false.
  group_ = list;
  part_ = part;
  if (IsCentre(part)) startCentre_ = Param(document_, track_, kParamCenter);
  if (IsLfe(part)) startLfe_ = Param(document_, track_, kParamLfe);
  if (IsCutoff(part)) startCutoff_ = Cutoff();
  return S_OK;
}

HRESULT PannerLevelEdit::Change(int part, int slider, IEditCommand** keep) {
  if (!document_ || track_ < 0) return E_FAIL;
  ComPtr<IEditCommand> command;
  if (IsCutoff(part)) {
    const LfeCutoff to = CutoffFromSlider(slider);
    // The old value handed over is the one recorded by Begin, not the previous step's, so the
    // command that is kept spans the whole gesture.
    command.Attach(new (std::nothrow) ChangeCutoffFreqParamCommand(nullptr, document_, track_, to.frequency,
                                                                    startCutoff_.frequency, to.on, startCutoff_.on));
  } else if (IsCentre(part) || IsLfe(part)) {
    const LONG index = IsCentre(part) ? kParamCenter : kParamLfe;
    // Slider units are hundredths: position 75 writes the level 0.75.
    command.Attach(new (std::nothrow) ChangeMixingParamCommand(nullptr, document_, track_, index, slider * 0.01f,
                                                                IsCentre(part) ? startCentre_ : startLfe_));
  } else {
    return E_INVALIDARG;
  }
  if (!command) return E_OUTOFMEMORY;
  const HRESULT hr = command->Execute();
  if (hr < 0) return hr;
  if (keep) *keep = command.Detach();
  return S_OK;
}

HRESULT PannerLevelEdit::Preview(int part, int slider) { return Change(part, slider, nullptr); }

HRESULT PannerLevelEdit::Finish(int part, int slider) {
  if (!group_) return S_FALSE;
  // A slider and its value field count as one control: an edit begun on part 8 may finish on 8 or
  // 9, but not on 13.
  const bool same = (IsCentre(part) && IsCentre(part_)) || (IsLfe(part) && IsLfe(part_)) || (IsCutoff(part) && IsCutoff(part_));
  if (!same) return Cancel();
  ComPtr<IEditCommand> command;
  ComPtr<IEditCommand> group;
  // Released over something that is no level control: no final value, the edit is taken back.
  if (Change(part, slider, command.ReleaseAndGetAddressOf()) < 0 || group_.As(&group) < 0 ||
      doccmd::Add(group.Get(), command.Get()) < 0)
    return Cancel();
  return Commit();
}

HRESULT PannerLevelEdit::Commit() {
  ComPtr<IEditCommandList> list = std::move(group_);
  group_.Reset();
  ComPtr<IEditCommand> command;
  HRESULT hr = list.As(&command);
  IEditHistory* history = document_ ? document_->GetHistory() : nullptr;
  if (hr >= 0) hr = history ? history->Push(command.Get(), 1) : E_FAIL;
  // The value is already on the track here, so a refused push has to be undone to keep track and
  // history in step.
  if (hr < 0 && command) command->Undo();
  return hr;
}

HRESULT PannerLevelEdit::Cancel() {
  const int part = part_;
  ComPtr<IEditCommandList> list = std::move(group_);
  // The group is dropped before the steps that can fail, so the edit counts as closed even when
  // taking it back returns an error.
  group_.Reset();
  if (!list) return S_FALSE;
  LONG count = 0;
  HRESULT hr = list->GetCount(&count);
  if (hr < 0) return hr;
  if (count > 0) {
    ComPtr<IEditCommand> command;
    hr = list.As(&command);
    return hr < 0 ? hr : command->Undo();
  }
  if (IsCutoff(part)) {
    ComPtr<ITrack> engineTrack = TrackOf(document_, track_);
    if (!engineTrack) return E_FAIL;
    hr = engineTrack->SetLfeCutoff(static_cast<DWORD>(startCutoff_.frequency));
    return hr < 0 ? hr : engineTrack->SetLfeFilter(startCutoff_.on ? 1 : 0);
  }
  if (!IsCentre(part) && !IsLfe(part)) return S_OK;
  ComPtr<ITrackMixSource> mix = MixOf(document_, track_);
  if (!mix) return E_FAIL;
  return IsCentre(part) ? mix->SetParam(kParamCenter, startCentre_) : mix->SetParam(kParamLfe, startLfe_);
}
