// The document's scans stay linear: adding, range and nearest searches over a collection of 1,000
// and 10,000 markers, and pushing the selection and the effective mutes over 8 and 64 tracks. Each
// reports the time per marker or per track, which stays flat when the work is linear.
#include <benchmark/benchmark.h>

#include <vector>

#include "editor/document/qn_multitrack_doc.h"

namespace {

// Starts are 100 apart and each third marker is a section 250 long, so marker 0 covers 0 to 250
// and takes in the cues at 100 and 200, while the next section begins at 300. Sections therefore
// never overlap one another.
void FillMarkers(MarkerCollection& markers, int count) {
  for (int i = 0; i < count; ++i) {
    MarkerRecord record;
    record.type = i % 3 == 0 ? kMarkerSection : kMarkerCue;
    record.track = -1;
    record.start = i * 100;
    record.end = record.type == kMarkerSection ? record.start + 250 : record.start;
    markers.Add(&record);
  }
}

void MarkerAdd(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A new collection for each iteration keeps the size at `count`; its construction and
    // destruction are timed too.
    MarkerCollection markers;
    FillMarkers(markers, count);
    benchmark::DoNotOptimize(markers.Size());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void MarkerFindOverlapping(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MarkerCollection markers;
  FillMarkers(markers, count);
  std::vector<MarkerRecord> found;
  int64_t at = 0;
  for (auto _ : state) {
    markers.FindOverlapping(-1, &found, at, at + 1000, -1);
    // The stride shares no factor with the span, so the windows spread over the whole collection
    // before a start repeats. With 1,000 markers the thirteenth step gives 102,947, which wraps to
    // 2,947.
    at = (at + 7919) % (count * 100);
    benchmark::DoNotOptimize(found.data());
  }
  // Counts the whole collection rather than the markers found, so a linear scan shows a level
  // rate.
  state.SetItemsProcessed(state.iterations() * count);
}

void MarkerFindNearest(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MarkerCollection markers;
  FillMarkers(markers, count);
  int64_t at = 0;
  LONG direction = -1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(markers.FindNearest(-1, at, direction, -1, 0));
    at = (at + 7919) % (count * 100);
    // Alternates -1 and 1, so both search directions share the measured time.
    direction = -direction;
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// A document of `tracks` stereo tracks without a window.
struct Tracks {
  CQnMultiTrackDoc doc;
  explicit Tracks(int tracks) {
    // Must come before the loop, which creates its tracks through GetMultiTrack.
    doc.CreateEngine();
    for (int t = 0; t < tracks; ++t) {
      vs::com::ComPtr<ITrack> track;
      doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    }
  }
};

void PushTrackSelection(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  Tracks document(tracks);
  WaveEditTool* tool = document.doc.GetEditTool();
  // Selected once outside the loop, so only the push is timed.
  tool->SelectChannelRows(1, tracks, 0);
  for (auto _ : state) benchmark::DoNotOptimize(tool->PushTrackSelection(-1));
  state.SetItemsProcessed(state.iterations() * tracks);
}

void ApplyMuteSolo(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  Tracks document(tracks);
  document.doc.SetLinkTracks(0);
  LONG on = 1;
  for (auto _ : state) {
    document.doc.SetTrackFlag(tracks / 2, kTrackSolo, on);
    document.doc.ApplyMuteSolo();
    // Solo is set in one iteration and cleared in the next, so every ApplyMuteSolo follows a
    // changed flag value.
    on = !on;
  }
  state.SetItemsProcessed(state.iterations() * tracks);
}

}  // namespace

BENCHMARK(MarkerAdd)->Arg(1000)->Arg(10000);
BENCHMARK(MarkerFindOverlapping)->Arg(1000)->Arg(10000);
BENCHMARK(MarkerFindNearest)->Arg(1000)->Arg(10000);
BENCHMARK(PushTrackSelection)->Arg(8)->Arg(64);
BENCHMARK(ApplyMuteSolo)->Arg(8)->Arg(64);
BENCHMARK_MAIN();
