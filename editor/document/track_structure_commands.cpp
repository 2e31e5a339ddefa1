/*
 * Carries out the edits that delete, copy, move, shift and split whole tracks, and takes them
 * back. Execute checks its input and notes what it needs, in most commands a reference to the
 * track object itself, and then goes through Redo, so both take the same path. Undo relies on the
 * track list being as the command left it, because positions are kept as plain indices. The split
 * is a group instead: it runs smaller commands as children, and their undo restores the document.
 * The walk methods give the layout of each command's journal record, which holds indices and
 * positions but no track content.
 */
#include "editor/document/track_structure_commands.h"

#include <algorithm>

#include "common/stream/stream_exception.h"
#include "editor/document/channel_temp_files.h"
#include "editor/document/command_steps.h"
#include "editor/document/file_commands.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/marker_commands.h"
#include "editor/document/track_commands.h"
#include "engine/core/engine_exports.h"

using vs::com::ComPtr;

std::string DeleteTrackCommand::typeName;
std::string RemoveTrackCommand::typeName;
std::string CopyTrackCommand::typeName;
std::string MoveTrackCommand::typeName;
std::string OffsetTrackCommand::typeName;
std::string SplitTrackCommand::typeName;

namespace {

// The track at `index`; 0x83E80001 when it names none.
HRESULT TrackAt(EditDocument* document, LONG index, ITrack** out) {
  if (!HasTrack(document, index)) return kNoSuchTrack;
  return document->GetMultiTrack()->GetTrack(static_cast<DWORD>(index), out);
}

// A null document or one without a selection is passed over, so callers need no check of their
// own.
void SelectTrack(EditDocument* document, LONG track) {
  if (EditSelection* selection = document ? document->GetSelection() : nullptr) selection->SelectTrack(track, 1);
}

}  // namespace

// ---- deletetrack ----

