// The dictation and voice-recorder modules beside the tools of the same codecs, in the same run:
// - an 8 kHz mono WAV of an hour (VS_DSS_BENCH_SECONDS sets another length) written as long-play
//   DSS through the WAV reader, the PCM converter and the DSS writer, beside
//   `ffmpeg -i in.wav -c:a g723_1 -f g723_1 out.g723`;
// - a 12 kHz mono WAV of the same length written as standard-play DSS through the same chain: no
//   other encoder of it exists, so its figure is real time (50x or more on one core is the aim),
//   reported beside the long-play run;
// - each of those DSS files through the DSS reader into a sink that keeps nothing, beside
//   `ffmpeg -i in.dss -f s16le -y /dev/null`;
// - a 44.1 kHz stereo WAV of an hour (VS_ICREC_BENCH_SECONDS) written as a voice file of type 36
//   through the IC recorder writer, beside `sox in.wav out.wav`.
// The inputs are made by sox in the temporary folder after a free-space check; all of it is removed
// at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "bench/codec_chains.h"

namespace {

using namespace wave_test;

struct BenchFiles {
  std::string folder;
  std::string lpWav;
  std::string dss;
  std::string spWav;
  std::string spDss;
  std::string icWav;
  double dssSeconds = 3600;
  double icSeconds = 3600;
  std::string skipped;
};

double gDssWriterSeconds = 0, gFfmpegEncodeSeconds = 0, gDssReaderSeconds = 0, gFfmpegDecodeSeconds = 0;
double gIcWriterSeconds = 0, gSoxSeconds = 0;
double gSpWriterSeconds = 0, gSpReaderSeconds = 0, gFfmpegSpDecodeSeconds = 0;

BenchFiles MakeFiles() {
  BenchFiles files;
  files.dssSeconds = bench_support::SecondsFrom("VS_DSS_BENCH_SECONDS", 3600);
  files.icSeconds = bench_support::SecondsFrom("VS_ICREC_BENCH_SECONDS", 3600);
  files.folder = bench_support::ScratchFolder("vs_voice_codecs_bench");
  files.lpWav = files.folder + "/lp.wav";
  files.dss = files.folder + "/in.dss";
  files.spWav = files.folder + "/sp.wav";
  files.spDss = files.folder + "/sp.dss";
  files.icWav = files.folder + "/ic.wav";
  // The job number goes to the registry at every close: a registry of the run's own.
  std::filesystem::create_directories(files.folder + "/registry");
  setenv("VS_REGISTRY_DIR", (files.folder + "/registry").c_str(), 1);
  const uint64_t needed =
      static_cast<uint64_t>(files.dssSeconds * 40000 * 1.2 + files.icSeconds * 44100 * 4 * 3.1) + (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  if (!bench_support::RunQuiet("sox -D -n -b 16 -r 8000 -c 1 " + files.lpWav + " synth " +
                               std::to_string(files.dssSeconds) + " sine 300-3000 vol 0.5") ||
      !bench_support::RunQuiet("sox -D -n -b 16 -r 12000 -c 1 " + files.spWav + " synth " +
                               std::to_string(files.dssSeconds) + " sine 300-3000 vol 0.5") ||
      !bench_support::MakeTone(files.icWav, 16, 44100, files.icSeconds)) {
    files.skipped = "sox could not make the inputs";
  }
  return files;
}

const BenchFiles& Files() {
  static BenchFiles files = MakeFiles();
  return files;
}

ChainStreams& Streams() {
  static ChainStreams streams(VS_BIN_DIR, Files().folder + "/cache", 0x333);
  return streams;
}

bool WriteDss(const std::string& wav, LONG form, const std::string& out) {
  return codec_chains::EncodeOnce(Streams(), wav, "VNDSSW  ", out, [form](IStreamWriter* writer) {
    SetWriterAttribute(writer, "DSS_Format", kAttributeInt, &form, 4);
  });
}
bool WriteLongPlay(const std::string& out) { return WriteDss(Files().lpWav, 2, out); }
bool WriteStandardPlay(const std::string& out) { return WriteDss(Files().spWav, 1, out); }

bool Ready(benchmark::State& state) {
  const BenchFiles& files = Files();
  if (!files.skipped.empty()) {
    state.SkipWithError(files.skipped.c_str());
    return false;
  }
  if (!Streams().manager) {
    state.SkipWithError("VsStreams could not be initialised");
    return false;
  }
  return true;
}

void DssWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  gDssWriterSeconds = bench_support::TimeRuns(state, [] { return WriteLongPlay(Files().dss); }, "encoding failed");
  state.counters["x_realtime"] = Files().dssSeconds / gDssWriterSeconds;
}

void FfmpegEncode(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command =
      "ffmpeg -v error -y -i " + Files().lpWav + " -c:a g723_1 -f g723_1 " + Files().folder + "/ffmpeg.g723";
  gFfmpegEncodeSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_realtime"] = Files().dssSeconds / gFfmpegEncodeSeconds;
}

void DssStandardPlayWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  gSpWriterSeconds =
      bench_support::TimeRuns(state, [] { return WriteStandardPlay(Files().spDss); }, "encoding failed");
  state.counters["x_realtime"] = Files().dssSeconds / gSpWriterSeconds;
}

