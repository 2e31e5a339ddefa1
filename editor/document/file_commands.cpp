/*
 * Builds and runs the groups that place stream instances on tracks. One command handles a single
 * instance by queuing a clip step and the envelope steps that go with it, then running them
 * together. The three list commands walk an enumerator, choose or append a track for each instance
 * and run a child at once, so later choices see the tracks already added; a failing child rolls
 * back the ones before it. Redo and Undo run the children again and set the document's selection,
 * while the recording command also rebuilds its enumerator from its saved record.
 */
#include "editor/document/file_commands.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/stream/stream_exception.h"
#include "editor/document/clip_commands.h"
#include "editor/document/command_steps.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/track_commands.h"
#include "engine/core/engine_exports.h"
#include "kernel/debug.h"

using vs::com::ComPtr;

std::string OpenFileCommand::typeName;
std::string InsertFileCommand::typeName;
std::string ImportFileCommand::typeName;
std::string RecordingCommand::typeName;

namespace {

// Gives 0 without a document or multitrack, so the callers' loops then see no tracks. Callers ask
// again after appending, since the count grows while a command runs.
LONG TrackCount(EditDocument* document) {
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  LONG count = 0;
  if (multiTrack) multiTrack->GetTrackCount(&count);
  return count;
}

}  // namespace

// ---- openfile ----

OpenFileCommand::OpenFileCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length,
                                 IStreamInstance* instance)
    : FixedRecordCommand(caption), document_(document), instance_(instance), track_(track) {
  range_ = {start, start + length};
}

STDMETHODIMP OpenFileCommand::Execute() {
  if (!document_) return E_UNEXPECTED;
  // Children left from an earlier run are dropped, or a second Execute would queue every step
  // twice.
  Clear();
  HRESULT result = Add(NewCommand<CreateClipCommand>(nullptr, document_, track_, range_.start, range_.Length(),
                                                     instance_.Get()).Get());
  if (result < 0) return E_OUTOFMEMORY;
  // Only a track that already has material gets envelope steps. The extents are read while the
  // steps are still being queued, so they describe the track before the new clip is on it.
  if (document_->GetTrackExtent(track_, 0) > 0) {
    const int64_t n = InstanceSamples(instance_.Get());
    const int64_t trackStart = document_->GetTrackExtent(track_, -1);
    // A clip placed before the track's start moves the envelopes from that start on.
    const bool inside = range_.start >= trackStart;
    // For a track starting at 1000 and an instance of 400 samples, a clip at 1500 inserts 400 at
    // 1500. A clip at 300 inserts 1000 + 400 - 300 = 1100 at 1000, which covers the gap in front
    // of the old start as well as the clip.
    result = inside ? Add(NewCommand<InsertEnvelopeRangeCommand>(nullptr, document_, track_, range_.start, n).Get())
                    : Add(NewCommand<InsertEnvelopeRangeCommand>(nullptr, document_, track_, trackStart,
                                                                 trackStart + n - range_.start).Get());
    // A clip that replaces a range also takes that range's length out of the envelopes, at the
    // same position as the insertion. With an empty range, as importfile passes, nothing is
    // removed.
    if (result >= 0 && range_.end != range_.start) {
      result = Add(NewCommand<DeleteEnvelopeRangeCommand>(nullptr, document_, track_, inside ? range_.start : trackStart,
                                                          range_.Length()).Get());
    }
    if (result < 0) return E_OUTOFMEMORY;
  }
  return EditCommandGroup::Execute();
}

// Hands out the track by its index at the time of the call; the pointer is written as an ITrack,
// which is why any other interface is refused first.
STDMETHODIMP OpenFileCommand::GetTarget(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid != IID_ITrack) return E_INVALIDARG;
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack || track_ < 0) return kNoSuchTrack;
  return multiTrack->GetTrack(static_cast<DWORD>(track_), reinterpret_cast<ITrack**>(out));
}

// The instance is not part of the record, only the range and the track index.
void OpenFileCommand::WalkFields(RecordFields& fields) {
  fields.Position(264, range_.start);
  fields.Position(272, range_.end);
  fields.Int(280, track_);
}

// ---- the instance lists ----

HRESULT InstanceListCommand::AppendTrack(WORD channels) {
  return ::RunChild(this, NewCommand<InsertTrackCommand>(nullptr, document_, channels, -1).Get());
}

