// The envelope commands: single points of one of a track's five mix envelopes, ranges of all five,
// and clearing one. Positions are kept relative to the track's start as it was when the command
// was made, so a later move of the track does not move the edit.
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "editor/viewmodel/envelope_point.h"
#include "engine/core/envelope_interfaces.h"
#include "engine/core/track_interfaces.h"


// Every point of an envelope with its absolute position.
HRESULT ReadEnvelopePoints(IEnvelope* envelope, std::vector<EnvelopePoint>& out);
// Publishes `points` (ordered) with `defaultValue` into the envelope as one change.
HRESULT WriteEnvelopePoints(IEnvelope* envelope, std::vector<EnvelopePoint> points, float defaultValue);

// The track at an index of the document's multitrack; 0x83E80001 without one.
HRESULT GetDocumentTrack(EditDocument* document, LONG index, ITrack** out);
// The envelope of a mix index (0 to 4) of a track; 0x83E80001 for an index outside that or a missing track.
HRESULT GetDocumentEnvelope(EditDocument* document, LONG track, LONG mixIndex, IEnvelope** out);

// One envelope of one track.
class EnvelopeCommand : public EditCommand {
 public:
  LONG TrackIndex() const { return track_; }
  LONG EnvelopeIndex() const { return envelope_; }

 protected:
  EnvelopeCommand() = default;
  EnvelopeCommand(const char* caption, EditDocument* document, LONG track, LONG envelope)
      : EditCommand(caption), document_(document), track_(track), envelope_(envelope) {}
  HRESULT GetEnvelope(IEnvelope** out) const { return GetDocumentEnvelope(document_, track_, envelope_, out); }
  // A timeline position made relative to the track's current start.
  int64_t Relative(int64_t position) const;

  EditDocument* document_ = nullptr;
  LONG track_ = -1;
  LONG envelope_ = -1;
};

class InsertEnvelopePointCommand final : public FixedRecordCommand<EnvelopeCommand, 288> {
  DECLARE_EDIT_COMMAND_TYPE()
  InsertEnvelopePointCommand() = default;
  InsertEnvelopePointCommand(const char* caption, EditDocument* document, LONG track, LONG envelope, int64_t position,
                             float value);
  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
  void WalkFields(RecordFields& fields) override;
  int64_t Position() const { return position_; }

 private:
  EditDocument** DocumentField() override { return &document_; }
  int64_t position_ = 0;
  float value_ = 0;
};

class DeleteEnvelopePointCommand final : public FixedRecordCommand<EnvelopeCommand, 280> {
  DECLARE_EDIT_COMMAND_TYPE()
  DeleteEnvelopePointCommand() = default;
  DeleteEnvelopePointCommand(const char* caption, EditDocument* document, LONG track, LONG envelope, int64_t position);
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;
  float SavedValue() const { return value_; }

 private:
  EditDocument** DocumentField() override { return &document_; }
  int64_t position_ = 0;
  float value_ = 0;
};

// A group: the old point removed, then the new one set.
class MoveEnvelopePointCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  MoveEnvelopePointCommand() = default;
  MoveEnvelopePointCommand(const char* caption, EditDocument* document, LONG track, LONG envelope, int64_t oldPosition,
                           int64_t newPosition, float newValue);
};

class DeleteClearEnvelopeCommand final : public FixedRecordCommand<EnvelopeCommand, 268> {
  DECLARE_EDIT_COMMAND_TYPE()
  DeleteClearEnvelopeCommand() = default;
  DeleteClearEnvelopeCommand(const char* caption, EditDocument* document, LONG track, LONG envelope)
      : FixedRecordCommand(caption, document, track, envelope) {}
  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument** DocumentField() override { return &document_; }
  vs::com::ComPtr<IEnvelope> saved_;
};

// insertenveloperange and deleteenveloperange: a range of all five envelopes of a track, in the
// same 288-byte record.
class EnvelopeRangeCommand : public FixedRecordCommand<EditCommand, 288> {
 public:
  void WalkFields(RecordFields& fields) override;
  const SampleRange& Range() const { return range_; }
  LONG TrackIndex() const { return track_; }

 protected:
  EnvelopeRangeCommand() = default;
  EnvelopeRangeCommand(const char* caption, EditDocument* document, LONG track)
      : FixedRecordCommand(caption), document_(document), track_(track) {}
  // Runs `step` on envelopes 0 to 4 of the track, stopping at the first failure.
  template <typename Step>
  HRESULT ForEachEnvelope(Step&& step);

  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  SampleRange range_;
  LONG track_ = -1;
};

class InsertEnvelopeRangeCommand final : public EnvelopeRangeCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  InsertEnvelopeRangeCommand() = default;
  InsertEnvelopeRangeCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length);
  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
};

class DeleteEnvelopeRangeCommand final : public EnvelopeRangeCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  DeleteEnvelopeRangeCommand() = default;
  // The range is cut to the track's span; a range outside it becomes empty at 0.
  DeleteEnvelopeRangeCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length);
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  const std::vector<EnvelopePoint>& Saved(LONG envelope) const { return saved_[envelope]; }

 private:
  std::vector<EnvelopePoint> saved_[kParamCount];
};
