// The codec modules beside the tools of the same libraries, in the same run:
// - decoding a 128 kbit/s stereo MP3 of an hour (VS_MP3_BENCH_SECONDS sets another length) through
//   the MP3 reader's worker into a sink that keeps nothing, beside `mpg123 --no-gapless -s -q`;
// - encoding a 44.1 kHz stereo WAV of ten minutes (VS_OGG_BENCH_SECONDS) to Ogg Vorbis at quality 4
//   through a chain of the WAV reader, the PCM converter and the Ogg Vorbis writer, beside
//   `oggenc -q 4`;
// - decoding a 128 kbit/s stereo WMA of ten minutes (VS_WMA_BENCH_SECONDS) through the Windows
//   Media reader into the same sink, beside `ffmpeg -i in.wma -f s16le -y /dev/null`;
// - encoding the WAV to WMA at 128 kbit/s through the WAV reader, the PCM converter and the Windows
//   Media writer, beside `ffmpeg -i in.wav -c:a wmav2 -b:a 128k out.wma`.
// The inputs are made by sox, lame and ffmpeg in the temporary folder after a free-space check; all
// of it is removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "bench/codec_chains.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

using namespace wave_test;

struct BenchFiles {
  std::string folder;
  std::string mp3;
  std::string wav;
  std::string ogg;
  std::string wma;
  std::string wmaWav;
  std::string wmaOut;
  double mp3Seconds = 3600;
  double oggSeconds = 600;
  double wmaSeconds = 600;
  std::string skipped;
};

double gReaderSeconds = 0, gMpg123Seconds = 0, gWriterSeconds = 0, gOggencSeconds = 0;
double gWmaReaderSeconds = 0, gFfmpegDecodeSeconds = 0, gWmaWriterSeconds = 0, gFfmpegEncodeSeconds = 0;

BenchFiles MakeFiles() {
  BenchFiles files;
  files.mp3Seconds = bench_support::SecondsFrom("VS_MP3_BENCH_SECONDS", 3600);
  files.oggSeconds = bench_support::SecondsFrom("VS_OGG_BENCH_SECONDS", 600);
  files.wmaSeconds = bench_support::SecondsFrom("VS_WMA_BENCH_SECONDS", 600);
  files.folder = bench_support::ScratchFolder("vs_codecs_bench");
  files.mp3 = files.folder + "/in.mp3";
  files.wav = files.folder + "/in.wav";
  files.ogg = files.folder + "/out.ogg";
  files.wma = files.folder + "/in.wma";
  files.wmaWav = files.folder + "/wma.wav";
  files.wmaOut = files.folder + "/out.wma";
  const uint64_t needed = static_cast<uint64_t>(files.mp3Seconds * 16000 + files.oggSeconds * 44100 * 4 * 1.3 +
                                                files.wmaSeconds * (16000 * 3 + 44100 * 4)) +
                          (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  // A minute of MPEG frames without a tag, repeated: frames follow each other as in one long file.
  const std::string minute = files.folder + "/minute.wav";
  const std::string piece = files.folder + "/minute.mp3";
  const int copies = std::max(1, static_cast<int>(files.mp3Seconds / 60 + 0.5));
  if (!bench_support::MakeTone(minute, 16, 44100, 60) || !bench_support::RunQuiet("lame --quiet -t -b 128 " + minute + " " + piece)) {
    files.skipped = "sox or lame could not make the MP3 input";
    return files;
  }
  std::string cat = "cat";
  for (int i = 0; i < copies; ++i) cat += " " + piece;
  if (std::system((cat + " > " + files.mp3).c_str()) != 0 || !bench_support::MakeTone(files.wav, 16, 44100, files.oggSeconds)) {
    files.skipped = "the inputs could not be made";
  }
  if (!bench_support::MakeTone(files.wmaWav, 16, 44100, files.wmaSeconds) ||
      !bench_support::RunQuiet("ffmpeg -v error -y -i " + files.wmaWav + " -c:a wmav2 -b:a 128k " + files.wma)) {
    files.skipped = "sox or ffmpeg could not make the WMA input";
  }
  files.mp3Seconds = copies * 60.0;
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

bool DecodeOnce(const std::string& path, uint64_t frames) { return codec_chains::DecodeOnce(Streams(), path, frames * 4); }

bool EncodeOnce(const std::string& wav, const char (&writerId)[9], const std::string& out,
                const std::function<void(IStreamWriter*)>& setup) {
  return codec_chains::EncodeOnce(Streams(), wav, writerId, out, setup);
}

bool EncodeOgg(const BenchFiles& files) {
  return EncodeOnce(files.wav, "VNOGGW  ", files.ogg, [](IStreamWriter* writer) {
    const LONG quality = 400;
    SetWriterAttribute(writer, "ogg_Quality", kAttributeInt, &quality, 4);
  });
}

// The Windows Media container's defaults are 128 kbit/s, 44100 Hz stereo.
bool EncodeWma(const BenchFiles& files) {
  return EncodeOnce(files.wmaWav, "VNWMAW  ", files.wmaOut, [](IStreamWriter*) {});
}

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

void Mp3Reader(benchmark::State& state) {
  if (!Ready(state)) return;
  gReaderSeconds = bench_support::TimeRuns(
      state, [] { return DecodeOnce(Files().mp3, static_cast<uint64_t>(Files().mp3Seconds * 44100)); }, "decoding failed");
  state.counters["x_realtime"] = Files().mp3Seconds / gReaderSeconds;
}

void Mpg123(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "mpg123 --no-gapless -s -q " + Files().mp3 + " > /dev/null";
  gMpg123Seconds = bench_support::TimeRuns(state, [&] { return std::system(command.c_str()) == 0; }, "mpg123 failed");
  state.counters["x_realtime"] = Files().mp3Seconds / gMpg123Seconds;
}

void OggWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  gWriterSeconds = bench_support::TimeRuns(state, [] { return EncodeOgg(Files()); }, "encoding failed");
  state.counters["x_realtime"] = Files().oggSeconds / gWriterSeconds;
}

void Oggenc(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "oggenc -Q -q 4 -o " + Files().folder + "/oggenc.ogg " + Files().wav;
  gOggencSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "oggenc failed");
  state.counters["x_realtime"] = Files().oggSeconds / gOggencSeconds;
}

