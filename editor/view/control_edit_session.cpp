/*
 * Runs a mix gesture as begin, any number of sets, then end or cancel. Begin reads the start
 * values of the tracks, opens envelope editors if the track writes automation, and opens the undo
 * group. Each set applies its change to the engine through a small transaction that joins the
 * group; its undo value is the one from the begin, not from the previous move. End hands the group
 * to the edit history as one step, while CancelGesture first applies the start values again and
 * then drops the group. The values collected at the begin and the open group are what these stages
 * share.
 */
#include "editor/view/control_edit_session.h"

#include <algorithm>
#include <new>

#include "editor/document/document_command_factory.h"
#include "editor/document/property_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/viewmodel/view_inputs.h"
#include "editor/view/view_app_link.h"
#include "ui/framework/app.h"

using vs::com::ComPtr;

namespace {

constexpr float kLevelMaximum = 1.5f;

std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

// Null when there is no document or engine, when the track is negative or cannot be fetched, or
// when it offers no mix interface; callers test for that.
ComPtr<ITrackMixSource> MixOf(CQnMultiTrackDoc* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  ComPtr<ITrackMixSource> mix;
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  if (multiTrack && track >= 0 && multiTrack->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) >= 0 &&
      engineTrack)
    engineTrack.As(&mix);
  return mix;
}

// An executed mix change, or none.
ComPtr<IEditCommand> ExecutedChange(CQnMultiTrackDoc* document, LONG track, LONG index, float value, float old) {
  // The change takes effect here, before it joins a transaction, so the transaction receives a
  // command that has already run. Both a failed allocation and a failed Execute give an empty
  // pointer.
  ComPtr<IEditCommand> change;
  change.Attach(new (std::nothrow) ChangeMixingParamCommand(nullptr, document, track, index, value, old));
  if (!change || change->Execute() < 0) return {};
  return change;
}

}  // namespace

// A gesture still open at this point is released without a push, so it leaves no step in the edit
// history.
ControlEditSession::~ControlEditSession() {
  for (auto& editor : editors_) editor.reset();
  group_.Reset();
}

void ControlEditSession::Attach(PaneHost* host) { host_ = host; }

CQnMultiTrackDoc* ControlEditSession::Document() const { return host_ ? host_->GetDocument() : nullptr; }

bool ControlEditSession::TrackWrites(int track) const {
  CQnMultiTrackDoc* document = Document();
  return document && document->GetTrackFlag(track, kTrackWriteAutomation) != 0;
}

HRESULT ControlEditSession::CreateTransaction(const char* caption, IEditCommand** out) {
  return doccmd::Transaction(caption, out);
}

// Needs mode_ and track_ set first: the mode decides whether values_ holds pans (2) or volumes,
// and track_ picks the start value. Tracks without a mix source count as 0.
void ControlEditSession::CollectTrackValues() {
  CQnMultiTrackDoc* document = Document();
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  LONG count = 0;
  if (!multiTrack || multiTrack->GetTrackCount(&count) < 0) count = 0;
  values_.assign(static_cast<size_t>(std::max<LONG>(count, 0)), 0.0f);
  leftRightBegin_ = frontRearBegin_ = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ITrackMixSource> mix = MixOf(document, i);
    if (!mix) continue;
    float& value = values_[static_cast<size_t>(i)];
    if (mode_ == 2) {
      mix->GetParam(kParamPan, &value);
      if (i == track_) {
        leftRightBegin_ = value;
        // Kept with the engine's sign, which is the opposite of the panner's.
        mix->GetParam(kParamFrontRear, &frontRearBegin_);
      }
    } else {
      mix->GetParam(kParamVolume, &value);
    }
  }
  current_ = begin_ = track_ >= 0 && track_ < count ? values_[static_cast<size_t>(track_)] : 0.0f;
  if (mode_ == 2) {
    low_ = -1;
    high_ = 1;
  } else if (!document || !document->GetLinkTracks()) {
    low_ = 0;
    high_ = kLevelMaximum;
  } else {
    // Every linked track must stay inside 0..1.5 while they all move by the same amount.
    float minimum = kLevelMaximum, maximum = 0;
    // Example: the moved track at 1.0 is linked with tracks at 0.4 and 1.2. The lowest may drop by
    // 0.4, so low_ is 1.0 - 0.4 = 0.6; the highest may rise by 0.3, so high_ is 1.5 - 0.2 = 1.3.
    const LONG group = document->GetTrackGroupId(track_);
    for (LONG i = 0; i < count; ++i) {
      if (document->GetTrackGroupId(i) != group) continue;
      minimum = std::min(minimum, values_[static_cast<size_t>(i)]);
      maximum = std::max(maximum, values_[static_cast<size_t>(i)]);
    }
    low_ = current_ - minimum;
    high_ = kLevelMaximum - (maximum - current_);
  }
}