STDMETHODIMP DeleteTrackCommand::Execute() {
  ComPtr<ITrack> track;
  const HRESULT result = TrackAt(document_, index_, track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // This reference keeps the track alive once the document has let go of it, so Undo can put the
  // same object back. It is replaced only after the lookup succeeded.
  track_ = track;
  return Redo();
}

STDMETHODIMP DeleteTrackCommand::Redo() {
  if (!track_ || !document_ || !document_->GetMultiTrack()) return kNoSuchTrack;
  const HRESULT result = document_->GetMultiTrack()->RemoveTrackByPointer(track_.Get());
  // A success code other than S_OK also means that nothing was removed, and it is turned into an
  // error so the command does not pass as done.
  if (result != S_OK) return result < 0 ? result : kNoSuchTrack;
  // The track before the deleted one is selected, or the new first track.
  SelectTrack(document_, index_ != 0 ? index_ - 1 : 0);
  return S_OK;
}

STDMETHODIMP DeleteTrackCommand::Undo() {
  if (!track_ || !document_ || !document_->GetMultiTrack()) return kNoSuchTrack;
  const HRESULT result = document_->GetMultiTrack()->InsertTrack(track_.Get(), static_cast<DWORD>(index_));
  if (result < 0) return result;
  SelectTrack(document_, index_);
  return result;
}

void DeleteTrackCommand::WalkFields(RecordFields& fields) { fields.Int(260, index_); }

// ---- removetrack ----

STDMETHODIMP RemoveTrackCommand::Execute() {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  if (!multiTrack || !selection) return E_UNEXPECTED;
  LONG count = 0;
  multiTrack->GetTrackCount(&count);
  if (count == 0) return S_FALSE;
  // Cleared first, so that running the command again does not add to the tracks of the earlier
  // run.
  removed_.clear();
  // Walking upwards leaves removed_ sorted by index, which Undo depends on.
  for (LONG i = 0; i < count; ++i) {
    if (!selection->IsTrackSelected(i)) continue;
    ComPtr<ITrack> track;
    const HRESULT result = multiTrack->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    removed_.emplace_back(i, track);
  }
  return Redo();
}

STDMETHODIMP RemoveTrackCommand::Redo() {
  if (removed_.empty()) return S_FALSE;
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return E_UNEXPECTED;
  DeselectAllTracks(document_);
  for (size_t i = 0; i < removed_.size(); ++i) {
    // Removal goes by pointer because each removal shifts the indices behind it, while removed_
    // keeps the indices from before the first one.
    const HRESULT result = multiTrack->RemoveTrackByPointer(removed_[i].second.Get());
    if (result != S_OK) {
      // A failed removal leaves the document as it was.
      for (size_t j = i; j-- > 0;) multiTrack->InsertTrack(removed_[j].second.Get(), static_cast<DWORD>(removed_[j].first));
      return result < 0 ? result : E_FAIL;
    }
  }
  LONG count = 0;
  multiTrack->GetTrackCount(&count);
  // The track that moved into the first gap is selected, or the last one if the gap was at the
  // end. With tracks 3 and 4 of five removed, three remain and min(3, 2) selects track 2.
  if (count > 0) SelectTrack(document_, std::min(removed_.front().first, count - 1));
  return S_OK;
}

STDMETHODIMP RemoveTrackCommand::Undo() {
  if (removed_.empty()) return S_FALSE;
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return E_UNEXPECTED;
  DeselectAllTracks(document_);
  // Rising order makes each old index right again at its turn. From A B C D with B and D removed,
  // A C is left; B goes in at 1 and gives A B C, then D goes in at 3.
  for (const auto& [index, track] : removed_) {
    const HRESULT result = multiTrack->InsertTrack(track.Get(), static_cast<DWORD>(index));
    if (result < 0) return result;
    SelectTrack(document_, index);
  }
  return S_OK;
}

// The size is 264 bytes up to the list plus 4 for each index, so three tracks take 276. It has to
// agree with WalkIndices and with the size worked out in LoadRecord.
HRESULT RemoveTrackCommand::RecordSize(DWORD* size) {
  *size = static_cast<DWORD>(removed_.empty() ? kMinimumRecordSize : 264 + 4 * removed_.size());
  return S_OK;
}

HRESULT RemoveTrackCommand::SaveRecord(IEditJournal* journal) {
  std::vector<LONG> indices;
  for (const auto& removed : removed_) indices.push_back(removed.first);
  DWORD size = 0;
  RecordSize(&size);
  return SaveFields(journal, size, nullptr, [&](RecordFields& fields) { WalkIndices(fields, indices); });
}

HRESULT RemoveTrackCommand::LoadRecord(IEditJournal* journal) {
  // The count must fit the chunk it came in.
  EditRecordReader record(0);
  HRESULT result = ReadCountedClassRecord(journal, kMinimumRecordSize, [](const vs::kernel::ByteReader& head) -> uint64_t {
    // The 64-bit sum keeps a huge count from wrapping: 0x7FFFFFFF entries would come to just 260
    // bytes in 32 bits and seem to fit.
    const int64_t n = head.I32At(260);
    return n < 1 ? kMinimumRecordSize : 264 + 4 * static_cast<uint64_t>(n);
  }, record, &document_);
  if (result < 0) return result;
  std::vector<LONG> indices;
  ReadFields(record, nullptr, [&](RecordFields& fields) { WalkIndices(fields, indices); });
  removed_.clear();
  // The record holds only indices, so the tracks are looked up in the document as it is now. It
  // must still contain them, that is, be in the state before the removal; an index without a track
  // ends the load with an error.
  for (const LONG index : indices) {
    ComPtr<ITrack> track;
    result = TrackAt(document_, index, track.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    removed_.emplace_back(index, track);
  }
  return S_OK;
}

// Saving and loading share this layout: the count at 260, then the indices from 264 on, 4 bytes
// each.
void RemoveTrackCommand::WalkIndices(RecordFields& fields, std::vector<LONG>& indices) {
  WalkList(fields, 260, 264, 4, indices, [&](LONG& index, size_t at) { fields.Int(at, index); });
}

// ---- copytrack ----

STDMETHODIMP CopyTrackCommand::Execute() {
  ComPtr<ITrack> source;
  HRESULT result = TrackAt(document_, source_, source.ReleaseAndGetAddressOf());
  ComPtr<ITrack> copy;
  if (result >= 0) result = source->Clone(copy.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // The copy is the track with its content and all its settings; the clone leaves these out.
  LONG mask = 0;
  // Each mask and the cutoff is copied only if the source can report it; otherwise the clone keeps
  // its own value.
  if (source->GetOutputMask(&mask) >= 0) copy->SetOutputMask(mask);
  if (source->GetInsertChannelMask(&mask) >= 0) copy->SetInsertChannelMask(mask);
  LONG cutoff = 0;
  if (source->GetLfeCutoff(&cutoff) >= 0) copy->SetLfeCutoff(static_cast<DWORD>(cutoff));
  copy->SetLfeFilter(source->GetLfeFilter());
  copy_ = copy;
  result = Redo();
  if (result < 0) return result;
  // This runs after the insertion because the label is looked up by the copy's index. It belongs
  // to Execute alone; Redo does not repeat it.
  if (EditMarkers* markers = document_->GetMarkers()) {
    MarkerRecord label;
    if (!markers->GetTrackLabel(destination_, &label)) markers->Set(&label, 0);
  }
  return result;
}

STDMETHODIMP CopyTrackCommand::Redo() {
  if (!copy_ || !document_ || !document_->GetMultiTrack()) return kNoSuchTrack;
  // Redo inserts the same clone again instead of cloning anew, so later changes to the source do
  // not reach it.
  const HRESULT result = document_->GetMultiTrack()->InsertTrack(copy_.Get(), static_cast<DWORD>(destination_));
  if (result < 0) return result;
  SelectOnlyTrack(document_, destination_);
  return result;
}

STDMETHODIMP CopyTrackCommand::Undo() {
  if (!copy_ || !document_ || !document_->GetMultiTrack()) return kNoSuchTrack;
  const HRESULT result = document_->GetMultiTrack()->RemoveTrackByPointer(copy_.Get());
  if (result < 0) return result;
  // source_ counts without the copy, so it is valid again only after the removal. Copying track 2
  // to index 1 pushes the source to 3, and Undo brings it back to 2.
  SelectOnlyTrack(document_, source_);
  return S_OK;
}

void CopyTrackCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, source_);
  fields.Int(264, destination_);
}

// ---- movetrack ----

STDMETHODIMP MoveTrackCommand::Execute() {
  // to_ arrives as a gap in the list before the move and is stored as the final index. In A B C D
  // E, moving 1 to gap 4 stores 3 and gives A C D B E; moving 3 to 1 needs no change.
  if (!HasTrack(document_, from_)) return kNoSuchTrack;
  // Out of the list the track leaves a gap: below it every index is one less.
  if (from_ < to_) --to_;
  return Redo();
}

// Both values are final indices, so Undo is the same move with the ends swapped. Negative values
// are refused here because the cast to DWORD would make them huge indices.
HRESULT MoveTrackCommand::Move(LONG from, LONG to) {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack || from < 0 || to < 0) return kNoSuchTrack;
  const HRESULT result = multiTrack->MoveTrack(static_cast<DWORD>(from), static_cast<DWORD>(to));
  if (result < 0) return result;
  SelectOnlyTrack(document_, to);
  return result;
}

