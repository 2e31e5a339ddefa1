// The commands that add an empty track: inserttrack at an index, appendtrack after all tracks.
// Undo takes the very track out again and Redo puts it back with its content and settings.
#pragma once

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"
#include "editor/document/edit_host.h"
#include "engine/core/track_interfaces.h"

class InsertTrackCommand : public EditCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  InsertTrackCommand() = default;
  // index -1: after all tracks.
  InsertTrackCommand(const char* caption, EditDocument* document, WORD channels, LONG index);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  void WalkFields(RecordFields& fields) override;
  HRESULT RecordSize(DWORD* size) override;

  ITrack* Track() const { return track_.Get(); }
  WORD Channels() const { return channels_; }
  LONG Index() const { return index_; }
  static constexpr DWORD kRecordSize = 264;

 protected:
  InsertTrackCommand(const char* caption, EditDocument* document, WORD channels, LONG index, bool append);
  // The index the step's track has, read after the step's change.
  LONG TargetIndex() const;
  void Reselect(bool deselectOthers) const;

  EditDocument* document_ = nullptr;
  vs::com::ComPtr<ITrack> track_;
  WORD channels_ = 2;
  LONG index_ = -1;
  bool append_ = false;
};

class AppendTrackCommand final : public InsertTrackCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  AppendTrackCommand() : InsertTrackCommand(nullptr, nullptr, 2, -1, true) {}
  AppendTrackCommand(const char* caption, EditDocument* document, WORD channels)
      : InsertTrackCommand(caption, document, channels, -1, true) {}
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  void WalkFields(RecordFields& fields) override;
  HRESULT RecordSize(DWORD* size) override;
  static constexpr DWORD kRecordSize = 260;
};
