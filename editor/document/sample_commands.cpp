/*
 * Carries out three edits as commands: setting one sample, copying the selected range of the
 * selected tracks, and cutting it. The sample edit snapshots its track before changing it and
 * leaves undo and redo to ClipCommandBase, moving only selection and cursor around those calls.
 * Copy fills the program's own clip list first, then puts a block on the Windows clipboard, which
 * Execute has to open and empty beforehand. Cut adds a copy and then a delete as children and lets
 * the group run them.
 */
#include "editor/document/sample_commands.h"

#include <cstring>

#include "editor/document/command_clipboard.h"
#include "editor/document/command_steps.h"
#include "editor/document/delete_drop_commands.h"
#include "ui/clipboard.h"

using vs::com::ComPtr;

std::string EditSampleCommand::typeName;
std::string CopyCommand::typeName;
std::string CutCommand::typeName;

// ---- editsample ----

void EditSampleCommand::DeselectAll() const {
  if (EditSelection* selection = document_ ? document_->GetSelection() : nullptr) selection->SelectTrack(-1, 0);
}

void EditSampleCommand::PlaceCursor() const {
  if (EditSelection* selection = document_ ? document_->GetSelection() : nullptr) {
    selection->SetSelection(range_.start, range_.start, 0);
  }
}

STDMETHODIMP EditSampleCommand::Execute() {
  ComPtr<ITrack> track;
  HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  DeselectAll();
  // The snapshot has to come before SetSample, because afterwards the old value is gone and Undo
  // could not bring it back.
  result = SnapshotTrack(track.Get());
  if (result < 0) return result;
  result = track->SetSample(channel_, range_.start, value_);
  // Runs even when the write failed, since DeselectAll has already cleared the selection; the
  // caller still gets the write's result.
  SelectTrack();
  return result;
}

STDMETHODIMP EditSampleCommand::Redo() {
  DeselectAll();
  const HRESULT result = ClipCommandBase::Redo();
  if (result < 0) return result;
  PlaceCursor();
  return result;
}

STDMETHODIMP EditSampleCommand::Undo() {
  DeselectAll();
  const HRESULT result = ClipCommandBase::Undo();
  if (result < 0) return result;
  PlaceCursor();
  return result;
}

void EditSampleCommand::WalkFields(RecordFields& fields) {
  WalkRange(fields, 264);
  fields.Word(284, channel_);
  fields.Int(288, value_);
}

// ---- copy ----

HRESULT CopyCommand::CopySelection() {
  EditSelection* selection = document_->GetSelection();
  IMultiTrack* multiTrack = document_->GetMultiTrack();
  if (!selection || !multiTrack) return E_POINTER;
  int64_t start = 0, end = 0;
  selection->GetOrderedSelection(&start, &end);
  if (end - start == 0) return E_FAIL;
  ComPtr<IEnumTrack> tracks;
  HRESULT result = multiTrack->CreateTrackEnum(tracks.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  tracks->Reset(kTrackSelected);
  std::vector<CopiedClip> copies;
  for (;;) {
    ComPtr<ITrack> track;
    if (tracks->Next(track.ReleaseAndGetAddressOf()) != S_OK) break;
    int64_t trackStart = 0, trackLength = 0;
    if ((result = track->GetStart(&trackStart)) < 0 || (result = track->GetLength(&trackLength)) < 0) return result;
    // A track that ends inside the selection is copied up to its end.
    const int64_t copyEnd = std::max(start, std::min(end, trackStart + trackLength));
    CopiedClip copy;
    // With a selection of 100 to 500, a track at 0 of length 300 gives copyEnd 300 and 200 frames.
    // One that ends at 60 gives copyEnd 100, so its length is 0 and never negative.
    result = track->CopyRange(copy.clip.ReleaseAndGetAddressOf(), start, copyEnd - start);
    if (result < 0) return result;
    copy.track = track;
    copies.push_back(std::move(copy));
  }
  // The list is replaced only once every track has been copied, so a failure midway stores no
  // partial list.
  CommandClipboard::SetClips(std::move(copies));
  const std::vector<BYTE> bytes = CommandClipboard::MakeBlock();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  if (!block) return E_OUTOFMEMORY;
  if (void* data = GlobalLock(block)) {
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  // On success the system owns the block, so it is freed only on failure, and after the error code
  // is read because GlobalFree could overwrite it.
  if (!SetClipboardData(GetCopyClipboardFormat(), block)) {
    result = LastWindowsError();
    GlobalFree(block);
    return result;
  }
  return S_OK;
}

STDMETHODIMP CopyCommand::Execute() {
  EditHost* host = document_ ? document_->GetHost() : nullptr;
  HWND owner = host ? host->GetMainWindow() : nullptr;
  // The clipboard would open for a null window too, but EmptyClipboard would then leave it without
  // an owner and SetClipboardData would fail.
  if (!owner) return E_POINTER;
  if (!OpenClipboard(owner)) return LastWindowsError();
  // Emptying tells the previous owner, which clears the list when it was this program.
  if (!EmptyClipboard()) {
    const HRESULT result = LastWindowsError();
    CloseClipboard();
    return result;
  }
  const HRESULT result = CopySelection();
  // CopySelection can fail after the clip list was stored, so the data is cleared before the
  // clipboard is released.
  if (result < 0) ClearCommandClipboardData();
  CloseClipboard();
  return result;
}

HRESULT CopyCommand::LoadRecord(IEditJournal* journal) {
  EditRecordReader record(kRecordHeaderSize);
  return ReadClassRecord(journal, record, &document_);
}

// ---- cut ----

STDMETHODIMP CutCommand::Execute() {
  ComPtr<IEditCommand> copy, remove;
  copy.Attach(new CopyCommand(nullptr, document_));
  HRESULT result = Add(copy.Get());
  if (result < 0) return result;
  remove.Attach(new DeleteCommand(nullptr, document_));
  result = Add(remove.Get());
  if (result < 0) return result;
  return EditCommandGroup::Execute();
}

HRESULT CutCommand::LoadRecord(IEditJournal* journal) {
  EditRecordReader record(kRecordHeaderSize);
  return ReadClassRecord(journal, record, &document_);
}