void ControlEditSession::BeginValueEdit(int track, LONG* low, LONG* high) {
  track_ = track;
  mode_ = 1;
  CollectTrackValues();
  // An unlinked fader gets 0 and 15000.
  if (low) *low = static_cast<LONG>(low_ * 10000);
  if (high) *high = static_cast<LONG>(high_ * 10000);
  UINT caption = kStringVolume;
  if (TrackWrites(track)) {
    OpenEnvelopeEditor(track, 0);
    // TrackWrites is true only with a document, so Document() cannot be null here.
    rememberedFlag64_ = Document()->GetTrackFlag(track, kTrackReadAutomation);
    caption = kStringEnvelope;
  } else {
    rememberedFlag64_ = 0;
  }
  OpenUndoGroup(caption);
  if (host_) host_->ShowPlayCursor(TRUE);
}

void ControlEditSession::BeginPanEdit(int track) {
  track_ = track;
  mode_ = 2;
  CollectTrackValues();
  UINT caption = kStringPan;
  if (TrackWrites(track)) {
    OpenEnvelopeEditor(track, 1);
    OpenEnvelopeEditor(track, 2);
    CQnMultiTrackDoc* document = Document();
    rememberedFlag64_ = document->GetTrackFlag(track, kTrackReadAutomation);
    // Reading automation is off for the length of the pan gesture. EndPanEdit turns it on again,
    // but only if the remembered value says it was on.
    if (rememberedFlag64_) document->SetTrackFlag(track, kTrackReadAutomation, 0);
    caption = kStringEnvelope;
  } else {
    rememberedFlag64_ = 0;
  }
  OpenUndoGroup(caption);
  if (host_) host_->ShowPlayCursor(TRUE);
}

bool ControlEditSession::PrepareGroup(int track) {
  if (!group_) return false;
  if (TrackWrites(track)) return true;
  LONG count = 0;
  if (group_->GetCount(&count) < 0) return false;
  // Dropping the earlier changes loses nothing for undo, because each change carries the value
  // from the begin. Moving from 0.5 over 0.6 to 0.7 leaves one change, 0.7 with old value 0.5. A
  // track that writes automation keeps them all, since each may carry its own envelope point.
  return count <= 0 || group_->Clear() >= 0;
}

LONG ControlEditSession::SetVolume(int track, float value) {
  // A change that cannot be recorded is not applied either.
  if (!PrepareGroup(track)) return 0;
  // The value is not clamped to low_ and high_ here; keeping to the range from BeginValueEdit is
  // up to the caller.
  current_ = value;
  ApplyVolume(track, value);
  CQnMultiTrackDoc* document = Document();
  if (document && document->GetLinkTracks()) {
    const LONG group = document->GetTrackGroupId(track);
    for (int i = 0; i < static_cast<int>(values_.size()); ++i) {
      if (i == track || document->GetTrackGroupId(i) != group) continue;
      // The offset is taken from the begin values, not from the last move, so rounding does not
      // build up. With a begin of 1.0 and a new value of 0.8, a linked track that began at 0.4
      // goes to 0.2. These changes join the group after its single clearing above, so one move
      // keeps all its tracks.
      ApplyVolume(i, values_[static_cast<size_t>(i)] + (value - begin_));
    }
  }
  return 1;
}

LONG ControlEditSession::SetPan(int track, float leftRight) {
  if (!PrepareGroup(track)) return 0;
  current_ = leftRight;
  // Unlike volume, pan is not passed on to linked tracks.
  ApplyPan(track, leftRight);
  return 1;
}

LONG ControlEditSession::SetSurroundPan(int track, float leftRight, float frontRear) {
  if (!PrepareGroup(track)) return 0;
  current_ = leftRight;
  ApplySurroundPan(track, leftRight, frontRear);
  return 1;
}

void ControlEditSession::ApplyMix(int track, LONG index, float value, float old) {
  CQnMultiTrackDoc* document = Document();
  ComPtr<IEditCommand> transaction;
  // The transaction is made before the change runs, so when none can be had the engine is still
  // untouched.
  if (!document || CreateTransaction(nullptr, transaction.ReleaseAndGetAddressOf()) < 0 || !transaction) return;
  ComPtr<IEditCommand> change = ExecutedChange(document, track, index, value, old);
  if (!change || doccmd::Add(transaction.Get(), change.Get()) < 0) return;
  if (TrackWrites(track) && host_) {
    // Without a play position or a selection there is no place for a point; the change itself
    // is still recorded.
    int64_t position = host_->GetPlayPosition();
    // A negative play position means there is none to use; the end of the selection takes its
    // place.
    if (position < 0) position = host_->GetSelectionEnd();
    if (position >= 0) {
      if (std::unique_ptr<PaneEnvelopeEditor> editor = host_->CreateEnvelopeEditor()) {
        int64_t start = 0, end = 0;
        document->GetTrackSpan(track, &start, &end);
        editor->Load(track, index, start, end);
        ComPtr<IEditCommand> point;
        if (editor->Commit(position, value, point.ReleaseAndGetAddressOf()) && point &&
            doccmd::Add(transaction.Get(), point.Get()) < 0)
          return;
      }
    }
  }
  if (group_) group_->Add(transaction.Get());
}

