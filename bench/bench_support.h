// What the benchmarks share: a scratch folder, the free-disk check made before large files are
// generated, sox making a test tone, and the timed loop whose mean each benchmark sets beside the
// peer tool's.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_support {

// `name` below $TMPDIR (or /tmp), created.
inline std::string ScratchFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

// Whether the file system of `folder` has `needed` bytes free.
inline bool EnoughDisk(const std::string& folder, uint64_t needed) {
  struct statvfs disk {};
  return statvfs(folder.c_str(), &disk) == 0 && static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize >= needed;
}

// Runs `command` with its output discarded: true when it exits 0.
inline bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A stereo WAV file of `seconds` of two sines at half scale, made by sox without dither.
inline bool MakeTone(const std::string& path, int bits, int rate, double seconds) {
  return RunQuiet("sox -D -n -b " + std::to_string(bits) + " -r " + std::to_string(rate) + " -c 2 " + path + " synth " +
                  std::to_string(seconds) + " sine 440 sine 660 vol 0.5");
}

// Times `step` over the state's iterations, marking a failed step with `failure`: the mean seconds.
template <class Step>
double TimeRuns(benchmark::State& state, Step step, const char* failure) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!step()) state.SkipWithError(failure);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return total / static_cast<double>(state.iterations());
}

}  // namespace bench_support
