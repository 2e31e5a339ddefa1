// A launch of a program that exits at once through the driver-setup launcher, beside the same
// program started by posix_spawn and waited for: the launcher should add only its checks and wait.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "setup/setup_launcher.h"

extern char** environ;

namespace {

const char kProgram[] = "/bin/true";

void BM_RunDriverSetup(benchmark::State& state) {
  std::string line = kProgram;
  for (auto _ : state) {
    if (RunDriverSetup(line.data()) != 1 || GetExitCode() != 0) state.SkipWithError("launch failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunDriverSetup)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PosixSpawnPeer(benchmark::State& state) {
  char* argv[] = {const_cast<char*>(kProgram), nullptr};
  for (auto _ : state) {
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid)
      state.SkipWithError("spawn failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PosixSpawnPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
