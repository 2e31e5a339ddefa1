/*
 * Edits track envelopes through undoable commands: one point, a whole envelope, or a time range
 * across every envelope of a track. Commands keep indexes and look the engine envelope up again at
 * each step. Positions are made relative to the track's start when a command is constructed, and
 * what Undo must bring back is saved before the envelope is changed. Undoing a range deletion
 * reads the points, merges them with the saved ones and hands the finished list to the engine
 * through WriteEnvelopePoints.
 */
#include "editor/document/envelope_commands.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "com/ref_count.h"

using vs::com::ComPtr;

std::string InsertEnvelopePointCommand::typeName;
std::string DeleteEnvelopePointCommand::typeName;
std::string MoveEnvelopePointCommand::typeName;
std::string DeleteClearEnvelopeCommand::typeName;
std::string InsertEnvelopeRangeCommand::typeName;
std::string DeleteEnvelopeRangeCommand::typeName;

namespace {

constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);

// A sum can only overflow when both operands have the same sign, so the sign of b tells which
// limit was passed. A far point then stays at the limit; wrapping would turn it negative and break
// the order of the points.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Refers to the image's vector without holding the image, so it may be used only while that
// EnvelopeImage lives. WriteEnvelopePoints keeps the image alive until CopyFrom returns.
class PointEnum final : public vs::com::SimpleObject<IEnvelopePointEnum> {
 public:
  explicit PointEnum(const std::vector<EnvelopePoint>& points) : points_(points) {}
  STDMETHODIMP Next(EnvelopePointRecord* record) override {
    if (!record) return E_POINTER;
    if (at_ >= points_.size()) return S_FALSE;
    // Points are handed out as distances from the one before, the first from 0: positions 100, 250
    // and 400 give 100, 150 and 150. ReadEnvelopePoints adds them up again.
    const int64_t previous = at_ ? points_[at_ - 1].position : 0;
    *record = {points_[at_].position - previous, points_[at_].value, 0};
    ++at_;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IEnvelopePointEnum; }
  const std::vector<EnvelopePoint>& points_;
  size_t at_ = 0;
};

// A finished list of points that an engine envelope copies in one change: setting many points one
// by one would publish the whole envelope once per point.
class EnvelopeImage final : public vs::com::SimpleObject<IEnvelope> {
 public:
  EnvelopeImage(std::vector<EnvelopePoint> points, float defaultValue)
      : points_(std::move(points)), default_(defaultValue) {}
  STDMETHODIMP CreatePointEnum(IEnvelopePointEnum** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PointEnum(points_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetDefaultValue(float* value) override {
    if (!value) return E_POINTER;
    *value = default_;
    return S_OK;
  }
  STDMETHODIMP GetPointCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(points_.size());
    return S_OK;
  }
  // The engine's CopyFrom can rely only on the three getters above; the calls from here on are
  // refused, so the image stays as it was built.
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP CopyFrom(IEnvelope*) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IEnvelope**) override { return E_NOTIMPL; }
  STDMETHODIMP InsertPoint(int64_t, float) override { return E_NOTIMPL; }
  STDMETHODIMP DeletePoint(int64_t) override { return E_NOTIMPL; }
  STDMETHODIMP ShiftPoints(int64_t, int64_t) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteRange(int64_t, int64_t) override { return E_NOTIMPL; }
  STDMETHODIMP CreateCrossingFinder(IEnvelopeCrossingFinder**) override { return E_NOTIMPL; }
  STDMETHODIMP GetValueAt(int64_t, float*) override { return E_NOTIMPL; }
  STDMETHODIMP AddPoint(int64_t, float) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultValue(float) override { return E_NOTIMPL; }
  STDMETHODIMP ChangeRate(DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetNeighbourPoints(int64_t, int64_t*, int64_t*) override { return E_NOTIMPL; }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IEnvelope; }
  std::vector<EnvelopePoint> points_;
  float default_;
};

}  // namespace

