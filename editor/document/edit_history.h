// The undo manager of one document and its crash-safe edit journal.
//
// While a journal is open its command chunks mirror the undo entries above the journal's base
// (the undo depth when it was opened), oldest first. Every append and cut is flushed before the
// call returns; a replaced tail (a fold, or a failed append) is written to a new file that is
// renamed over the journal, so a kill at any moment leaves a whole journal. A chunk that a kill
// tore is found by its sizes when the journal is opened again, and cut off.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/edit_journal_binding.h"
#include "editor/document/journal_chunks.h"

struct IMultiTrack;

// One stack of the history; the end of the array is the top.
class EditCommandStack {
 public:
  ULONG AddRef() { return static_cast<ULONG>(++references_); }
  ULONG Release();
  // 0 = oldest; E_INVALIDARG outside the stack.
  HRESULT GetAt(LONG index, IEditCommand** out) const;
  // Hands the top's reference over (released when `out` is null); S_FALSE when empty.
  HRESULT Pop(IEditCommand** out);
  HRESULT Push(IEditCommand* command);
  HRESULT RemoveAt(LONG index);
  HRESULT Remove(IEditCommand* command);
  HRESULT Clear();
  HRESULT GetCount(LONG* count) const;
  LONG Count() const { return static_cast<LONG>(entries_.size()); }
  IEditCommand* Top() const { return entries_.empty() ? nullptr : entries_.back().Get(); }

 private:
  std::atomic<LONG> references_{1};
  std::vector<vs::com::ComPtr<IEditCommand>> entries_;
};

class EditHistory final : public IEditHistory,
                          public EditJournalBinding,
                          public IEditSaveMark,
                          public IEditJournalReplay {
 public:
  // `owner` (not counted) gets its modified flag set and hosts the application services.
  explicit EditHistory(EditDocument* owner);
  EditHistory(const EditHistory&) = delete;
  EditHistory& operator=(const EditHistory&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Clear() override;
  STDMETHODIMP Perform(IEditCommand* command, LONG markModified) override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP EnumUndo(IEnumEditCommand** out) override;
  STDMETHODIMP EnumRedo(IEnumEditCommand** out) override;
  STDMETHODIMP SetKeepModified(LONG flag) override;
  STDMETHODIMP IsUnmodified() override;
  STDMETHODIMP Push(IEditCommand* command, LONG markModified) override;
  STDMETHODIMP Pop(IEditCommand** out) override;

  // Replays every whole command of the file in order. S_OK; S_FALSE when the file ended in a torn
  // record, which is cut off; a command that cannot be rebuilt ends the replay with its code, the
  // file being cut back after the last replayed chunk. In all three cases the journal stays open
  // at its end. 0x83E80834 for another root, with the journal closed.
  STDMETHODIMP OpenJournal(const char* path) override;
  // The file stays on disk; deleting it is the document's business.
  STDMETHODIMP CloseJournal() override;
  STDMETHODIMP GetChunkFile(IChunkFile** out) override;

  STDMETHODIMP MarkSave(const char* temporaryPath, const char* targetPath) override;
  STDMETHODIMP CancelSaveMark() override;
  STDMETHODIMP GetReplayOutcome(EditJournalReplayOutcome* out) override;

  bool IsJournalOpen() const { return static_cast<bool>(file_); }
  // Rebuilds a command from the chunk just entered: S_OK with the command, S_FALSE for a chunk
  // that is no command.
  HRESULT ReadCommand(IChunkFile* file, IEditCommand** out);

 private:
  ~EditHistory();

  void RefreshLauncher();
  EditHost* Host() const;
  // Appends the command's chunk at the end and flushes; on a failure the file is cut back.
  HRESULT Append(IEditCommand* command, int64_t* offset);
  // Appends the newest undo entry; when that fails, rewrites the journal once, and when that
  // fails too gives the journal up.
  HRESULT JournalNewest();
  HRESULT CutTo(int64_t offset);
  HRESULT ApplyPendingCut();
  // Copies the chunks before the first entry and saves every journaled entry into a new file,
  // then renames it over the journal and reopens it at its end.
  HRESULT Rewrite();
  int64_t PrefixEnd() const;
  // Closes and deletes the journal and tells the user once.
  void GiveUpJournal(HRESULT code);
  static void CloseQuietly(IChunkFile* file);
  HRESULT ReadCommandChunk(IChunkFile* file, uint64_t chunkSize, bool ownRecord, IEditCommand** out);

  std::atomic<LONG> references_{1};
  EditCommandStack* undo_;
  EditCommandStack* redo_;
  EditDocument* owner_;
  ChunkFileRef file_;
  LONG keepModified_ = 0;

  // Where each undo entry's chunk begins, -1 for entries the journal does not hold.
  std::vector<int64_t> offsets_;
  LONG base_ = 0;
  // Pop leaves the popped chunk in place until the next change of the journal.
  int64_t pendingCut_ = -1;
  // After Clear, everything before this offset is kept as it stands.
  int64_t keptPrefixEnd_ = -1;
  int64_t saveMark_ = -1;
  // The entry whose Undo took the stack below the base; its Redo asks for a fresh journal.
  vs::com::ComPtr<IEditCommand> restartOnRedo_;
  LONG restartDepth_ = 0;
  bool userTold_ = false;
  EditJournalReplayOutcome replay_;
  // Inside Rewrite the commands save into the new file.
  IChunkFile* saveTarget_ = nullptr;
};

// A new history with one reference.
HRESULT CreateEditHistory(EditDocument* owner, IEditHistory** out);
