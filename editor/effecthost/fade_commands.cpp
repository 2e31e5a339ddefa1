/*
 * Makes fades and crossfades undoable by keeping whole copies of a track's volume envelope, one
 * from before the edit and one from after. Init takes the first copy, the caller then changes the
 * live envelope, and Execute takes the second; Undo and Redo copy one of them back. A journal
 * record holds only the points of the later copy, so Replay takes the earlier one from the
 * document as it stands. The group commands run such commands together and put the time selection
 * back around them.
 */
#include "editor/effecthost/fade_commands.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "common/stream/stream_exception.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/journal_chunks.h"

using vs::com::ComPtr;

// These stay empty until RegisterFadeCommands fills them with the names the registry returns.
std::string FadeInOutCommand::typeName;
std::string CrossfadeCommand::typeName;
std::string FadeInOutsCommand::typeName;
std::string CrossfadesCommand::typeName;

namespace {

constexpr LONG kVolumeEnvelope = 0;
// Byte positions in a per-track record: the track number takes the four bytes before the point
// count.
constexpr size_t kTrackOffset = 260;
constexpr size_t kCountOffset = 264;

void SelectTrack(EditDocument* document, LONG track) {
  if (EditSelection* selection = document ? document->GetSelection() : nullptr) selection->SelectTrack(track, 1);
}

}  // namespace

// ---- the per-track command ----

HRESULT EnvelopeSnapshotCommand::Init(EditDocument* document, LONG track) {
  // This must run before the envelope is edited, since before_ is copied from its present state
  // and is all that Undo has to go back to.
  document_ = document;
  track_ = track;
  ComPtr<IEnvelope> envelope;
  HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result >= 0) result = envelope->Clone(before_.ReleaseAndGetAddressOf());
  return result;
}

HRESULT EnvelopeSnapshotCommand::GetEnvelope(IEnvelope** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (track_ < 0) return E_FAIL;
  return GetDocumentEnvelope(document_, track_, kVolumeEnvelope, out);
}

// The track is selected even when the copy fails; the copy's result is still what the caller gets.
HRESULT EnvelopeSnapshotCommand::TakeAfter(IEnvelope* envelope) {
  const HRESULT result = envelope->Clone(after_.ReleaseAndGetAddressOf());
  SelectTrack(document_, track_);
  return result;
}

// Writes into the document's existing envelope rather than replacing the object, so others holding
// it see the change. Without a snapshot nothing is copied, the track is still selected and the
// answer is S_OK.
HRESULT EnvelopeSnapshotCommand::Assign(IEnvelope* snapshot) {
  HRESULT result = S_OK;
  if (snapshot) {
    ComPtr<IEnvelope> envelope;
    result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
    if (result >= 0) result = envelope->CopyFrom(snapshot);
  }
  SelectTrack(document_, track_);
  return result;
}

STDMETHODIMP EnvelopeSnapshotCommand::Redo() { return Assign(after_.Get()); }

STDMETHODIMP EnvelopeSnapshotCommand::Undo() { return Assign(before_.Get()); }

// For a command loaded from a journal: LoadRecord filled after_ but not before_. The live envelope
// is copied first, because Redo overwrites it and Undo would have nothing to restore.
STDMETHODIMP EnvelopeSnapshotCommand::Replay() {
  ComPtr<IEnvelope> envelope;
  HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result >= 0) result = envelope->Clone(before_.ReleaseAndGetAddressOf());
  SelectTrack(document_, track_);
  if (result < 0) return result;
  return Redo();
}

// A missing snapshot and one without points give the same fixed size; otherwise the size grows by
// kPointSize for each point.
HRESULT EnvelopeSnapshotCommand::RecordSize(DWORD* size) {
  DWORD count = 0;
  if (after_) after_->GetPointCount(&count);
  *size = count > 0 ? kPointsOffset + kPointSize * count : kEmptyRecordSize;
  return S_OK;
}