// Appends to `out` without clearing it, so callers pass an empty vector. After a failure it may
// hold the points read so far.
HRESULT ReadEnvelopePoints(IEnvelope* envelope, std::vector<EnvelopePoint>& out) {
  ComPtr<IEnvelopePointEnum> points;
  HRESULT result = envelope->CreatePointEnum(points.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  EnvelopePointRecord record{};
  int64_t position = 0;
  while ((result = points->Next(&record)) == S_OK) {
    position = SaturatingAdd(position, record.distance);
    out.push_back({position, record.value});
  }
  // The S_FALSE that ends the enumeration is the normal end, so it is turned into S_OK.
  return result < 0 ? result : S_OK;
}

HRESULT WriteEnvelopePoints(IEnvelope* envelope, std::vector<EnvelopePoint> points, float defaultValue) {
  ComPtr<IEnvelope> image;
  // Attach takes over the new object's first reference; counting it again would keep the image
  // from ever being freed.
  image.Attach(new (std::nothrow) EnvelopeImage(std::move(points), defaultValue));
  if (!image) return E_OUTOFMEMORY;
  return envelope->CopyFrom(image.Get());
}

HRESULT GetDocumentTrack(EditDocument* document, LONG index, ITrack** out) {
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  // Tested while still signed: cast to DWORD, -1 would become 4294967295. A missing document or
  // multitrack gives the same error as a bad index.
  if (!multiTrack || index < 0) return kTrackOutOfRange;
  LONG count = 0;
  if (multiTrack->GetTrackCount(&count) < 0 || index >= count) return kTrackOutOfRange;
  return multiTrack->GetTrack(static_cast<DWORD>(index), out);
}

HRESULT GetDocumentEnvelope(EditDocument* document, LONG track, LONG mixIndex, IEnvelope** out) {
  // Valid indexes run from 0 to kParamCount - 1, the same span ForEachEnvelope walks.
  if (mixIndex < 0 || mixIndex >= kParamCount) return kTrackOutOfRange;
  ComPtr<ITrack> engineTrack;
  HRESULT result = GetDocumentTrack(document, track, engineTrack.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  ComPtr<ITrackMixSource> mix;
  result = engineTrack.As(&mix);
  if (result < 0) return result;
  return mix->GetEnvelope(mixIndex, out);
}

// For a track starting at 1000, position 1500 becomes 500, which still names the same point after
// the whole track has moved. Without a document the position is taken as already relative.
int64_t EnvelopeCommand::Relative(int64_t position) const {
  return document_ ? position - document_->GetTrackExtent(track_, -1) : position;
}

// ---- insertenvelopepoint ----

InsertEnvelopePointCommand::InsertEnvelopePointCommand(const char* caption, EditDocument* document, LONG track,
                                                       LONG envelope, int64_t position, float value)
    : FixedRecordCommand(caption, document, track, envelope), value_(value) {
  position_ = Relative(position);
}

STDMETHODIMP InsertEnvelopePointCommand::Redo() {
  ComPtr<IEnvelope> envelope;
  const HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  return result < 0 ? result : envelope->InsertPoint(position_, value_);
}

STDMETHODIMP InsertEnvelopePointCommand::Undo() {
  ComPtr<IEnvelope> envelope;
  const HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  return result < 0 ? result : envelope->DeletePoint(position_);
}

// These offsets are the stored format, so moving one would misread journals already written. The
// float ends at 276 and the next field starts at 280; the bytes between stay zero.
void InsertEnvelopePointCommand::WalkFields(RecordFields& fields) {
  fields.Position(264, position_);
  fields.Float(272, value_);
  fields.Int(280, track_);
  fields.Int(284, envelope_);
}

// ---- deleteenvelopepoint ----

DeleteEnvelopePointCommand::DeleteEnvelopePointCommand(const char* caption, EditDocument* document, LONG track,
                                                       LONG envelope, int64_t position)
    : FixedRecordCommand(caption, document, track, envelope) {
  position_ = Relative(position);
}

STDMETHODIMP DeleteEnvelopePointCommand::Execute() {
  ComPtr<IEnvelope> envelope;
  HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  std::vector<EnvelopePoint> points;
  result = ReadEnvelopePoints(envelope.Get(), points);
  if (result < 0) return result;
  for (const EnvelopePoint& point : points) {
    // The value has to be found before the deletion, because Undo inserts the point again with it.
    // If no point lies at the position, value_ keeps what it had.
    if (point.position == position_) value_ = point.value;
  }
  return envelope->DeletePoint(position_);
}

// Does not look the value up again: Undo goes on using the one Execute found.
STDMETHODIMP DeleteEnvelopePointCommand::Redo() {
  ComPtr<IEnvelope> envelope;
  const HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  return result < 0 ? result : envelope->DeletePoint(position_);
}

STDMETHODIMP DeleteEnvelopePointCommand::Undo() {
  ComPtr<IEnvelope> envelope;
  const HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  return result < 0 ? result : envelope->InsertPoint(position_, value_);
}

// The value is not part of the record; in this class only Execute fills it in, from the envelope
// itself.
void DeleteEnvelopePointCommand::WalkFields(RecordFields& fields) {
  fields.Position(264, position_);
  fields.Int(272, track_);
  fields.Int(276, envelope_);
}

// ---- moveenvelopepoint ----

MoveEnvelopePointCommand::MoveEnvelopePointCommand(const char* caption, EditDocument* document, LONG track,
                                                   LONG envelope, int64_t oldPosition, int64_t newPosition,
                                                   float newValue)
    : EditCommandGroup(caption) {
  // The deletion comes first so that a change of value alone works: with the old and new positions
  // equal, deleting last would remove the point just inserted. Both commands are constructed
  // before either runs, so their positions are relative to the same track start.
  ComPtr<IEditCommand> remove, insert;
  remove.Attach(new DeleteEnvelopePointCommand(nullptr, document, track, envelope, oldPosition));
  insert.Attach(new InsertEnvelopePointCommand(nullptr, document, track, envelope, newPosition, newValue));
  Add(remove.Get());
  Add(insert.Get());
}

// ---- deleteclearenvelope ----

STDMETHODIMP DeleteClearEnvelopeCommand::Redo() {
  ComPtr<IEnvelope> envelope;
  HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  saved_.Reset();
  // Cloned on each Redo, so Undo returns to the envelope as it was just before this clearing. If
  // the clone fails nothing is cleared, as there would be no way back.
  result = envelope->Clone(saved_.ReleaseAndGetAddressOf());
  return result < 0 ? result : envelope->Clear();
}

STDMETHODIMP DeleteClearEnvelopeCommand::Undo() {
  ComPtr<IEnvelope> envelope;
  const HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // Without an earlier successful Redo there is no copy, and the envelope is left as it is.
  if (!saved_) return E_POINTER;
  return envelope->CopyFrom(saved_.Get());
}

// Starts at 260, the first 4-byte boundary after the 258-byte header; the records here that begin
// with an 8-byte position start at 264.
void DeleteClearEnvelopeCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, track_);
  fields.Int(264, envelope_);
}

