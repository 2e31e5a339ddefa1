// The disc-writing library on a simulated recorder: GetDriveInfo calls a second, each with the
// library's API mutex, beside bare CreateMutexA/CloseHandle pairs; and ReadTrackToWave of a 74-minute
// track (333,000 blocks, VS_CD_BLOCKS to change it) at the kit's rate 0, in times real time, beside
// sox turning the same BIN track into a WAV.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "disc_writer_session.h"
#include "cd/cd_simulation.h"
#include "cd/pz_simulation.h"
#include "kernel/handles.h"
#include "kernel/sync.h"

namespace {

using bench_support::kCdBlock;
using bench_support::kCdBlocksPerSecond;
using bench_support::Seconds;

// The layer, one simulated recorder holding a disc of one audio track of `blocks`, and an
// initialised version-4 object with a context.
class Bench {
 public:
  // Each step needs the one before it: the BIN and its description on disk, then the simulated
  // drive that reads the description, then the session. A false return leaves a half-built object
  // that the destructor can still take down, since the session's Close does nothing while it has
  // no writer.
  bool Start(const std::string& folder, int32_t blocks, std::string* why) {
    bench_support::IsolateEditor("disc-writer");
    const std::string description = bench_support::WriteSimulatedDrive(
        folder, blocks, "vendor = VSIM\nproduct = BENCH\nrevision = 1.00\nkit capabilities = 0x7\n", &cue_, &bin_, why);
    if (description.empty()) return false;
    if (vs::cd::sim::AddDrive(description, why) < 0) return false;
    if (!session_.Open(why)) return false;
    return true;
  }
  // The session ends first, while the simulated drive it was opened on still exists; Reset would
  // otherwise take the drive from under a live kit. The BIN goes last, once no drive refers to it.
  ~Bench() {
    session_.Close();
    vs::cd::sim::Reset();
    std::filesystem::remove(bin_);
  }
  IDiscWriter* Writer() const { return session_.Writer(); }
  int32_t Context() const { return session_.Context(); }
  const std::string& BinPath() const { return bin_; }

 private:
  bench_support::DiscWriterSession session_;
  std::string cue_, bin_;
};

void BM_GetDriveInfo(benchmark::State& state) {
  const std::string folder = bench_support::ScratchFolder("vs-disc-writer");
  Bench bench;
  std::string why;
  if (!bench.Start(folder, 300, &why)) return state.SkipWithError(why.c_str());
  char name[disc_writer::kNameBytes];
  for (auto _ : state) {
    // The drive goes in by address, so it is set to kCurrentDrive again for each call; otherwise a
    // value written by one call would become the input of the next.
    DriveId drive = kCurrentDrive;
    int32_t medium = 0;
    if (bench.Writer()->GetDriveInfo(bench.Context(), &drive, &medium, name, nullptr) != 0) {
      return state.SkipWithError("GetDriveInfo failed");
    }
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // kInvert turns the rate into its reciprocal, seconds per call: 25,000 calls a second give
  // 0.00004, which the console prints as 40u.
  state.counters["us_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// With a minimum time the function is entered again for each trial iteration count, so a new Bench
// is built and torn down every time, outside the timed loop.
BENCHMARK(BM_GetDriveInfo)->MinTime(2.0)->UseRealTime();

// The peer: the create-and-close pair that every slot's guard makes, without the slot.
void BM_BareMutexPairs(benchmark::State& state) {
  bench_support::IsolateEditor("disc-writer");
  for (auto _ : state) {
    // FALSE leaves the mutex unowned, so closing the handle is all the cleanup it needs. With no
    // other handle open, each close destroys the object and the next call has to create it again.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "PZSDKDLL_MUTEX_API");
    if (!mutex) return state.SkipWithError("CreateMutexA failed");
    CloseHandle(mutex);
  }
  state.counters["pairs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BareMutexPairs)->MinTime(2.0)->UseRealTime();

void BM_ReadTrackToWave(benchmark::State& state) {
  const int32_t blocks = static_cast<int32_t>(bench_support::SecondsFrom("VS_CD_BLOCKS", 333000));
  const std::string folder = bench_support::ScratchFolder("vs-disc-writer");
  // At 2,352 bytes a block, 333,000 blocks make 783,216,000 bytes. Three times that is needed
  // because the BIN, the rip and sox's WAV lie on the disk together; the product passes the 32-bit
  // signed range, hence uint64_t.
  const uint64_t bytes = uint64_t{kCdBlock} * static_cast<uint64_t>(blocks);
  if (!bench_support::EnoughDisk(folder, 3 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  Bench bench;
  std::string why;
  if (!bench.Start(folder, blocks, &why)) return state.SkipWithError(why.c_str());
  const std::string out = folder + "/ripped.wav";
  const std::string peer = folder + "/sox.wav";
  double rip = 0, sox = 0;
  for (auto _ : state) {
    // The previous rip is deleted before the clock starts, so freeing its pages isn't timed and an
    // old file can't satisfy the size check below.
    std::filesystem::remove(out);
    DriveId drive = kCurrentDrive;
    int32_t ignored = 0, done = 0, total = 0;
    auto start = std::chrono::steady_clock::now();
    if (bench.Writer()->ReadTrackToWave(bench.Context(), &drive, 1, out.c_str(), &ignored) != 0) {
      return state.SkipWithError("ReadTrackToWave failed");
    }
    // ReadTrackToWave only starts the job; GetProgress reports kRunning until it ends. Sleeping
    // between polls can add about 2 ms to the measured time.
    int32_t r = disc_writer::kRunning;
    while ((r = bench.Writer()->GetProgress(bench.Context(), 0, &done, &total)) == disc_writer::kRunning) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    rip += Seconds(start);
    // A complete rip is the audio plus a 44-byte WAV header, so a job that reports success but
    // wrote a short file still fails here.
    if (r != 0 || std::filesystem::file_size(out) != bytes + 44) return state.SkipWithError("ripping failed");

    start = std::chrono::steady_clock::now();
    // A BIN has no header, so sox must be told the rate, sample format, channels and byte order.
    const std::string command = "sox -t raw -r 44100 -e signed -b 16 -c 2 -L " + bench.BinPath() + " " + peer;
    if (!bench_support::RunQuiet(command)) return state.SkipWithError("sox failed");
    sox += Seconds(start);
    std::filesystem::remove(peer);
  }
  std::filesystem::remove(out);
  const double runs = static_cast<double>(state.iterations());
  // 333,000 blocks at 75 a second are 4,440 s of audio; a mean rip of 10 s would give 444 times
  // real time.
  const double audio = blocks / kCdBlocksPerSecond;
  state.counters["rip_x_realtime"] = audio / (rip / runs);
  state.counters["sox_x_realtime"] = audio / (sox / runs);
}

BENCHMARK(BM_ReadTrackToWave)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