void ControlEditSession::RefreshAfterApply(int track, UINT option, bool mixer) {
  if (mixer) {
    // The application's main frame, once its window exists.
    CWnd* main = GetViewAppLink() ? AfxGetApp()->m_pMainWnd : nullptr;
    MainFrameLink* frame = main && main->m_hWnd ? dynamic_cast<MainFrameLink*>(main) : nullptr;
    if (MixerHost* view = frame ? frame->GetMixerView() : nullptr) view->RefreshStrip(track);
  }
  CQnMultiTrackDoc* document = Document();
  // The track's rows are repainted only while the view option for this envelope is on.
  if (host_ && document && document->GetViewOption(option)) host_->PaintBuffered(host_->GetTrackRowsRect(track));
}

void ControlEditSession::ApplyVolume(int track, float value) {
  // Each track's undo returns to its own value at the begin.
  const float old = track >= 0 && track < static_cast<int>(values_.size()) ? values_[static_cast<size_t>(track)] : begin_;
  ApplyMix(track, kParamVolume, value, old);
  RefreshAfterApply(track, kOptionVolumeEnvelope, true);
}

void ControlEditSession::ApplyPan(int track, float value) {
  // A pan gesture changes one track, so begin_ is the right undo value without a lookup in
  // values_.
  ApplyMix(track, kParamPan, value, begin_);
  RefreshAfterApply(track, kOptionPanLeftRight, false);
}

// Left-right and front-rear share one transaction, so undo takes both back together. In contrast
// to ApplyMix the two changes are added first and run by the transaction's Execute. The front-rear
// value is negated for the engine: 0.3 from the panner is stored as -0.3, while its old value
// already has the engine's sign.
void ControlEditSession::ApplySurroundPan(int track, float leftRight, float frontRear) {
  CQnMultiTrackDoc* document = Document();
  ComPtr<IEditCommand> transaction;
  if (!document || CreateTransaction(nullptr, transaction.ReleaseAndGetAddressOf()) < 0 || !transaction) return;
  ComPtr<IEditCommand> pan, frontRearChange;
  pan.Attach(new (std::nothrow) ChangeMixingParamCommand(nullptr, document, track, kParamPan, leftRight, leftRightBegin_));
  frontRearChange.Attach(
      new (std::nothrow) ChangeMixingParamCommand(nullptr, document, track, kParamFrontRear, -frontRear, frontRearBegin_));
  if (!pan || !frontRearChange || doccmd::Add(transaction.Get(), pan.Get()) < 0 ||
      doccmd::Add(transaction.Get(), frontRearChange.Get()) < 0 || transaction->Execute() < 0)
    return;
  if (TrackWrites(track) && host_) {
    // Points go to the document's cursor position here, whereas ApplyMix uses the play position or
    // the end of the selection.
    const int64_t position = document->GetCursorPosition();
    int64_t start = 0, end = 0;
    document->GetTrackSpan(track, &start, &end);
    // The envelope editor keeps envelope 2 negated itself.
    const float written[2] = {leftRight, frontRear};
    for (int type = 1; type <= 2; ++type) {
      std::unique_ptr<PaneEnvelopeEditor> editor = host_->CreateEnvelopeEditor();
      if (!editor) return;
      editor->Load(track, type, start, end);
      ComPtr<IEditCommand> point;
      if (editor->Commit(position, written[type - 1], point.ReleaseAndGetAddressOf()) && point &&
          doccmd::Add(transaction.Get(), point.Get()) < 0)
        return;
    }
  }
  if (group_) group_->Add(transaction.Get());
}

void ControlEditSession::EndValueEdit(int track) {
  // After CancelGesture the group is already gone, so this step is skipped and no history entry
  // appears.
  if (group_) CloseUndoGroup();
  CQnMultiTrackDoc* document = Document();
  if (TrackWrites(track)) CloseEnvelopeEditor(0);
  if (rememberedFlag64_ && document) document->SetTrackFlag(track, kTrackReadAutomation, 1);
  if (document) document->SetModifiedFlag(TRUE);
  if (host_) host_->ShowPlayCursor(FALSE);
  mode_ = 0;
}

