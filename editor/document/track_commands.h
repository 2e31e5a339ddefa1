// The commands that add an empty track: inserttrack at an index, appendtrack after all tracks.
// Undo takes the very track out again and Redo puts it back with its content and settings.
#pragma once

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/track_interfaces.h"

class InsertTrackCommand : public FixedRecordCommand<EditCommand, 264> {
  DECLARE_EDIT_COMMAND_TYPE()
  InsertTrackCommand() = default;
  // index -1: after all tracks.
  InsertTrackCommand(const char* caption, EditDocument* document, WORD channels, LONG index);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

  ITrack* Track() const { return track_.Get(); }
  WORD Channels() const { return channels_; }
  LONG Index() const { return index_; }

 protected:
  InsertTrackCommand(const char* caption, EditDocument* document, WORD channels, LONG index, bool append);
  // The index the step's track has, read after the step's change.
  LONG TargetIndex() const;
  void Reselect(bool deselectOthers) const;

  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  vs::com::ComPtr<ITrack> track_;
  WORD channels_ = 2;
  LONG index_ = -1;
  bool append_ = false;
};

class AppendTrackCommand final : public FixedRecordCommand<InsertTrackCommand, 260> {
  DECLARE_EDIT_COMMAND_TYPE()
  AppendTrackCommand() : FixedRecordCommand(nullptr, nullptr, 2, -1, true) {}
  AppendTrackCommand(const char* caption, EditDocument* document, WORD channels)
      : FixedRecordCommand(caption, document, channels, -1, true) {}
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument** DocumentField() override { return &document_; }
};
