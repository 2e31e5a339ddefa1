// Peak building for a long 44.1 kHz stereo 16-bit file, in times real time, beside reading the
// same file alone: the peak writer should keep up with the read. VS_BENCH_SECONDS sizes the file
// (an hour by default); it is made once in a temporary folder after a check of free disk.
#include <benchmark/benchmark.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/tempfiles.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kFrameBytes = 4;
constexpr size_t kChunk = 1 << 16;

double Seconds() {
  const char* text = std::getenv("VS_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 3600.0;
  return seconds > 0 ? seconds : 3600.0;
}

// The test signal's path, made on first use; empty when the disk can't hold it.
const std::string& SignalFile() {
  static const std::string path = [] {
    const std::string folder = vs::kernel::PrivateTempFolder();
    const uint64_t bytes = static_cast<uint64_t>(Seconds() * kRate) * kFrameBytes;
    struct statvfs fs {};
    if (folder.empty() || statvfs(folder.c_str(), &fs) != 0 || uint64_t{fs.f_bavail} * fs.f_frsize < bytes * 2) {
      return std::string();
    }
    std::string name = folder + "/engine_peaks_signal.raw";
    FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) return std::string();
    std::vector<int16_t> chunk(kChunk / 2);
    uint64_t frame = 0;
    for (uint64_t done = 0; done < bytes; done += kChunk) {
      for (size_t i = 0; i < chunk.size(); i += 2, ++frame) {
        chunk[i] = static_cast<int16_t>(20000 * std::sin(frame * 0.0627));
        chunk[i + 1] = static_cast<int16_t>(frame * 7);
      }
      std::fwrite(chunk.data(), 1, std::min<uint64_t>(kChunk, bytes - done), out);
    }
    std::fclose(out);
    std::atexit([] { std::remove((vs::kernel::PrivateTempFolder() + "/engine_peaks_signal.raw").c_str()); });
    return name;
  }();
  return path;
}

template <bool kBuildPeaks>
void Run(benchmark::State& state) {
  const std::string& path = SignalFile();
  if (path.empty()) {
    state.SkipWithError("not enough free disk for the signal file");
    return;
  }
  std::vector<char> buffer(kChunk);
  uint64_t bytes = 0;
  for (auto _ : state) {
    vs::com::ComPtr<IHeapStream> peaks;
    if (kBuildPeaks) {
      CreateStreamObject(IID_IHeapStream, peaks.ReleaseAndGetVoidAddressOf());
      WaveFormat format;
      format.SetPcm(kRate, 16, 2);
      peaks->Init(&format, 1024);
    }
    FILE* in = std::fopen(path.c_str(), "rb");
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
      if (kBuildPeaks) peaks->Write(buffer.data(), static_cast<DWORD>(got));
      bytes += got;
      benchmark::DoNotOptimize(buffer.data());
    }
    std::fclose(in);
    if (kBuildPeaks) peaks->Close();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(bytes) / (kRate * kFrameBytes), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_EnginePeakBuilding(benchmark::State& state) { Run<true>(state); }
void BM_EnginePeakFileReadOnly(benchmark::State& state) { Run<false>(state); }

BENCHMARK(BM_EnginePeakFileReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EnginePeakBuilding)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