// The DSS file of a mode: what the writer's benchmark left, or written first when run alone.
const std::string* DssInput(benchmark::State& state, bool standardPlay) {
  const std::string& path = standardPlay ? Files().spDss : Files().dss;
  if (!std::filesystem::exists(path) && !(standardPlay ? WriteStandardPlay(path) : WriteLongPlay(path))) {
    state.SkipWithError("the DSS input could not be written");
    return nullptr;
  }
  return &path;
}

void DssReader(benchmark::State& state, bool standardPlay, double* seconds) {
  if (!Ready(state)) return;
  const std::string* path = DssInput(state, standardPlay);
  if (!path) return;
  const uint64_t bytes = static_cast<uint64_t>(Files().dssSeconds * (standardPlay ? 24000 : 16000));
  *seconds = bench_support::TimeRuns(
      state, [&] { return codec_chains::DecodeOnce(Streams(), *path, bytes); }, "decoding failed");
  state.counters["x_realtime"] = Files().dssSeconds / *seconds;
}

void FfmpegDecode(benchmark::State& state, bool standardPlay, double* seconds) {
  if (!Ready(state)) return;
  const std::string* path = DssInput(state, standardPlay);
  if (!path) return;
  const std::string command = "ffmpeg -v error -i " + *path + " -f s16le -y /dev/null";
  *seconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_realtime"] = Files().dssSeconds / *seconds;
}

void IcWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string out = Files().folder + "/out.kvr";
  gIcWriterSeconds = bench_support::TimeRuns(
      state,
      [&] {
        // A new file each time: an existing voice file would be continued.
        std::filesystem::remove(out);
        return codec_chains::EncodeOnce(Streams(), Files().icWav, "VNRPXW  ", out, [](IStreamWriter* writer) {
          const LONG type = 36;
          SetWriterAttribute(writer, "rpx_Form", kAttributeInt, &type, 4);
        });
      },
      "writing failed");
  state.counters["x_realtime"] = Files().icSeconds / gIcWriterSeconds;
}

void Sox(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "sox " + Files().icWav + " " + Files().folder + "/sox.wav";
  gSoxSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  state.counters["x_realtime"] = Files().icSeconds / gSoxSeconds;
}

BENCHMARK(DssWriter)->Name("VoiceCodecs/DssLongPlayWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegEncode)->Name("VoiceCodecs/FfmpegG723Encode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(DssStandardPlayWriter)->Name("VoiceCodecs/DssStandardPlayWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(DssReader, LongPlay, false, &gDssReaderSeconds)->Name("VoiceCodecs/DssReaderToNullSink")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegDecode, LongPlay, false, &gFfmpegDecodeSeconds)->Name("VoiceCodecs/FfmpegDssDecode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(DssReader, StandardPlay, true, &gSpReaderSeconds)->Name("VoiceCodecs/DssStandardPlayReaderToNullSink")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(FfmpegDecode, StandardPlay, true, &gFfmpegSpDecodeSeconds)->Name("VoiceCodecs/FfmpegDssStandardPlayDecode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(IcWriter)->Name("VoiceCodecs/IcRecorderWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Sox)->Name("VoiceCodecs/SoxWavCopy")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Report(const char* what, double seconds, double ours, const char* peer, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  std::printf("%s: %.0fx real time against %s's %.0fx: %.2f times %s's speed\n", what, seconds / ours, peer,
              seconds / theirs, theirs / ours, peer);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const BenchFiles& files = Files();
  Report("DSS long-play writer chain", files.dssSeconds, gDssWriterSeconds, "ffmpeg", gFfmpegEncodeSeconds);
  if (gSpWriterSeconds > 0 && gDssWriterSeconds > 0) {
    std::printf("DSS standard-play writer chain: %.0fx real time (long play: %.0fx)\n",
                files.dssSeconds / gSpWriterSeconds, files.dssSeconds / gDssWriterSeconds);
  }
  Report("DSS long-play reader", files.dssSeconds, gDssReaderSeconds, "ffmpeg", gFfmpegDecodeSeconds);
  Report("DSS standard-play reader", files.dssSeconds, gSpReaderSeconds, "ffmpeg", gFfmpegSpDecodeSeconds);
  Report("IC recorder writer chain (type 36)", files.icSeconds, gIcWriterSeconds, "sox", gSoxSeconds);
  benchmark::Shutdown();
  std::filesystem::remove_all(files.folder);
  return 0;
}
