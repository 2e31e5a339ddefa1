// Peaks to stroke lists: one 1920-pixel channel row of a 44.1 kHz stereo 16-bit track (an hour by
// default; VS_BENCH_SECONDS sizes it) at zooms from 1/8 to Fit, in quick and detailed mode, with
// the coarse reader's summary levels and with its plain scan of every block; at 1023 and 1024, where
// the road switches from the samples to the peak files, also with the caches emptied before each
// row (cold), as when a paint follows other work. Reported: the time per row and the peak entries
// read per column and channel. Beside it, from the same run, `cat` of the whole data file to
// /dev/null: what a picture scanning the samples would cost.
// The track's files are written through the engine's data stream after a free-disk check.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "editor/viewmodel/view_navigator.h"
#include "editor/viewmodel/waveform_strokes.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/peak_summary.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace {

using vs::com::ComPtr;

constexpr DWORD kRate = 44100;
constexpr int32_t kRowWidth = 1920;

struct Signal {
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<IStreamInstance> instance;
  ComPtr<ITrack> track;
  std::string dataFile;
  int64_t frames = 0;
  bool ready = false;
};

const Signal& TheSignal() {
  static Signal signal = [] {
    Signal s;
    const double seconds = bench_support::SecondsFrom("VS_BENCH_SECONDS", 3600.0);
    s.frames = static_cast<int64_t>(seconds * kRate);
    const std::string folder = bench_support::ScratchFolder("vs_view_strokes_bench");
    if (!bench_support::EnoughDisk(folder, static_cast<uint64_t>(s.frames) * 4 * 2)) return s;
    ComPtr<IDataStream> stream;
    if (CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0) return s;
    WaveFormat wave;
    wave.SetPcm(kRate, 16, 2);
    if (stream->Create(&wave, 1024) < 0) return s;
    std::vector<int16_t> chunk(2 * 16384);
    for (int64_t frame = 0; frame < s.frames;) {
      const int64_t n = std::min<int64_t>(16384, s.frames - frame);
      for (int64_t i = 0; i < n; ++i, ++frame) {
        // A tone whose loudness changes every few seconds, so columns differ at every zoom.
        const double level = 4000 + 3000 * std::sin(frame * 1e-5);
        chunk[2 * i] = static_cast<int16_t>(level * std::sin(frame * 0.0627));
        chunk[2 * i + 1] = static_cast<int16_t>(-level * std::sin(frame * 0.031));
      }
      stream->Write(chunk.data(), static_cast<DWORD>(n * 4), nullptr);
    }
    stream->Close();
    char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
    stream->GetFileName(dataFile, MAX_PATH - 1);
    stream->GetPeakFileName(peakFile, MAX_PATH - 1);
    s.dataFile = dataFile;
    static std::string files[2];
    files[0] = dataFile;
    files[1] = peakFile;
    std::atexit([] {
      for (const std::string& f : files) std::remove(f.c_str());
    });
    const std::string source = folder + "/source.wav";
    bench_support::RunQuiet("echo RIFF > " + source);
    StreamInstanceKey key{};
    std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
    key.channels = 2;
    key.bitsPerSample = 16;
    key.sampleRate = kRate;
    if (GetStreamInstanceMgr(s.manager.ReleaseAndGetAddressOf()) < 0) return s;
    if (s.manager->CreateInstance(&key, s.instance.ReleaseAndGetAddressOf()) < 0) return s;
    if (s.instance->SetFiles(dataFile, peakFile) < 0) return s;
    const ClipFormat format{kRate, 16, 2};
    if (CreateTrack("bench", format, s.track.ReleaseAndGetAddressOf()) < 0) return s;
    if (s.track->InsertStreamInstance(s.instance.Get(), 0, 0) < 0) return s;
    s.ready = true;
    return s;
  }();
  return signal;
}

