// The open dialog examines every file the cursor passes: the file helper's examination (as the
// dialog calls it, no type hint) of a 1-hour 44.1 kHz stereo 16-bit WAV, beside `soxi` and
// `ffprobe` on the same file. The helper reads no MP3, so only the peers are timed on the MP3 of the
// same hour. VS_FILEDIALOGS_BENCH_SECONDS sets another length; the files are removed at exit.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "common/fileio/file_helper_interface.h"
#include "fileio/file_helper.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

// A non-empty skipped stops all rows and holds the message they report. A missing MP3 is kept
// apart in haveMp3, because the WAV rows can run without it.
struct BenchFiles {
  std::string folder, wav, mp3;
  double seconds = 3600;
  std::string skipped;
  bool haveMp3 = false;
};

BenchFiles MakeFiles() {
  BenchFiles files;
  files.seconds = bench_support::SecondsFrom("VS_FILEDIALOGS_BENCH_SECONDS", 3600);
  files.folder = bench_support::ScratchFolder("vs_file_dialogs_bench");
  files.wav = files.folder + "/hour.wav";
  files.mp3 = files.folder + "/hour.mp3";
  // The WAV takes 4 bytes per frame; the extra fifth leaves room for the MP3, and 64 MiB come on
  // top. For 3600 s this is 762048000 + 67108864 = 829156864 bytes.
  const uint64_t needed = static_cast<uint64_t>(files.seconds * 44100 * 4 * 1.2) + (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  if (!bench_support::MakeTone(files.wav, 16, 44100, files.seconds)) files.skipped = "sox could not make the input";
  // The -y option makes ffmpeg overwrite without asking, as nobody is there to answer a prompt.
  files.haveMp3 = bench_support::RunQuiet("ffmpeg -y -loglevel error -i " + files.wav + " -b:a 128k " + files.mp3);
  return files;
}

const BenchFiles& Files() {
  static BenchFiles files = MakeFiles();
  return files;
}

wave_test::ChainStreams& Streams() {
  // The cache lies inside the scratch folder, so removing that folder removes it too.
  static wave_test::ChainStreams streams(VS_BIN_DIR, Files().folder + "/cache", 0x334);
  return streams;
}

fileio::FileHelper& Helper() {
  // Held by pointer and not deleted, so its destructor does not run at exit, when other statics
  // may already be gone.
  static fileio::FileHelper* helper = new fileio::FileHelper;
  return *helper;
}

// Does the set-up before any timing starts: the first call makes the files and then the streams.
// The files are checked first, because Streams() places its cache in their folder.
bool Ready(benchmark::State& state, bool mp3 = false) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return false;
  }
  if (mp3 && !Files().haveMp3) {
    state.SkipWithError("ffmpeg could not make the MP3");
    return false;
  }
  if (!Streams().manager) {
    state.SkipWithError("VsStreams could not be initialised");
    return false;
  }
  return true;
}

void ExamineWav(benchmark::State& state) {
  if (!Ready(state)) return;
  bench_support::TimeRuns(
      state,
      [] {
        // Each run begins with a default record, so no field carries over from the run before.
        BYTE record[kFileInfoRecordSize] = {};
        FileInfoRecord().Write(record);
        // Success also needs a positive length, so a call that returns without having measured the
        // file counts as a failure.
        return SUCCEEDED(Helper().GetFileFormat(nullptr, Files().wav.c_str(), -1, 0, record)) &&
               FileInfoRecord::Read(record).length > 0;
      },
      "the examination failed");
}

void Peer(benchmark::State& state, const std::string& command, bool mp3) {
  if (!Ready(state, mp3)) return;
  bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
}

// The command is built before Peer checks the files. That works because MakeFiles sets both paths
// before anything can fail.
void SoxiWav(benchmark::State& state) { Peer(state, "soxi " + Files().wav, false); }
void FfprobeWav(benchmark::State& state) { Peer(state, "ffprobe -loglevel error -show_format " + Files().wav, false); }
void SoxiMp3(benchmark::State& state) { Peer(state, "soxi " + Files().mp3, true); }
void FfprobeMp3(benchmark::State& state) { Peer(state, "ffprobe -loglevel error -show_format " + Files().mp3, true); }

// Real time is needed for a fair comparison: the peers work in child processes, whose CPU time is
// not in this process's own.
BENCHMARK(ExamineWav)->Name("OpenDialog/ExamineWav")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(SoxiWav)->Name("OpenDialog/SoxiWav")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(FfprobeWav)->Name("OpenDialog/FfprobeWav")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(SoxiMp3)->Name("OpenDialog/SoxiMp3")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(FfprobeMp3)->Name("OpenDialog/FfprobeMp3")->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The overload with an error code does not throw, so a file that cannot be removed does not turn
  // a finished run into a crash.
  std::filesystem::remove_all(Files().folder, ignored);
  return 0;
}
