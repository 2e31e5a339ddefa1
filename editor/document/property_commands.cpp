/*
 * Undoable commands that change track properties and mixer values. TrackPropertyRecord::Fill takes
 * a snapshot of an engine track and Apply writes back what differs, comparing mix values as stored
 * integers; the two property commands are built on this pair. The three smaller commands keep an
 * old and a new value and pass one of them to a Set method. Each command lays out its journal
 * record at fixed offsets, so a changed offset makes existing journals unreadable.
 */
#include "editor/document/property_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/stream/stream_exception.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/marker_commands.h"

using vs::com::ComPtr;

std::string TrackPropertyCommand::typeName;
std::string ChangePropertyCommand::typeName;
std::string ChangeMasterVolumeCommand::typeName;
std::string ChangeMixingParamCommand::typeName;
std::string ChangeCutoffFreqParamCommand::typeName;

namespace {

// Returned in this file for a mix index outside 0 to kParamCount - 1.
constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);

// The front-rear balance is stored with its sign flipped: 0.5 becomes -5000 there and 5000 for the
// other values.
double MixScale(LONG index) { return index == kParamFrontRear ? -10000.0 : 10000.0; }

// The three kinds are the project kinds of project_format.h; a document of another kind has no
// video path to read or set.
bool VideoAllowed(EditDocument* document) {
  const LONG kind = document->GetDocumentKind();
  return kind == 0 || kind == 1 || kind == 20;
}

// False for a directory as well as for a path that stat cannot reach; a link to a regular file
// counts as one.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A failed track lookup returns before the query, so out is then left as the caller passed it.
HRESULT MixSource(EditDocument* document, LONG track, ComPtr<ITrackMixSource>& out) {
  ComPtr<ITrack> engineTrack;
  const HRESULT result = GetDocumentTrack(document, track, engineTrack.ReleaseAndGetAddressOf());
  return result < 0 ? result : engineTrack.As(&out);
}

}  // namespace

// The text step rounds to six decimals, then the cast truncates toward zero. 0.25 gives 2500, but
// 0.7 is 0.69999999 as a float and gives 6999, which is why Fill also keeps the unrounded values.
LONG StoredMixValue(LONG index, float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  const float rounded = std::strtof(text, nullptr);
  return static_cast<LONG>(rounded * MixScale(index));
}

// Goes back as far as the stored form allows: 2500 gives 0.25, and so does -2500 for the
// front-rear balance. Widening to 64 bits lets the smallest 32-bit value be negated without
// overflow.
float MixValueFromStored(LONG index, LONG stored) {
  // Negated as an integer, so that 0 gives +0 and not -0.
  const int64_t value = index == kParamFrontRear ? -static_cast<int64_t>(stored) : stored;
  return static_cast<float>(static_cast<double>(value) * 0.0001);
}

// ---- entry ----

void TrackPropertyEntry::Walk(RecordFields& fields, size_t at) {
  // Offsets count from the entry's start. The space from 284 to 304 holds exactly five mix values,
  // so a larger kParamCount would run into the cut-off. The last field ends at 340, leaving four
  // bytes up to kSize.
  fields.Marker(at, label, true);
  for (size_t i = 0; i < static_cast<size_t>(kParamCount); ++i) fields.Int(at + 284 + 4 * i, mix[i]);
  fields.Int(at + 304, cutoffFrequency);
  fields.Int(at + 308, cutoffSwitch);
  fields.Position(at + 312, startPosition);
  for (size_t i = 0; i < 4; ++i) fields.Int(at + 320 + 4 * i, trackIds.values[i]);
  fields.Int(at + 336, muted);
}

// ---- record ----