// ---- ranges ----

template <typename Step>
HRESULT EnvelopeRangeCommand::ForEachEnvelope(Step&& step) {
  // Calls the step with each envelope in index order and stops at the first failure, which it
  // returns; the envelopes before that one have already been stepped. The step gets the index too,
  // so that DeleteEnvelopeRangeCommand can keep saved points per envelope.
  ComPtr<ITrack> track;
  HRESULT result = GetDocumentTrack(document_, track_, track.ReleaseAndGetAddressOf());
  ComPtr<ITrackMixSource> mix;
  if (result >= 0) result = track.As(&mix);
  for (LONG i = 0; i < kParamCount && result >= 0; ++i) {
    ComPtr<IEnvelope> envelope;
    result = mix->GetEnvelope(i, envelope.ReleaseAndGetAddressOf());
    if (result >= 0) result = step(i, envelope.Get());
  }
  return result;
}

void EnvelopeRangeCommand::WalkFields(RecordFields& fields) {
  fields.Range(264, range_);
  fields.Int(280, track_);
}

InsertEnvelopeRangeCommand::InsertEnvelopeRangeCommand(const char* caption, EditDocument* document, LONG track,
                                                       int64_t start, int64_t length)
    : EnvelopeRangeCommand(caption, document, track) {
  range_ = {start, start + length};
  // A negative length is allowed: start 3000 with length -500 becomes 2500 to 3000. On a track
  // starting at 1000 that is stored as 1500 to 2000.
  range_.Normalize();
  const int64_t trackStart = document ? document->GetTrackExtent(track, -1) : 0;
  range_.start -= trackStart;
  range_.end -= trackStart;
}

