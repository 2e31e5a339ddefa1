/*
 * Builds, writes and re-reads the journals that let edits and takes survive an abnormal end.
 * StartEditJournal and CreateRecordingJournal each name a temporary file, open it as a journal and
 * pass it to WriteJournalRecord, so the document record precedes the commands. EditJournalFile
 * owns a recording journal's file and deletes it on closing. ScanJournalFolder goes the other way:
 * it classifies each leftover file through ScanFile, then compares the takes with the edit
 * journals to find those already finished. Errors thrown by chunk files are turned into result
 * codes, or into a file left out of the scan.
 */
#include "editor/document/journal_record.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>

#include "common/format/temp_files.h"
#include "common/records/field_walk.h"
#include "common/stream/stream_exception.h"
#include "editor/document/edit_record.h"
#include "editor/document/journal_files.h"
#include "engine/core/track_interfaces.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "user/ui_forwarders.h"

namespace {

// A chunk holding one length-prefixed text, or the text's bytes alone.
HRESULT WriteTextChunk(IChunkFile* file, const StreamId& id, const std::string& text) {
  HRESULT result = file->CreateChunkById(id.lo, id.hi, 0);
  if (result < 0) return result;
  const auto length = static_cast<DWORD>(text.size());
  // No length or terminator goes in; the chunk's own size tells ReadChunkText where the text ends.
  // Ascend runs after a short write too, so that the chunk is closed either way.
  if (file->Write(text.data(), length) != static_cast<LONG>(length)) result = E_FAIL;
  file->Ascend();
  return result;
}

std::string ReadChunkText(IChunkFile* file, const RawChunk& chunk) {
  // A damaged size could ask for any amount of memory, so at most 64 KiB is read. The text then
  // shrinks to the bytes received and ends at its first zero byte.
  const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk.size, 64 * 1024));
  std::string text(size, '\0');
  file->Seek(static_cast<int64_t>(chunk.dataOffset), 0);
  const LONG got = file->Read(text.data(), static_cast<DWORD>(size));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text.substr(0, strnlen(text.c_str(), text.size()));
}

}  // namespace

namespace {

// One walk serves both directions, with a FieldWriter or a FieldReader as `f`, so an offset
// changed here changes for writing and reading alike. The fields adjoin: the path takes 224 to 483
// and the last DWORD 496 to 499, which fills the 500 bytes.
constexpr auto kDocumentRecordWalk = [](auto& f, auto& r) {
  f.WholeCharacterText(0, r.versionText, 32);
  f.WholeCharacterText(32, r.editionText, 32);
  f.WholeCharacterText(64, r.revisionText, 32);
  f.WholeCharacterText(96, r.title, 128);
  f.WholeCharacterText(224, r.pathName, kJournalPathField);
  f.Int(484, r.surroundMode);
  f.Int(488, r.sampleRate);
  f.Int(492, r.bitsPerSample);
  f.Int(494, r.recordChannels);
  f.Int(496, r.channelSplit);
};

}  // namespace

void JournalDocumentRecord::ToBytes(BYTE* bytes) const {
  // Clears the caller's buffer first, so the space behind a short text reaches the file as zeros.
  std::memset(bytes, 0, kJournalRecordSize);
  records::FieldWriter fields({bytes, kJournalRecordSize});
  kDocumentRecordWalk(fields, *this);
}

JournalDocumentRecord JournalDocumentRecord::FromBytes(const BYTE* bytes) {
  JournalDocumentRecord record;
  records::FieldReader fields({bytes, kJournalRecordSize});
  kDocumentRecordWalk(fields, record);
  return record;
}

