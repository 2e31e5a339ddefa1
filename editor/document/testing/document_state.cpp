/*
 * Copies a document's format, tracks, markers and selection into plain values, and names the first
 * place where two such copies differ. TakeState queries the engine track by track, reading audio
 * as bytes and envelopes as point lists, so that only the container pointers still refer to live
 * objects. Difference then compares format, tracks, markers and document-wide values in that order
 * and stops at the first mismatch. The order matters when reading a result, since later
 * differences stay unreported.
 */
#include "editor/document/testing/document_state.h"

#include <cstring>

#include "editor/document/testing/test_document.h"
#include "engine/core/envelope_interfaces.h"

namespace vs::editortest {

namespace {

// A range source kind of the tests' own.
constexpr LONG kStateSourceKind = 3;

// Gives an empty vector when the track offers no source, and the bytes gathered so far when a read
// fails midway, so a failure shows up as differing samples rather than as an error.
std::vector<BYTE> ReadAll(ITrack* track) {
  std::vector<BYTE> all;
  ComPtr<ITrackSampleSource> source;
  if (track->GetSampleSource(source.ReleaseAndGetAddressOf(), kStateSourceKind) < 0) return all;
  // An end of -1 leaves the range open, so the reads run to the end of the track.
  const int64_t start = 0, end = -1;
  source->SetLoopRange(&start, &end);
  source->Rewind();
  std::vector<BYTE> block(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (source->Read(block.data(), static_cast<DWORD>(block.size()), &got) < 0 || got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + got);
    // A block that is not filled marks the end and saves one more read.
    if (got < block.size()) break;
  }
  return all;
}

// A failure returns the state as filled so far. An envelope that cannot be fetched therefore
// compares equal to one with default value 0 and no points.
EnvelopeState EnvelopeOf(ITrackMixSource* mix, LONG index) {
  EnvelopeState state;
  ComPtr<IEnvelope> envelope;
  if (mix->GetEnvelope(index, envelope.ReleaseAndGetAddressOf()) < 0) return state;
  envelope->GetDefaultValue(&state.defaultValue);
  ComPtr<IEnvelopePointEnum> points;
  if (envelope->CreatePointEnum(points.ReleaseAndGetAddressOf()) < 0) return state;
  EnvelopePointRecord point{};
  while (points->Next(&point) == S_OK) state.points.emplace_back(point.distance, point.value);
  return state;
}

}  // namespace

DocumentState TakeState(TestDocument& document) {
  DocumentState state;
  IMultiTrack* multiTrack = document.GetMultiTrack();
  multiTrack->GetSampleRate(&state.sampleRate);
  multiTrack->GetBitsPerSample(&state.bitsPerSample);
  multiTrack->GetOutputChannels(&state.outputChannels);
  state.masterVolume = document.GetMasterVolume();
  state.videoPath = document.GetVideoPath();
  LONG count = 0;
  multiTrack->GetTrackCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ITrack> track;
    multiTrack->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
    TrackState t;
    track->GetTrackId(&t.id);
    track->GetChannels(&t.channels);
    track->GetStart(&t.start);
    track->GetLength(&t.length);
    t.samples = ReadAll(track.Get());
    ComPtr<IClip> container;
    // The clip is detached only to learn its address and is put back at once, or the track would
    // lose its audio. The stored pointer holds no reference, so it serves for comparing identity
    // and not for calls.
    if (track->DetachClip(container.ReleaseAndGetAddressOf()) >= 0 && container) {
      t.container = container.Get();
      track->SetClip(container.Get(), nullptr);
    }
    ComPtr<ITrackMixSource> mix;
    track.As(&mix);
    for (LONG e = 0; e < 5; ++e) {
      t.envelopes[e] = EnvelopeOf(mix.Get(), e);
      mix->GetParam(e, &t.mixValues[e]);
    }
    track->GetFlag32(&t.flags);
    track->GetProperties(&t.properties);
    track->GetOutputMask(&t.outputMask);
    track->GetInsertChannelMask(&t.insertMask);
    track->GetLfeCutoff(&t.lfeCutoff);
    t.lfeFilter = track->GetLfeFilter();
    track->GetSilenced(&t.silenced);
    state.tracks.push_back(std::move(t));
  }
  // Track ids differ between documents; their positions do not.
  state.markers = document.Markers();
  // A track that no longer exists turns into -1 here, which is what Loose later uses to drop its
  // label.
  for (MarkerRecord& record : state.markers) record.track = document.TrackIdToIndex(record.track);
  document.GetSelection(&state.selectionStart, &state.selectionEnd);
  return state;
}