HRESULT InstanceListCommand::PlaceInstance(LONG track, int64_t start, int64_t length, IStreamInstance* instance) {
  return ::RunChild(this, NewCommand<OpenFileCommand>(nullptr, document_, track, start, length, instance).Get());
}

// On success the list commands finish each instance with an openfile child, so the last child can
// name the track that the last instance went to. An empty group has no target.
HRESULT InstanceListCommand::LastChildTarget(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  LONG count = 0;
  GetCount(&count);
  if (iid != IID_ITrack || count < 1) return E_INVALIDARG;
  ComPtr<IEditCommand> last;
  HRESULT result = GetAt(count - 1, last.ReleaseAndGetAddressOf());
  ComPtr<IEditCommandTarget> target;
  if (result >= 0) result = last.As(&target);
  if (result < 0) return result;
  return target->GetTarget(iid, out);
}

HRESULT InstanceListCommand::Abandon(HRESULT failure) {
  // The qualified call undoes the children without the derived command's Undo, which would also
  // change the selection. The caller gets back the failure that led here, not the result of the
  // undo.
  EditCommandGroup::Undo();
  Clear();
  return failure;
}

// ---- insertfile ----

InsertFileCommand::InsertFileCommand(const char* caption, EditDocument* document, int64_t start, int64_t length,
                                     IEnumStreamInstance* instances)
    : FixedRecordCommand(caption, document, instances) {
  range_ = {start, start + length};
}

