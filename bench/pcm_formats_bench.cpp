// Reading and writing AIFF, AU (16-bit linear and µ-law) and RAW files through their stream
// modules, in times real time, beside sox reading and writing the same files in the same run.
// The input is 44.1 kHz 16-bit stereo, 5 minutes long (VS_PCM_BENCH_SECONDS sets another length),
// made by sox in the temporary folder after a free-space check; everything is removed at exit.
//   Read: the module's reader pulled through ISyncReader in 200 ms packets, against `sox in -n`.
//   Write: a WAV reader's packets delivered into the module's writer, against `sox in.wav out`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "common/stream/raw_reader.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

using namespace wave_test;

struct Format {
  const char* name;
  const char* extension;
  const char* writer;  // class id
  const char* soxArguments;  // sox's output options for the same layout
  DWORD auType;              // the AU writer's encoding, 0 for the others
};

const Format kFormats[] = {
    {"Aiff", "aif", "VNAIFW  ", "-t aiff", 0},
    {"Au", "au", "VNAUW   ", "-t au -e signed -b 16", 2},
    {"AuMulaw", "au", "VNAUW   ", "-t au -e mu-law", 1},
    {"Raw", "raw", "VNRAWW  ", "-t raw -e unsigned -b 16 -L", 0},
};

struct BenchFiles {
  std::string folder;
  std::string input;
  double seconds = 300;
  std::string skipped;
};

std::map<std::string, double> gSeconds;

const BenchFiles& Files() {
  static BenchFiles files = [] {
    BenchFiles f;
    if (const char* text = std::getenv("VS_PCM_BENCH_SECONDS")) f.seconds = std::atof(text);
    f.folder = bench_support::ScratchFolder("vs_pcm_formats_bench");
    f.input = f.folder + "/in.wav";
    // The input and two outputs of each format.
    const uint64_t needed = static_cast<uint64_t>(f.seconds * 44100 * 4 * 10) + (64ull << 20);
    if (!bench_support::EnoughDisk(f.folder, needed)) {
      f.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
      return f;
    }
    if (!bench_support::MakeTone(f.input, 16, 44100, f.seconds)) f.skipped = "sox could not make the input";
    return f;
  }();
  return files;
}

ChainStreams& Streams() {
  static ChainStreams streams(VS_BIN_DIR, Files().folder + "/cache", 0x333);
  return streams;
}

std::string Ours(const Format& f) { return Files().folder + "/ours_" + f.name + "." + f.extension; }
std::string Theirs(const Format& f) { return Files().folder + "/sox_" + f.name + "." + f.extension; }

// The input through the WAV reader into the format's writer.
bool WriteOnce(const Format& format) {
  ChainStreams& streams = Streams();
  IStreamFunctions* functions = streams.Functions();
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(Files().input.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  const WaveFormat input = *sync->GetOutputFormat()->Wave();
  const StreamId writerId = StreamId::FromText(format.writer);
  void* created = nullptr;
  if (FAILED(streams.manager->CreateObject(writerId.lo, writerId.hi, &created))) return false;
  auto* writer = static_cast<IStreamWriter*>(created);
  writer->AttachFile(Ours(format).c_str());
  if (format.auType) SetWriterAttribute(writer, "Au_FileType", kAttributeInt, &format.auType, 4);
  const bool ok = DeliverAll(streams, sync, writer, input);
  writer->Release();
  sync->Release();
  reader->Release();
  return ok;
}

// The file our writer made, pulled through the format's reader; the bytes delivered into *bytes.
bool ReadOnce(const Format& format, uint64_t* bytes) {
  ChainStreams& streams = Streams();
  void* object = nullptr;
  if (FAILED(streams.Functions()->OpenReader(Ours(format).c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  if (std::string(format.name) == "Raw") {
    // The layout the writer used: its default container.
    IStreamObject* container = streams.Create<IStreamObject>("VNRAWWC ");
    IRawWriterSettings* apply = Query<IRawWriterSettings>(reader, "VNRAWRCG");
    const HRESULT applied = apply->ApplyWriterSettings(container);
    apply->Release();
    container->Release();
    if (FAILED(applied)) return false;
  }
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition size{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &size);
  bool ok = SUCCEEDED(sync->StartReading());
  *bytes = 0;
  while (ok) {
    ok = SUCCEEDED(sync->ReadPacket(packet));
    if (!ok || packet->IsEndOfStream()) break;
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    *bytes += static_cast<uint64_t>(length.value);
  }
  sync->StopReading();
  packet->Release();
  sync->Release();
  reader->Release();
  return ok;
}

template <class Step>
void Timed(benchmark::State& state, const std::string& key, Step step) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return;
  }
  if (!Streams().manager) {
    state.SkipWithError("VsStreams could not be initialised");
    return;
  }
  gSeconds[key] = bench_support::TimeRuns(state, step, "step failed");
  state.counters["x_realtime"] = Files().seconds / gSeconds[key];
}

void Register() {
  for (const Format& f : kFormats) {
    const std::string name = f.name;
    benchmark::RegisterBenchmark(("PcmFormats/Write/" + name).c_str(),
                                 [&f](benchmark::State& state) { Timed(state, "write " + std::string(f.name), [&f] { return WriteOnce(f); }); })
        ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(("PcmFormats/Write/" + name + "/Sox").c_str(), [&f](benchmark::State& state) {
      const std::string command = "sox -D " + Files().input + " " + f.soxArguments + " " + Theirs(f);
      Timed(state, "sox write " + std::string(f.name), [&] { return bench_support::RunQuiet(command); });
    })->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(("PcmFormats/Read/" + name).c_str(), [&f](benchmark::State& state) {
      const uint64_t expected = static_cast<uint64_t>(Files().seconds * 44100 + 0.5) * 4;
      Timed(state, "read " + std::string(f.name), [&f, expected] {
        uint64_t bytes = 0;
        return ReadOnce(f, &bytes) && bytes == expected;
      });
    })->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(("PcmFormats/Read/" + name + "/Sox").c_str(), [&f](benchmark::State& state) {
      const std::string raw = std::string(f.name) == "Raw" ? "-t raw -r 44100 -c 2 -e unsigned -b 16 -L " : "";
      const std::string command = "sox -D " + raw + Ours(f) + " -n";
      Timed(state, "sox read " + std::string(f.name), [&] { return bench_support::RunQuiet(command); });
    })->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  for (const Format& f : kFormats) {
    for (const char* step : {"write", "read"}) {
      const std::string ours = std::string(step) + " " + f.name;
      const std::string theirs = std::string("sox ") + ours;
      if (gSeconds.count(ours) && gSeconds.count(theirs) && gSeconds[ours] > 0 && gSeconds[theirs] > 0) {
        std::printf("%s %s: %.0fx real time against sox's %.0fx\n", step, f.name, Files().seconds / gSeconds[ours],
                    Files().seconds / gSeconds[theirs]);
      }
    }
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
