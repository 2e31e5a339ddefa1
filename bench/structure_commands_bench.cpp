// refreshpeak and splittrack of a one-hour 48 kHz 24-bit stereo track, in times real time, beside
// `sox t.wav l.wav remix 1` on the same file: the disk-bound peer of the channel split. The track
// holds sox's file as the engine keeps it (32-bit floats, 1.4 GB); the commands read it all and
// write it all again, so both should run at the disk's pace, not at the de-interleaving's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "stream_instance_bench.h"
#include "common/format/temp_files.h"
#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"
#include "editor/document/document_commands.h"
#include "editor/document/testing/test_document.h"
#include "editor/document/track_structure_commands.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"

using namespace vs::editortest;

namespace {

constexpr DWORD kRate = 48000;
const double kSeconds = bench_support::SecondsFrom("VS_BENCH_SECONDS", 3600);

std::string Scratch() {
  static const std::string folder = [] {
    const std::string made = bench_support::ScratchFolder("vs-structure-commands");
    setenv("VS_TEST_ROOT", made.c_str(), 1);
    return made;
  }();
  return folder;
}

std::string SourceWav() { return Scratch() + "/t.wav"; }

// Where the samples of a WAV file begin (sox writes the extensible header for 24 bits); -1 when
// there is no "data" chunk.
std::streamoff DataOffset(std::ifstream& in) {
  char header[12];
  if (!in.read(header, 12)) return -1;
  for (;;) {
    char chunk[8];
    if (!in.read(chunk, 8)) return -1;
    const uint32_t size = static_cast<uint8_t>(chunk[4]) | static_cast<uint8_t>(chunk[5]) << 8 |
                          static_cast<uint8_t>(chunk[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(chunk[7])) << 24;
    if (std::memcmp(chunk, "data", 4) == 0) return in.tellg();
    in.seekg(size + (size & 1), std::ios::cur);
  }
}

// sox's file and a stream instance of its samples as the engine's floats; null when the disk has
// no room for the file, the instance, the commands' output and sox's.
IStreamInstance* HourOfAudio() {
  static ComPtr<IStreamInstance> instance = []() -> ComPtr<IStreamInstance> {
    const uint64_t frames = static_cast<uint64_t>(kSeconds * kRate);
    if (!bench_support::EnoughDisk(Scratch(), frames * 2 * (3 + 4 + 4 + 4 + 2) + (1u << 30))) return {};
    if (!std::filesystem::exists(SourceWav()) && !bench_support::MakeTone(SourceWav(), 24, kRate, kSeconds)) return {};
    RegisterTestCommands();
    UseStoreFolder();
    std::ifstream in(SourceWav(), std::ios::binary);
    const std::streamoff data = DataOffset(in);
    if (data < 0) return {};
    in.seekg(data);
    WaveFormat packed, floats;
    packed.SetPcm(kRate, 24, 2);
    floats.SetDefaultForChannels(kRate, 32, 2);
    SampleConverter converter;
    converter.SetSource(&packed);
    converter.SetTarget(&floats);
    ComPtr<IDataStream> stream;
    if (VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0 || stream->Create(&floats, 1024) < 0) {
      return {};
    }
    std::vector<char> block(kRate * 6);
    std::vector<BYTE> converted(kRate * 8);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      const DWORD count = static_cast<DWORD>(in.gcount() / 6);
      converter.Convert(block.data(), count, converted.data());
      stream->Write(converted.data(), count * 8, nullptr);
    }
    if (stream->Close() < 0) return {};
    return bench_support::RegisterStreamInstance(stream.Get(), SourceWav(), 2, 24, kRate).instance;
  }();
  return instance.Get();
}

std::set<std::string> TemporaryFiles() {
  PathPair pair;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(GetProgramTempFolder(pair))) names.insert(entry.path().string());
  return names;
}

// Runs the command made by `make` on a document holding the hour, once per iteration, and removes
// the files each run made.
template <typename Make>
void RunOnHour(benchmark::State& state, Make make) {
  IStreamInstance* audio = HourOfAudio();
  if (!audio) {
    state.SkipWithError("no room on the disk for the hour of audio");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const std::set<std::string> before = TemporaryFiles();
    {
      TestDocument doc(kRate, 24);
      ComPtr<ITrack> track;
      doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
      if (track->InsertStreamInstance(audio, 0, 0) < 0) state.SkipWithError("no track");
      ComPtr<IEditCommand> command = make(doc);
      const auto start = std::chrono::steady_clock::now();
      if (command->Execute() < 0) state.SkipWithError("the command failed");
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    for (const std::string& name : TemporaryFiles()) {
      if (!before.count(name)) std::filesystem::remove(name);
    }
  }
  state.counters["x_realtime"] = kSeconds / (total / static_cast<double>(state.iterations()));
}

void BM_RefreshPeakOneHour24BitStereo(benchmark::State& state) {
  RunOnHour(state, [](TestDocument& doc) {
    ComPtr<IEditCommand> command;
    command.Attach(new RefreshPeakCommand(nullptr, &doc));
    return command;
  });
}

void BM_SplitTrackOneHour24BitStereo(benchmark::State& state) {
  RunOnHour(state, [](TestDocument& doc) {
    ComPtr<IEditCommand> command;
    command.Attach(new SplitTrackCommand(nullptr, &doc, 0));
    return command;
  });
}

void BM_SoxRemix1OneHour24BitStereo(benchmark::State& state) {
  if (!HourOfAudio()) {
    state.SkipWithError("no room on the disk for the hour of audio");
    return;
  }
  const std::string out = Scratch() + "/l.wav";
  const double mean = bench_support::TimeRuns(
      state, [&] { return bench_support::RunQuiet("sox " + SourceWav() + " " + out + " remix 1"); }, "sox failed");
  state.counters["x_realtime"] = kSeconds / mean;
  std::filesystem::remove(out);
}

}  // namespace

BENCHMARK(BM_SoxRemix1OneHour24BitStereo)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RefreshPeakOneHour24BitStereo)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SplitTrackOneHour24BitStereo)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