STDMETHODIMP InsertFileCommand::Execute() {
  if (!document_ || !instances_) return E_UNEXPECTED;
  EditSelection* selection = document_->GetSelection();
  instances_->Reset();
  // The index only moves forward, so no track receives two instances. With tracks 1 and 3 of four
  // selected, three instances go to 1, 3 and a new track 4.
  LONG next = 0;
  for (;;) {
    ComPtr<IStreamInstance> instance;
    if (instances_->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    int64_t size = 0;
    HRESULT result = instance->GetDataSize(&size);
    if (result < 0) return Abandon(result);
    // An instance without data is passed over before a track is chosen, so it uses up neither a
    // selected track nor a new one.
    if (size <= 0) continue;
    longest_ = std::max(longest_, InstanceSamples(instance.Get()));
    while (next < TrackCount(document_) && !(selection && selection->IsTrackSelected(next))) ++next;
    if (next >= TrackCount(document_)) {
      StreamInstanceKey key{};
      instance->GetKey(&key);
      result = AppendTrack(key.channels);
      if (result < 0) return Abandon(result);
    }
    result = PlaceInstance(next, range_.start, range_.Length(), instance.Get());
    if (result < 0) return Abandon(result);
    ++next;
  }
  // The selection covers the longest instance, not the replaced range: with a range of 1000 to
  // 1500 and a longest instance of 800 samples it becomes 1000 to 1800. Undo selects 1000 to 1500
  // again.
  SetDocumentSelection(document_, range_.start, range_.start + longest_);
  return S_OK;
}

STDMETHODIMP InsertFileCommand::Redo() {
  return StepAndSelect(document_, range_.start, range_.start + longest_, [this] { return EditCommandGroup::Redo(); });
}

STDMETHODIMP InsertFileCommand::Undo() {
  return StepAndSelect(document_, range_.start, range_.end, [this] { return EditCommandGroup::Undo(); });
}

// Runs no children and only restores the selection, which is why the longest length is kept in the
// record.
STDMETHODIMP InsertFileCommand::Replay() {
  DeselectAllTracks(document_);
  SetDocumentSelection(document_, range_.start, range_.start + longest_);
  return S_OK;
}

void InsertFileCommand::WalkFields(RecordFields& fields) {
  fields.Position(264, range_.start);
  fields.Position(272, range_.end);
  fields.Position(280, longest_);
}

// ---- importfile ----

ImportFileCommand::ImportFileCommand(const char* caption, EditDocument* document, IEnumStreamInstance* instances,
                                     LONG appendOnly)
    : InstanceListCommand(caption, document, instances), appendOnly_(appendOnly) {}

STDMETHODIMP ImportFileCommand::Execute() {
  if (!document_ || !instances_) return E_UNEXPECTED;
  // Counting back stops at the last track with material. With lengths 900, 0, 500 and 0 the first
  // instance goes to track 3; the empty track 1 is left alone. With appendOnly_ set the index
  // stays at the count, so each instance appends a track.
  LONG next = TrackCount(document_);
  DeselectAllTracks(document_);
  // The instances fill the empty tracks at the end before new ones are added.
  if (!appendOnly_) {
    while (next > 0 && document_->GetTrackExtent(next - 1, 0) <= 0) --next;
  }
  instances_->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    if (instances_->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    HRESULT result = S_OK;
    if (next >= TrackCount(document_)) {
      StreamInstanceKey key{};
      instance->GetKey(&key);
      result = AppendTrack(key.channels);
    }
    // Position and length are both 0: the instance starts at the beginning of the time line and
    // replaces nothing.
    if (result >= 0) result = PlaceInstance(next, 0, 0, instance.Get());
    if (result < 0) return Abandon(result);
    ++next;
  }
  SetDocumentSelection(document_, 0, 0);
  return S_OK;
}

STDMETHODIMP ImportFileCommand::Redo() {
  return StepAndSelect(document_, 0, 0, [this] { return EditCommandGroup::Redo(); });
}

STDMETHODIMP ImportFileCommand::Undo() {
  return StepAndSelect(document_, 0, 0, [this] { return EditCommandGroup::Undo(); });
}

STDMETHODIMP ImportFileCommand::Replay() {
  DeselectAllTracks(document_);
  SetDocumentSelection(document_, 0, 0);
  return S_OK;
}

// The record is no more than the header and yields the document. Neither the enumerator nor
// appendOnly_ comes back, and Replay needs neither.
HRESULT ImportFileCommand::LoadRecord(IEditJournal* journal) {
  EditRecordReader record(kRecordHeaderSize);
  return ReadClassRecord(journal, record, &document_);
}

// ---- recording ----

RecordingCommand::RecordingCommand(const char* caption, EditDocument* document, IEnumStreamInstance* instances)
    : InstanceListCommand(caption, document, instances) {
  // The range is fixed when the command is made, so later selection changes do not move the take.
  if (EditSelection* selection = document ? document->GetSelection() : nullptr) {
    selection->GetOrderedSelection(&range_.start, &range_.end);
  }
}

STDMETHODIMP RecordingCommand::Execute() {
  if (!document_ || !instances_) return E_UNEXPECTED;
  IMultiTrack* multiTrack = document_->GetMultiTrack();
  if (!multiTrack) return kNoSuchTrack;
  // A take without data ends here with S_FALSE, before the children, the track selection or the
  // document are touched.
  if (instances_->AnyHasData() == S_FALSE) return S_FALSE;
  Clear();
  DeselectAllTracks(document_);
  LONG count = TrackCount(document_);
  instances_->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    DWORD trackId = 0;
    if (instances_->Next(instance.ReleaseAndGetAddressOf(), &trackId) != S_OK) break;
    LONG index = -1;
    // The enumerator holds track ids, which are turned into indexes for each instance; a failed
    // lookup is set to -1 so that the test below sends it to a new track.
    if (multiTrack->IndexOfTrackById(static_cast<LONG>(trackId), &index) < 0) index = -1;
    StreamInstanceKey key{};
    instance->GetKey(&key);
    HRESULT sized = S_OK;
    longest_ = std::max(longest_, InstanceSamples(instance.Get(), &sized));
    HRESULT result = S_OK;
    // A take whose track has gone since it started goes on a new track.
    if (sized != S_OK || index < 0 || index >= count) {
      result = AppendTrack(key.channels);
      // The count is read again because the appended track is the last one, and its index is the
      // new count less one.
      count = TrackCount(document_);
      index = count - 1;
    }
    if (result >= 0) result = PlaceInstance(index, range_.start, range_.Length(), instance.Get());
    if (result < 0) return Abandon(result);
  }
  SetDocumentSelection(document_, range_.start, range_.start + longest_);
  return S_OK;
}

STDMETHODIMP RecordingCommand::Redo() {
  return StepAndSelect(document_, range_.start, range_.start + longest_, [this] { return EditCommandGroup::Redo(); });
}

STDMETHODIMP RecordingCommand::Undo() {
  return StepAndSelect(document_, range_.start, range_.end, [this] { return EditCommandGroup::Undo(); });
}

