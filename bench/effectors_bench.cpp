// The effectors' engines in times real time: the rate converter from 44.1 to 48 kHz stereo beside
// sox converting the same audio as a file in the same run, the graphic equalizer and the crackle
// remover. The audio is a minute of 16-bit stereo (VS_EFFECTORS_BENCH_SECONDS sets the length);
// sox's file goes to the temporary folder after a free-space check and is removed at exit.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/dsp/crackle_engine.h"
#include "common/dsp/equalizer_engine.h"
#include "common/dsp/rate_converter.h"

// Feeds one generated recording through three signal engines in packets, and gives the same
// recording to a sox child process as a WAV file. Audio() builds the samples once and the
// benchmarks share them read-only; the equalizer, which works in place, takes a copy. SetCounters
// turns each timing into times real time. Paths of files written go into gMade, which the static
// cleanup object reads at exit. POSIX leaves it to the program to declare environ, which is passed
// on to sox.
extern char** environ;

namespace {

constexpr DWORD kRate = 44100;
// 44100 / 5 = 8820 frames, or 17640 interleaved samples.
constexpr DWORD kPacketFrames = kRate / 5;  // 200 ms packets, as readers deliver them

std::vector<std::string> gMade;

double Seconds() { return bench_support::SecondsFrom("VS_EFFECTORS_BENCH_SECONDS", 60.0); }

// Two tones and some noise, with a click every 0.3 s.
const std::vector<int16_t>& Audio() {
  static const std::vector<int16_t> audio = [] {
    std::vector<int16_t> samples = bench_support::StereoTestAudio(static_cast<size_t>(Seconds() * kRate), kRate);
    // 0.3 s is 13230 frames. Index 2 * i is the left channel, so the right one stays free of
    // clicks.
    for (size_t i = 0; i < samples.size() / 2; i += 13230) samples[2 * i] = static_cast<int16_t>(samples[2 * i] + 12000);
    return samples;
  }();
  return audio;
}

// Lowest byte first, as WAV wants: 44100 is 0xAC44 and is stored as 44 AC 00 00 in four bytes. The
// caller makes sure that `at + size` fits.
void PutLe(std::vector<char>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The audio as a WAV file for sox; empty with `skipped` set when it can't be made.
std::string WavFile(std::string* skipped) {
  const char* folder = std::getenv("TMPDIR");
  const std::string dir = folder && *folder ? folder : "/tmp";
  const std::vector<int16_t>& audio = Audio();
  const uint64_t bytes = audio.size() * 2;
  struct statvfs disk {};
  // Asks for three times the audio plus 64 MiB, which covers the input and sox's output, about
  // 48000 / 44100 = 1.09 times as large. A minute is 10,584,000 bytes, so it needs some 99 MB
  // free.
  if (statvfs(dir.c_str(), &disk) != 0 || static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < 3 * bytes + (64u << 20)) {
    *skipped = "not enough free disk";
    return "";
  }
  const std::string path = dir + "/vs_effectors_bench_in.wav";
  std::vector<char> header(44, 0);
  // The length is given because the zero bytes, which hold the place of the RIFF size, would end a
  // string copy.
  std::memcpy(header.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  // The RIFF size leaves out its own first 8 bytes: 44 + bytes - 8.
  PutLe(header, 4, static_cast<uint32_t>(bytes + 36), 4);
  PutLe(header, 16, 16, 4);
  PutLe(header, 20, 1, 2);
  PutLe(header, 22, 2, 2);
  PutLe(header, 24, kRate, 4);
  // Bytes per second: 4 bytes a frame make 176400.
  PutLe(header, 28, kRate * 4, 4);
  PutLe(header, 32, 4, 2);
  PutLe(header, 34, 16, 2);
  std::memcpy(header.data() + 36, "data", 4);
  PutLe(header, 40, static_cast<uint32_t>(bytes), 4);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    *skipped = "cannot create " + path;
    return "";
  }
  // Noted before writing, so that a partly written file is removed as well.
  gMade.push_back(path);
  std::fwrite(header.data(), 1, header.size(), out);
  std::fwrite(audio.data(), 1, bytes, out);
  std::fclose(out);
  return path;
}

void SetCounters(benchmark::State& state) {
  // kIsRate divides by the elapsed time: 3 passes over 60 s in 0.9 s give 200.
  state.counters["x_realtime"] = benchmark::Counter(Seconds() * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void RateConverter44To48(benchmark::State& state) {
  const std::vector<int16_t>& audio = Audio();
  WaveFormat in, out;
  in.SetPcm(kRate, 16, 2);
  out.SetPcm(48000, 16, 2);
  std::vector<int16_t> output;
  for (auto _ : state) {
    // A new converter for each pass, so nothing carries over from the last one; its setup is part
    // of the time.
    RateConverter converter(RateConverter::PreferredPrecision());
    converter.SetInputFormat(&in);
    converter.SetOutputFormat(&out);
    converter.Init();
    // Two samples a frame, with room for a full packet or the flush. Each call writes from the
    // start again, as only the frame counts are kept.
    output.resize(2 * (converter.MaxOutputFrames(kPacketFrames) + converter.MaxFlushFrames()));
    const size_t frames = audio.size() / 2;
    uint64_t total = 0;
    for (size_t at = 0; at < frames; at += kPacketFrames) {
      // The last packet may be short.
      const DWORD n = static_cast<DWORD>(std::min<size_t>(kPacketFrames, frames - at));
      DWORD produced = 0;
      converter.Process(&audio[2 * at], n, output.data(), converter.MaxOutputFrames(n), &produced);
      total += produced;
    }
    DWORD tail = 0;
    // Fetches the frames the converter still holds after the last packet.
    converter.Flush(output.data(), converter.MaxFlushFrames(), &tail);
    benchmark::DoNotOptimize(total += tail);
  }
  SetCounters(state);
}

void Sox44To48(benchmark::State& state) {
  std::string skipped;
  static const std::string input = WavFile(&skipped);
  if (input.empty()) {
    state.SkipWithError(skipped.c_str());
    return;
  }
  // Cuts the 6 characters of "in.wav", so the name ends in "_out.wav".
  const std::string output = input.substr(0, input.size() - 6) + "out.wav";
  gMade.push_back(output);
  for (auto _ : state) {
    // argv takes writable char pointers, hence the copies and arrays.
    std::string in = input, out = output;
    char sox[] = "sox", rate[] = "-r", hz[] = "48000";
    char* argv[] = {sox, in.data(), rate, hz, out.data(), nullptr};
    pid_t pid = 0;
    int status = -1;
    // waitpid runs only if the spawn worked, and a zero status means a normal exit with code 0.
    // The time includes starting sox and its file reading and writing.
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0) {
      state.SkipWithError("sox failed");
    }
  }
  SetCounters(state);
}

void Equalizer(benchmark::State& state) {
  const std::vector<int16_t>& audio = Audio();
  WaveFormat format;
  format.SetPcm(kRate, 16, 2);
  std::vector<int16_t> data;
  for (auto _ : state) {
    state.PauseTiming();
    // Process overwrites its input, so each pass needs the original audio again; the copy is kept
    // out of the time.
    data = audio;
    state.ResumeTiming();
    EqualizerEngine engine;
    engine.SetFormat(&format);
    // Even bands get 0.7 and odd ones 1.4, so no band is left at a gain of 1.
    for (int band = 0; band < EqualizerEngine::kBands; ++band) engine.SetBandGain(band, band % 2 ? 1.4f : 0.7f);
    const size_t frames = data.size() / 2;
    for (size_t at = 0; at < frames; at += kPacketFrames) {
      engine.Process(&data[2 * at], static_cast<DWORD>(std::min<size_t>(kPacketFrames, frames - at)));
    }
    benchmark::DoNotOptimize(data.data());
  }
  SetCounters(state);
}

void Crackle(benchmark::State& state) {
  const std::vector<int16_t>& audio = Audio();
  WaveFormat format;
  format.SetPcm(kRate, 16, 2);
  // Process and Flush are told no capacity, so the buffer must be large enough beforehand: 8820
  // frames plus 150 ms (6615) make 15435 frames.
  std::vector<int16_t> output(2 * (kPacketFrames + 3 * kRate / 20));
  for (auto _ : state) {
    CrackleEngine engine;
    engine.SetFormat(&format);
    const size_t frames = audio.size() / 2;
    uint64_t total = 0;
    for (size_t at = 0; at < frames; at += kPacketFrames) {
      DWORD produced = 0;
      engine.Process(&audio[2 * at], static_cast<DWORD>(std::min<size_t>(kPacketFrames, frames - at)), output.data(),
                     &produced);
      total += produced;
    }
    DWORD tail = 0;
    engine.Flush(output.data(), &tail);
    benchmark::DoNotOptimize(total += tail);
  }
  SetCounters(state);
}

BENCHMARK(RateConverter44To48)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Sox44To48)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Equalizer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Crackle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// BENCHMARK_MAIN leaves no place for cleaning up in main, so a static destructor does it. The
// object must stay below gMade: statics go in reverse order, and the list has to outlive it.
struct Cleanup {
  ~Cleanup() {
    for (const std::string& path : gMade) std::remove(path.c_str());
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