STDMETHODIMP InsertEnvelopeRangeCommand::Redo() {
  return ForEachEnvelope([this](LONG, IEnvelope* envelope) { return envelope->ShiftPoints(range_.start, range_.Length()); });
}

// The stretch deleted is the one Redo opened by shifting, so the later points return to their
// places.
STDMETHODIMP InsertEnvelopeRangeCommand::Undo() {
  return ForEachEnvelope([this](LONG, IEnvelope* envelope) { return envelope->DeleteRange(range_.start, range_.Length()); });
}

DeleteEnvelopeRangeCommand::DeleteEnvelopeRangeCommand(const char* caption, EditDocument* document, LONG track,
                                                       int64_t start, int64_t length)
    : EnvelopeRangeCommand(caption, document, track) {
  range_ = {start, start + length};
  range_.Normalize();
  const int64_t trackStart = document ? document->GetTrackExtent(track, -1) : 0;
  const int64_t trackEnd = trackStart + (document ? document->GetTrackExtent(track, 0) : 0);
  // A range wholly outside the track becomes an empty one at 0, which keeps the clamping below
  // from producing an end before its start.
  if (range_.end < trackStart || range_.start > trackEnd) {
    range_ = {0, 0};
    return;
  }
  // Cuts the range to the track and makes it relative: on a track from 1000 to 5000, 500 to 2000
  // becomes 0 to 1000.
  range_.start = std::max(range_.start, trackStart) - trackStart;
  range_.end = std::min(range_.end, trackEnd) - trackStart;
}

// Appends to saved_, so it must run only once on a command; Redo repeats the deletion alone and
// leaves the saved points as they are.
STDMETHODIMP DeleteEnvelopeRangeCommand::Execute() {
  return ForEachEnvelope([this](LONG i, IEnvelope* envelope) {
    std::vector<EnvelopePoint> points;
    HRESULT result = ReadEnvelopePoints(envelope, points);
    if (result < 0) return result;
    for (const EnvelopePoint& point : points) {
      // Both ends count, so a point exactly at the range's end is saved with its value as well;
      // Undo sorts out the case where the envelope still has it.
      if (point.position >= range_.start && point.position <= range_.end) saved_[i].push_back(point);
    }
    return envelope->DeleteRange(range_.start, range_.Length());
  });
}

STDMETHODIMP DeleteEnvelopeRangeCommand::Redo() {
  return ForEachEnvelope([this](LONG, IEnvelope* envelope) { return envelope->DeleteRange(range_.start, range_.Length()); });
}

STDMETHODIMP DeleteEnvelopeRangeCommand::Undo() {
  // The points from the start on move back by the length, then every saved point is set again,
  // replacing a point at the same position; computed whole and published once.
  return ForEachEnvelope([this](LONG i, IEnvelope* envelope) {
    std::vector<EnvelopePoint> points;
    HRESULT result = ReadEnvelopePoints(envelope, points);
    float defaultValue = 0;
    // The image replaces the whole envelope, so the default value must be carried along with the
    // points.
    if (result >= 0) result = envelope->GetDefaultValue(&defaultValue);
    if (result < 0) return result;
    const std::vector<EnvelopePoint>& saved = saved_[i];
    // Nothing was removed or moved, so there is no need to publish the envelope again.
    if (saved.empty() && range_.Length() == 0) return S_OK;
    std::vector<EnvelopePoint> merged;
    merged.reserve(points.size() + saved.size());
    size_t s = 0;
    // Merges two lists that both run in ascending position. For a range of 100 to 300 with 150 and
    // 300 saved, and points now at 50, 100 and 200: 50 stays, 100 moves to 300 and gives way to
    // the saved 300, after the saved 150 has gone in, and 200 moves to 400. The result is 50, 150,
    // 300, 400.
    for (EnvelopePoint point : points) {
      if (point.position >= range_.start) point.position = SaturatingAdd(point.position, range_.Length());
      while (s < saved.size() && saved[s].position < point.position) merged.push_back(saved[s++]);
      // Taking the saved point and skipping the current one keeps a position from appearing twice.
      if (s < saved.size() && saved[s].position == point.position) {
        merged.push_back(saved[s++]);
        continue;
      }
      merged.push_back(point);
    }
    while (s < saved.size()) merged.push_back(saved[s++]);
    return WriteEnvelopePoints(envelope, std::move(merged), defaultValue);
  });
}
