// Offering, restoring and clearing away the journals of an abnormal end.
#include "editor/document/journal_recovery.h"

#include <sys/stat.h>

#include <utility>

#include "common/stream/stream_exception.h"
#include "editor/document/document_commands.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/journal_files.h"
#include "engine/core/track_interfaces.h"
#include "kernel/files.h"

using vs::com::ComPtr;

namespace {

// Opening a FIFO or a device would hang start-up; a directory is no document.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void DeleteJournal(const std::string& path) {
  // Checked again at close: only the user's own regular file, never what replaced it since.
  if (CheckOwnRegularFile(path) > 0) DeleteFileA(path.c_str());
}

// A new document takes the record's format: a direct "resample", outside the history, and the
// first track's channel count.
HRESULT MatchRecordFormat(EditDocument* document, const JournalDocumentRecord& record) {
  if (record.sampleRate != 0 &&
      (document->GetBitsPerSample() != record.bitsPerSample || document->GetSampleRate() != record.sampleRate)) {
    ComPtr<IEditCommand> resample;
    resample.Attach(new ResampleCommand("", document, record.bitsPerSample, record.sampleRate));
    if (const HRESULT result = resample->Execute(); result < 0) return result;
  }
  IMultiTrack* multiTrack = document->GetMultiTrack();
  ComPtr<ITrack> first;
  if (!multiTrack || multiTrack->GetTrack(0, first.ReleaseAndGetAddressOf()) < 0 || !first) return S_OK;
  WORD channels = 0;
  if (first->GetChannels(&channels) >= 0 && record.recordChannels != 0 && channels != record.recordChannels) {
    return first->SetChannels(record.recordChannels);
  }
  return S_OK;
}

}  // namespace

JournalRecovery::JournalRecovery(std::vector<JournalScanEntry> entries) {
  // A journal without an edit holds nothing to restore, unless a take waits for its document.
  auto awaited = [&](const std::string& path) {
    for (const JournalScanEntry& take : entries) {
      if (take.kind == JournalScanEntry::kPendingRecording && take.editJournalPath == path) return true;
    }
    return false;
  };
  for (JournalScanEntry& entry : entries) {
    switch (entry.kind) {
      case JournalScanEntry::kEditJournal:
        // One cut inside its first edit is offered, so that the user hears that nothing came back.
        if (entry.commands == 0 && !entry.torn && !awaited(entry.path)) {
          superseded_.push_back(entry.path);
          break;
        }
        offers_.push_back({std::move(entry), true});
        break;
      case JournalScanEntry::kPendingRecording:
      case JournalScanEntry::kFinishedRecording:
        takes_.push_back(std::move(entry));
        break;
      case JournalScanEntry::kSuperseded:
        superseded_.push_back(entry.path);
        break;
      case JournalScanEntry::kForeign:
      case JournalScanEntry::kIncomplete:
        // Another version's crash recovery, or nothing readable: not ours to delete.
        break;
    }
  }
}

bool JournalRecovery::AwaitedByATake(const std::string& path) const {
  for (const JournalScanEntry& take : takes_) {
    if (take.kind == JournalScanEntry::kPendingRecording && take.editJournalPath == path) return true;
  }
  return false;
}

JournalRecovery JournalRecovery::Scan(const std::string& folder) { return JournalRecovery(ScanJournalFolder(folder)); }

EditDocument* JournalRecovery::Restore(Offer& offer, RecoveryHost& host) {
  const JournalScanEntry& entry = offer.entry;
  if (entry.commands == 0 && entry.torn && !AwaitedByATake(entry.path)) {
    host.ReportNothingRestored(entry.record.title);
    return nullptr;
  }
  if (!entry.documentPath.empty() && !IsRegularFile(entry.documentPath)) {
    host.ReportError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), entry.documentPath);
    return nullptr;
  }
  EditDocument* document = host.ReopenDocument(entry.record, entry.documentPath);
  if (!document) return nullptr;
  if (entry.documentPath.empty()) {
    if (const HRESULT result = MatchRecordFormat(document, entry.record); result < 0) {
      host.ReportError(result, {});
      return nullptr;
    }
  }
  // The journal now belongs to the document, even when its replay stopped part way: a journal that
  // did not replay whole is kept for another try rather than deleted.
  host.ResumeJournal(document, entry.path, entry.record.title);
  offer.deleteOnClose = false;
  return document;
}

int JournalRecovery::Recover(const std::vector<size_t>& chosen, RecoveryHost& host) {
  int restored = 0;
  for (size_t index : chosen) {
    if (index < offers_.size() && Restore(offers_[index], host)) ++restored;
  }
  if (restored == 0) return 0;
  const std::string caption = [&] {
    std::vector<EditDocument*> documents = host.OpenDocuments();
    EditHost* edit = documents.empty() ? nullptr : documents.front()->GetHost();
    const std::string text = edit ? edit->LoadText(21028) : std::string();
    return text.empty() ? std::string("Record") : text;
  }();
  for (const JournalScanEntry& take : takes_) {
    if (take.kind != JournalScanEntry::kPendingRecording) continue;
    // Matched by the whole path the take's journal carries, or by the edit journal of its
    // document (an untitled one), never by the title cut to its field.
    for (EditDocument* document : host.OpenDocuments()) {
      const bool byPath = !take.documentPath.empty() && host.DocumentPathOf(document) == take.documentPath;
      const bool byJournal = !take.editJournalPath.empty() && host.JournalPathOf(document) == take.editJournalPath;
      if (!byPath && !byJournal) continue;
      if (const HRESULT result = RestoreRecordingJournal(take.path, document, caption); result < 0) {
        host.ReportError(result, take.path);
        break;
      }
      host.RefreshWaveforms(document);
    }
  }
  host.FinishRestore();
  return restored;
}

void JournalRecovery::Close() {
  if (closed_) return;
  closed_ = true;
  for (const Offer& offer : offers_) {
    if (offer.deleteOnClose) DeleteJournal(offer.entry.path);
  }
  for (const JournalScanEntry& take : takes_) DeleteJournal(take.path);
  for (const std::string& path : superseded_) DeleteJournal(path);
}

HRESULT RestoreRecordingJournal(const std::string& path, EditDocument* document, const std::string& caption) {
  ComPtr<EditJournalFile> journal;
  journal.Attach(new EditJournalFile(path.c_str()));
  if (!journal->IsOpen()) return E_FAIL;
  journal->SetMultiTrack(document->GetMultiTrack());
  journal->SetDocument(document);
  ChunkFileRef file;
  HRESULT result = journal->GetChunkFile(file.Out());
  ComPtr<IEditCommand> recording;
  try {
    // From the root's first child on.
    if (result >= 0) file->Seek(static_cast<int64_t>(file->GetCurrentChunk()->dataOffset), 0);
    if (result >= 0 && file->DescendById(kChunkCommand.lo, kChunkCommand.hi, kChunkFind) < 0) result = E_FAIL;
    if (result >= 0) result = CreateEditCommand("recording", recording.ReleaseAndGetAddressOf());
    ComPtr<IEditCommandPersist> persist;
    if (result >= 0) result = recording.As(&persist);
    if (result >= 0) result = persist->Load(journal.Get());
    if (result >= 0) result = persist->Replay();
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  if (result < 0) return result;
  ComPtr<IEditCommand> record;
  record.Attach(new TransactionCommand(caption.c_str()));
  ComPtr<IEditCommandList> list;
  record.As(&list);
  list->Add(recording.Get());
  return document->GetHistory()->Push(record.Get(), 1);
}
