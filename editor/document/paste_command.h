// paste: the clips on the program's clipboard into the document at the selection, one item per
// track from the first selected track on, adding tracks when the items outnumber them. Empty and
// new tracks take the mix settings of the tracks the items were copied from; envelopes and the
// cue points and sections behind the insertion move with it; material of another format is
// converted when the user agrees.
#pragma once

#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"

class PasteCommand final : public FixedRecordCommand<EditCommandGroup, 288> {
  DECLARE_EDIT_COMMAND_TYPE()
  PasteCommand() = default;
  PasteCommand(const char* caption, EditDocument* document) : FixedRecordCommand(caption), document_(document) {}

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  void WalkFields(RecordFields& fields) override;

  int64_t PastedLength() const { return pasted_; }

 private:
  // Builds the children from the clipboard's items, then runs them.
  HRESULT PasteBlock(const BYTE* block, size_t size);

  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  int64_t start_ = 0;
  int64_t end_ = 0;
  int64_t pasted_ = 0;
};