HRESULT TrackPropertyRecord::Fill(EditDocument* owner, LONG index) {
  // Set before the lookup, so the record knows its target even when the rest of Fill fails.
  document = owner;
  track = index;
  ComPtr<ITrack> engineTrack;
  HRESULT result = GetDocumentTrack(owner, index, engineTrack.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // Without markers the label keeps its defaults, and the other properties are still read.
  if (EditMarkers* markers = owner->GetMarkers()) markers->GetTrackLabel(index, &entry.label);
  ComPtr<ITrackMixSource> mix;
  result = engineTrack->GetProperties(&entry.trackIds);
  if (result >= 0) result = engineTrack->GetStart(&entry.startPosition);
  if (result >= 0) result = engineTrack.As(&mix);
  // The first failure ends the reading, so an incomplete entry comes with a negative result and
  // must not be applied.
  for (LONG i = 0; i < kParamCount && result >= 0; ++i) {
    float value = 0;
    result = mix->GetParam(i, &value);
    entry.mix[i] = StoredMixValue(i, value);
    exact[i] = value;
  }
  // Covers the mix loop alone; the cut-off and mute reads below do not affect it.
  exactKnown = result >= 0;
  if (result >= 0) result = engineTrack->GetLfeCutoff(&entry.cutoffFrequency);
  if (result >= 0) entry.cutoffSwitch = engineTrack->GetLfeFilter();
  if (result >= 0) result = engineTrack->GetSilenced(&entry.muted);
  return result < 0 ? result : S_OK;
}

// Walks the properties in a fixed order and returns at the first engine error, leaving those
// already written in place. S_FALSE is not negative, so a caller that needs to know about a change
// must compare with S_OK.
HRESULT TrackPropertyRecord::Apply(bool compareOnly) {
  ComPtr<ITrack> engineTrack;
  HRESULT result = GetDocumentTrack(document, track, engineTrack.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  ComPtr<ITrackMixSource> mix;
  result = engineTrack.As(&mix);
  if (result < 0) return result;
  bool changed = false;
  // Each differing property: with compareOnly the first one ends the walk.
  auto differs = [&]() {
    changed = true;
    return compareOnly;
  };

  EditMarkers* markers = document->GetMarkers();
  MarkerRecord label;
  if (markers) {
    markers->GetTrackLabel(track, &label);
    // Only the name is compared; a label that differs just in its id or position counts as equal.
    if (std::strncmp(label.name, entry.label.name, sizeof(label.name)) != 0) {
      if (differs()) return S_OK;
      markers->Set(&entry.label, 0);
    }
  }
  TrackProperties ids;
  if ((result = engineTrack->GetProperties(&ids)) < 0) return result;
  if (std::memcmp(&ids, &entry.trackIds, sizeof(ids)) != 0) {
    if (differs()) return S_OK;
    if ((result = engineTrack->SetProperties(&entry.trackIds)) < 0) return result;
  }
  int64_t start = 0;
  if ((result = engineTrack->GetStart(&start)) < 0) return result;
  if (start != entry.startPosition) {
    if (differs()) return S_OK;
    if ((result = engineTrack->SetStart(entry.startPosition)) < 0) return result;
  }
  for (LONG i = 0; i < kParamCount; ++i) {
    float value = 0;
    if ((result = mix->GetParam(i, &value)) < 0) return result;
    // Comparing stored forms ignores tiny differences: 0.50001 and 0.5 both store as 5000, so
    // nothing is written.
    if (StoredMixValue(i, value) != entry.mix[i]) {
      if (differs()) return S_OK;
      // An entry still at 6999 from a track that had 0.7 writes 0.7 back, not 0.6999. Once the
      // creator edits the entry, the stored forms no longer match and the edited integer is used.
      const bool keepExact = exactKnown && StoredMixValue(i, exact[i]) == entry.mix[i];
      if ((result = mix->SetParam(i, keepExact ? exact[i] : MixValueFromStored(i, entry.mix[i]))) < 0) return result;
    }
  }
  LONG frequency = 0;
  if ((result = engineTrack->GetLfeCutoff(&frequency)) < 0) return result;
  if (frequency != entry.cutoffFrequency) {
    if (differs()) return S_OK;
    if ((result = engineTrack->SetLfeCutoff(static_cast<DWORD>(entry.cutoffFrequency))) < 0) return result;
  }
  if (engineTrack->GetLfeFilter() != entry.cutoffSwitch) {
    if (differs()) return S_OK;
    if ((result = engineTrack->SetLfeFilter(entry.cutoffSwitch)) < 0) return result;
  }
  LONG muted = 0;
  if ((result = engineTrack->GetSilenced(&muted)) < 0) return result;
  if (muted != entry.muted) {
    if (differs()) return S_OK;
    if ((result = engineTrack->SetSilenced(entry.muted)) < 0) return result;
    // The document is told only after the engine track has accepted the new mute state.
    document->SetTrackMute(track, entry.muted);
  }
  return changed ? S_OK : S_FALSE;
}

// ---- trackproperty ----

HRESULT TrackPropertyCommand::SetFromTrack(LONG target, ITrack* source) {
  // Copies into new_ only; track_ is set last, so a failed read leaves the earlier target in
  // place.
  if (!source) return E_POINTER;
  ComPtr<ITrackMixSource> mix;
  HRESULT result = source->QueryInterface(IID_ITrackMixSource, reinterpret_cast<void**>(mix.ReleaseAndGetAddressOf()));
  for (LONG i = 0; i < kParamCount && result >= 0; ++i) {
    float value = 0;
    result = mix->GetParam(i, &value);
    // No exact values are kept here, so Apply rebuilds the target's value from this integer.
    new_.entry.mix[i] = static_cast<LONG>(value * MixScale(i));
  }
  if (result >= 0) result = source->GetLfeCutoff(&new_.entry.cutoffFrequency);
  if (result >= 0) new_.entry.cutoffSwitch = source->GetLfeFilter();
  if (result >= 0) result = source->GetProperties(&new_.entry.trackIds);
  if (result < 0) return result;
  track_ = target;
  return S_OK;
}

// The old state is taken now, not at construction. Label, start and mute are carried over from the
// target itself, so Apply finds no difference in them and changes only the copied properties.
STDMETHODIMP TrackPropertyCommand::Execute() {
  const HRESULT result = old_.Fill(document_, track_);
  if (result < 0) return result;
  new_.entry.label = old_.entry.label;
  new_.entry.startPosition = old_.entry.startPosition;
  new_.entry.muted = old_.entry.muted;
  new_.document = document_;
  new_.track = track_;
  return Redo();
}

// Folds S_FALSE into S_OK: a command that changes nothing still succeeds.
STDMETHODIMP TrackPropertyCommand::Redo() {
  const HRESULT result = new_.Apply(false);
  return result < 0 ? result : S_OK;
}

// Restores exact mix values when Execute filled old_; a record loaded from a journal has only the
// stored form.
STDMETHODIMP TrackPropertyCommand::Undo() {
  const HRESULT result = old_.Apply(false);
  return result < 0 ? result : S_OK;
}

// Each snapshot needs its own document and track for Apply, and the entries do not store them, so
// they are copied in after the base load.
HRESULT TrackPropertyCommand::LoadRecord(IEditJournal* journal) {
  const HRESULT result = FixedRecordCommand::LoadRecord(journal);
  new_.document = old_.document = document_;
  new_.track = old_.track = track_;
  return result;
}

// Two entries of 344 bytes follow each other: 264 + 344 = 608 and 608 + 344 = 952, where the track
// index goes.
void TrackPropertyCommand::WalkFields(RecordFields& fields) {
  new_.entry.Walk(fields, 264);
  old_.entry.Walk(fields, 608);
  fields.Int(952, track_);
}

// ---- changeproperty ----

ChangePropertyCommand::ChangePropertyCommand(const char* caption, EditDocument* document)
    : EditCommand(caption), document_(document) {
  // Without a document both states keep their defaults, and Redo then returns E_POINTER.
  if (document_) Capture(new_);
  old_ = new_;
}

// Starts from an empty state, so a repeated capture replaces the track list instead of adding to
// it.
HRESULT ChangePropertyCommand::Capture(State& state) {
  state = State{};
  state.masterVolume = document_->GetMasterVolume();
  if (VideoAllowed(document_)) state.videoPath = document_->GetVideoPath();
  const LONG count = document_->GetTrackCount();
  for (LONG i = 0; i < count; ++i) {
    TrackPropertyRecord record;
    const HRESULT result = record.Fill(document_, i);
    if (result < 0) return result;
    state.tracks.push_back(record);
  }
  return S_OK;
}

// The video goes first because a missing file can refuse the whole change. An error after that
// leaves the earlier steps applied.
HRESULT ChangePropertyCommand::ApplyState(State& state) {
  if (!document_) return E_POINTER;
  bool changed = false;
  if (VideoAllowed(document_) && state.videoPath != document_->GetVideoPath()) {
    // Checked before anything changes.
    if (!state.videoPath.empty() && !FileExists(state.videoPath)) return VS_E_VIDEO_FILE_MISSING;
    const HRESULT result = document_->SetReferenceVideo(state.videoPath.c_str());
    if (result < 0) return result;
    changed = true;
  }
  if (state.masterVolume != document_->GetMasterVolume()) {
    document_->SetMasterVolume(state.masterVolume);
    changed = true;
  }
  for (TrackPropertyRecord& record : state.tracks) {
    // The compare pass decides whether the write pass runs; a track without differences is not
    // written.
    HRESULT result = record.Apply(true);
    if (result == S_OK) {
      result = record.Apply(false);
      changed = true;
    }
    if (result < 0) return result;
  }
  return changed ? S_OK : S_FALSE;
}

// changed_ is set only when something was really written; otherwise it keeps its former value.
STDMETHODIMP ChangePropertyCommand::Redo() {
  const HRESULT result = ApplyState(new_);
  if (result < 0) return result;
  if (result == S_OK) changed_ = 1;
  return S_OK;
}

STDMETHODIMP ChangePropertyCommand::Undo() {
  const HRESULT result = ApplyState(old_);
  if (result < 0) return result;
  if (result == S_OK) changed_ = 0;
  return S_OK;
}

// The journal record holds only the new state, so the old one is taken from the document as it
// stands before the replay; Undo then returns to that.
STDMETHODIMP ChangePropertyCommand::Replay() {
  if (!document_) return E_POINTER;
  const HRESULT result = Capture(old_);
  return result < 0 ? result : Redo();
}

// An empty list still takes the room of one entry: none or one track gives 872 bytes, kFixedSize,
// and three give 1560.
HRESULT ChangePropertyCommand::RecordSize(DWORD* size) {
  *size = static_cast<DWORD>(528 + TrackPropertyEntry::kSize * std::max<size_t>(new_.tracks.size(), 1));
  return S_OK;
}

HRESULT ChangePropertyCommand::SaveRecord(IEditJournal* journal) {
  DWORD size = 0;
  RecordSize(&size);
  return SaveFields(journal, size, document_ ? document_->GetMarkers() : nullptr,
                    [this](RecordFields& fields) { WalkState(fields, new_); });
}

// The count at 524 sets how much is read: two tracks make 528 + 2 × 344 = 1216 bytes.
HRESULT ChangePropertyCommand::LoadRecord(IEditJournal* journal) {
  EditRecordReader record(0);
  HRESULT result = ReadCountedClassRecord(journal, kFixedSize, [](const vs::kernel::ByteReader& head) -> uint64_t {
    const int64_t count = head.I32At(524);
    // A negative count is refused as too short.
    return count < 0 ? 0 : 528 + TrackPropertyEntry::kSize * static_cast<uint64_t>(std::max<int64_t>(count, 1));
  }, record, &document_);
  if (result < 0) return result;
  if (!document_) return E_POINTER;
  EditMarkers* markers = document_->GetMarkers();
  new_ = State{};
  ReadFields(record, markers, [this](RecordFields& fields) { WalkState(fields, new_); });
  for (size_t i = 0; i < new_.tracks.size(); ++i) {
    TrackPropertyRecord& track = new_.tracks[i];
    const TrackPropertyEntry stored = track.entry;
    // Fill supplies the document, the index and the exact values; the stored entry is then put
    // back over what it read.
    result = track.Fill(document_, static_cast<LONG>(i));
    if (result < 0) return result;
    track.entry = stored;
    MarkerRecord current;
    if (markers && markers->GetTrackLabel(static_cast<LONG>(i), &current)) track.entry.label.id = current.id;
  }
  return record.Bounded();
}

// With a MAX_PATH of 260 the path ends at 518, before the volume at 520. The entries start at 528,
// the second one at 872.
void ChangePropertyCommand::WalkState(RecordFields& fields, State& state) {
  fields.Text(258, MAX_PATH, state.videoPath);
  fields.Int(520, state.masterVolume);
  WalkList(fields, 524, 528, TrackPropertyEntry::kSize, state.tracks,
           [&](TrackPropertyRecord& track, size_t at) { track.entry.Walk(fields, at); });
}

// ---- changemastervolume ----

HRESULT ChangeMasterVolumeCommand::Set(LONG volume) {
  if (!document_) return E_POINTER;
  document_->SetMasterVolume(volume);
  return S_OK;
}

void ChangeMasterVolumeCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, new_);
  fields.Int(264, old_);
}

