/*
 * Builds undoable groups from an effect's results and runs them. EffectFileCommand::Execute drains
 * the enumerator, adding a MergeFileCommand for each result, and only then runs the group; each of
 * those builds its own clip and envelope steps in its Execute. The selection found at the start
 * and the span of the results are kept, since Redo selects the second and Undo the first.
 */
#include "editor/document/effect_file_commands.h"

#include <new>

#include "editor/document/clip_commands.h"
#include "editor/document/command_steps.h"
#include "editor/document/envelope_commands.h"

using vs::com::ComPtr;

std::string MergeFileCommand::typeName;
std::string EffectFileCommand::typeName;

namespace {

// A command that could not be created comes back as E_OUTOFMEMORY, so callers have a single result
// to test.
template <typename T, typename... Args>
HRESULT AddNew(EditCommandGroup* group, Args&&... args) {
  const ComPtr<IEditCommand> command = NewCommand<T>(std::forward<Args>(args)...);
  return command ? group->Add(command.Get()) : E_OUTOFMEMORY;
}

}  // namespace

// ---- mergefile ----

MergeFileCommand::MergeFileCommand(const char* caption, EditDocument* document, LONG track, int64_t start,
                                   int64_t length, IStreamInstance* instance, LONG merge)
    : EditCommandGroup(caption), document_(document), instance_(instance), track_(track), merge_(merge) {
  range_ = {start, start + length};
}

STDMETHODIMP MergeFileCommand::Execute() {
  if (!document_) return E_UNEXPECTED;
  // The steps are built anew below, so those of an earlier run must go first or they would be
  // there twice.
  Clear();
  HRESULT result = AddNew<MergeClipCommand>(this, nullptr, document_, track_, range_.start, range_.Length(),
                                            instance_.Get(), merge_);
  int64_t n = InstanceSamples(instance_.Get());
  int64_t end = range_.end;
  if (merge_) {
    // Mixed material does not lengthen the track: the envelopes move up to its end only.
    int64_t trackStart = 0, trackEnd = 0;
    document_->GetTrackSpan(track_, &trackStart, &trackEnd);
    if (trackEnd < end) end = trackEnd;
    // The inserted and deleted lengths are now equal, so later points end up where they were: for
    // a range of 1000 to 3000 and a track ending at 2400, both are 1400.
    n = end - range_.start;
  }
  // Opening n samples and then deleting the old length from the same start moves later points by
  // the difference: 2500 new samples over a range of 1000 to 3000 move them by 500. Both steps are
  // constructed before either runs, so they measure the track as it was.
  if (result >= 0) result = AddNew<InsertEnvelopeRangeCommand>(this, nullptr, document_, track_, range_.start, n);
  if (result >= 0 && end != range_.start) {
    result = AddNew<DeleteEnvelopeRangeCommand>(this, nullptr, document_, track_, range_.start, end - range_.start);
  }
  if (result < 0) return result;
  return EditCommandGroup::Execute();
}

HRESULT MergeFileCommand::LoadRecord(IEditJournal* journal) {
  // Nothing past the header is read, so track_ and range_ keep their defaults in a loaded command.
  EditRecordReader record(kRecordHeaderSize);
  return ReadClassRecord(journal, record, &document_);
}

// ---- effectfile ----

EffectFileCommand::EffectFileCommand(const char* caption, EditDocument* document, IEnumStreamInstance* results,
                                     LONG merge)
    : FixedRecordCommand(caption), document_(document), results_(results), merge_(merge) {}

STDMETHODIMP EffectFileCommand::Execute() {
  if (!document_ || !results_) return E_UNEXPECTED;
  IMultiTrack* multiTrack = document_->GetMultiTrack();
  if (!multiTrack) return kNoSuchTrack;
  if (EditSelection* selection = document_->GetSelection()) selection->GetOrderedSelection(&before_.start, &before_.end);
  result_ = {-1, -1};
  if (results_->AnyHasData() == S_FALSE) return S_FALSE;
  Clear();
  results_->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    DWORD trackId = 0;
    if (results_->Next(instance.ReleaseAndGetAddressOf(), &trackId) != S_OK) break;
    LONG index = -1;
    // A track id that is no longer known ends in kNoSuchTrack. Failures inside this loop return
    // before the group runs, while the document is still unchanged.
    if (multiTrack->IndexOfTrackById(static_cast<LONG>(trackId), &index) < 0) index = -1;
    ComPtr<ITrack> track;
    HRESULT result = index < 0 ? kNoSuchTrack
                               : multiTrack->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    SampleRange range = before_;
    // With nothing selected, the result replaces the whole track.
    if (range.start == range.end) {
      int64_t length = 0;
      if ((result = track->GetStart(&range.start)) < 0 || (result = track->GetLength(&length)) < 0) return result;
      range.end = range.start + length;
    }
    result = AddNew<MergeFileCommand>(this, nullptr, document_, index, range.start, range.Length(), instance.Get(), merge_);
    if (result < 0) return result;
    const int64_t n = InstanceSamples(instance.Get());
    // Grows the span over all results by their real lengths, with -1 meaning none yet: 2500
    // samples at 1000 and 1000 samples at 500 give 500 to 3500.
    if (result_.start == -1 || range.start < result_.start) result_.start = range.start;
    if (range.start + n > result_.end) result_.end = range.start + n;
  }
  DeselectAllTracks(document_);
  const HRESULT result = EditCommandGroup::Execute();
  if (result < 0) return result;
  SetDocumentSelection(document_, result_.start, result_.end);
  return result;
}

STDMETHODIMP EffectFileCommand::Redo() {
  return StepAndSelect(document_, result_.start, result_.end, [this] { return EditCommandGroup::Redo(); });
}

STDMETHODIMP EffectFileCommand::Undo() {
  return StepAndSelect(document_, before_.start, before_.end, [this] { return EditCommandGroup::Undo(); });
}

STDMETHODIMP EffectFileCommand::Replay() {
  // The journal reader replays the mergefile children themselves.
  DeselectAllTracks(document_);
  SetDocumentSelection(document_, result_.start, result_.end);
  return S_OK;
}

// The first 8-byte boundary after the 258-byte header is 264, and four 8-byte positions end at
// 296, the record size the class is declared with. A new field needs that size raised too.
void EffectFileCommand::WalkFields(RecordFields& fields) {
  fields.Position(264, before_.start);
  fields.Position(272, before_.end);
  fields.Position(280, result_.start);
  fields.Position(288, result_.end);
}
