// The Windows Media modules beside ffmpeg, whose codec library they use, in the same run:
// - decoding a 128 kbit/s stereo WMA of ten minutes (VS_WMA_BENCH_SECONDS sets another length)
//   through the Windows Media reader's worker into a sink that keeps nothing, beside
//   `ffmpeg -i in.wma -f s16le -y /dev/null`;
// - encoding a 44.1 kHz stereo WAV of the same length to WMA at 128 kbit/s through a chain of the
//   WAV reader, the PCM converter and the Windows Media writer, beside
//   `ffmpeg -i in.wav -c:a wmav2 -b:a 128k out.wma`.
// The inputs are made by sox and ffmpeg in the temporary folder after a free-space check; all of
// it is removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

using namespace wave_test;

struct BenchFiles {
  std::string folder;
  std::string wma;
  std::string wav;
  std::string out;
  double seconds = 600;
  std::string skipped;
};

double gReaderSeconds = 0, gDecodeSeconds = 0, gWriterSeconds = 0, gEncodeSeconds = 0;

BenchFiles MakeFiles() {
  BenchFiles files;
  files.seconds = bench_support::SecondsFrom("VS_WMA_BENCH_SECONDS", 600);
  files.folder = bench_support::ScratchFolder("vs_wma_bench");
  files.wma = files.folder + "/in.wma";
  files.wav = files.folder + "/in.wav";
  files.out = files.folder + "/out.wma";
  const uint64_t needed = static_cast<uint64_t>(files.seconds * (16000 * 3 + 44100 * 4 * 1.3)) + (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  if (!bench_support::MakeTone(files.wav, 16, 44100, files.seconds) ||
      !bench_support::RunQuiet("ffmpeg -v error -y -i " + files.wav + " -c:a wmav2 -b:a 128k " + files.wma)) {
    files.skipped = "sox or ffmpeg could not make the inputs";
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

// The WMA file through the reader's worker into a sink that counts the bytes.
bool DecodeOnce(const BenchFiles& files) {
  ChainStreams& streams = Streams();
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(files.wma.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  TestSink sink(streams);
  sink.keep = false;
  bool ok = SUCCEEDED(ConnectFirstPins(reader, &sink));
  {
    ChainOwner owner(streams);
    reader->SetOwner(&owner);
    sink.SetOwner(&owner);
    ok = ok && SUCCEEDED(reader->SetState(nullptr, kStreamRun)) && sink.WaitForEnd(3600);
    reader->SetState(nullptr, kStreamClose);
    reader->SetOwner(nullptr);
    sink.SetOwner(nullptr);
  }
  reader->Release();
  // The whole length, less the codec's delay.
  return ok && sink.bytesSeen >= static_cast<uint64_t>((files.seconds - 1) * 44100) * 4;
}

bool EncodeOnce(const BenchFiles& files) {
  ChainStreams& streams = Streams();
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(files.wav.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  IStreamNode* converter = streams.Create<IStreamNode>("VNPCMC  ");
  IStreamWriter* writer = streams.Create<IStreamWriter>("VNWMAW  ");
  if (!converter || !writer) return false;
  // The container's defaults: 128 kbit/s, 44100 Hz stereo.
  writer->AttachFile(files.out.c_str());
  IStreamNode* nodes[] = {reader, converter, writer};
  bool ok = SUCCEEDED(ConnectFirstPins(reader, converter)) && SUCCEEDED(ConnectFirstPins(converter, writer));
  {
    ChainOwner owner(streams);
    for (IStreamNode* node : nodes) node->SetOwner(&owner);
    ok = ok && SUCCEEDED(writer->SetState(nullptr, kStreamRun)) && SUCCEEDED(converter->SetState(nullptr, kStreamRun)) &&
         SUCCEEDED(reader->SetState(nullptr, kStreamRun));
    LONG heard = 0;
    ok = ok && owner.WaitForResult(&heard, 3600) && heard == static_cast<LONG>(0x03EA00CB);
    ok = SUCCEEDED(writer->SetState(nullptr, kStreamStop)) && ok;
    for (IStreamNode* node : nodes) {
      node->SetState(nullptr, kStreamClose);
      node->SetOwner(nullptr);
    }
  }
  for (IStreamNode* node : nodes) node->Release();
  std::error_code error;
  return ok && std::filesystem::file_size(files.out, error) > 1000 && !error;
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

void WmaReader(benchmark::State& state) {
  if (!Ready(state)) return;
  gReaderSeconds = bench_support::TimeRuns(state, [] { return DecodeOnce(Files()); }, "decoding failed");
  state.counters["x_realtime"] = Files().seconds / gReaderSeconds;
}

void FfmpegDecode(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "ffmpeg -v error -i " + Files().wma + " -f s16le -y /dev/null";
  gDecodeSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_realtime"] = Files().seconds / gDecodeSeconds;
}

void WmaWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  gWriterSeconds = bench_support::TimeRuns(state, [] { return EncodeOnce(Files()); }, "encoding failed");
  state.counters["x_realtime"] = Files().seconds / gWriterSeconds;
}

void FfmpegEncode(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command =
      "ffmpeg -v error -y -i " + Files().wav + " -c:a wmav2 -b:a 128k " + Files().folder + "/ffmpeg.wma";
  gEncodeSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_realtime"] = Files().seconds / gEncodeSeconds;
}

BENCHMARK(WmaReader)->Name("Codecs/WmaReaderToNullSink")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegDecode)->Name("Codecs/FfmpegWmaDecode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WmaWriter)->Name("Codecs/WmaWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegEncode)->Name("Codecs/FfmpegWmaEncode")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const BenchFiles& files = Files();
  if (gReaderSeconds > 0 && gDecodeSeconds > 0) {
    std::printf("WMA reader: %.0fx real time against ffmpeg's %.0fx: %.2f times ffmpeg's speed\n",
                files.seconds / gReaderSeconds, files.seconds / gDecodeSeconds, gDecodeSeconds / gReaderSeconds);
  }
  if (gWriterSeconds > 0 && gEncodeSeconds > 0) {
    std::printf("WMA writer chain: %.1fx real time against ffmpeg's %.1fx: %.2f times ffmpeg's speed\n",
                files.seconds / gWriterSeconds, files.seconds / gEncodeSeconds, gEncodeSeconds / gWriterSeconds);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(files.folder);
  return 0;
}