HRESULT EnvelopeSnapshotCommand::SaveRecord(IEditJournal* journal) {
  DWORD count = 0;
  if (after_) after_->GetPointCount(&count);
  std::vector<EnvelopePointRecord> points;
  points.reserve(count);
  if (after_) {
    ComPtr<IEnvelopePointEnum> walk;
    HRESULT result = after_->CreatePointEnum(walk.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    EnvelopePointRecord point{};
    while (points.size() < count && (result = walk->Next(&point)) == S_OK) points.push_back(point);
    // Running out of points ends the walk with a success code other than S_OK, so only negative
    // results abort the save.
    if (result < 0) return result;
  }
  // The size field has 16 bits: readers size the record from the count.
  DWORD size = 0;
  RecordSize(&size);
  return SaveFields(journal, size, nullptr, [&](RecordFields& fields) { WalkPoints(fields, points); });
}

// Saving and loading share this walk, so the layout is defined in one place. Within a point the
// distance sits at +0, the value at +8 and the reserved field at +12; changing these makes
// existing records unreadable.
void EnvelopeSnapshotCommand::WalkPoints(RecordFields& fields, std::vector<EnvelopePointRecord>& points) {
  fields.Int(kTrackOffset, track_);
  WalkList(fields, kCountOffset, kPointsOffset, kPointSize, points, [&](EnvelopePointRecord& point, size_t at) {
    fields.Int(at, point.distance);
    fields.Float(at + 8, point.value);
    fields.Int(at + 12, point.reserved);
  });
}

HRESULT EnvelopeSnapshotCommand::LoadRecord(IEditJournal* journal) {
  // The count decides the record's size; it must fit in the chunk before anything is allocated.
  EditRecordReader record(0);
  HRESULT result = ReadCountedClassRecord(journal, kEmptyRecordSize, [](const vs::kernel::ByteReader& head) -> uint64_t {
    const int32_t count = head.I32At(kCountOffset);
    // A negative count is refused as too short.
    if (count < 0) return 0;
    // The product is formed in 64 bits, so a huge count cannot wrap round to a small size that
    // would pass the check against the chunk.
    return count == 0 ? kEmptyRecordSize : kPointsOffset + uint64_t{kPointSize} * static_cast<uint32_t>(count);
  }, record, &document_);
  if (result < 0) return result;
  try {
    std::vector<EnvelopePointRecord> stored;
    ReadFields(record, nullptr, [&](RecordFields& fields) { WalkPoints(fields, stored); });
    std::vector<EnvelopePoint> points;
    points.reserve(stored.size());
    // Records store each point's distance from the one before: distances 0, 100 and 50 become
    // positions 0, 100 and 150.
    int64_t position = 0;
    for (const EnvelopePointRecord& point : stored) {
      position += point.distance;
      points.push_back({position, point.value});
    }
    // The live envelope is cloned merely to get an object of the right kind and its default value;
    // its points are then replaced by the stored ones.
    ComPtr<IEnvelope> envelope;
    result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
    if (result >= 0) result = envelope->Clone(after_.ReleaseAndGetAddressOf());
    float defaultValue = 1.0f;
    if (result >= 0) after_->GetDefaultValue(&defaultValue);
    if (result >= 0) result = WriteEnvelopePoints(after_.Get(), std::move(points), defaultValue);
    return result;
  } catch (const CVsSSException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Expects the fade to be in the live envelope already, and trims it to the track before taking the
// later copy. With a length of 1000, points at -100, 300 and 1200 become points at 0, 300 and
// 1000, the outer two carrying the curve's values there.
STDMETHODIMP FadeInOutCommand::Execute() {
  ComPtr<IEnvelope> envelope;
  HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  std::vector<EnvelopePoint> points;
  result = ReadEnvelopePoints(envelope.Get(), points);
  if (result < 0) return result;
  const int64_t length = document_->GetTrackExtent(track_, 0);
  bool before = false, beyond = false;
  for (const EnvelopePoint& point : points) {
    before |= point.position < 0;
    beyond |= point.position > length;
  }
  if (before || beyond) {
    // A fade that began before the track's start (or ran past its end) keeps the curve's value at
    // the edge in one point there.
    float atStart = 0, atEnd = 0;
    // Both edge values are read while the outside points still shape the curve; after the rewrite
    // they could not be recovered.
    envelope->GetValueAt(0, &atStart);
    envelope->GetValueAt(length, &atEnd);
    std::vector<EnvelopePoint> kept;
    kept.reserve(points.size() + 2);
    if (before) kept.push_back({0, atStart});
    for (const EnvelopePoint& point : points) {
      if (point.position < 0 || point.position > length) continue;
      // Of points at the same position the last one wins, so a real point at 0 replaces the edge
      // point added above.
      if (!kept.empty() && kept.back().position == point.position) {
        kept.back() = point;
        continue;
      }
      kept.push_back(point);
    }
    if (beyond) {
      // At the end it is the other way round: a point already at the length keeps its place but
      // takes the curve's value.
      if (!kept.empty() && kept.back().position == length) kept.back().value = atEnd;
      else kept.push_back({length, atEnd});
    }
    float defaultValue = 1.0f;
    envelope->GetDefaultValue(&defaultValue);
    result = WriteEnvelopePoints(envelope.Get(), std::move(kept), defaultValue);
    if (result < 0) return result;
  }
  return TakeAfter(envelope.Get());
}

// Takes the envelope as the caller left it, without trimming points outside the track.
STDMETHODIMP CrossfadeCommand::Execute() {
  ComPtr<IEnvelope> envelope;
  const HRESULT result = GetEnvelope(envelope.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  return TakeAfter(envelope.Get());
}

// ---- the group ----

void EnvelopeSnapshotGroup::Init(EditDocument* document) {
  // The time range is remembered now, because running the commands may change the selection. With
  // no document or selection, start_ and end_ keep their earlier values.
  document_ = document;
  if (EditSelection* selection = document ? document->GetSelection() : nullptr) selection->GetSelection(&start_, &end_);
}

// The call for track -1 must precede the commands, which select their own tracks as they run. The
// time range is set last, and only on success; Redo and Undo below keep the same order.
STDMETHODIMP EnvelopeSnapshotGroup::Execute() {
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  if (selection) selection->SelectTrack(-1, 0);
  const HRESULT result = EditCommandGroup::Execute();
  if (result >= 0 && selection) selection->SetSelection(start_, end_, 0);
  return result;
}

STDMETHODIMP EnvelopeSnapshotGroup::Redo() {
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  if (selection) selection->SelectTrack(-1, 0);
  const HRESULT result = EditCommandGroup::Redo();
  if (result >= 0 && selection) selection->SetSelection(start_, end_, 0);
  return result;
}

STDMETHODIMP EnvelopeSnapshotGroup::Undo() {
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  if (selection) selection->SelectTrack(-1, 0);
  const HRESULT result = EditCommandGroup::Undo();
  if (result >= 0 && selection) selection->SetSelection(start_, end_, 0);
  return result;
}

// Here 264 holds the range's start, not a point count as in the per-track record. The end follows
// eight bytes later.
void EnvelopeSnapshotGroup::WalkFields(RecordFields& fields) {
  fields.Int(264, start_);
  fields.Int(272, end_);
}

// ---- registration ----

namespace {

// If the registry returns no name, the class keeps its typeName unchanged.
template <typename T>
void RegisterClass(const char* name) {
  const char* stored = RegisterEditCommand(name, &CreateCommandOf<T>);
  if (stored) T::typeName = stored;
}

}  // namespace

// Repeated or simultaneous calls register the four classes just once, and later callers wait until
// the first has finished.
void RegisterFadeCommands() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClass<FadeInOutCommand>("fadeinout");
    RegisterClass<FadeInOutsCommand>("fadeinouts");
    RegisterClass<CrossfadeCommand>("crossfade");
    RegisterClass<CrossfadesCommand>("crossfades");
  });
}
