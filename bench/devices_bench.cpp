// The device side of the engine. Player read-ahead: 8 stereo 16-bit 44.1 kHz tracks of 30 s each
// (generated, after a free-disk check) read ahead by their track players and mixed into a float
// bus block by block, reported in times real time, beside `sox -m` mixing the same raw files in
// the same run. WaveOut latency: the delay between a frame written and the frame heard that the
// WaveOut device reaches with the renderer's default buffering (5 buffers of 200 ms), on the
// real-time null device, printed in milliseconds.
#include <benchmark/benchmark.h>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/buffering.h"
#include "audio/wave_out.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/multitrack.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/track_io.h"
#include "kernel/tempfiles.h"
#include "kernel/time.h"

namespace {

using vs::com::ComPtr;

constexpr int kTracks = 8;
constexpr DWORD kRate = 44100;
// 30 * 44100 = 1,323,000 frames per track.
constexpr int64_t kFrames = 30 * kRate;

std::string TempFolder() {
  char path[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, path);
  return path;
}

bool EnoughDisk() {
  struct statvfs info {};
  if (statvfs(TempFolder().c_str(), &info) != 0) return false;
  // A track's samples are stored twice, in the raw file and in the data stream, which makes
  // 84,672,000 bytes for eight tracks. The test asks for more than double that, 169,344,000 bytes.
  return static_cast<double>(info.f_bavail) * info.f_frsize > 4.0 * kTracks * kFrames * 4;
}

// The manager is declared first and so released last, after the multitrack.
struct Song {
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<IMultiTrack> song;
  std::vector<std::string> rawFiles;
};

// Writes the same samples to a raw file for sox and to a data stream for the track players, so
// both sides mix identical input.
Song MakeSong() {
  Song made;
  GetStreamInstanceMgr(made.manager.ReleaseAndGetAddressOf());
  CreateMultiTrack(made.song.ReleaseAndGetAddressOf());
  // One second of stereo, 88,200 samples; the loop below writes it 30 times per track with new
  // contents.
  std::vector<int16_t> block(kRate * 2);
  for (int t = 0; t < kTracks; ++t) {
    const std::string raw = TempFolder() + "/vs_devices_bench_" + std::to_string(t) + ".raw";
    FILE* out = std::fopen(raw.c_str(), "wb");
    ComPtr<IDataStream> stream;
    CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
    WaveFormat wave;
    wave.SetPcm(kRate, 16, 2);
    stream->Create(&wave, 1024);
    for (int64_t f = 0; f < kFrames; f += kRate) {
      // A ramp from -10000 to 9999 that climbs by t + 3 per sample, so the tracks differ. The
      // arithmetic is unsigned because of i, and the cast to 16 bits brings the negative half
      // back: a remainder of 3 becomes -9997.
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>((f + i) * (t + 3) % 20000 - 10000);
      stream->Write(block.data(), static_cast<DWORD>(block.size() * 2), nullptr);
      std::fwrite(block.data(), 2, block.size(), out);
    }
    std::fclose(out);
    stream->Close();
    char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
    stream->GetFileName(dataFile, MAX_PATH - 1);
    stream->GetPeakFileName(peakFile, MAX_PATH - 1);
    StreamInstanceKey key{};
    std::snprintf(key.path, sizeof(key.path), "%s", raw.c_str());
    key.channels = 2;
    key.bitsPerSample = 16;
    key.sampleRate = kRate;
    ComPtr<IStreamInstance> instance;
    made.manager->CreateInstance(&key, instance.ReleaseAndGetAddressOf());
    instance->SetFiles(dataFile, peakFile);
    ComPtr<ITrack> track;
    made.song->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    track->InsertStreamInstance(instance.Get(), 0, 0);
    // Kept in track order for the sox command and for removal after it has run.
    made.rawFiles.push_back(raw);
  }
  return made;
}

void BM_PlayerReadAhead(benchmark::State& state) {
  if (!EnoughDisk()) {
    state.SkipWithError("not enough free disk");
    return;
  }
  Song song = MakeSong();
  double ours = 0;
  for (auto _ : state) {
    std::vector<ComPtr<ITrackIo>> players;
    WaveFormat format;
    format.SetPcm(kRate, 16, 2);
    StreamFormat record;
    record.size = format.GetSize();
    record.format = &format;
    // The read-ahead of 1000 ms spans five blocks of 200 ms.
    const StreamPosition block{kUnitMilliseconds, 200}, readAhead{kUnitMilliseconds, 1000};
    for (int t = 0; t < kTracks; ++t) {
      ComPtr<ITrack> track;
      song.song->GetTrack(t, track.ReleaseAndGetAddressOf());
      ComPtr<ITrackIo> player(new CTrackPlayer());
      // Players are opened before the clock starts, so opening is left out of the result while the
      // first fill is counted.
      player->OpenPlayer(track.Get(), &record, 2, &block, &readAhead);
      players.push_back(player);
    }
    // 8,820 stereo frames, or 200 ms, the same length as the players' block.
    std::vector<float> bus(kRate / 5 * 2);
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    while (!done) {
      for (auto& player : players) player->FillAhead();
      // Without this the previous block would remain in the bus beneath the new mix.
      std::fill(bus.begin(), bus.end(), 0.0f);
      // One count is shared by all players. The tracks are equally long, so they run out together
      // and a round that yields nothing ends the loop.
      DWORD produced = 0;
      for (auto& player : players) player->MixInto(bus.data(), static_cast<DWORD>(bus.size() * 4), &produced);
      benchmark::DoNotOptimize(bus.data());
      done = produced == 0;
    }
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double seconds = static_cast<double>(kFrames) / kRate;
  state.counters["ours_x_realtime"] = seconds / ours;
  // -D turns dithering off and -m mixes. Raw files have no header, so the format is spelled out
  // before each name.
  std::string command = "sox -D -m";
  for (const std::string& raw : song.rawFiles) command += " -t raw -r 44100 -e signed -b 16 -c 2 " + raw;
  command += " -t raw /dev/null 2>/dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double sox = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // If sox is missing or fails, its figure is left out and the players' own still stands.
  if (status == 0) state.counters["sox_x_realtime"] = seconds / sox;
  for (const std::string& raw : song.rawFiles) std::remove(raw.c_str());
}
BENCHMARK(BM_PlayerReadAhead)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WaveOutLatency(benchmark::State& state) {
  setenv("VS_AUDIO", "null", 1);
  constexpr UINT kLength = 200, kCount = 5;
  // Set before waveOutOpen, so that the device is opened with this buffering in place.
  VsWaveOutSetBuffering(kLength, kCount);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  double latency = 0;
  for (auto _ : state) {
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
      state.SkipWithError("no device");
      return;
    }
    // 44100 * 4 * 200 / 1000 = 35,280 bytes, or 8,820 frames per buffer.
    const DWORD bytes = kRate * 4 * kLength / 1000;
    // The device holds pointers into data and headers until it is reset, so neither vector may be
    // resized while it plays.
    std::vector<std::vector<BYTE>> data(kCount, std::vector<BYTE>(bytes));
    std::vector<WAVEHDR> headers(kCount);
    // Frames handed to the device so far: 44,100 once the five buffers are queued, then 8,820 more
    // for each buffer sent again.
    ULONGLONG written = 0;
    for (UINT i = 0; i < kCount; ++i) {
      headers[i].lpData = reinterpret_cast<LPSTR>(data[i].data());
      headers[i].dwBufferLength = bytes;
      waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
      waveOutWrite(device, &headers[i], sizeof(WAVEHDR));
      written += bytes / 4;
    }
    // Keep the ring full, as the renderer does, and sample the delay in the steady state.
    double total = 0;
    int samples = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      for (WAVEHDR& header : headers) {
        if (header.dwFlags & WHDR_DONE) {
          // Clearing the flag before the buffer goes back keeps a later pass from taking it for
          // finished again; the other flags, such as the prepared one, stay set.
          header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
          waveOutWrite(device, &header, sizeof(WAVEHDR));
          written += bytes / 4;
        }
      }
      ULONGLONG played = 0;
      VsWaveOutGetPlayedFrames(device, &played);
      // The first second is left out as start-up, so the average covers about the last two of
      // three seconds.
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
        // Frames written but not yet played, in milliseconds: 39,690 frames waiting give 900 ms.
        total += static_cast<double>(written - played) * 1000.0 / kRate;
        ++samples;
      }
      Sleep(5);
    }
    latency = samples ? total / samples : 0;
    // The reset hands back buffers still queued; without it, unpreparing them and closing the
    // device would fail as still playing.
    waveOutReset(device);
    for (WAVEHDR& header : headers) waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR));
    waveOutClose(device);
  }
  state.counters["latency_ms"] = latency;
  std::printf("WaveOut output latency with the default settings: %.1f ms\n", latency);
}
BENCHMARK(BM_WaveOutLatency)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