// "C:\a\b.vf" has its last separator at 4 and gives "b.vf". A path without a separator comes back
// whole, and one ending in a separator gives an empty title.
std::string TitleOfPath(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills in only what the document knows. The version texts keep their defaults, by which the scan
// later recognises the record, and the callers set title, path and channel split.
JournalDocumentRecord DocumentRecordOf(EditDocument* document) {
  JournalDocumentRecord record;
  record.surroundMode = document->GetSurroundFlag() ? 1 : 0;
  record.sampleRate = document->GetSampleRate();
  record.bitsPerSample = document->GetBitsPerSample();
  WORD channels = 0;
  IMultiTrack* multiTrack = document->GetMultiTrack();
  // Falls back to 2 when there is no multitrack, the call fails or the count is neither 1 nor 2.
  record.recordChannels = multiTrack && multiTrack->GetRecordingChannels(&channels) >= 0 && (channels == 1 || channels == 2)
                              ? channels
                              : 2;
  return record;
}

HRESULT WriteJournalRecord(IEditJournal* journal, const JournalDocumentRecord& record, const std::string& fullPath,
                           const std::string& editJournalPath) {
  if (!journal) return E_POINTER;
  ChunkFileRef file;
  HRESULT result = journal->GetChunkFile(file.Out());
  if (result < 0) return result;
  BYTE bytes[kJournalRecordSize];
  record.ToBytes(bytes);
  try {
    result = file->CreateChunkById(kChunkDocument.lo, kChunkDocument.hi, 0);
    if (result < 0) return result;
    if (file->Write(bytes, sizeof(bytes)) != static_cast<LONG>(sizeof(bytes))) result = E_FAIL;
    file->Ascend();
    // A path of 259 bytes still fits the 260-byte field with its terminator; from 260 on it needs
    // its own chunk. The callers leave the record's field empty by the same limit.
    if (result >= 0 && fullPath.size() >= kJournalPathField) result = WriteTextChunk(file.Get(), kChunkFullPath, fullPath);
    if (result >= 0 && !editJournalPath.empty())
      result = WriteTextChunk(file.Get(), kChunkEditJournalPath, editJournalPath);
    // Flushed at once, because the record has to be on file before an abnormal end for the scan to
    // use the journal.
    if (result >= 0) file->Flush();
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  return result;
}

// Closes first, since an open file may refuse deletion, then asks the history for the path. An
// empty path, a missing file or one that is not the user's own regular file still counts as
// success; a failed deletion does not.
HRESULT EndEditJournal(IEditHistory* history) {
  if (!history) return E_POINTER;
  vs::com::ComPtr<IEditJournal> journal;
  HRESULT result = history->QueryInterface(IID_IEditJournal, journal.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  char path[MAX_PATH * 4] = {};
  journal->CloseJournal();
  journal->GetJournalPath(path, sizeof(path));
  if (path[0] && CheckOwnRegularFile(path) > 0 && !DeleteFileA(path)) return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

HRESULT StartEditJournal(EditDocument* document, IEditHistory* history, const char* path, const char* documentTitle) {
  if (!document || !history) return E_POINTER;
  // The old journal goes before a new one is named. Its result is not checked, so a leftover file
  // does not keep the new journal from starting.
  EndEditJournal(history);
  vs::com::ComPtr<IEditJournal> journal;
  HRESULT result = history->QueryInterface(IID_IEditJournal, journal.ReleaseAndGetVoidAddressOf());
  PathPair pair;
  char name[MAX_PATH] = {};
  if (result >= 0 && !MakeTempFileNameTo(pair, name, sizeof(name), "VNC")) {
    // The last error can be 0 even though no name was made; E_FAIL then keeps the failure from
    // passing as success.
    const DWORD error = GetLastError();
    result = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  if (result >= 0) result = journal->OpenJournal(name);
  if (result >= 0) {
    const std::string fullPath = path ? path : "";
    JournalDocumentRecord record = DocumentRecordOf(document);
    record.title = fullPath.empty() ? std::string(documentTitle ? documentTitle : "") : TitleOfPath(fullPath);
    record.pathName = fullPath.size() < kJournalPathField ? fullPath : std::string();
    // Without a host the split mode stays at the record's default of 0.
    if (EditHost* host = document->GetHost()) record.channelSplit = static_cast<DWORD>(host->GetChannelSplitMode());
    result = WriteJournalRecord(journal.Get(), record, fullPath);
  }
  if (result < 0) {
    if (journal) EndEditJournal(history);
    else if (name[0]) DeleteFileA(name);
    if (EditHost* host = document->GetHost()) host->ReportError(result, MB_ICONEXCLAMATION);
  }
  return result;
}

// ---- EditJournalFile ----

EditJournalFile::EditJournalFile(const char* path) {
  // A constructor cannot return the result, so callers must ask IsOpen before using the journal.
  if (path) OpenJournal(path);
}

EditJournalFile::~EditJournalFile() {
  // The last Release ends here, so dropping the final reference also deletes the file.
  CloseJournal();
  multiTrack_.Reset();
}

STDMETHODIMP EditJournalFile::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IEditJournal) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *out = static_cast<IEditJournal*>(this);
  return S_OK;
}

STDMETHODIMP_(ULONG) EditJournalFile::Release() {
  // The count is kept in a local because the object's members are gone after the delete. It starts
  // at 1, the creator's reference.
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Opens an existing journal for appending or creates a new one. Members are set only at the end,
// so after a failure the object is closed and CloseJournal will not delete the file it could not
// open.
STDMETHODIMP EditJournalFile::OpenJournal(const char* path) {
  if (!path) return E_POINTER;
  CloseJournal();
  const int kind = CheckOwnRegularFile(path);
  // 0 means that something else holds the name, which is refused; -1 means nothing is there, and
  // the file is created below.
  if (kind == 0) return E_ACCESSDENIED;
  ChunkFileRef file(CreateChunkFile());
  if (!file) return E_OUTOFMEMORY;
  try {
    file->SetFileName(path);
    const uint64_t size = file->Open(kind > 0 ? kStreamFileReadWrite : kStreamFileCreate);
    // Too short to hold even a root header, as a new or empty file is: it is emptied and given a
    // fresh recording root.
    if (size < kChunkHeaderSize) {
      CutFile(file.Get(), 0);
      file->CreateChunkById(kChunkRecordingRoot.lo, kChunkRecordingRoot.hi, 0);
      file->Flush();
    } else {
      file->Seek(0, 0);
      if (file->DescendById(0, 0, 0) < 0) throw CVsSSException(VS_E_NOT_A_JOURNAL);
      ChunkInfo* root = file->GetCurrentChunk();
      if (StreamId(root->idLow, root->idHigh) != kChunkRecordingRoot) throw CVsSSException(VS_E_NOT_A_JOURNAL);
      // A take cut short never finalised its root: its extent is the file's.
      root->size = size > root->dataOffset ? size - root->dataOffset : 0;
      // New chunks are appended behind those already there. A reader has to seek back to the
      // root's data first, as RestoreRecordingJournal does.
      file->Seek(0, 2);
    }
  } catch (const CVsSSException& e) {
    // Close may throw as well; that is swallowed so that the first error is the one returned.
    try {
      file->Close();
    } catch (const CVsSSException&) {
    }
    return e.Code();
  }
  file_ = std::move(file);
  path_ = path;
  return S_OK;
}

STDMETHODIMP EditJournalFile::CloseJournal() {
  // A second call finds no file and does nothing, so an explicit close followed by the destructor
  // is fine.
  if (file_) {
    try {
      file_->Close();
    } catch (const CVsSSException&) {
    }
    file_.Reset();
    // The name is checked again at this point, since something else may have taken it while the
    // journal was open.
    if (!path_.empty() && CheckOwnRegularFile(path_) > 0) DeleteFileA(path_.c_str());
  }
  return S_OK;
}

STDMETHODIMP EditJournalFile::GetChunkFile(IChunkFile** out) {
  if (!out) return E_POINTER;
  if (!file_) return E_UNEXPECTED;
  // The caller receives a reference of its own and must release it.
  return file_->QueryInterface(kClassChunkFile.lo, kClassChunkFile.hi, reinterpret_cast<void**>(out));
}

// Writes the document record, then the take's command, and flushes again because the first flush
// came before the command. `out` is set only on success and takes over the journal's first
// reference.
HRESULT CreateRecordingJournal(EditDocument* document, const char* documentPath, const char* editJournalPath,
                               IEditCommand* recording, EditJournalFile** out) {
  if (!document || !recording || !out) return E_POINTER;
  PathPair pair;
  char name[MAX_PATH] = {};
  if (!MakeTempFileNameTo(pair, name, sizeof(name), "VNC")) return E_FAIL;
  auto* journal = new (std::nothrow) EditJournalFile(name);
  if (!journal) {
    // No journal object exists to delete the file, so it is done here.
    DeleteFileA(name);
    return E_OUTOFMEMORY;
  }
  HRESULT result = journal->IsOpen() ? S_OK : E_FAIL;
  const std::string path = documentPath ? documentPath : "";
  if (result >= 0) {
    JournalDocumentRecord record = DocumentRecordOf(document);
    record.title = path;
    record.pathName = path.size() < kJournalPathField ? path : std::string();
    result = WriteJournalRecord(journal, record, path, editJournalPath ? editJournalPath : "");
  }
  vs::com::ComPtr<IEditCommandPersist> persist;
  if (result >= 0) result = recording->QueryInterface(IID_IEditCommandPersist, persist.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = persist->Save(journal);
  if (result >= 0) {
    ChunkFileRef file;
    result = journal->GetChunkFile(file.Out());
    try {
      if (result >= 0) file->Flush();
    } catch (const CVsSSException& e) {
      result = e.Code();
    }
  }
  if (result < 0) {
    journal->Release();  // deletes the file
    return result;
  }
  *out = journal;
  return S_OK;
}

// ---- the scan ----

namespace {

// What identifies a take in its command's record: the count and the items (instance keys and
// track indices) from offset 288, which its Execute leaves as they were; the range and the longest
// length before them are fixed by Execute, so a finished take's record differs there.
std::string TakeIdentity(const std::string& record) {
  constexpr size_t kItemsAt = 288;
  constexpr size_t kLeast = 584;
  // The length is tested first, as comparing from position 2 would throw on a shorter string. The
  // ten bytes include the terminator, so a longer name that merely begins with "recording" does
  // not match. Other records are returned whole; a take's record of 600 bytes yields its last 312.
  if (record.size() < kLeast || record.compare(2, 10, std::string("recording\0", 10)) != 0) return record;
  return record.substr(kItemsAt);
}

// Keeps raw command bytes beside the entry so that files can be compared once all are read; only
// `entry` leaves the scan.
struct ScannedFile {
  JournalScanEntry entry;
  bool hasRecord = false;
  // The first "VNCMDCMD" of a recording journal, as bytes (a take's: its identity).
  std::string recordingChunk;
  std::vector<std::string> commandChunks;
};

struct SaveMark {
  uint64_t offset = 0;
  std::string temporary;
  std::string target;
};

// Expects two texts, each behind a 4-byte length. For "a.tmp" and "b" the position moves 0, 4, 9,
// 13, 14. Lengths are compared with the bytes remaining, never added to the position first, so a
// huge length cannot wrap round. On false the mark may be half filled and must be dropped.
bool ParseMark(IChunkFile* file, const RawChunk& chunk, SaveMark& mark) {
  std::string data(static_cast<size_t>(std::min<uint64_t>(chunk.size, 16 * 1024)), '\0');
  file->Seek(static_cast<int64_t>(chunk.dataOffset), 0);
  if (file->Read(data.data(), static_cast<DWORD>(data.size())) != static_cast<LONG>(data.size())) return false;
  size_t at = 0;
  std::string* fields[2] = {&mark.temporary, &mark.target};
  for (std::string* field : fields) {
    if (data.size() - at < 4) return false;
    const DWORD length = vs::kernel::ByteReader({reinterpret_cast<const BYTE*>(data.data()), data.size()}).U32At(at);
    at += 4;
    if (length > data.size() - at) return false;
    *field = data.substr(at, length);
    at += length;
  }
  // Points at the chunk's header, not its data, so that cutting there removes the mark entirely.
  mark.offset = chunk.dataOffset - kChunkHeaderSize;
  return true;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // Links are not followed, so a dangling link still counts as present; a status that cannot be
  // read counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Reads one file; `writable` lets the scan cut an unfinished save's mark.
bool ScanFile(const std::string& path, ScannedFile& scanned) {
  ChunkFileRef file(CreateChunkFile());
  if (!file) return false;
  JournalScanEntry& entry = scanned.entry;
  entry.path = path;
  try {
    file->SetFileName(path.c_str());
    const uint64_t size = file->Open(kStreamFileReadWrite);
    const FileImage image = ReadFileImage(file.Get(), size);
    // The root's stored size is not relied on (a cut leaves it behind): its extent is the file's.
    RawChunk root;
    if (image.size() < kChunkHeaderSize) return false;
    std::vector<BYTE> header(image.begin(), image.begin() + kChunkHeaderSize);
    // Zeroes what follows the 8-byte id in a copy of the header, so that a stale root size cannot
    // make the check fail.
    std::fill(header.begin() + 8, header.end(), 0);
    if (!ReadRawChunk(header, 0, kChunkHeaderSize, root)) return false;
    const bool edit = root.id == kChunkEditRoot;
    if (!edit && root.id != kChunkRecordingRoot) return false;
    const uint64_t end = size;
    uint64_t at = kChunkHeaderSize;
    std::vector<SaveMark> marks;
    while (at < end) {
      RawChunk chunk;
      // Stops at the first chunk that is not whole. `at` then stays short of `end`, which marks
      // the file as torn below.
      if (!ReadRawChunk(image, at, end, chunk)) break;
      // Only the first record of full size counts. The path chunk is written after it, so a full
      // path read later replaces the record's own.
      if (chunk.id == kChunkDocument && !scanned.hasRecord && chunk.size >= kJournalRecordSize) {
        BYTE bytes[kJournalRecordSize];
        file->Seek(static_cast<int64_t>(chunk.dataOffset), 0);
        if (file->Read(bytes, sizeof(bytes)) == static_cast<LONG>(sizeof(bytes))) {
          entry.record = JournalDocumentRecord::FromBytes(bytes);
          entry.documentPath = entry.record.pathName;
          scanned.hasRecord = true;
        }
      } else if (chunk.id == kChunkFullPath) {
        entry.documentPath = ReadChunkText(file.Get(), chunk);
      } else if (chunk.id == kChunkEditJournalPath) {
        entry.editJournalPath = ReadChunkText(file.Get(), chunk);
      } else if (chunk.id == kChunkSaveMark) {
        SaveMark mark;
        if (ParseMark(file.Get(), chunk, mark)) marks.push_back(mark);
      } else if (IsCommandId(chunk.id) && IsWholeCommandChunk(image, chunk, end)) {
        std::string bytes(reinterpret_cast<const char*>(image.data() + chunk.dataOffset), static_cast<size_t>(chunk.size));
        if (!edit && scanned.recordingChunk.empty()) scanned.recordingChunk = TakeIdentity(bytes);
        if (edit) scanned.commandChunks.push_back(std::move(bytes));
      }
      at = chunk.End();
    }
    entry.torn = at != end;
    // This test and the version test come before the marks are handled, so an incomplete or
    // foreign journal is neither cut nor loses a temporary file.
    if (!scanned.hasRecord) {
      entry.kind = JournalScanEntry::kIncomplete;
      return true;
    }
    if (!entry.record.IsThisVersion()) {
      entry.kind = JournalScanEntry::kForeign;
      return true;
    }
    entry.kind = edit ? JournalScanEntry::kEditJournal : JournalScanEntry::kPendingRecording;
    entry.commands = scanned.commandChunks.size();
    // Each branch leaves the loop, so the earliest mark alone decides.
    for (const SaveMark& mark : marks) {
      // The temporary file is looked for before the target: an interrupted save may leave an older
      // target in place, which alone would look like a committed save.
      if (Exists(mark.temporary)) {
        // The save did not finish: its temporary file goes, and so does its mark.
        if (CheckOwnRegularFile(mark.temporary) > 0) DeleteFileA(mark.temporary.c_str());
        CutFile(file.Get(), mark.offset);
        break;
      }
      if (Exists(mark.target)) {
        entry.kind = JournalScanEntry::kSuperseded;
        entry.savedTarget = mark.target;
        break;
      }
      // Neither file: the save failed after its temporary file went; its mark means nothing.
      CutFile(file.Get(), mark.offset);
      break;
    }
    file->Close();
  } catch (const CVsSSException&) {
    return false;
  }
  return true;
}

}  // namespace

// Works in two passes, because the folder may list a take before the edit journal it refers to. A
// folder that cannot be opened gives an empty list.
std::vector<JournalScanEntry> ScanJournalFolder(const std::string& folder) {
  std::string where = folder;
  if (where.empty()) {
    PathPair pair;
    where = GetProgramTempFolder(pair);
  }
  std::vector<ScannedFile> files;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(where, ec)) {
    const std::string name = item.path().filename().string();
    const std::string path = item.path().string();
    if (name.rfind("VNC", 0) != 0) continue;
    // File names compare without case, as the temporary-name call makes them ("VNC1A2.TMP").
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Has to precede the ".tmp" test, which would skip these names. "VNC1A2.tmp.new" has 14
    // characters and is compared from position 6.
    if (lower.size() > 8 && lower.compare(lower.size() - 8, 8, ".tmp.new") == 0) {
      // A rewrite that a kill interrupted; the journal itself is whole.
      if (CheckOwnRegularFile(path) > 0) DeleteFileA(path.c_str());
      continue;
    }
    // Seven characters is the shortest possible name: "VNC" and ".tmp".
    if (lower.size() < 7 || lower.compare(lower.size() - 4, 4, ".tmp") != 0) continue;
    if (CheckOwnRegularFile(path) <= 0) continue;
    ScannedFile scanned;
    if (ScanFile(path, scanned)) files.push_back(std::move(scanned));
  }
  // A take whose command its edit journal already holds was finished before the end.
  for (ScannedFile& take : files) {
    if (take.entry.kind != JournalScanEntry::kPendingRecording || take.entry.editJournalPath.empty()) continue;
    for (const ScannedFile& edit : files) {
      // Paths are compared as plain text, so the take's journal must carry the same spelling that
      // the folder listing yields.
      if (edit.entry.path != take.entry.editJournalPath) continue;
      for (const std::string& chunk : edit.commandChunks) {
        // An empty identity would be found in every chunk, hence the first test. Searching inside
        // the chunk, not comparing it whole, also finds a take within a group and passes over the
        // leading bytes that Execute changed.
        if (!take.recordingChunk.empty() && chunk.find(take.recordingChunk) != std::string::npos) {
          // Recovery replays only pending takes, so this keeps the take from being added to the
          // document twice.
          take.entry.kind = JournalScanEntry::kFinishedRecording;
        }
      }
    }
  }
  std::vector<JournalScanEntry> entries;
  for (ScannedFile& scanned : files) entries.push_back(std::move(scanned.entry));
  // Directory order is unspecified; sorting by path gives the same list on each run.
  std::sort(entries.begin(), entries.end(),
            [](const JournalScanEntry& a, const JournalScanEntry& b) { return a.path < b.path; });
  return entries;
}
