// The commands that change which tracks a multitrack holds, their order and their starts. Tracks
// taken out of the multitrack are held, so that Undo puts the very objects back.
#pragma once

#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class DeleteTrackCommand final : public FixedRecordCommand<EditCommand, 264> {
  DECLARE_EDIT_COMMAND_TYPE()
  DeleteTrackCommand() = default;
  DeleteTrackCommand(const char* caption, EditDocument* document, LONG track)
      : FixedRecordCommand(caption), document_(document), index_(track) {}
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  vs::com::ComPtr<ITrack> track_;
  LONG index_ = -1;
};

// Removes the selected tracks.
class RemoveTrackCommand final : public EditCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  RemoveTrackCommand() = default;
  RemoveTrackCommand(const char* caption, EditDocument* document) : EditCommand(caption), document_(document) {}
  // S_FALSE without tracks or without a selected one.
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  HRESULT RecordSize(DWORD* size) override;
  size_t Count() const { return removed_.size(); }
  static constexpr DWORD kMinimumRecordSize = 268;

 private:
  // The count of removed tracks, then their indexes.
  static void WalkIndices(RecordFields& fields, std::vector<LONG>& indices);
  EditDocument* document_ = nullptr;
  std::vector<std::pair<LONG, vs::com::ComPtr<ITrack>>> removed_;
};

// A copy of a track with its content and settings at another position.
class CopyTrackCommand final : public FixedRecordCommand<EditCommand, 268> {
  DECLARE_EDIT_COMMAND_TYPE()
  CopyTrackCommand() = default;
  CopyTrackCommand(const char* caption, EditDocument* document, LONG source, LONG destination)
      : FixedRecordCommand(caption), document_(document), source_(source), destination_(destination) {}
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;
  ITrack* Copy() const { return copy_.Get(); }

 private:
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  vs::com::ComPtr<ITrack> copy_;
  LONG source_ = -1;
  LONG destination_ = -1;
};

class MoveTrackCommand final : public FixedRecordCommand<EditCommand, 268> {
  DECLARE_EDIT_COMMAND_TYPE()
  MoveTrackCommand() = default;
  // `to` is a position in the list before the move: a track moved down lands one index lower.
  MoveTrackCommand(const char* caption, EditDocument* document, LONG from, LONG to)
      : FixedRecordCommand(caption), document_(document), from_(from), to_(to) {}
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
  void WalkFields(RecordFields& fields) override;
  LONG To() const { return to_; }

 private:
  HRESULT Move(LONG from, LONG to);
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  LONG from_ = -1;
  LONG to_ = -1;
};

class OffsetTrackCommand final : public FixedRecordCommand<EditCommand, 272> {
  DECLARE_EDIT_COMMAND_TYPE()
  OffsetTrackCommand() = default;
  OffsetTrackCommand(const char* caption, EditDocument* document, LONG track, int64_t start)
      : FixedRecordCommand(caption), document_(document), index_(track), newStart_(start) {}
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override { return SetStart(newStart_); }
  STDMETHODIMP Undo() override { return SetStart(oldStart_); }
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  HRESULT SetStart(int64_t start);
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  LONG index_ = -1;
  int64_t newStart_ = 0;
  int64_t oldStart_ = 0;
};

// A multichannel track becomes one mono track per channel: each channel is written to its own data
// and peak files, the track is deleted and mono tracks with its labels, markers, level envelope and
// speaker placement take its place. Saved as a plain command: Replay splits again.
class SplitTrackCommand final : public FixedRecordCommand<EditCommandGroup, 264> {
  DECLARE_EDIT_COMMAND_TYPE()
  SplitTrackCommand() = default;
  SplitTrackCommand(const char* caption, EditDocument* document, LONG track)
      : FixedRecordCommand(caption), document_(document), index_(track) {}
  // S_FALSE, changing nothing, for a mono or empty track.
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  STDMETHODIMP Save(IEditJournal* journal) override { return EditCommand::Save(journal); }
  HRESULT RecordSize(DWORD* size) override { return OwnRecordSize(size); }
  void WalkFields(RecordFields& fields) override;
  WORD Made() const { return made_; }

 private:
  // The track's channels as mono stream instances over new data and peak files.
  HRESULT WriteChannels(ITrack* track, WORD channels, IEnumStreamInstance** out);
  HRESULT Build(ITrack* track);
  void SelectNewTracks();
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  LONG index_ = -1;
  WORD made_ = 0;
};
