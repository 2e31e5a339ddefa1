// The file helper on a 1-hour 44.1 kHz stereo 16-bit WAV (VS_FILEIO_BENCH_SECONDS sets another
// length), made by sox in the temporary folder after a free-space check: converting it into
// per-channel data and peak files beside `sox in.wav -t raw out.raw` and `ffmpeg -i in.wav -f s16le
// out.raw`, and writing the two-track multitrack back to WAV with mixdown beside `sox -m`. All of it
// is removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "bench/helper_convert.h"
#include "common/fileio/file_helper_interface.h"
#include "engine/core/engine_exports.h"
#include "fileio/file_helper.h"
#include "fileio/file_markers.h"
#include "fileio/tests/multitrack_maker.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

// The paths and length shared by all the benchmarks here. A non-empty skipped holds the reason the
// input could not be made, and Ready passes it on before a step is timed.
struct BenchFiles {
  std::string folder, input, saved, soxRaw, ffmpegRaw, soxMixed;
  double seconds = 3600;
  std::string skipped;
};

// Seconds taken by each step, as TimeRuns returned them. Zero means the step has not run, and
// Report prints nothing for a pair with a zero in it.
double gConvert = 0, gSoxRaw = 0, gFfmpegRaw = 0, gSave = 0, gSoxMix = 0;
// Filled by ConvertOnce, read by SaveOnce and deleted by main, so it has to outlive the single
// benchmarks.
std::vector<std::string> gNames;

BenchFiles MakeFiles() {
  BenchFiles files;
  files.seconds = bench_support::SecondsFrom("VS_FILEIO_BENCH_SECONDS", 3600);
  files.folder = bench_support::ScratchFolder("vs_file_helper_bench");
  files.input = files.folder + "/in.wav";
  files.saved = files.folder + "/saved.wav";
  files.soxRaw = files.folder + "/sox.raw";
  files.ffmpegRaw = files.folder + "/ffmpeg.raw";
  files.soxMixed = files.folder + "/soxmix.wav";
  // The input, its data files, the saved mix and the peers' three outputs, and some room.
  const uint64_t needed = static_cast<uint64_t>(files.seconds * 44100 * 4 * 6.2) + (64ull << 20);
  // At the default 3600 s the audio is 3600 * 44100 * 4 = 635,040,000 bytes; 6.2 times that plus
  // 64 MiB asks for about 4.0 GB. The early return leaves folder set, so main can still remove it.
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  if (!bench_support::MakeTone(files.input, 16, 44100, files.seconds)) files.skipped = "sox could not make the input";
  // The environment is process-wide and inherited by child processes, so whatever looks up TMPDIR
  // from here on writes into the folder that main removes.
  setenv("TMPDIR", files.folder.c_str(), 1);
  return files;
}

const BenchFiles& Files() {
  // Built on the first call only; every later caller shares the same paths.
  static BenchFiles files = MakeFiles();
  return files;
}

bool ConvertOnce() { return helper_convert::ConvertOnce(Files().input, 1, 4, gNames); }

bool SaveOnce() {
  const BenchFiles& files = Files();
  // The mix is built from the four names a conversion leaves in gNames. With Convert filtered out
  // the list is empty and the save fails here.
  if (gNames.size() != 4) return false;
  vs::com::ComPtr<IStreamInstanceMgr> manager;
  if (FAILED(VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()))) return false;
  fileio_test::MadeMultiTrack made;
  if (FAILED(fileio_test::MakeMultiTrack(manager.Get(), files.input, gNames, 1, 44100, 16, made))) return false;
  FileInfoRecord info;
  info.kind = kFileKindWave;
  info.readBits = 16;
  BYTE record[kFileInfoRecordSize] = {};
  info.Write(record);
  fileio::FileHelper& helper = helper_convert::Helper();
  helper.SetMultiTrack(made.multitrack.Get());
  helper.SetMixdown(2, 3);
  if (FAILED(helper.StartSave(nullptr, files.saved.c_str(), "", record, nullptr, 0, nullptr, 0, 0, nullptr, nullptr))) {
    return false;
  }
  // The save runs as a job, so the step waits for its end; otherwise only the start would be timed
  // and the result read too early.
  helper.WaitForJob();
  // The helper outlives this call while `made` is destroyed at the return, so the multitrack is
  // detached once the job has finished with it.
  helper.SetMultiTrack(nullptr);
  return SUCCEEDED(helper.GetJobResult());
}

bool Ready(benchmark::State& state) { return helper_convert::Ready(state, Files().skipped, Files().folder); }

// Ready comes first because it calls Files(), which keeps the making of the input out of the
// measured time. When it refuses, *seconds keeps its zero.
void Timed(benchmark::State& state, double* seconds, bool (*step)()) {
  if (!Ready(state)) return;
  *seconds = bench_support::TimeRuns(state, step, "the step failed");
  // Audio length over elapsed time: 3600 s handled in 12 s gives 300.
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

void Peer(benchmark::State& state, double* seconds, const std::string& command) {
  if (!Ready(state)) return;
  *seconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  state.counters["x_realtime"] = Files().seconds / *seconds;
}

void Convert(benchmark::State& state) { Timed(state, &gConvert, ConvertOnce); }
void SoxRaw(benchmark::State& state) { Peer(state, &gSoxRaw, "sox " + Files().input + " -t raw " + Files().soxRaw); }
void FfmpegRaw(benchmark::State& state) {
  // Without -y ffmpeg would not overwrite an output left by an earlier run.
  Peer(state, &gFfmpegRaw, "ffmpeg -y -loglevel error -i " + Files().input + " -f s16le " + Files().ffmpegRaw);
}
void Save(benchmark::State& state) { Timed(state, &gSave, SaveOnce); }
void SoxMix(benchmark::State& state) {
  Peer(state, &gSoxMix, "sox -m " + Files().input + " " + Files().input + " " + Files().soxMixed);
}

// Convert is registered ahead of Save because Save needs its names. Real time is used since the
// peers work in child processes, whose CPU time is not counted in this one.
BENCHMARK(Convert)->Name("FileHelper/ConvertSplit")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SoxRaw)->Name("FileHelper/SoxRaw")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegRaw)->Name("FileHelper/FfmpegRaw")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Save)->Name("FileHelper/SaveMixdown")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SoxMix)->Name("FileHelper/SoxMix")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Report(const char* what, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  const double seconds = Files().seconds;
  std::printf("FileHelper %s: %.1fx real time against %s's %.1fx\n", what, seconds / ours, peer, seconds / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("convert", gConvert, "sox", gSoxRaw);
  Report("convert", gConvert, "ffmpeg", gFfmpegRaw);
  Report("save with mixdown", gSave, "sox -m", gSoxMix);
  // The names are deleted before the folder is removed.
  helper_convert::DeleteNames(gNames);
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
