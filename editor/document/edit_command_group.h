// A command made of an ordered list of child commands: executes and redoes them in order, undoes
// them in reverse, and rolls back what it did when a child fails. One undo entry, and one
// "VNCMDGRP" chunk in the journal (its own record, then one chunk per child).
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"

class EditCommandGroup : public EditCommand, public IEditCommandList, public IEditCommandTarget {
 public:
  explicit EditCommandGroup(const char* caption = nullptr) : EditCommand(caption) {}

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT RecordSize(DWORD* size) override;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Save(IEditJournal* journal) override;

  STDMETHODIMP Add(IEditCommand* command) override;
  STDMETHODIMP Clear() override;
  STDMETHODIMP RemoveAt(LONG index) override;
  STDMETHODIMP Remove(IEditCommand* command) override;
  STDMETHODIMP GetAt(LONG index, IEditCommand** out) override;
  STDMETHODIMP GetCount(LONG* count) override;

  STDMETHODIMP GetTarget(REFIID iid, void** out) override;

 protected:
  ~EditCommandGroup() override;
  // The group's own record, without the children; a group with fields of its own gives their size.
  virtual HRESULT OwnRecordSize(DWORD* size) { return EditCommand::RecordSize(size); }

 private:
  // Runs `forward` on each child in order; on a failure undoes the failing child and every earlier one.
  HRESULT RunForward(HRESULT (STDMETHODCALLTYPE IEditCommand::*forward)());

  std::vector<vs::com::ComPtr<IEditCommand>> children_;
};
