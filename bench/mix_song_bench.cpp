// A song mixed end to end: 32 stereo 16-bit 44.1 kHz WAV files of two minutes each (made after a
// free-disk check), imported as stream instances and placed on 32 tracks at 1/32 volume (not
// timed), then read block by block through the tracks' sample sources, mixed through the mixing
// buffer and written as one WAV file; beside `sox -D -m` of the same 32 files in the same run,
// which scales each input by 1/32 as well (-D: neither side dithers). VS_MIX_BENCH_SECONDS sets
// the length of the files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "engine/mixing/mixing_buffer.h"
#include "kernel/tempfiles.h"

namespace {

using vs::com::ComPtr;

constexpr DWORD kRate = 44100;
constexpr WORD kChannels = 2;
constexpr DWORD kFrameBytes = 4;
constexpr int kTracks = 32;

double Seconds() {
  const char* text = std::getenv("VS_MIX_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 120.0;
  return seconds > 0 ? seconds : 120.0;
}

void WriteWavHeader(FILE* out, uint64_t dataBytes) {
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, out); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, out); };
  std::fwrite("RIFF", 1, 4, out);
  u32(static_cast<uint32_t>(36 + dataBytes));
  std::fwrite("WAVEfmt ", 1, 8, out);
  u32(16);
  u16(1);
  u16(kChannels);
  u32(kRate);
  u32(kRate * kFrameBytes);
  u16(kFrameBytes);
  u16(16);
  std::fwrite("data", 1, 4, out);
  u32(static_cast<uint32_t>(dataBytes));
}

// The data chunk of a plain PCM WAV file, as the import reads it.
std::vector<BYTE> ReadWavData(const std::string& path) {
  std::vector<BYTE> data;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return data;
  BYTE header[12];
  if (std::fread(header, 1, 12, in) == 12 && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0) {
    BYTE chunk[8];
    while (std::fread(chunk, 1, 8, in) == 8) {
      uint32_t size;
      std::memcpy(&size, chunk + 4, 4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        data.resize(size);
        data.resize(std::fread(data.data(), 1, size, in));
        break;
      }
      std::fseek(in, static_cast<long>(size + (size & 1)), SEEK_CUR);
    }
  }
  std::fclose(in);
  return data;
}

struct Bench {
  std::string folder;
  std::vector<std::string> inputs;
  std::string ours, theirs;
  std::string skipped;
  uint64_t frames = 0;
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<IMultiTrack> song;
  std::vector<ComPtr<ITrack>> tracks;
};

Bench Make() {
  Bench bench;
  bench.frames = static_cast<uint64_t>(Seconds() * kRate);
  const uint64_t bytes = bench.frames * kFrameBytes;
  bench.folder = vs::kernel::PrivateTempFolder() + "/mix_song_bench";
  std::filesystem::create_directories(bench.folder);
  // The WAV files, the engine's data files beside them and the two mixes.
  const uint64_t needed = bytes * (2 * kTracks + 2) + (256ull << 20);
  if (!bench_support::EnoughDisk(bench.folder, needed)) {
    bench.skipped = "not enough free disk for the 32 tracks";
    return bench;
  }
  bench.ours = bench.folder + "/ours.wav";
  bench.theirs = bench.folder + "/sox.wav";
  std::vector<int16_t> block(2 * 65536);
  for (int t = 0; t < kTracks; ++t) {
    const std::string path = bench.folder + "/track" + std::to_string(t) + ".wav";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      bench.skipped = "cannot write the input files";
      return bench;
    }
    WriteWavHeader(out, bytes);
    // A tone per track and a ramp, near full scale, so that the 1/32 mix is far from silence.
    uint32_t state = 12345u + t;
    for (uint64_t done = 0; done < bench.frames;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(65536, bench.frames - done));
      for (size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        block[2 * i] = static_cast<int16_t>(static_cast<int32_t>((done + i) * (t + 3) * 37 % 60000) - 30000);
        block[2 * i + 1] = static_cast<int16_t>(state >> 17) - 16384;
      }
      std::fwrite(block.data(), kFrameBytes, n, out);
      done += n;
    }
    std::fclose(out);
    bench.inputs.push_back(path);
  }

  // The import: each file's samples into an engine data stream, registered as a stream instance.
  GetStreamInstanceMgr(bench.manager.ReleaseAndGetAddressOf());
  CreateMultiTrack(bench.song.ReleaseAndGetAddressOf());
  bench.song->SetFormat(16, kRate);
  for (const std::string& path : bench.inputs) {
    const std::vector<BYTE> data = ReadWavData(path);
    ComPtr<IDataStream> stream;
    CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
    WaveFormat wave;
    wave.SetPcm(kRate, 16, kChannels);
    if (data.empty() || FAILED(stream->Create(&wave, 1024))) {
      bench.skipped = "import failed";
      return bench;
    }
    stream->Write(data.data(), static_cast<DWORD>(data.size()), nullptr);
    stream->Close();
    char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
    stream->GetFileName(dataFile, MAX_PATH - 1);
    stream->GetPeakFileName(peakFile, MAX_PATH - 1);
    StreamInstanceKey key{};
    std::strncpy(key.path, path.c_str(), MAX_PATH - 1);
    key.channels = kChannels;
    key.bitsPerSample = 16;
    key.sampleRate = kRate;
    ComPtr<IStreamInstance> instance;
    ComPtr<ITrack> track;
    if (FAILED(bench.manager->CreateInstance(&key, instance.ReleaseAndGetAddressOf())) ||
        FAILED(instance->SetFiles(dataFile, peakFile)) ||
        FAILED(bench.song->CreateTrack(nullptr, kChannels, track.ReleaseAndGetAddressOf(), -1)) ||
        FAILED(track->InsertStreamInstance(instance.Get(), 0, 0))) {
      bench.skipped = "import failed";
      return bench;
    }
    track->SetVolume(1.0f / kTracks);
    bench.tracks.push_back(track);
  }
  return bench;
}

