// What the benchmarks share: a scratch folder, the free-disk check made before large files are
// generated, sox making a test tone, and the timed loop whose mean each benchmark sets beside the
// peer tool's.
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_support {

// `name` below $TMPDIR (or /tmp), created.
inline std::string ScratchFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

// Whether the file system of `folder` has `needed` bytes free.
// Gives an editor benchmark a world of its own under the scratch folder "vs-<name>": registry,
// settings, data, runtime and temporary folders, its own instance namespace, the offscreen
// display and the null audio device.
inline void IsolateEditor(const std::string& name) {
  const std::string root = ScratchFolder(("vs-" + name).c_str());
  // A run that was stopped leaves its edit journal, which the next start would offer to restore.
  std::filesystem::remove_all(root + "/tmp");
  for (const char* sub : {"registry", "config", "data", "run", "tmp"}) std::filesystem::create_directories(root + "/" + sub);
  std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
  setenv("VS_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("VS_NAMESPACE", ("vs-" + name + "-bench").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VS_AUDIO", "null", 1);
}

inline bool EnoughDisk(const std::string& folder, uint64_t needed) {
  struct statvfs disk {};
  return statvfs(folder.c_str(), &disk) == 0 && static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize >= needed;
}

// Seconds of audio a benchmark makes: the environment's `variable` when it is a positive number,
// else `fallback`.
inline double SecondsFrom(const char* variable, double fallback) {
  const char* text = std::getenv(variable);
  const double seconds = text ? std::atof(text) : fallback;
  return seconds > 0 ? seconds : fallback;
}

// Stereo 16-bit audio of two tones (440 and 3100 Hz) with some noise, the right channel the left
// inverted.
inline std::vector<int16_t> StereoTestAudio(size_t frames, int rate) {
  std::vector<int16_t> samples(frames * 2);
  uint32_t seed = 1;
  for (size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed) / 2147483648.0 * 300;
    const double v = 9000 * std::sin(2 * 3.14159265358979 * 440 * i / rate) +
                     4000 * std::sin(2 * 3.14159265358979 * 3100 * i / rate) + noise;
    samples[2 * i] = static_cast<int16_t>(v);
    samples[2 * i + 1] = static_cast<int16_t>(-v);
  }
  return samples;
}

// The 44-byte header of a plain WAV file: format tag 1 (PCM) or 3 (IEEE float).
inline std::vector<char> WavHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes) {
  std::vector<char> h(44);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
  };
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::memcpy(h.data(), "RIFF", 4);
  put(4, 36 + dataBytes, 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, tag, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(28, rate * align, 4);
  put(32, align, 2);
  put(34, bits, 2);
  std::memcpy(h.data() + 36, "data", 4);
  put(40, dataBytes, 4);
  return h;
}

inline bool WriteWav(const std::string& path, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                     const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto header = WavHeader(tag, channels, rate, bits, static_cast<uint32_t>(bytes));
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  return static_cast<bool>(out);
}

// The core the benchmark runs on: the one the first caller was on.
inline int Cpu() {
  static const int cpu = [] {
    const int c = sched_getcpu();
    return c < 0 ? 0 : c;
  }();
  return cpu;
}

// The calling thread, and every thread it starts from now on, runs on that one core.
inline void Pin() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(Cpu(), &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// CPU seconds of this process, and of its waited-for children.
inline double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

inline double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// Runs `command` with its output discarded: true when it exits 0.
// Grouped, so that a redirection inside the command still goes where the command says.
inline bool RunQuiet(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// A stereo WAV file of `seconds` of two sines at half scale, made by sox without dither.
inline bool MakeTone(const std::string& path, int bits, int rate, double seconds) {
  return RunQuiet("sox -D -n -b " + std::to_string(bits) + " -r " + std::to_string(rate) + " -c 2 " + path + " synth " +
                  std::to_string(seconds) + " sine 440 sine 660 vol 0.5");
}

// Times `step` over the state's iterations: the mean seconds. A failed step ends the runs, marked
// with `failure`, and gives 0: a figure of runs that failed would stand for nothing.
template <class Step>
double TimeRuns(benchmark::State& state, Step step, const char* failure) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!step()) {
      state.SkipWithError(failure);
      return 0;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
}


// The seconds since `start`.
inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bytes of an audio CD block and the blocks of a second of audio.
constexpr uint32_t kCdBlock = 2352;
constexpr double kCdBlocksPerSecond = 75;

// A one-track audio disc image of `blocks` 2352-byte blocks, "disc.bin" and "disc.cue" in `folder`,
// each block's bytes differing by block and offset; false when it cannot be written.
inline bool WriteAudioDisc(const std::string& folder, int32_t blocks, std::string* cue, std::string* bin) {
  constexpr uint32_t kBlock = kCdBlock;
  *cue = folder + "/disc.cue";
  *bin = folder + "/disc.bin";
  std::ofstream binary(*bin, std::ios::binary | std::ios::trunc);
  std::vector<char> block(kBlock);
  for (int32_t b = 0; b < blocks; ++b) {
    for (uint32_t k = 0; k < kBlock; ++k) block[k] = static_cast<char>(k * 31 + b * 7);
    binary.write(block.data(), kBlock);
  }
  std::ofstream sheet(*cue, std::ios::trunc);
  sheet << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  return static_cast<bool>(binary) && static_cast<bool>(sheet);
}

// The CD layer switched to its simulator, and the description "bench.drive" in `folder` of a drive
// with the description `lines` holding the disc of WriteAudioDisc: the description's path, or empty
// with *why when the disc cannot be written.
inline std::string WriteSimulatedDrive(const std::string& folder, int32_t blocks, const std::string& lines,
                                       std::string* cue, std::string* bin, std::string* why) {
  setenv("VS_CD", "simulated", 1);
  if (!WriteAudioDisc(folder, blocks, cue, bin)) return *why = "image not written", std::string();
  const std::string description = folder + "/bench.drive";
  std::ofstream(description, std::ios::trunc) << lines << "cue = " << *cue << "\n";
  return description;
}

}  // namespace bench_support
