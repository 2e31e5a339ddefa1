/*
 * Keeps a document's undo and redo stacks and mirrors the undo stack in a chunk file from which
 * the commands can be replayed. offsets_ runs parallel to the undo stack and holds the file
 * position of an entry's chunk, or -1 for an entry without one. Push appends a chunk, Undo cuts
 * the file back to the undone entry's offset, and Pop only notes its cut in pendingCut_ for the
 * next change to settle. OpenJournal goes the other way and rebuilds the stack from the chunks.
 * When the file can no longer follow the stack, GiveUpJournal drops it and editing continues
 * without a journal.
 */
#include "editor/document/edit_history.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/stream/stream_exception.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/edit_record.h"
#include "editor/document/journal_files.h"
#include "editor/document/journal_record.h"
#include "engine/core/track_interfaces.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "user/ui_forwarders.h"

namespace {

// Walks a stack from the newest entry to the oldest. It reads the live stack, not a copy, so a
// push or pop between two Next calls shifts what position_ refers to.
class EditCommandEnum final : public IEnumEditCommand {
 public:
  // The reference lets the enumerator outlive the history, whose destructor only releases its own
  // hold on the stacks.
  explicit EditCommandEnum(EditCommandStack* stack) : stack_(stack) { stack_->AddRef(); }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IEnumEditCommand) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IEnumEditCommand*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP Next(IEditCommand** out) override {
    if (!out) return E_POINTER;
    const LONG count = stack_->Count();
    if (position_ >= count) return S_FALSE;
    // With three entries and position_ 0 this asks for index 2, the top. The position moves on
    // only after a successful read.
    const HRESULT result = stack_->GetAt(count - position_ - 1, out);
    if (result >= 0) ++position_;
    return result;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }

 private:
  ~EditCommandEnum() { stack_->Release(); }
  std::atomic<LONG> references_{1};
  EditCommandStack* stack_;
  LONG position_ = 0;
};

HRESULT MakeEnum(EditCommandStack* stack, IEnumEditCommand** out) {
  if (!out) return E_POINTER;
  auto* created = new (std::nothrow) EditCommandEnum(stack);
  if (!created) return E_OUTOFMEMORY;
  // A successful query adds the caller's reference, and the Release below drops the creator's. If
  // the query fails, that Release deletes the object.
  const HRESULT result = created->QueryInterface(IID_IEnumEditCommand, reinterpret_cast<void**>(out));
  created->Release();
  return result;
}

// Where the command record of a top-level chunk begins: a group's own record is its first inner
// chunk's data.
uint64_t CommandRecordAt(const FileImage& image, const RawChunk& chunk) {
  if (chunk.id != kChunkGroup) return chunk.dataOffset;
  RawChunk inner;
  return ReadRawChunk(image, chunk.dataOffset, chunk.dataOffset + chunk.size, inner) ? inner.dataOffset : chunk.dataOffset;
}

// A text field of a record in the image, cut to the buffer and terminated.
template <size_t N>
void CopyRecordText(const FileImage& image, uint64_t record, size_t offset, char (&out)[N]) {
  size_t n = 0;
  // The test n + 1 < N keeps the last place for the terminator, and the size test ends a text that
  // runs to the end of the image.
  for (uint64_t at = record + offset; n + 1 < N && at < image.size() && image[at]; ++at) out[n++] = static_cast<char>(image[at]);
  out[n] = '\0';
}

}  // namespace

// ---- EditCommandStack ----

