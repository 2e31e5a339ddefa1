// The fade and crossfade edit commands: one per track holding two snapshots of its volume envelope
// (before the dialog touched it and after), and the groups that hold one of them per track with
// the time selection of the moment.
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/envelope_interfaces.h"

// The base of "fadeinout" and "crossfade": the record is the header, the track index, the count of
// the after-snapshot and its points as distances.
class EnvelopeSnapshotCommand : public EditCommand {
 public:
  // Takes the before-snapshot of the track's volume envelope; a failure leaves the command unusable.
  HRESULT Init(EditDocument* document, LONG track);
  // The track's current volume envelope, counted.
  HRESULT GetEnvelope(IEnvelope** out) const;

  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  HRESULT RecordSize(DWORD* size) override;

  LONG TrackIndex() const { return track_; }
  IEnvelope* Before() const { return before_.Get(); }
  IEnvelope* After() const { return after_.Get(); }

  static constexpr DWORD kEmptyRecordSize = 288;
  static constexpr DWORD kPointsOffset = 272;
  static constexpr DWORD kPointSize = 16;

 protected:
  EnvelopeSnapshotCommand() = default;
  // Snapshots the current envelope into after and selects the track.
  HRESULT TakeAfter(IEnvelope* envelope);
  HRESULT Assign(IEnvelope* snapshot);
  // The track index, the count and the points.
  void WalkPoints(RecordFields& fields, std::vector<EnvelopePointRecord>& points);

  EditDocument* document_ = nullptr;
  vs::com::ComPtr<IEnvelope> before_;
  vs::com::ComPtr<IEnvelope> after_;
  LONG track_ = -1;
};

class FadeInOutCommand final : public EnvelopeSnapshotCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  FadeInOutCommand() = default;
  // Moves points that lie outside the track's extent onto its ends, then takes the after-snapshot.
  STDMETHODIMP Execute() override;
};

class CrossfadeCommand final : public EnvelopeSnapshotCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  CrossfadeCommand() = default;
  // The dialog writes inside the tracks' extents only: nothing to move.
  STDMETHODIMP Execute() override;
};

// The base of "fadeinouts" and "crossfades": the children with the track selection cleared first
// and the saved time selection put back after.
class EnvelopeSnapshotGroup : public FixedRecordCommand<EditCommandGroup, 280> {
 public:
  // Saves the document's current time selection.
  void Init(EditDocument* document);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  void WalkFields(RecordFields& fields) override;

  int64_t SelectionStart() const { return start_; }
  int64_t SelectionEnd() const { return end_; }

 protected:
  explicit EnvelopeSnapshotGroup(const char* caption = nullptr) : FixedRecordCommand(caption) {}

 private:
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  int64_t start_ = 0;
  int64_t end_ = 0;
};

class FadeInOutsCommand final : public EnvelopeSnapshotGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  explicit FadeInOutsCommand(const char* caption = nullptr) : EnvelopeSnapshotGroup(caption) {}
};

class CrossfadesCommand final : public EnvelopeSnapshotGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  explicit CrossfadesCommand(const char* caption = nullptr) : EnvelopeSnapshotGroup(caption) {}
};

// Registers the four classes in the edit command registry; later calls do nothing.
void RegisterFadeCommands();
