/*
 * Makes a list of child commands behave as one command, so that the undo stack and the journal
 * handle a single entry. Forward runs and undos walk children_ in opposite directions, and a
 * failing step makes the loop turn back over the children it has already passed. Save nests its
 * output: the group chunk is opened first, the group's own record becomes the first inner chunk,
 * and the children follow in list order. RecordSize has to add up to the same bytes, because the
 * journal reader compares it with the stored chunk size.
 */
#include "editor/document/edit_command_group.h"

#include "common/stream/stream_exception.h"
#include "editor/document/journal_chunks.h"

EditCommandGroup::~EditCommandGroup() { Clear(); }

HRESULT EditCommandGroup::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IEditCommandList) {
    *out = static_cast<IEditCommandList*>(this);
  } else if (iid == IID_IEditCommandTarget) {
    *out = static_cast<IEditCommandTarget*>(this);
  } else {
    return EditCommand::NonDelegatingQueryInterface(iid, out);
  }
  NonDelegatingAddRef();
  return S_OK;
}

HRESULT EditCommandGroup::RunForward(HRESULT (STDMETHODCALLTYPE IEditCommand::*forward)()) {
  for (size_t i = 0; i < children_.size(); ++i) {
    const HRESULT result = (children_[i].Get()->*forward)();
    if (result < 0) {
      // j starts one past the failing child and is lowered before use, so a failure at i = 2
      // undoes children 2, 1 and 0. The results of these undos are dropped, and the caller gets
      // the code of the step that failed.
      for (size_t j = i + 1; j-- > 0;) children_[j]->Undo();
      return result;
    }
  }
  return S_OK;
}

STDMETHODIMP EditCommandGroup::Execute() { return RunForward(&IEditCommand::Execute); }

STDMETHODIMP EditCommandGroup::Redo() { return RunForward(&IEditCommand::Redo); }

STDMETHODIMP EditCommandGroup::Undo() {
  for (size_t i = children_.size(); i-- > 0;) {
    const HRESULT result = children_[i]->Undo();
    if (result < 0) {
      // A backward step that fails is not itself redone; the ones already undone are.
      for (size_t j = i + 1; j < children_.size(); ++j) children_[j]->Redo();
      return result;
    }
  }
  return S_OK;
}

STDMETHODIMP EditCommandGroup::Save(IEditJournal* journal) {
  if (!journal) return E_POINTER;
  ChunkFileRef file;
  HRESULT result = journal->GetChunkFile(file.Out());
  if (result < 0) return result;
  try {
    // Failing here returns before the Ascend below, which belongs only to a group chunk that was
    // created.
    result = file->CreateChunkById(kChunkGroup.lo, kChunkGroup.hi, 0);
    if (result < 0) return result;
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  result = EditCommand::Save(journal);
  // The first child that cannot be saved ends the loop but not the method, so the group chunk is
  // still left and the journal's chunk depth is restored.
  for (size_t i = 0; i < children_.size() && result >= 0; ++i) {
    vs::com::ComPtr<IEditCommandPersist> persist;
    result = children_[i].As(&persist);
    if (result >= 0) result = persist->Save(journal);
  }
  try {
    file->Ascend();
  } catch (const CVsSSException& e) {
    if (result >= 0) result = e.Code();
  }
  return result;
}

HRESULT EditCommandGroup::RecordSize(DWORD* size) {
  DWORD total = 0;
  HRESULT result = OwnRecordSize(&total);
  if (result < 0) return result;
  // This header belongs to the inner chunk of the group's own record. The outer group header is
  // left out, since a record size counts only what lies inside its chunk.
  total += kChunkHeaderSize;
  for (const auto& child : children_) {
    vs::com::ComPtr<IEditCommandPersist> persist;
    result = child.As(&persist);
    DWORD childSize = 0;
    if (result >= 0) result = persist->GetRecordSize(&childSize);
    if (result < 0) return result;
    // A child's chunk carries a pad byte when its data is odd.
    total += childSize + (childSize & 1) + kChunkHeaderSize;
  }
  *size = total;
  return S_OK;
}

STDMETHODIMP EditCommandGroup::Add(IEditCommand* command) {
  if (!command) return E_POINTER;
  children_.emplace_back(command);
  return S_OK;
}

STDMETHODIMP EditCommandGroup::Clear() {
  children_.clear();
  return S_OK;
}

STDMETHODIMP EditCommandGroup::RemoveAt(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) return E_INVALIDARG;
  return Remove(children_[static_cast<size_t>(index)].Get());
}

STDMETHODIMP EditCommandGroup::Remove(IEditCommand* command) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->Get() == command) {
      // Moving the pointer out first delays the release until after erase, so a destructor run by
      // it finds the list already in order.
      vs::com::ComPtr<IEditCommand> gone = std::move(*it);
      children_.erase(it);
      break;
    }
  }
  return S_OK;
}

STDMETHODIMP EditCommandGroup::GetAt(LONG index, IEditCommand** out) {
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) return E_FAIL;
  if (!out) return E_POINTER;
  return children_[static_cast<size_t>(index)].CopyTo(out);
}

STDMETHODIMP EditCommandGroup::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(children_.size());
  return S_OK;
}

STDMETHODIMP EditCommandGroup::GetTarget(REFIID, void**) { return E_NOTIMPL; }
