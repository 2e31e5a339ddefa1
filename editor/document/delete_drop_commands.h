// delete removes the selected range from every selected track with its envelope points and keeps
// the markers with their material; drop copies the selected range of a source document's selected
// tracks into a target document (possibly the same one) at a position. Both are groups that build
// their children in Execute; rebuilt from a journal they get their children from it.
#pragma once

#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/track_interfaces.h"

inline constexpr UINT kStringConvertQuestion = 20261;

// A group with a record of its own beyond the header.
class RangeGroupCommand : public EditCommandGroup {
 public:
  const SampleRange& Range() const { return range_; }

 protected:
  RangeGroupCommand() = default;
  explicit RangeGroupCommand(const char* caption) : EditCommandGroup(caption) {}
  enum class GroupStep { kNone, kExecute, kRedo, kUndo };
  // Deselects every track of `document`, runs the group's own step over the children, then sets
  // the selection.
  HRESULT Step(EditDocument* document, GroupStep step, int64_t start, int64_t end);

  SampleRange range_;
};

class DeleteCommand final : public FixedRecordCommand<RangeGroupCommand, 280> {
  DECLARE_EDIT_COMMAND_TYPE()
  DeleteCommand() = default;
  DeleteCommand(const char* caption, EditDocument* document) : FixedRecordCommand(caption), document_(document) {}

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  void WalkFields(RecordFields& fields) override;

 private:
  // The marker commands that keep the markers of `track` (an index, -1 the all-track markers)
  // with their material.
  void AddMarkerChildren(LONG track);
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
};

class DropCommand final : public FixedRecordCommand<RangeGroupCommand, 288> {
  DECLARE_EDIT_COMMAND_TYPE()
  DropCommand() = default;
  DropCommand(const char* caption, EditDocument* source, EditDocument* target, LONG firstTrack, int64_t position)
      : FixedRecordCommand(caption), source_(source), target_(target), firstTrack_(firstTrack), position_(position) {}

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument* source_ = nullptr;
  EditDocument** DocumentField() override { return &target_; }
  EditDocument* target_ = nullptr;
  LONG firstTrack_ = 0;
  int64_t position_ = 0;
};