ULONG EditCommandStack::Release() {
  // The count is kept in a local because references_ is gone once the object is deleted.
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT EditCommandStack::GetAt(LONG index, IEditCommand** out) const {
  if (!out) return E_POINTER;
  if (index < 0 || index >= Count()) return E_INVALIDARG;
  return entries_[static_cast<size_t>(index)].CopyTo(out);
}

HRESULT EditCommandStack::Pop(IEditCommand** out) {
  if (entries_.empty()) return S_FALSE;
  // Detach gives up the pointer without releasing it, so the stack's own reference passes to the
  // caller, or is released here when no `out` is given.
  IEditCommand* top = entries_.back().Detach();
  entries_.pop_back();
  if (out) {
    *out = top;
  } else {
    top->Release();
  }
  return S_OK;
}

HRESULT EditCommandStack::Push(IEditCommand* command) {
  if (!command) return E_POINTER;
  entries_.emplace_back(command);
  return S_OK;
}

HRESULT EditCommandStack::RemoveAt(LONG index) {
  // An index out of range removes nothing and still gives S_OK, unlike GetAt, which reports
  // E_INVALIDARG.
  if (index >= 0 && index < Count()) entries_.erase(entries_.begin() + index);
  return S_OK;
}

HRESULT EditCommandStack::Remove(IEditCommand* command) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->Get() == command) {
      entries_.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT EditCommandStack::Clear() {
  entries_.clear();
  return S_OK;
}

HRESULT EditCommandStack::GetCount(LONG* count) const {
  if (!count) return E_POINTER;
  *count = Count();
  return S_OK;
}

// ---- EditHistory ----

EditHistory::EditHistory(EditDocument* owner)
    : undo_(new EditCommandStack()), redo_(new EditCommandStack()), owner_(owner) {}

EditHistory::~EditHistory() {
  // Closing leaves the journal on disk, where it can be opened again; only GiveUpJournal deletes
  // it.
  CloseJournal();
  multiTrack_.Reset();
  undo_->Release();
  redo_->Release();
}

HRESULT CreateEditHistory(EditDocument* owner, IEditHistory** out) {
  if (!out) return E_POINTER;
  auto* history = new (std::nothrow) EditHistory(owner);
  if (!history) return E_OUTOFMEMORY;
  *out = history;
  return S_OK;
}

STDMETHODIMP EditHistory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEditHistory) {
    *out = static_cast<IEditHistory*>(this);
  } else if (iid == IID_IEditJournal) {
    *out = static_cast<IEditJournal*>(this);
  } else if (iid == IID_IEditSaveMark) {
    *out = static_cast<IEditSaveMark*>(this);
  } else if (iid == IID_IEditJournalReplay) {
    *out = static_cast<IEditJournalReplay*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) EditHistory::Release() {
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

EditHost* EditHistory::Host() const { return owner_ ? owner_->GetHost() : nullptr; }

void EditHistory::RefreshLauncher() {
  if (EditHost* host = Host()) host->RefreshEffectLauncher();
}

// Empties the stacks but keeps the records already in the journal, which a replay still needs to
// reach the present document. Their commands are gone afterwards, so keptPrefixEnd_ remembers
// where these bytes end and Rewrite can copy them unread.
STDMETHODIMP EditHistory::Clear() {
  if (file_ && keptPrefixEnd_ < 0) {
    try {
      // A pending cut ends the prefix earlier than the file does: with the file ending at 900 and
      // a popped entry at 700, the prefix ends at 700.
      keptPrefixEnd_ = pendingCut_ >= 0 ? pendingCut_ : static_cast<int64_t>(file_->Seek(0, 2));
    } catch (const CVsSSException& e) {
      GiveUpJournal(e.Code());
    }
  } else if (file_ && pendingCut_ >= 0) {
    keptPrefixEnd_ = std::min(keptPrefixEnd_, pendingCut_);
  }
  undo_->Clear();
  redo_->Clear();
  offsets_.clear();
  // base_ counts the undo entries that are older than the journal, and an emptied stack has none.
  base_ = 0;
  restartOnRedo_.Reset();
  keepModified_ = 0;
  return S_OK;
}

STDMETHODIMP EditHistory::Perform(IEditCommand* command, LONG markModified) {
  if (!command) return E_POINTER;
  const HRESULT result = command->Execute();
  // A command that fails to execute reaches neither the stack nor the journal, and the redo stack
  // is kept.
  if (result < 0) return result;
  return Push(command, markModified);
}

STDMETHODIMP EditHistory::Push(IEditCommand* command, LONG markModified) {
  if (!command) return E_POINTER;
  undo_->Push(command);
  // offsets_ must grow and shrink together with undo_, since Undo, Pop and Rewrite pair them by
  // index. The -1 stands until JournalNewest has written the chunk.
  offsets_.push_back(-1);
  redo_->Clear();
  restartOnRedo_.Reset();
  if (file_) JournalNewest();
  if (owner_ && markModified) owner_->SetModifiedFlag(TRUE);
  RefreshLauncher();
  return S_OK;
}

STDMETHODIMP EditHistory::Undo() {
  IEditCommand* top = undo_->Top();
  if (!top) return S_FALSE;
  const HRESULT result = top->Undo();
  if (result < 0) {
    // The command stays where it was and the journal still mirrors the stack.
    RefreshLauncher();
    return result;
  }
  vs::com::ComPtr<IEditCommand> command;
  undo_->Pop(command.ReleaseAndGetAddressOf());
  redo_->Push(command.Get());
  const int64_t offset = offsets_.back();
  offsets_.pop_back();
  if (file_) {
    if (offset >= 0) {
      // Cutting at this offset also covers a cut left by Pop, because a later entry lies further
      // on in the file: with entries at 100 and 300, popping the second and undoing the first
      // leaves one cut, at 100.
      pendingCut_ = -1;
      const HRESULT cut = CutTo(offset);
      if (cut < 0) GiveUpJournal(cut);
    } else if (undo_->Count() < base_) {
      // The file the record names plus the journal no longer gives this document.
      restartOnRedo_ = command;
      // If base_ is 3, undoing the third entry leaves 2 and ends the journal. Redo starts a fresh
      // one only when this same command brings the count back to 3, the depth at which the journal
      // began.
      restartDepth_ = base_;
      GiveUpJournal(VS_E_NOT_A_JOURNAL);
    }
  }
  if (owner_) owner_->SetModifiedFlag(TRUE);
  RefreshLauncher();
  return S_OK;
}

STDMETHODIMP EditHistory::Redo() {
  IEditCommand* top = redo_->Top();
  if (!top) return S_FALSE;
  const HRESULT result = top->Redo();
  if (result < 0) {
    RefreshLauncher();
    return result;
  }
  vs::com::ComPtr<IEditCommand> command;
  redo_->Pop(command.ReleaseAndGetAddressOf());
  undo_->Push(command.Get());
  offsets_.push_back(-1);
  if (file_) {
    JournalNewest();
  } else if (restartOnRedo_ && restartOnRedo_ == command && undo_->Count() == restartDepth_) {
    restartOnRedo_.Reset();
    if (owner_) owner_->StartFreshEditJournal();
  }
  if (owner_) owner_->SetModifiedFlag(TRUE);
  RefreshLauncher();
  return S_OK;
}

// Takes the newest entry off without undoing it, so the document keeps its effect and is not
// marked as modified here.
STDMETHODIMP EditHistory::Pop(IEditCommand** out) {
  if (undo_->Count() == 0) return S_FALSE;
  vs::com::ComPtr<IEditCommand> command;
  undo_->Pop(command.ReleaseAndGetAddressOf());
  const int64_t offset = offsets_.back();
  offsets_.pop_back();
  if (file_) {
    if (offset >= 0) {
      // The document still holds the popped entry's effect: its chunk stays until the next change.
      const HRESULT cut = ApplyPendingCut();
      // An earlier Pop's cut has just been carried out, so one pending offset is enough: popping
      // the entries at 900 and then 600 cuts the file at 900 and leaves 600 pending.
      if (cut < 0) GiveUpJournal(cut);
      else pendingCut_ = offset;
    } else if (undo_->Count() < base_) {
      GiveUpJournal(VS_E_NOT_A_JOURNAL);
    }
  }
  if (out) *out = command.Detach();
  RefreshLauncher();
  return S_OK;
}

STDMETHODIMP EditHistory::EnumUndo(IEnumEditCommand** out) { return MakeEnum(undo_, out); }

STDMETHODIMP EditHistory::EnumRedo(IEnumEditCommand** out) { return MakeEnum(redo_, out); }

STDMETHODIMP EditHistory::SetKeepModified(LONG flag) {
  keepModified_ = flag;
  return S_OK;
}

// The answer is a plain number in an HRESULT: 1 for unmodified, which equals S_FALSE, and 0
// otherwise, which equals S_OK. Callers must compare the value, since both count as success.
STDMETHODIMP EditHistory::IsUnmodified() {
  if (keepModified_) return 0;
  return undo_->Count() == 0 ? 1 : 0;
}

// ---- journal writing ----

HRESULT EditHistory::CutTo(int64_t offset) {
  try {
    CutFile(file_.Get(), static_cast<uint64_t>(offset));
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return S_OK;
}

HRESULT EditHistory::ApplyPendingCut() {
  if (pendingCut_ < 0) return S_OK;
  const int64_t offset = pendingCut_;
  // Cleared before the cut, so a cut that fails is not tried again. The kept prefix is shortened
  // too, as it cannot reach past the new end of the file.
  pendingCut_ = -1;
  if (keptPrefixEnd_ > offset) keptPrefixEnd_ = offset;
  return CutTo(offset);
}

HRESULT EditHistory::Append(IEditCommand* command, int64_t* offset) {
  vs::com::ComPtr<IEditCommandPersist> persist;
  HRESULT result = command->QueryInterface(IID_IEditCommandPersist, persist.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  int64_t start = -1;
  try {
    // The end of the file is noted before saving, both as the entry's offset and as the place to
    // cut back to if the save fails midway.
    start = static_cast<int64_t>(file_->Seek(0, 2));
    // The command gets its target by calling GetChunkFile on this object, which hands out file_
    // here.
    result = persist->Save(this);
    if (result >= 0) file_->Flush();
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  if (result < 0) {
    // A failed save can leave inner chunks open. They are left until only the root remains, and
    // then the partial bytes are cut off.
    try {
      while (file_->GetChunkDepth() > 1) file_->Ascend();
      if (start >= 0) CutFile(file_.Get(), static_cast<uint64_t>(start));
    } catch (const CVsSSException&) {
      // The rewrite that follows replaces the file whatever is left in it.
    }
    return result;
  }
#ifndef NDEBUG
  // ReadCommandChunk takes a record whose reported size differs from its chunk for a torn one, so
  // a mismatch found here would end a later replay at this command. An odd size of 301 must show
  // as the header plus 302 bytes.
  DWORD size = 0;
  if (persist->GetRecordSize(&size) >= 0) {
    const int64_t end = static_cast<int64_t>(file_->Seek(0, 2));
    if (end - start != static_cast<int64_t>(kChunkHeaderSize + size + (size & 1)))
      OutputDebugStringA("edit journal: a command's record size differs from the bytes it saved\n");
  }
#endif
  *offset = start;
  return S_OK;
}

HRESULT EditHistory::JournalNewest() {
  HRESULT result = S_OK;
  if (pendingCut_ >= 0) {
    // A fold: the pushed entry takes the popped one's place in one atomic replacement.
    result = Rewrite();
  } else {
    int64_t offset = -1;
    result = Append(undo_->Top(), &offset);
    // If appending fails, a complete new file is tried before the journal is given up. The entry
    // has to be on undo_ and in offsets_ already, since Rewrite saves it from there.
    if (result >= 0) offsets_.back() = offset;
    else result = Rewrite();
  }
  if (result < 0) GiveUpJournal(result);
  return result;
}

// Finds where the bytes end that belong to no command on the undo stack. With offsets -1, -1, 420
// and 700, two entries are older than the journal and the prefix ends at 420. Without a journalled
// entry it runs to the pending cut, or to the end of the file.
int64_t EditHistory::PrefixEnd() const {
  if (keptPrefixEnd_ >= 0) return keptPrefixEnd_;
  for (const int64_t offset : offsets_) {
    if (offset >= 0) return offset;
  }
  if (pendingCut_ >= 0) return pendingCut_;
  return static_cast<int64_t>(file_->Seek(0, 2));
}

void EditHistory::CloseQuietly(IChunkFile* file) {
  // The root's stored size is never relied on; leaving it as it is keeps the close from writing.
  try {
    if (file->IsOpen() && file->GetChunkDepth() > 0) {
      while (file->GetChunkDepth() > 1) file->Ascend();
      const uint64_t end = file->Seek(0, 2);
      ChunkInfo* root = file->GetCurrentChunk();
      root->size = end >= root->dataOffset ? end - root->dataOffset : 0;
    }
    file->Close();
  } catch (const CVsSSException&) {
    // Close has let the handle go whatever failed.
  }
}

// Builds the whole journal in a second file and moves it over the first, so the old one stays
// complete until the new one is. The prefix is copied as bytes and the commands from base_ upwards
// are saved again.
HRESULT EditHistory::Rewrite() {
  const std::string fresh = path_ + ".new";
  ChunkFileRef target(CreateChunkFile());
  if (!target) return E_OUTOFMEMORY;
  HRESULT result = S_OK;
  // Changed in a copy, so that the old offsets stay valid for the old file until the swap has
  // succeeded.
  std::vector<int64_t> offsets = offsets_;
  try {
    const int64_t prefixEnd = PrefixEnd();
    ChunkInfo* root = file_->GetCurrentChunk();
    const int64_t prefixStart = static_cast<int64_t>(root->dataOffset);
    target->SetFileName(fresh.c_str());
    target->Open(kStreamFileCreate);
    result = target->CreateChunkById(kChunkEditRoot.lo, kChunkEditRoot.hi, 0);
    std::vector<BYTE> block(64 * 1024);
    for (int64_t at = prefixStart; result >= 0 && at < prefixEnd;) {
      // A prefix of 150000 bytes is copied in pieces of 65536, 65536 and 18928.
      const DWORD piece = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(block.size()), prefixEnd - at));
      file_->Seek(at, 0);
      if (file_->Read(block.data(), piece) != static_cast<LONG>(piece) ||
          target->Write(block.data(), piece) != static_cast<LONG>(piece)) {
        result = E_FAIL;
      }
      at += piece;
    }
    if (result >= 0 && keptPrefixEnd_ >= 0) keptPrefixEnd_ = static_cast<int64_t>(target->Tell());
    // From here GetChunkFile hands out the new file, so the Save calls below write there. It must
    // be reset on the exception path as well, or later saves would go to a file that has been
    // closed.
    saveTarget_ = target.Get();
    for (LONG i = base_; result >= 0 && i < undo_->Count(); ++i) {
      vs::com::ComPtr<IEditCommand> command;
      vs::com::ComPtr<IEditCommandPersist> persist;
      result = undo_->GetAt(i, command.ReleaseAndGetAddressOf());
      if (result >= 0) result = command.As(&persist);
      offsets[static_cast<size_t>(i)] = static_cast<int64_t>(target->Tell());
      if (result >= 0) result = persist->Save(this);
    }
    saveTarget_ = nullptr;
    if (result >= 0) {
      target->Ascend();
      target->Flush();
      target->Close();
    }
  } catch (const CVsSSException& e) {
    saveTarget_ = nullptr;
    result = e.Code();
  }
  if (result < 0) {
    CloseQuietly(target.Get());
    DeleteFileA(fresh.c_str());
    return result;
  }
  // The old file is closed first because Windows may refuse to replace a file that is still open.
  // file_ stays empty until the reopening works, so after a failure GiveUpJournal has only the
  // path left to delete.
  CloseQuietly(file_.Get());
  file_.Reset();
  if (!MoveFileExA(fresh.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The error is read before DeleteFileA can overwrite it. A last error of 0 would give a
    // success code, hence E_FAIL below.
    result = HRESULT_FROM_WIN32(GetLastError());
    DeleteFileA(fresh.c_str());
    return result < 0 ? result : E_FAIL;
  }
  ChunkFileRef reopened(CreateChunkFile());
  if (!reopened) return E_OUTOFMEMORY;
  try {
    reopened->SetFileName(path_.c_str());
    reopened->Open(kStreamFileReadWrite);
    // Entering the root brings the chunk depth back to 1, the level at which commands are
    // appended.
    result = reopened->DescendById(0, 0, 0);
    reopened->Seek(0, 2);
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  if (result < 0) return result;
  file_ = std::move(reopened);
  offsets_ = std::move(offsets);
  pendingCut_ = -1;
  return S_OK;
}

void EditHistory::GiveUpJournal(HRESULT code) {
  if (file_) {
    CloseQuietly(file_.Get());
    file_.Reset();
  }
  // A file that no longer matches the stack would replay to a different document, so it is
  // deleted. With the offsets at -1, later undos make no cut.
  if (!path_.empty()) DeleteFileA(path_.c_str());
  for (int64_t& offset : offsets_) offset = -1;
  pendingCut_ = -1;
  keptPrefixEnd_ = -1;
  saveMark_ = -1;
  // One message per journal is enough; OpenJournal clears the flag.
  if (!userTold_) {
    userTold_ = true;
    if (EditHost* host = Host()) host->ReportError(code, MB_ICONEXCLAMATION);
  }
}

STDMETHODIMP EditHistory::MarkSave(const char* temporaryPath, const char* targetPath) {
  if (!temporaryPath || !targetPath) return E_POINTER;
  if (!file_) return S_FALSE;
  // The mark goes to the end of the file, so a cut still pending before it would later take the
  // mark away too.
  HRESULT result = ApplyPendingCut();
  if (result < 0) {
    GiveUpJournal(result);
    return S_FALSE;
  }
  int64_t start = -1;
  try {
    start = static_cast<int64_t>(file_->Seek(0, 2));
    result = file_->CreateChunkById(kChunkSaveMark.lo, kChunkSaveMark.hi, 0);
    // A path is stored as a four-byte length and its characters without a terminator, so one of 12
    // characters takes 16 bytes.
    for (const char* text : {temporaryPath, targetPath}) {
      const auto length = static_cast<DWORD>(std::strlen(text));
      BYTE prefix[4];
      vs::kernel::ByteWriter(prefix).U32At(0, length);
      if (result >= 0 && (file_->Write(prefix, 4) != 4 || file_->Write(text, length) != static_cast<LONG>(length)))
        result = E_FAIL;
    }
    file_->Ascend();
    if (result >= 0) file_->Flush();
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  if (result < 0) {
    if (start >= 0) CutTo(start);
    return result;
  }
  saveMark_ = start;
  return S_OK;
}

STDMETHODIMP EditHistory::CancelSaveMark() {
  if (!file_ || saveMark_ < 0) return S_FALSE;
  // This removes whatever was appended after the mark as well, so it has to come before the next
  // command is journalled.
  const HRESULT result = CutTo(saveMark_);
  saveMark_ = -1;
  if (result < 0) GiveUpJournal(result);
  return result;
}

// ---- journal reading ----

STDMETHODIMP EditHistory::OpenJournal(const char* path) {
  if (!path) return E_POINTER;
  CloseJournal();
  replay_ = EditJournalReplayOutcome();
  // 0 refuses the path, a positive value opens the existing file, and a negative one creates it.
  const int kind = CheckOwnRegularFile(path);
  if (kind == 0) return E_ACCESSDENIED;
  ChunkFileRef file(CreateChunkFile());
  if (!file) return E_OUTOFMEMORY;
  HRESULT result = S_OK;
  uint64_t lastGood = 0;
  bool torn = false;
  LONG replayed = 0;
  try {
    file->SetFileName(path);
    uint64_t size = file->Open(kind > 0 ? kStreamFileReadWrite : kStreamFileCreate);
    if (size < kChunkHeaderSize) {
      // Nothing, or a root header that a kill cut short: start the journal afresh.
      CutFile(file.Get(), 0);
      file->CreateChunkById(kChunkEditRoot.lo, kChunkEditRoot.hi, 0);
      file->Flush();
      size = kChunkHeaderSize;
    } else {
      file->Seek(0, 0);
      result = file->DescendById(0, 0, 0);
    }
    ChunkInfo* root = result >= 0 ? file->GetCurrentChunk() : nullptr;
    if (!root || StreamId(root->idLow, root->idHigh) != kChunkEditRoot) {
      file->Close();
      return VS_E_NOT_A_JOURNAL;
    }
    root->size = size > root->dataOffset ? size - root->dataOffset : 0;
    const uint64_t end = root->dataOffset + root->size;
    // Entries already on the stack are not in this journal. They keep -1 as their offset, and
    // undoing below this count ends the journal.
    base_ = undo_->Count();
    offsets_.resize(static_cast<size_t>(undo_->Count()), -1);
    uint64_t at = root->dataOffset;
    lastGood = at;
    const FileImage image = ReadFileImage(file.Get(), end);
    while (at < end) {
      RawChunk chunk;
      // The bounds are tested on the image before a command is built, so a record cut short ends
      // the replay without being loaded.
      if (!ReadRawChunk(image, at, end, chunk) || (IsCommandId(chunk.id) && !IsWholeCommandChunk(image, chunk, end))) {
        torn = true;
        break;
      }
      file->Seek(static_cast<int64_t>(at), 0);
      result = file->DescendById(0, 0, 0);
      if (result < 0) {
        torn = true;
        break;
      }
      vs::com::ComPtr<IEditCommand> command;
      file_ = ChunkFileRef();  // commands read through the file being opened
      // file_ is empty during the replay, so GetChunkFile needs this pointer to serve Load, and a
      // Push made meanwhile would write no record.
      saveTarget_ = file.Get();
      result = ReadCommandChunk(file.Get(), chunk.size, false, command.ReleaseAndGetAddressOf());
      saveTarget_ = nullptr;
      while (file->GetChunkDepth() > 1) file->Ascend();
      // A torn record is the expected end of an interrupted journal and counts as success. A
      // command that fails keeps its error code, and its name is put into the outcome.
      if (result == kTornRecord) {
        torn = true;
        result = S_OK;
        break;
      }
      if (result < 0) {
        replay_.failure = result;
        CopyRecordText(image, CommandRecordAt(image, chunk), 2, replay_.failedCommand);
        break;
      }
      if (chunk.id == kChunkDocument && chunk.size >= kJournalRecordSize)
        CopyRecordText(image, chunk.dataOffset, 96, replay_.title);
      // S_FALSE marks a chunk that holds no command, such as a save mark. It adds no undo entry,
      // but lastGood still moves past it, so the chunk stays in the file.
      if (result == S_OK && command) {
        undo_->Push(command.Get());
        offsets_.push_back(static_cast<int64_t>(at));
        ++replayed;
      }
      result = S_OK;
      at = chunk.End();
      lastGood = at;
    }
    // A whole last chunk may still lack its pad byte; ending the file there restores it.
    const uint64_t fileEnd = file->Seek(0, 2);
    if (lastGood != fileEnd) {
      if (torn || result < 0) {
        char line[160];
        std::snprintf(line, sizeof(line), "edit journal: %ld records replayed, %llu bytes dropped\n",
                      static_cast<long>(replayed),
                      static_cast<unsigned long long>(fileEnd > lastGood ? fileEnd - lastGood : 0));
        OutputDebugStringA(line);
      }
      CutFile(file.Get(), lastGood);
    }
    file->Seek(static_cast<int64_t>(lastGood), 0);
  } catch (const CVsSSException& e) {
    saveTarget_ = nullptr;
    CloseQuietly(file.Get());
    return e.Code();
  }
  // The journal is taken over even when a command failed: it then holds the records before that
  // one, and the caller gets the error together with replay_.open set.
  path_ = path;
  file_ = std::move(file);
  pendingCut_ = -1;
  keptPrefixEnd_ = -1;
  saveMark_ = -1;
  userTold_ = false;
  replay_.replayed = replayed;
  replay_.torn = torn ? TRUE : FALSE;
  replay_.open = TRUE;
  if (result < 0) return result;
  return torn ? S_FALSE : S_OK;
}

STDMETHODIMP EditHistory::GetReplayOutcome(EditJournalReplayOutcome* out) {
  if (!out) return E_POINTER;
  *out = replay_;
  return S_OK;
}

HRESULT EditHistory::ReadCommand(IChunkFile* file, IEditCommand** out) {
  if (!file || !out) return E_POINTER;
  ChunkInfo* chunk = file->GetCurrentChunk();
  return ReadCommandChunk(file, chunk->size, false, out);
}

// Expects the file inside the chunk and leaves the final Ascend to the caller. ownRecord is set
// for a group's first inner chunk, whose command reports a size that includes children not yet
// loaded, so the size test would be wrong there.
HRESULT EditHistory::ReadCommandChunk(IChunkFile* file, uint64_t chunkSize, bool ownRecord, IEditCommand** out) {
  if (!out) return E_POINTER;
  ChunkInfo* chunk = file->GetCurrentChunk();
  const StreamId id(chunk->idLow, chunk->idHigh);
  if (id == kChunkCommand) {
    BYTE header[258] = {};
    const LONG got = file->Read(header, sizeof(header));
    // Goes back by the number of bytes read, so that Load starts at the beginning of the record.
    file->Seek(-got, 1);
    char name[129] = {};
    // The 129th byte stays zero and ends a name that fills all 128.
    std::memcpy(name, header + 2, 128);
    vs::com::ComPtr<IEditCommand> command;
    HRESULT result = CreateEditCommand(name, command.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    vs::com::ComPtr<IEditCommandPersist> persist;
    result = command.As(&persist);
    if (result >= 0) result = persist->Load(this);
    if (result < 0) return result;
    DWORD size = 0;
    // The size is known only after Load, since it may depend on what was loaded. Testing it before
    // Replay keeps a torn record from being replayed.
    if (!ownRecord && persist->GetRecordSize(&size) >= 0 && size != chunkSize) return kTornRecord;
    result = persist->Replay();
    if (result < 0) return result;
    *out = command.Detach();
    return S_OK;
  }
  if (id == kChunkGroup) {
    if (file->DescendById(0, 0, 0) < 0) return kTornRecord;
    vs::com::ComPtr<IEditCommand> group;
    HRESULT result = ReadCommandChunk(file, file->GetCurrentChunk()->size, true, group.ReleaseAndGetAddressOf());
    file->Ascend();
    if (result < 0) return result;
    vs::com::ComPtr<IEditCommandList> list;
    result = group.As(&list);
    if (result < 0) return result;
    // The end of the children shows as a failed descent. A child may itself be a group, which the
    // recursive call handles.
    while (file->DescendById(0, 0, 0) >= 0) {
      vs::com::ComPtr<IEditCommand> child;
      result = ReadCommandChunk(file, file->GetCurrentChunk()->size, false, child.ReleaseAndGetAddressOf());
      if (result == S_OK) result = list->Add(child.Get());
      else if (result == S_FALSE) result = E_POINTER;  // a group holds commands only
      file->Ascend();
      if (result < 0) {
        // The children before the failing one have been replayed, but the group is on no stack
        // yet, so they must be undone here. If the third child fails, the second and then the
        // first are undone.
        group->Undo();
        return result;
      }
    }
    *out = group.Detach();
    return S_OK;
  }
  return S_FALSE;
}

STDMETHODIMP EditHistory::CloseJournal() {
  if (file_) {
    CloseQuietly(file_.Get());
    file_.Reset();
  }
  for (int64_t& offset : offsets_) offset = -1;
  pendingCut_ = -1;
  keptPrefixEnd_ = -1;
  saveMark_ = -1;
  return S_OK;
}

STDMETHODIMP EditHistory::GetChunkFile(IChunkFile** out) {
  if (!out) return E_POINTER;
  // saveTarget_ comes first, so that Rewrite and OpenJournal can direct commands to a file that is
  // not yet the journal.
  IChunkFile* file = saveTarget_ ? saveTarget_ : file_.Get();
  if (!file) return E_UNEXPECTED;
  return file->QueryInterface(kClassChunkFile.lo, kClassChunkFile.hi, reinterpret_cast<void**>(out));
}