// Before a load the list is made from the enumerator, which this rewinds and runs through to its
// end. Tracks are stored as indexes, with -1 for an id that the multitrack does not find.
std::vector<RecordingCommand::Item> RecordingCommand::Items() {
  if (loaded_) return loadedItems_;
  std::vector<Item> items;
  if (!instances_) return items;
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  instances_->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    DWORD trackId = 0;
    if (instances_->Next(instance.ReleaseAndGetAddressOf(), &trackId) != S_OK) break;
    Item item;
    instance->GetKey(&item.key);
    if (!multiTrack || multiTrack->IndexOfTrackById(static_cast<LONG>(trackId), &item.track) < 0) item.track = -1;
    items.push_back(item);
  }
  return items;
}

HRESULT RecordingCommand::RecordSize(DWORD* size) {
  *size = SizeFor(Items().size());
  return S_OK;
}

DWORD RecordingCommand::SizeFor(size_t items) {
  // The fields before the first item take 292 bytes, the size of one item. No items and one item
  // both give 584 bytes, and two give 876.
  return static_cast<DWORD>(items < 1 ? kMinimumRecordSize : kItemSize * items + kItemSize);
}

HRESULT RecordingCommand::SaveRecord(IEditJournal* journal) {
  // The size word is the record's, like every record's, so that the journal's tear check holds;
  // readers take the size from the count.
  std::vector<Item> items = Items();
  return SaveFields(journal, SizeFor(items.size()), nullptr, [&](RecordFields& fields) { WalkRecord(fields, items); });
}

void RecordingCommand::WalkRecord(RecordFields& fields, std::vector<Item>& items) {
  fields.Position(264, range_.start);
  fields.Position(272, range_.end);
  fields.Position(280, longest_);
  WalkList(fields, 288, 292, kItemSize, items, [&](Item& item, size_t at) {
    fields.Key(at, item.key);
    fields.Int(at + kStreamInstanceKeySize, item.track);
  });
}

HRESULT RecordingCommand::LoadRecord(IEditJournal* journal) {
  // The count must fit the chunk it came in.
  EditRecordReader record(0);
  HRESULT result = ReadCountedClassRecord(journal, kMinimumRecordSize, [](const vs::kernel::ByteReader& head) -> uint64_t {
    // The count is widened to 64 bits before the multiplication, since a large one times 292 would
    // not fit in 32 bits. Zero and negative counts ask for the minimum size.
    const int64_t n = head.I32At(288);
    return n < 1 ? kMinimumRecordSize : static_cast<uint64_t>(n) * kItemSize + kItemSize;
  }, record, &document_);
  if (result < 0) return result;
  ReadFields(record, nullptr, [this](RecordFields& fields) { WalkRecord(fields, loadedItems_); });
  // A record that was read past its bounds is refused before any of its items is used.
  if (record.Bounded() < 0) return record.Bounded();
  ComPtr<IStreamInstanceMgr> manager;
  result = VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf());
  ComPtr<IEnumStreamInstance> instances;
  if (result >= 0) result = VnCreateEnumStreamInstance(instances.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  for (const Item& item : loadedItems_) {
    ComPtr<IStreamInstance> instance;
    if (manager->FindInstance(&item.key, instance.ReleaseAndGetAddressOf(), 0) != S_OK || !instance) {
      // The other channels of the take are still worth keeping.
      char line[MAX_PATH + 64];
      std::snprintf(line, sizeof(line), "recording: no stream instance for %s, item skipped\n", item.key.path);
      OutputDebugStringA(line);
      continue;
    }
    LONG trackId = -1;
    // The saved index is turned back into an id, the form Execute expects from the enumerator. An
    // item without a usable index is listed under -1.
    if (!multiTrack || item.track < 0 || multiTrack->GetTrackIdAt(static_cast<DWORD>(item.track), &trackId) < 0) {
      trackId = -1;
    }
    result = instances->Add(instance.Get(), static_cast<DWORD>(trackId));
    if (result < 0) return result;
  }
  // Set only after every instance found has been added, so a load that fails earlier does not
  // leave a partly filled enumerator behind. Skipped items stay in loadedItems_ and are written
  // again on the next save.
  instances_ = instances;
  loaded_ = true;
  return S_OK;
}