void ControlEditSession::EndPanEdit(int track) {
  if (group_) CloseUndoGroup();
  CQnMultiTrackDoc* document = Document();
  if (TrackWrites(track)) {
    CloseEnvelopeEditor(1);
    CloseEnvelopeEditor(2);
  }
  if (rememberedFlag64_ && document) document->SetTrackFlag(track, kTrackReadAutomation, 1);
  if (host_) host_->ShowPlayCursor(FALSE);
  mode_ = 0;
}

void ControlEditSession::Cancel() {
  current_ = begin_;
  // Without a group nothing was applied, so there is nothing to put back.
  if (group_) {
    if (mode_ == 1) {
      // Goes past PrepareGroup, so the restoring change is added to what the group already holds.
      ApplyVolume(track_, begin_);
    } else if (mode_ == 2) {
      // The two negations cancel out: a begin value of -0.3 is passed as 0.3 and reaches the
      // engine as -0.3.
      ApplySurroundPan(track_, leftRightBegin_, -frontRearBegin_);
    }
    // Must run before mode_ is cleared, because it acts in mode 1 only. With current_ equal to
    // begin_ the offset is 0, so each linked track gets its own start value back.
    PropagateToLinked();
  }
  mode_ = 0;
}

void ControlEditSession::CancelGesture(int track) {
  // Cancel sets mode_ to 0, so the mode is saved first to choose the matching end call.
  const int mode = mode_;
  Cancel();
  // What the group held has been put back: nothing of the gesture is kept.
  group_.Reset();
  if (mode == 2) EndPanEdit(track);
  else EndValueEdit(track);
}

void ControlEditSession::PropagateToLinked() {
  CQnMultiTrackDoc* document = Document();
  if (mode_ != 1 || !document || !document->GetLinkTracks()) return;
  const LONG group = document->GetTrackGroupId(track_);
  for (int i = 0; i < static_cast<int>(values_.size()); ++i) {
    if (i == track_ || document->GetTrackGroupId(i) != group) continue;
    ApplyVolume(i, values_[static_cast<size_t>(i)] + (current_ - begin_));
  }
}

LONG ControlEditSession::EditEnvelope(int /*track*/, int slot, const int64_t* position) {
  // With no open group, no valid position or no editor in the slot there is nothing to edit, and
  // that counts as success.
  if (!group_ || !position || *position < 0 || slot < 0 || slot >= static_cast<int>(editors_.size()) ||
      !editors_[static_cast<size_t>(slot)])
    return 1;
  return editors_[static_cast<size_t>(slot)]->EditPoints(*position, group_.Get()) ? 1 : 0;
}

void ControlEditSession::OpenEnvelopeEditor(int track, int slot) {
  // The slot number is also the envelope type given to Load: 0 goes with the volume gesture, 1 and
  // 2 with the pan gesture. The old editor is dropped first, so the slot stays empty if no new one
  // can be made.
  editors_[static_cast<size_t>(slot)].reset();
  CQnMultiTrackDoc* document = Document();
  if (!host_ || !document) return;
  std::unique_ptr<PaneEnvelopeEditor> editor = host_->CreateEnvelopeEditor();
  if (!editor) return;
  int64_t start = 0, end = 0;
  document->GetTrackSpan(track, &start, &end);
  editor->Load(track, slot, start, end);
  editor->SetHotPoint(host_->GetPlayPosition());
  editors_[static_cast<size_t>(slot)] = std::move(editor);
}

void ControlEditSession::CloseEnvelopeEditor(int slot) {
  auto& editor = editors_[static_cast<size_t>(slot)];
  if (!editor) return;
  editor->ClearHotPoint();
  editor.reset();
}

void ControlEditSession::OpenUndoGroup(UINT captionId) {
  // A begin while a group is still open goes on recording into it, under its first caption. If no
  // group can be opened group_ stays null, and the set calls then return 0 without applying
  // anything.
  if (group_) return;
  ComPtr<IEditCommand> transaction;
  if (CreateTransaction(Text(captionId).c_str(), transaction.ReleaseAndGetAddressOf()) < 0 || !transaction) return;
  ComPtr<IEditCommandList> list;
  if (transaction->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf()) < 0) return;
  group_ = list;
  transportIdle_ = host_ ? host_->IsTransportIdle() : TRUE;
}

void ControlEditSession::CloseUndoGroup() {
  // Moved out first, so the session has no open group whichever way this method returns.
  ComPtr<IEditCommandList> group = std::move(group_);
  group_.Reset();
  LONG count = 0;
  CQnMultiTrackDoc* document = Document();
  IEditHistory* history = document ? document->GetHistory() : nullptr;
  // A gesture that recorded nothing, such as a click without a move, adds no step to the history.
  if (!group || !history || group->GetCount(&count) < 0 || count <= 0) return;
  ComPtr<IEditCommand> command;
  if (group->QueryInterface(IID_IEditCommand, command.ReleaseAndGetVoidAddressOf()) >= 0) history->Push(command.Get(), 1);
}
