// Converting a 48 kHz 24-bit stereo WAV file (10 minutes; VS_WAV_BENCH_SECONDS sets another length)
// to 16 bits through the WAV reader, the writer's ring pipe and the WAV writer, beside
// `sox -D in.wav -b 16 out.wav` on the same file in the same run, without dither on either side.
// Two ways: the reader's own sample converter pulled on the benchmark's thread and delivered into
// the writer, and the chain the system runs, reader worker, PCM converter and writer. The input is
// made by sox in the temporary folder after a free-space check; all of it is removed at exit.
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
  std::string input;
  std::string ours;
  std::string theirs;
  double seconds = 600;
  std::string skipped;
};

double gOursSeconds = 0;
double gChainSeconds = 0;
double gSoxSeconds = 0;

BenchFiles MakeFiles() {
  BenchFiles files;
  if (const char* text = std::getenv("VS_WAV_BENCH_SECONDS")) files.seconds = std::atof(text);
  files.folder = bench_support::ScratchFolder("vs_wav_convert_bench");
  files.input = files.folder + "/in24.wav";
  files.ours = files.folder + "/ours16.wav";
  files.theirs = files.folder + "/sox16.wav";
  // The input, two outputs of two thirds its size each, and some room.
  const double inputBytes = files.seconds * 48000 * 6;
  const uint64_t needed = static_cast<uint64_t>(inputBytes * (1 + 2.0 / 3 * 2)) + (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  if (!bench_support::MakeTone(files.input, 24, 48000, files.seconds)) files.skipped = "sox could not make the input";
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

// One conversion: false when a step failed.
bool ConvertOnce(const BenchFiles& files) {
  ChainStreams& streams = Streams();
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(files.input.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  sync->SelectFormat(0);  // 16-bit PCM
  const WaveFormat output = *sync->GetOutputFormat()->Wave();

  IStreamWriter* writer = streams.Create<IStreamWriter>("VNWAVW  ");
  writer->AttachFile(files.ours.c_str());
  SetWriterAttribute(writer, "Wave_Format", kAttributeBytes, output.Bytes(), 16);
  const bool ok = DeliverAll(streams, sync, writer, output);
  writer->Release();
  sync->Release();
  reader->Release();
  // Every frame of the input, in a plain 44-byte header.
  std::error_code error;
  const uint64_t frames = static_cast<uint64_t>(files.seconds * 48000 + 0.5);
  return ok && std::filesystem::file_size(files.ours, error) == 44 + frames * 4 && !error;
}

// The same through the chain: the reader's worker pushes into the PCM converter, which the writer
// asks for 16 bits, and on into the writer's pipe.
bool ConvertThroughChain(const BenchFiles& files) {
  ChainStreams& streams = Streams();
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(files.input.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  IStreamNode* converter = streams.Create<IStreamNode>("VNPCMC  ");
  IStreamWriter* writer = streams.Create<IStreamWriter>("VNWAVW  ");
  if (!converter || !writer) return false;
  writer->AttachFile(files.ours.c_str());
  WaveFormat sixteen;
  sixteen.SetPcm(48000, 16, 2);
  SetWriterAttribute(writer, "Wave_Format", kAttributeBytes, sixteen.Bytes(), 16);
  IStreamNode* nodes[] = {reader, converter, writer};
  bool ok = SUCCEEDED(ConnectFirstPins(reader, converter)) && SUCCEEDED(ConnectFirstPins(converter, writer));
  {
    ChainOwner owner(streams);
    for (IStreamNode* node : nodes) node->SetOwner(&owner);
    ok = ok && SUCCEEDED(writer->SetState(nullptr, kStreamRun)) && SUCCEEDED(converter->SetState(nullptr, kStreamRun)) &&
         SUCCEEDED(reader->SetState(nullptr, kStreamRun));
    LONG heard = 0;
    ok = ok && owner.WaitForResult(&heard, 600) && heard == static_cast<LONG>(0x03EA00CB);
    ok = SUCCEEDED(writer->SetState(nullptr, kStreamStop)) && ok;
    for (IStreamNode* node : nodes) {
      node->SetState(nullptr, kStreamClose);
      node->SetOwner(nullptr);
    }
  }
  for (IStreamNode* node : nodes) node->Release();
  std::error_code error;
  const uint64_t frames = static_cast<uint64_t>(files.seconds * 48000 + 0.5);
  return ok && std::filesystem::file_size(files.ours, error) == 44 + frames * 4 && !error;
}

// Times `convert` on the files, once the files and VsStreams are there: the mean into *seconds.
void TimedConversion(benchmark::State& state, double* seconds, bool (*convert)(const BenchFiles&)) {
  const BenchFiles& files = Files();
  if (!files.skipped.empty()) {
    state.SkipWithError(files.skipped.c_str());
    return;
  }
  if (!Streams().manager) {
    state.SkipWithError("VsStreams could not be initialised");
    return;
  }
  *seconds = bench_support::TimeRuns(state, [&] { return convert(files); }, "conversion failed");
  state.counters["x_realtime"] = files.seconds / *seconds;
}

void Chain(benchmark::State& state) { TimedConversion(state, &gChainSeconds, ConvertThroughChain); }

void ReaderPipeWriter(benchmark::State& state) { TimedConversion(state, &gOursSeconds, ConvertOnce); }

void Sox(benchmark::State& state) {
  const BenchFiles& files = Files();
  if (!files.skipped.empty()) {
    state.SkipWithError(files.skipped.c_str());
    return;
  }
  const std::string command = "sox -D " + files.input + " -b 16 " + files.theirs;
  gSoxSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  state.counters["x_realtime"] = files.seconds / gSoxSeconds;
}

BENCHMARK(ReaderPipeWriter)->Name("WavConvert/ReaderPipeWriter")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Chain)->Name("WavConvert/ReaderConverterWriterChain")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Sox)->Name("WavConvert/Sox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double seconds = Files().seconds;
  if (gOursSeconds > 0 && gSoxSeconds > 0) {
    std::printf("WavConvert reader, pipe, writer: %.1fx real time against sox's %.1fx: %.2f times sox's speed\n",
                seconds / gOursSeconds, seconds / gSoxSeconds, gSoxSeconds / gOursSeconds);
  }
  if (gChainSeconds > 0 && gSoxSeconds > 0) {
    std::printf("WavConvert reader, converter, writer chain: %.1fx real time against sox's %.1fx: %.2f times sox's speed\n",
                seconds / gChainSeconds, seconds / gSoxSeconds, gSoxSeconds / gChainSeconds);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