// ---- changemixingparam ----

HRESULT ChangeMixingParamCommand::Set(float value) {
  // Checked before the track lookup, so a bad index never reaches the engine.
  if (index_ < 0 || index_ >= kParamCount) return kTrackOutOfRange;
  ComPtr<ITrackMixSource> mix;
  const HRESULT result = MixSource(document_, track_, mix);
  return result < 0 ? result : mix->SetParam(index_, value);
}

// The values stay floats here, so the journal loses none of their precision, unlike the scaled
// integers of the property snapshots.
void ChangeMixingParamCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, track_);
  fields.Int(264, index_);
  fields.Float(268, new_);
  fields.Float(272, old_);
}

// ---- changecutofffreqparam ----

HRESULT ChangeCutoffFreqParamCommand::Set(LONG frequency, LONG on) {
  // The engine takes an unsigned frequency, so a negative one becomes 0; -1 would otherwise turn
  // into 4294967295. If setting the frequency fails, the switch stays as it was.
  ComPtr<ITrack> track;
  HRESULT result = GetDocumentTrack(document_, track_, track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  result = track->SetLfeCutoff(static_cast<DWORD>(std::max<LONG>(frequency, 0)));
  return result < 0 ? result : track->SetLfeFilter(on);
}

void ChangeCutoffFreqParamCommand::WalkFields(RecordFields& fields) {
  fields.Int(260, track_);
  fields.Int(264, newFrequency_);
  fields.Int(268, oldFrequency_);
  fields.Int(272, newSwitch_);
  fields.Int(276, oldSwitch_);
}
