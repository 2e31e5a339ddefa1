/*
 * Adds a track to a document's multitrack as an undoable step. Execute creates the track and keeps
 * it in track_; Undo takes that same object out again and Redo puts it back, so its content and
 * identity survive the round trip. Redo therefore needs an earlier successful Execute. After each
 * success the selection is moved to the position TargetIndex works out from the stored index or
 * the current track count.
 */
#include "editor/document/track_commands.h"

std::string InsertTrackCommand::typeName;
std::string AppendTrackCommand::typeName;

namespace {

constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);

}  // namespace

InsertTrackCommand::InsertTrackCommand(const char* caption, EditDocument* document, WORD channels, LONG index)
    : InsertTrackCommand(caption, document, channels, index, false) {}

// Appending stores -1 whatever index was passed, so the position is found anew from the track
// count each time.
InsertTrackCommand::InsertTrackCommand(const char* caption, EditDocument* document, WORD channels, LONG index, bool append)
    : FixedRecordCommand(caption),
      document_(document),
      channels_(channels),
      index_(append ? -1 : index),
      append_(append) {}

// For an append this is the last track at the moment of the call. With two tracks before, it gives
// 2 after Execute and 1 after Undo, so it must be called after the multitrack has changed.
LONG InsertTrackCommand::TargetIndex() const {
  if (index_ >= 0 && !append_) return index_;
  LONG count = 0;
  document_->GetMultiTrack()->GetTrackCount(&count);
  return count - 1;
}

void InsertTrackCommand::Reselect(bool deselectOthers) const {
  EditSelection* selection = document_->GetSelection();
  if (!selection) return;
  if (deselectOthers) selection->SelectTrack(-1, 0);
  selection->SelectTrack(TargetIndex(), 1);
}

STDMETHODIMP InsertTrackCommand::Execute() {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return kTrackOutOfRange;
  // Checked before anything is created, so a refusal leaves the document untouched.
  if (!document_->GetSurroundFlag() && channels_ > 2) return VS_E_TOO_MANY_TRACK_CHANNELS;
  const HRESULT result = multiTrack->CreateTrack(nullptr, channels_, track_.ReleaseAndGetAddressOf(), append_ ? -1 : index_);
  if (result < 0) return result;
  // A first insertion at a given index keeps the other tracks selected, and an append drops them.
  // Redo and Undo deselect the others in both cases.
  Reselect(append_);
  if (EditMarkers* markers = document_->GetMarkers()) {
    MarkerRecord label;
    if (!markers->GetTrackLabel(TargetIndex(), &label)) markers->Set(&label, 0);
  }
  return result;
}

STDMETHODIMP InsertTrackCommand::Redo() {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return kTrackOutOfRange;
  if (!track_) return E_POINTER;
  LONG count = 0;
  multiTrack->GetTrackCount(&count);
  // InsertTrack takes an unsigned position, so the end is passed as the count: with two tracks, 2
  // makes it the third.
  const DWORD at = append_ || index_ < 0 ? static_cast<DWORD>(count) : static_cast<DWORD>(index_);
  const HRESULT result = multiTrack->InsertTrack(track_.Get(), at);
  if (result < 0) return result;
  Reselect(true);
  return result;
}

STDMETHODIMP InsertTrackCommand::Undo() {
  // Without a created track there is nothing to take back, and that counts as success.
  if (!track_) return S_OK;
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return kTrackOutOfRange;
  // Removing by pointer finds the right track even if its index has changed since. track_ keeps
  // its reference for Redo.
  const HRESULT result = multiTrack->RemoveTrackByPointer(track_.Get());
  if (result < 0) return result;
  Reselect(true);
  return result;
}

// Only the channel count and index are passed on. The track itself isn't, so Redo can't work from
// these fields alone.
void InsertTrackCommand::WalkFields(RecordFields& fields) {
  fields.Word(258, channels_);
  fields.Int(260, index_);
}

// The index is left out, as an append takes its position from the track count.
void AppendTrackCommand::WalkFields(RecordFields& fields) {
  fields.Word(258, channels_);
}
