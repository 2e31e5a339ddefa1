// editsample sets one sample of one channel of a track; copy puts copies of the selected range of
// every selected track on the program's clipboard; cut is a copy and a delete in one group.
#pragma once

#include "editor/document/clip_commands.h"
#include "editor/document/edit_command_group.h"

class EditSampleCommand final : public FixedRecordCommand<ClipCommandBase, 296> {
  DECLARE_EDIT_COMMAND_TYPE()
  EditSampleCommand() = default;
  EditSampleCommand(const char* caption, EditDocument* document, LONG track, WORD channel, int64_t position, LONG value)
      : FixedRecordCommand(caption, document, track, position, 0), value_(value), channel_(channel) {}

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument** DocumentField() override { return &document_; }
  void DeselectAll() const;
  // The cursor at the edited sample.
  void PlaceCursor() const;
  LONG value_ = 0;
  WORD channel_ = 0;
};

// Redo, Undo and Replay leave the clipboard alone.
class CopyCommand final : public EditCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  CopyCommand() = default;
  CopyCommand(const char* caption, EditDocument* document) : EditCommand(caption), document_(document) {}
  STDMETHODIMP Execute() override;
  HRESULT LoadRecord(IEditJournal* journal) override;

 private:
  // Copies the selected tracks' range into the list, then the block onto the open clipboard.
  HRESULT CopySelection();
  EditDocument* document_ = nullptr;
};

class CutCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  CutCommand() = default;
  CutCommand(const char* caption, EditDocument* document) : EditCommandGroup(caption), document_(document) {}
  STDMETHODIMP Execute() override;
  HRESULT LoadRecord(IEditJournal* journal) override;

 private:
  EditDocument* document_ = nullptr;
};