// Less the codec's delay, about a frame.
void WmaReader(benchmark::State& state) {
  if (!Ready(state)) return;
  gWmaReaderSeconds = bench_support::TimeRuns(
      state, [] { return DecodeOnce(Files().wma, static_cast<uint64_t>((Files().wmaSeconds - 1) * 44100)); },
      "decoding failed");
  state.counters["x_realtime"] = Files().wmaSeconds / gWmaReaderSeconds;
}

void FfmpegDecode(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "ffmpeg -v error -i " + Files().wma + " -f s16le -y /dev/null";
  gFfmpegDecodeSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_realtime"] = Files().wmaSeconds / gFfmpegDecodeSeconds;
}

void WmaWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  gWmaWriterSeconds = bench_support::TimeRuns(state, [] { return EncodeWma(Files()); }, "encoding failed");
  state.counters["x_realtime"] = Files().wmaSeconds / gWmaWriterSeconds;
}

void FfmpegEncode(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command =
      "ffmpeg -v error -y -i " + Files().wmaWav + " -c:a wmav2 -b:a 128k " + Files().folder + "/ffmpeg.wma";
  gFfmpegEncodeSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_realtime"] = Files().wmaSeconds / gFfmpegEncodeSeconds;
}

BENCHMARK(Mp3Reader)->Name("Codecs/Mp3ReaderToNullSink")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Mpg123)->Name("Codecs/Mpg123")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OggWriter)->Name("Codecs/OggWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Oggenc)->Name("Codecs/Oggenc")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WmaReader)->Name("Codecs/WmaReaderToNullSink")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegDecode)->Name("Codecs/FfmpegWmaDecode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WmaWriter)->Name("Codecs/WmaWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegEncode)->Name("Codecs/FfmpegWmaEncode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const BenchFiles& files = Files();
  if (gReaderSeconds > 0 && gMpg123Seconds > 0) {
    std::printf("MP3 reader: %.0fx real time against mpg123's %.0fx: %.2f times mpg123's speed\n",
                files.mp3Seconds / gReaderSeconds, files.mp3Seconds / gMpg123Seconds, gMpg123Seconds / gReaderSeconds);
  }
  if (gWriterSeconds > 0 && gOggencSeconds > 0) {
    std::printf("Ogg Vorbis writer chain: %.1fx real time against oggenc's %.1fx: %.2f times oggenc's speed\n",
                files.oggSeconds / gWriterSeconds, files.oggSeconds / gOggencSeconds, gOggencSeconds / gWriterSeconds);
  }
  if (gWmaReaderSeconds > 0 && gFfmpegDecodeSeconds > 0) {
    std::printf("WMA reader: %.0fx real time against ffmpeg's %.0fx: %.2f times ffmpeg's speed\n",
                files.wmaSeconds / gWmaReaderSeconds, files.wmaSeconds / gFfmpegDecodeSeconds,
                gFfmpegDecodeSeconds / gWmaReaderSeconds);
  }
  if (gWmaWriterSeconds > 0 && gFfmpegEncodeSeconds > 0) {
    std::printf("WMA writer chain: %.1fx real time against ffmpeg's %.1fx: %.2f times ffmpeg's speed\n",
                files.wmaSeconds / gWmaWriterSeconds, files.wmaSeconds / gFfmpegEncodeSeconds,
                gFfmpegEncodeSeconds / gWmaWriterSeconds);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(files.folder);
  return 0;
}