STDMETHODIMP MoveTrackCommand::Redo() { return Move(from_, to_); }

STDMETHODIMP MoveTrackCommand::Undo() { return Move(to_, from_); }

void MoveTrackCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, from_);
  fields.Int(264, to_);
}

// ---- offsettrack ----

STDMETHODIMP OffsetTrackCommand::Execute() {
  ComPtr<ITrack> track;
  HRESULT result = TrackAt(document_, index_, track.ReleaseAndGetAddressOf());
  // The old start must be read before the new one is set, and if that fails the track is not
  // touched.
  if (result >= 0) result = track->GetStart(&oldStart_);
  if (result < 0) return result;
  return track->SetStart(newStart_);
}

HRESULT OffsetTrackCommand::SetStart(int64_t start) {
  ComPtr<ITrack> track;
  const HRESULT result = TrackAt(document_, index_, track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  return track->SetStart(start);
}

// oldStart_ is not part of the record; Execute reads it from the track.
void OffsetTrackCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, index_);
  fields.Position(264, newStart_);
}

// ---- splittrack ----

namespace {

// These are the bits of the two speakers in a Windows channel mask.
constexpr LONG kSpeakerFrontCenter = 4;
constexpr LONG kSpeakerLowFrequency = 8;
// SetUpChannelTrack tests these positions as numbers, so the order of the names must not change
// without it.
const char* const kChannelNames[6] = {"L", "R", "C", "LFE", "Ls", "Rs"};

// The mono track at `position` takes the source's level envelope and the placement of channel
// `name` (an index into kChannelNames).
void SetUpChannelTrack(EditDocument* document, ITrack* source, ITrack* target, LONG name, bool surroundSource) {
  // A track without the mix interface is left with its defaults; that does not fail the split.
  ComPtr<ITrackMixSource> from, to;
  if (ComPtr<ITrack>(source).As(&from) < 0 || ComPtr<ITrack>(target).As(&to) < 0) return;
  ComPtr<IEnvelope> level, targetLevel;
  if (from->GetEnvelope(kParamVolume, level.ReleaseAndGetAddressOf()) >= 0 &&
      to->GetEnvelope(kParamVolume, targetLevel.ReleaseAndGetAddressOf()) >= 0) {
    targetLevel->CopyFrom(level.Get());
  }
  // Center and LFE are routed by output mask and their own parameter, so they return before any
  // panning is set.
  if (name == 2) {
    target->SetOutputMask(kSpeakerFrontCenter);
    to->SetParam(kParamCenter, 1.0f);
    return;
  }
  if (name == 3) {
    target->SetOutputMask(kSpeakerLowFrequency);
    to->SetParam(kParamLfe, 1.0f);
    return;
  }
  // L and Ls are panned fully left at -1, R and Rs fully right at 1.
  const bool left = name == 0 || name == 4;
  ComPtr<IEnvelope> pan;
  if (to->GetEnvelope(kParamPan, pan.ReleaseAndGetAddressOf()) >= 0) pan->SetDefaultValue(left ? -1.0f : 1.0f);
  // Front and rear are told apart only when both the document is surround and the source has more
  // than two channels. The halves of a stereo track keep the default.
  if (document->GetSurroundFlag() && surroundSource) {
    const bool front = name < 2;
    ComPtr<IEnvelope> frontRear;
    if (to->GetEnvelope(kParamFrontRear, frontRear.ReleaseAndGetAddressOf()) >= 0) {
      frontRear->SetDefaultValue(front ? 1.0f : -1.0f);
    }
  }
}

}  // namespace