class BenchSource : public ViewSource {
 public:
  BenchSource(ITrack* track, int64_t frames, bool quick) : track_(track), frames_(frames), quick_(quick) {
    selection_.rowFlags = {true, true};
  }
  int TrackCount() const override { return 1; }
  int TrackChannels(int) const override { return 2; }
  bool TrackMinimized(int) const override { return false; }
  SampleSpan TrackData(int) const override { return {0, frames_}; }
  bool TrackSilenced(int) const override { return false; }
  ITrack* EngineTrack(int) const override { return track_; }
  int64_t Length() const override { return frames_; }
  DWORD SampleRate() const override { return kRate; }
  int BitsPerSample() const override { return 16; }
  int OutputChannels() const override { return 2; }
  bool Option(int) const override { return false; }
  bool LinkTracks() const override { return false; }
  bool CanEditNow() const override { return true; }
  bool MixOption() const override { return false; }
  const SelectionInput& Selection() const override { return selection_; }
  std::vector<MarkerRecord> MarkersOverlapping(int, int64_t, int64_t) const override { return {}; }
  ImageSize SkinImage(int) const override { return {}; }
  FontMetrics Font(int) const override { return {12, 8}; }
  int TextWidth(int, const std::string& text) const override { return static_cast<int>(text.size()) * 7; }
  TickLayout Ticks() const override { return {0, 0, 100}; }
  int64_t SnapToTick(int64_t p) const override { return p; }
  bool QuickPeaks() const override { return quick_; }
  bool ShowChannelLabels() const override { return true; }
  int MultichannelViewOrder(int row) const override { return row; }

 private:
  ITrack* track_;
  int64_t frames_;
  bool quick_;
  SelectionInput selection_;
};

// Raw zoom 0 stands for Fit.
void BM_RowStrokes(benchmark::State& state) {
  const Signal& signal = TheSignal();
  if (!signal.ready) {
    state.SkipWithError("not enough free disk for the signal, or the engine refused it");
    return;
  }
  const int64_t raw = state.range(0);
  const bool quick = state.range(1) != 0;
  const bool levels = state.range(2) != 0;
  BenchSource source(signal.track.Get(), signal.frames, quick);
  ViewState view;
  ViewNavigator navigator(source, view, kRowWidth + 2, 200);
  view.rawZoom = raw ? raw : navigator.ZoomToFit(0, true);
  navigator.UpdateHorzScrollBar();
  navigator.SetScrollOrigin(raw ? signal.frames / 3 : 0);
  const ViewGeometry geometry = navigator.Geometry();
  const WaveformStrokes strokes(geometry);
  const ViewRect clip{0, 0, kRowWidth + 2, 200};
  EnablePeakSummaries(levels);
  benchmark::DoNotOptimize(strokes.Track(0, clip));  // the summary is built on the first coarse read
  const uint64_t before = PeakEntriesRead();
  size_t columns = 0;
  // Larger than the processor's last cache: a row painted after other work finds none of its
  // samples cached.
  static std::vector<char> thrash(48 << 20, 1);
  const bool cold = state.range(3) != 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      for (size_t i = 0; i < thrash.size(); i += 64) thrash[i]++;
      benchmark::ClobberMemory();
      state.ResumeTiming();
    }
    const TrackStrokes row = strokes.Track(0, clip);
    columns += row.entriesRead / 2;
    benchmark::DoNotOptimize(row.rows.data());
  }
  EnablePeakSummaries(true);
  state.counters["samples_per_px"] = view.rawZoom / 64.0;
  if (geometry.GetZoom() >= 1024 && columns) {
    state.counters["entries_per_column"] = static_cast<double>(PeakEntriesRead() - before) / static_cast<double>(columns);
  }
}

void Zooms(benchmark::internal::Benchmark* b) {
  for (int64_t raw : {int64_t{8}, int64_t{64}, int64_t{64 * 64}, int64_t{64 * 1023}, int64_t{64 * 1024},
                      int64_t{64 * 16384}, int64_t{0}}) {
    for (int quick : {0, 1}) {
      for (int levels : {1, 0}) b->Args({raw, quick, levels, 0});
      // Where the road switches from the samples to the peak files, also with the caches emptied.
      if (raw == 64 * 1023 || raw == 64 * 1024) b->Args({raw, quick, 1, 1});
    }
  }
  b->ArgNames({"raw_zoom", "quick", "levels", "cold"});
}

// The peer: reading the whole data file, as a picture that scans samples would.
void BM_CatDataFile(benchmark::State& state) {
  const Signal& signal = TheSignal();
  if (!signal.ready) {
    state.SkipWithError("no signal file");
    return;
  }
  const double mean = bench_support::TimeRuns(
      state, [&] { return bench_support::RunQuiet("cat '" + signal.dataFile + "'"); }, "cat failed");
  state.counters["ms_per_read"] = mean * 1e3;
}

BENCHMARK(BM_RowStrokes)->Apply(Zooms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatDataFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