namespace {

// Passes markers of other kinds through unchanged and in order; only labels are dropped or
// stripped. The kind is the low byte of the type, so flags in the higher bits do not hide a label.
std::vector<MarkerRecord> Loose(const std::vector<MarkerRecord>& markers) {
  std::vector<MarkerRecord> kept;
  for (MarkerRecord record : markers) {
    if ((record.type & 0xFF) != kMarkerLabel) {
      kept.push_back(record);
      continue;
    }
    // A negative id marks a deleted record, and a negative track one that is gone.
    if (record.track < 0 || record.id < 0) continue;
    record.id = 0;
    // The whole buffer is cleared, not just its first byte, because Difference compares records
    // with memcmp and would see leftovers behind the terminator.
    std::memset(record.name, 0, sizeof(record.name));
    kept.push_back(record);
  }
  return kept;
}

}  // namespace

// Returns text such as "track 0: length 100 vs 80". Lengths are checked before samples, so a
// shortened track is reported by its length instead of as a plain sample mismatch.
std::string Difference(const DocumentState& a, const DocumentState& b, bool containers, bool looseLabels) {
  if (a.sampleRate != b.sampleRate || a.bitsPerSample != b.bitsPerSample || a.outputChannels != b.outputChannels)
    return "format";
  if (a.tracks.size() != b.tracks.size())
    return "track count " + std::to_string(a.tracks.size()) + " vs " + std::to_string(b.tracks.size());
  for (size_t i = 0; i < a.tracks.size(); ++i) {
    const TrackState& x = a.tracks[i];
    const TrackState& y = b.tracks[i];
    const std::string at = "track " + std::to_string(i) + ": ";
    if (x.channels != y.channels) return at + "channels";
    if (x.start != y.start) return at + "start " + std::to_string(x.start) + " vs " + std::to_string(y.start);
    if (x.length != y.length) return at + "length " + std::to_string(x.length) + " vs " + std::to_string(y.length);
    if (x.samples != y.samples) return at + "samples";
    if (containers && (x.container != y.container || x.id != y.id)) return at + "container object";
    for (int e = 0; e < 5; ++e) {
      if (!(x.envelopes[e] == y.envelopes[e])) return at + "envelope " + std::to_string(e);
      // Compares the bits of the floats, so 0.0 and -0.0 differ and identical NaNs match, whereas
      // the envelopes above use ordinary float equality.
      if (std::memcmp(&x.mixValues[e], &y.mixValues[e], sizeof(float)) != 0) return at + "mix value";
    }
    if (x.flags != y.flags) return at + "flags " + std::to_string(x.flags) + " vs " + std::to_string(y.flags);
    if (std::memcmp(&x.properties, &y.properties, sizeof(TrackProperties)) != 0) return at + "properties";
    if (x.outputMask != y.outputMask || x.insertMask != y.insertMask) return at + "masks";
    if (x.lfeCutoff != y.lfeCutoff || x.lfeFilter != y.lfeFilter) return at + "lfe";
    if (x.silenced != y.silenced) return at + "silenced";
  }
  const std::vector<MarkerRecord> am = looseLabels ? Loose(a.markers) : a.markers;
  const std::vector<MarkerRecord> bm = looseLabels ? Loose(b.markers) : b.markers;
  if (am.size() != bm.size()) return "marker count";
  for (size_t i = 0; i < am.size(); ++i) {
    // Records are compared pairwise by position, so the same markers in another order count as
    // different.
    if (std::memcmp(&am[i], &bm[i], sizeof(MarkerRecord)) != 0) return "marker " + std::to_string(i);
  }
  if (a.selectionStart != b.selectionStart || a.selectionEnd != b.selectionEnd) return "selection";
  if (a.masterVolume != b.masterVolume) return "master volume";
  if (a.videoPath != b.videoPath) return "video file";
  return {};
}

}  // namespace vs::editortest
