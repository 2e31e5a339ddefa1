// The marker commands: cue points, sections, the loop and whole marker records, added, deleted and
// changed in the document's marker collection. Undo only negates an id and Redo writes the same
// record back into the same position, so a marker keeps its id through any Undo and Redo.
#pragma once

#include "editor/document/edit_command.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "engine/core/track_interfaces.h"

inline constexpr UINT kStringCueName = 20219;      // "CUE-%04d"
inline constexpr UINT kStringSectionName = 20220;  // "SECTION-%04d"
inline constexpr UINT kStringLoopName = 20222;     // "LOOP"

// The base of the commands that keep one marker record (the 542-byte record, the marker at 258).
class MarkerCommand : public EditCommand {
 public:
  // The record of RecordSize's size; loading takes the document's markers.
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  void WalkFields(RecordFields& fields) override;
  HRESULT RecordSize(DWORD* size) override;
  const MarkerRecord& Record() const { return record_; }
  static constexpr DWORD kRecordSize = 542;

 protected:
  MarkerCommand() = default;
  MarkerCommand(const char* caption, EditMarkers* markers) : EditCommand(caption), markers_(markers) {}
  // Whether the record stores the marker's track as a track index: engine track ids live only as
  // long as the process.
  virtual bool TrackAsIndex() const { return true; }
  // Replace (Redo) and Delete (Undo) of the kept record.
  HRESULT PutBack();
  HRESULT TakeAway();
  // Add of the kept record with a new id; E_FAIL when refused.
  HRESULT AddRecord();
  std::string Text(UINT id) const;

  MarkerRecord record_{};
  EditMarkers* markers_ = nullptr;
};

class AddMarkCommand final : public MarkerCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  AddMarkCommand() = default;
  AddMarkCommand(const char* caption, EditMarkers* markers, LONG track, int64_t start, int64_t length,
                 LONG showLabel = 1);
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override { return PutBack(); }
  STDMETHODIMP Undo() override { return TakeAway(); }
  STDMETHODIMP Replay() override;

 private:
  SampleRange range_;
  LONG track_ = -1;
  LONG showLabel_ = 1;
};

// One addmark per selected track over the selection, or one for all tracks.
class AddMarksCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  AddMarksCommand() = default;
  AddMarksCommand(const char* caption, EditDocument* document) : EditCommandGroup(caption), document_(document) {}
  STDMETHODIMP Execute() override;

 private:
  EditDocument* document_ = nullptr;
};

class DelMarkCommand final : public MarkerCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  DelMarkCommand() = default;
  DelMarkCommand(const char* caption, EditMarkers* markers, LONG id) : MarkerCommand(caption, markers), id_(id) {}
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override { return TakeAway(); }
  STDMETHODIMP Undo() override { return PutBack(); }
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;
  HRESULT RecordSize(DWORD* size) override;
  LONG Id() const { return id_; }
  static constexpr DWORD kRecordSize = 264;

 private:
  LONG id_ = 0;
};

class ModMarkCommand final : public MarkerCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  ModMarkCommand() = default;
  ModMarkCommand(const char* caption, EditMarkers* markers, const MarkerRecord& changed);
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }

 private:
  MarkerRecord old_{};
};

class AddLoopCommand final : public MarkerCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  AddLoopCommand() = default;
  AddLoopCommand(const char* caption, EditMarkers* markers, int64_t start, int64_t length);
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override { return PutBack(); }
  STDMETHODIMP Undo() override { return TakeAway(); }
  STDMETHODIMP Replay() override;

 protected:
  bool TrackAsIndex() const override { return false; }

 private:
  SampleRange range_;
};

class AddMarkInfoCommand final : public MarkerCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  AddMarkInfoCommand() = default;
  AddMarkInfoCommand(const char* caption, EditMarkers* markers, const MarkerRecord& record);
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override { return PutBack(); }
  STDMETHODIMP Undo() override { return TakeAway(); }
  STDMETHODIMP Replay() override { return Execute(); }
};