Bench& Files() {
  static Bench bench = Make();
  return bench;
}

double gOursSeconds = 0, gSoxSeconds = 0;

// One pass as the tracks reader filter makes it: every track's block from its playback source,
// the mixing buffer, the block appended to the output file.
bool MixOnce(Bench& bench) {
  const LONG capacity = static_cast<LONG>(kRate);  // one second, as the filters ask
  ComPtr<IMixingBuffer> buffer;
  if (FAILED(CreateMixingBuffer(buffer.ReleaseAndGetAddressOf())) ||
      FAILED(buffer->Prepare(bench.song.Get(), kChannels, 16, capacity, 1, 0, 0, 1, kPlaybackSourceKind))) {
    return false;
  }
  std::vector<ComPtr<ITrackSampleSource>> sources;
  std::vector<LONG> ids;
  for (auto& track : bench.tracks) {
    ComPtr<ITrackSampleSource> source;
    track->GetSampleSource(source.ReleaseAndGetAddressOf(), kPlaybackSourceKind);
    ComPtr<IPositionControl> position;
    source->QueryInterface(IID_IPositionControl, position.ReleaseAndGetVoidAddressOf());
    const int64_t zero = 0;
    position->SetPosition(&zero);
    sources.push_back(source);
    LONG id = 0;
    track->GetTrackId(&id);
    ids.push_back(id);
  }
  std::vector<std::vector<BYTE>> blocks(bench.tracks.size(), std::vector<BYTE>(capacity * kFrameBytes));
  std::vector<BYTE> mixed(capacity * kFrameBytes);
  FILE* out = std::fopen(bench.ours.c_str(), "wb");
  if (!out) return false;
  WriteWavHeader(out, bench.frames * kFrameBytes);
  for (uint64_t done = 0; done < bench.frames;) {
    const DWORD frames = static_cast<DWORD>(std::min<uint64_t>(capacity, bench.frames - done));
    for (size_t t = 0; t < sources.size(); ++t) {
      DWORD got = 0;
      sources[t]->Read(blocks[t].data(), frames * kFrameBytes, &got);
      buffer->SetSourceBuffer(ids[t], blocks[t].data());
    }
    buffer->MixTracks(mixed.data(), static_cast<LONG>(frames));
    std::fwrite(mixed.data(), kFrameBytes, frames, out);
    done += frames;
  }
  std::fclose(out);
  return std::filesystem::file_size(bench.ours) == 44 + bench.frames * kFrameBytes;
}

void MixingBuffer(benchmark::State& state) {
  Bench& bench = Files();
  if (!bench.skipped.empty()) {
    state.SkipWithError(bench.skipped.c_str());
    return;
  }
  gOursSeconds = bench_support::TimeRuns(state, [&] { return MixOnce(bench); }, "mixing failed");
  state.counters["x_realtime"] = Seconds() / gOursSeconds;
}

void Sox(benchmark::State& state) {
  Bench& bench = Files();
  if (!bench.skipped.empty()) {
    state.SkipWithError(bench.skipped.c_str());
    return;
  }
  std::string command = "sox -D -m";
  for (const std::string& input : bench.inputs) command += " " + input;
  command += " " + bench.theirs;
  gSoxSeconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  state.counters["x_realtime"] = Seconds() / gSoxSeconds;
}

BENCHMARK(MixingBuffer)->Name("MixSong/32Tracks/MixingBuffer")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Sox)->Name("MixSong/32Tracks/SoxMix")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

// The largest difference between the two mixes, in 16-bit steps: each track's contribution is
// truncated into the integer sum, so up to one step per track is expected.
int LargestDifference(const Bench& bench) {
  const std::vector<BYTE> a = ReadWavData(bench.ours), b = ReadWavData(bench.theirs);
  if (a.size() != b.size() || a.empty()) return -1;
  int largest = 0;
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    int16_t x, y;
    std::memcpy(&x, &a[i], 2);
    std::memcpy(&y, &b[i], 2);
    largest = std::max(largest, std::abs(x - y));
  }
  return largest;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gOursSeconds > 0 && gSoxSeconds > 0) {
    std::printf("MixSong: %.1fx real time against sox's %.1fx: %.2f times sox's speed\n", Seconds() / gOursSeconds,
                Seconds() / gSoxSeconds, gSoxSeconds / gOursSeconds);
    std::printf("MixSong: the two mixes differ by at most %d steps\n", LargestDifference(Files()));
  }
  benchmark::Shutdown();
  Files().tracks.clear();
  Files().song = nullptr;
  std::error_code error;
  std::filesystem::remove_all(Files().folder, error);
  return 0;
}
