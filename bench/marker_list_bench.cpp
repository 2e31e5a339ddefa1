// The Marker List with 5,000 markers over 20 tracks, in the editor's real window offscreen: the
// first fill, a refresh after one marker was added, a sort by each column and the CSV export. No
// peer tool lists a document's markers; the aim is every step under 200 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "com/com_ptr.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "editor/view/marker_list_wnd.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/track_interfaces.h"
#include "kernel/modules.h"
#include "ui/ui_start.h"

namespace {

constexpr int kTracks = 20;
constexpr int kMarkers = 5000;

// `app` is owned here; the other pointers are borrowed from objects the app reaches. A non-empty
// `error` means set-up stopped early, and the pointers may then be null.
struct Bench {
  std::unique_ptr<CQnApp> app;
  CQnMultiTrackDoc* document = nullptr;
  CQnMultiTrackView* view = nullptr;
  MarkerListWnd* list = nullptr;
  std::string error;
  LONG added = 0;
};

void Isolate() { bench_support::IsolateEditor("marker-list"); }

// Everything follows from `i`, so each run gets the same markers. For 21, divisible by both 3 and
// 7: type 2, track -1, start 21 * 7919 = 166299, end 166299 + 4410 + 21 = 170730, name "Marker
// 00777".
void AddMarker(Bench& b, int i) {
  MarkerRecord record{};
  const bool section = i % 3 == 0;
  record.type = section ? 2 : 1;
  record.track = i % 7 == 0 ? -1 : b.document->Markers().TrackIndexToId(i % kTracks);
  // The remainder makes the starts wrap, so markers are not added in time order: 1262 starts at
  // 9993778, 1263 at 1697.
  record.start = (static_cast<int64_t>(i) * 7919) % 10000000;
  record.end = section ? record.start + 4410 + i : record.start;
  std::snprintf(record.name, sizeof(record.name), "Marker %05d", (i * 37) % kMarkers);
  b.document->Markers().Add(&record, 0);
}

// The lambda runs once, on the first call, and its result serves every row. A failed step records
// `error` and returns at once, so later calls see the same failure instead of trying again.
Bench& TheBench() {
  static Bench b = [] {
    Bench s;
    Isolate();
    if (!vs::ui::StartUi()) {
      s.error = "no UI";
      return s;
    }
    InstallMultiTrackView();
    s.app = std::make_unique<CQnApp>();
    s.app->SetProgramFolder(vs::kernel::ProgramFolder() + "/../bin");
    if (!s.app->InitInstance()) {
      s.error = "start-up failed";
      return s;
    }
    s.app->NewDocument();
    auto documents = s.app->m_pDocManager->Templates().front()->Documents();
    // A document of another class casts to null, which leaves the view null too, so the one check
    // below covers both.
    s.document = documents.empty() ? nullptr : dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    s.view = s.document ? dynamic_cast<CQnMultiTrackView*>(s.document->GetMultiTrackView()) : nullptr;
    if (!s.view) {
      s.error = "no view";
      return s;
    }
    IMultiTrack* multiTrack = s.document->GetMultiTrack();
    // Starts at 1, counting the new document's own track as the first. The tracks must exist
    // before the markers, since AddMarker turns track indexes into ids.
    for (int t = 1; t < kTracks; ++t) {
      vs::com::ComPtr<ITrack> track;
      multiTrack->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    }
    for (int i = 0; i < kMarkers; ++i) AddMarker(s, i);
    // SendMessage returns only once the command has been handled, so the window can be asked for
    // on the next line.
    s.app->MainFrame()->SendMessage(WM_COMMAND, ID_VIEW_MARKER_LIST, 0);
    s.list = dynamic_cast<MarkerListWnd*>(s.app->MainFrame()->GetMarkerListWnd());
    if (!s.list || !s.list->IsWindowVisible()) s.error = "no marker list";
    return s;
  }();
  return b;
}

// The first call builds the whole editor, so callers make it before their timed loop.
bool Ready(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.error.empty()) state.SkipWithError(b.error.c_str());
  return b.error.empty();
}

void BM_MarkerListFirstFill(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  for (auto _ : state) {
    state.PauseTiming();
    // Detaching the view, untimed, makes each timed SetView start from a list without one.
    b.list->SetView(nullptr);
    state.ResumeTiming();
    b.list->SetView(b.view);
  }
  state.counters["rows"] = static_cast<double>(b.list->Rows().Count());
}
BENCHMARK(BM_MarkerListFirstFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MarkerListRefreshAfterAdd(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  b.list->SetView(b.view);
  for (auto _ : state) {
    state.PauseTiming();
    // `added` is not reset, so indexes run on from 5000 and the list is one marker longer at each
    // refresh.
    AddMarker(b, kMarkers + b.added++);
    state.ResumeTiming();
    b.list->RefreshList();
  }
  state.counters["rows"] = static_cast<double>(b.list->Rows().Count());
}
BENCHMARK(BM_MarkerListRefreshAfterAdd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MarkerListSort(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  const int column = static_cast<int>(state.range(0));
  // Nothing reorders the rows in between, so each sort starts from the order the last one left.
  for (auto _ : state) b.list->SortBy(column);
}
// DenseRange includes both ends, hence the - 1.
BENCHMARK(BM_MarkerListSort)->DenseRange(0, kMarkerListColumns - 1)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_MarkerListExport(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  const std::string path = bench_support::ScratchFolder("vs-marker-list") + "/markers.csv";
  for (auto _ : state) {
    if (b.list->ExportTo(path) != 0) state.SkipWithError("export failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_MarkerListExport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Bench& b = TheBench();
  // Cleared before the window goes, so the test markers do not count as unsaved work.
  if (b.document) b.document->m_bModified = FALSE;
  if (b.app && b.app->m_pMainWnd && b.app->m_pMainWnd->m_hWnd) b.app->m_pMainWnd->DestroyWindow();
  if (b.app) b.app->ExitInstance();
  return 0;
}