STDMETHODIMP SplitTrackCommand::Execute() {
  ComPtr<ITrack> track;
  const HRESULT result = TrackAt(document_, index_, track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  Clear();
  made_ = 0;
  // A mono or empty track has nothing to split.
  if (document_->GetTrackChannels(index_) < 2 || document_->GetTrackExtent(index_, 0) <= 0) return S_FALSE;
  const HRESULT built = Build(track.Get());
  if (built < 0) {
    // The children that already ran are taken back through the group's own Undo, because this
    // class's Undo would also change the selection.
    EditCommandGroup::Undo();
    Clear();
    made_ = 0;
  }
  return built;
}

// Writes each channel of the track to its own data and peak file and lists them as mono instances
// in channel order. Nothing in the document changes yet, and `out` is set only on success, with a
// reference the caller owns.
HRESULT SplitTrackCommand::WriteChannels(ITrack* track, WORD channels, IEnumStreamInstance** out) {
  const DWORD rate = document_->GetSampleRate();
  const WORD bits = document_->GetBitsPerSample();
  const int64_t start = document_->GetTrackExtent(index_, -1);
  const int64_t length = document_->GetTrackExtent(index_, 0);
  ComPtr<ITrackSampleSource> source;
  HRESULT result = track->GetSampleSource(source.ReleaseAndGetAddressOf(), kRewriteSourceKind);
  if (result < 0) return result;
  // The range end is a position, not a length: a start of 1000 and a length of 500 give 1500.
  const int64_t end = start + length;
  source->SetLoopRange(&start, &end);
  source->Rewind();
  ChannelTempFiles files(document_->GetHost());
  result = files.SplitData(source.Get(), bits, rate, channels, length);
  if (result < 0) return result;
  ComPtr<IPeakReader> peaks;
  result = track->CreatePeakReader(peaks.ReleaseAndGetAddressOf(), ChannelTempFiles::kPeakBlockEntries, 0);
  if (result >= 0) result = peaks->Seek(start);
  if (result >= 0 && !files.SplitPeaks(peaks.Get(), channels)) result = E_FAIL;
  if (peaks) peaks->Close();
  ComPtr<IEnumStreamInstance> instances;
  if (result >= 0) result = VnCreateEnumStreamInstance(instances.ReleaseAndGetAddressOf());
  for (WORD k = 0; k < channels && result >= 0; ++k) {
    StreamInstanceKey key{};
    const std::string& data = files.DataFileName(k);
    // std::string::copy writes no terminator; the zeroed key supplies it, since at most MAX_PATH -
    // 1 characters are written.
    data.copy(key.path, MAX_PATH - 1);
    key.channels = 1;
    key.bitsPerSample = bits;
    key.sampleRate = rate;
    result = instances->AddNew(&key, data.c_str(), files.PeakFileName(k).c_str(), 0);
  }
  if (result < 0) {
    // Until an instance holds them, the files are this command's to remove.
    files.DeleteDataFiles();
    files.DeletePeakFiles();
    return result;
  }
  *out = instances.Detach();
  return S_OK;
}

HRESULT SplitTrackCommand::Build(ITrack* track) {
  // Everything about the source is read before it is deleted, because afterwards index_ names a
  // different track.
  const WORD channels = document_->GetTrackChannels(index_);
  const LONG groupId = document_->GetTrackGroupId(index_);
  const int64_t start = document_->GetTrackExtent(index_, -1);
  EditMarkers* markers = document_->GetMarkers();
  std::vector<MarkerRecord> found;
  if (markers) markers->FindOverlapping(index_, &found, -1, -1, -1);
  // order[place] is the channel shown at that place, by default the same number. It is used only
  // for more than two channels.
  LONG order[6] = {0, 1, 2, 3, 4, 5};
  if (EditHost* host = document_->GetHost()) host->GetChannelDisplayOrder(order);

  ComPtr<IEnumStreamInstance> instances;
  // The files are written before the first child runs, so a failure here leaves the document as it
  // was.
  HRESULT result = WriteChannels(track, channels, instances.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  result = RunChild(this, NewCommand<DeleteTrackCommand>(nullptr, document_, index_).Get());
  for (const MarkerRecord& marker : found) {
    if (result < 0) return result;
    result = RunChild(this, NewCommand<DelMarkCommand>(nullptr, markers, marker.id).Get());
  }
  for (WORD i = 0; i < channels && result >= 0; ++i) {
    const LONG position = index_ + i;
    ComPtr<IEditCommand> insert = NewCommand<InsertTrackCommand>(nullptr, document_, 1, position);
    result = RunChild(this, insert.Get());
    if (result < 0) return result;
    // A borrowed pointer: the insert command holds the track for as long as it is used here.
    ITrack* mono = static_cast<InsertTrackCommand*>(insert.Get())->Track();
    document_->SetTrackGroupId(mono, groupId);
    const LONG name = channels < 3 ? i : order[i];
    for (const MarkerRecord& marker : found) {
      if (result < 0) break;
      if ((marker.type & 0xFF) == kMarkerLabel) {
        // The new track's own label is changed rather than a second one added. A source label
        // "Vocals" becomes "Vocals - L" on the left track, cut to fit the name field with its
        // terminator.
        MarkerRecord label;
        if (!markers->GetTrackLabel(position, &label)) continue;
        std::string text = marker.name;
        if (channels > 1 && name >= 0 && name < 6) text += std::string(" - ") + kChannelNames[name];
        text.copy(label.name, sizeof(label.name) - 1);
        label.name[std::min(text.size(), sizeof(label.name) - 1)] = '\0';
        result = RunChild(this, NewCommand<ModMarkCommand>(nullptr, markers, label).Get());
      } else if (marker.type & 7) {
        MarkerRecord copy = marker;
        // Markers refer to tracks by id, so each copy needs the id of its new track in place of
        // the deleted one's.
        copy.track = markers->TrackIndexToId(position);
        result = RunChild(this, NewCommand<AddMarkInfoCommand>(nullptr, markers, copy).Get());
      }
    }
    if (result >= 0) SetUpChannelTrack(document_, track, mono, name, channels > 2);
  }
  instances->Reset();
  for (WORD k = 0; k < channels && result >= 0; ++k) {
    ComPtr<IStreamInstance> instance;
    if (instances->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    LONG place = k;
    if (channels > 2) {
      place = 0;
      while (place < 6 && order[place] != k) ++place;
      // The search inverts `order`: with {0, 2, 1, 3, 4, 5}, channel 1 goes to place 2. A place
      // beyond the new tracks fails, as when three channels meet {0, 1, 4, 2, 3, 5} and channel 2
      // lands on place 3.
      if (place >= channels) return E_UNEXPECTED;
    }
    result = RunChild(this, NewCommand<OpenFileCommand>(nullptr, document_, index_ + place, 0, 0, instance.Get()).Get());
    // The file is opened at position 0, then the track is shifted so its content begins where the
    // source's did.
    if (result >= 0) result = RunChild(this, NewCommand<OffsetTrackCommand>(nullptr, document_, index_ + place, start).Get());
    if (result >= 0) ++made_;
  }
  if (result < 0) return result;
  document_->SetCurrentTrack(index_);
  SelectNewTracks();
  return result;
}

// made_ counts the tracks that got their file, so index_ 2 with two made selects tracks 2 and 3.
// It survives Undo, so Redo can select the same tracks.
void SplitTrackCommand::SelectNewTracks() {
  DeselectAllTracks(document_);
  SetDocumentSelection(document_, 0, 0);
  for (LONG i = 0; i < made_; ++i) SelectTrack(document_, index_ + i);
}

STDMETHODIMP SplitTrackCommand::Redo() {
  const HRESULT result = EditCommandGroup::Redo();
  if (result < 0) return result;
  SelectNewTracks();
  return result;
}

STDMETHODIMP SplitTrackCommand::Undo() {
  const HRESULT result = EditCommandGroup::Undo();
  if (result < 0) return result;
  DeselectAllTracks(document_);
  SetDocumentSelection(document_, 0, 0);
  // Once the children are undone, index_ names the original track again.
  SelectTrack(document_, index_);
  return result;
}

void SplitTrackCommand::WalkFields(RecordFields& fields) { fields.Int(260, index_); }
