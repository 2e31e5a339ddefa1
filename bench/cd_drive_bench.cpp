// The MMC drive on a simulated drive, through the whole road (transport, the layer's ASPI, its SG_IO
// back end, the simulator): a 74-minute audio track (333,000 blocks, VS_CD_BLOCKS to change it)
// extracted to a file, in times real time and MB/s, beside libcdio's cd-read reading the same cue
// sheet; and TEST UNIT READY round trips per second.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cd/cd_simulation.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/scsi_transport.h"
#include "kernel/modules.h"

namespace {

using bench_support::kCdBlock;
using bench_support::kCdBlocksPerSecond;
using bench_support::Seconds;

// The layer loaded and one simulated drive of `blocks` audio blocks; torn down at the end.
class Bench {
 public:
  // Returns false with the reason in *why at the first step that fails. The destructor copes with
  // a partial start, since aspi_ stays null until the library is loaded.
  bool Start(const std::string& folder, int32_t blocks, std::string* why) {
    bench_support::IsolateEditor("cd-drive");
    // This also switches the CD layer to its simulator through the environment, so it comes before
    // the layer is loaded.
    const std::string description =
        bench_support::WriteSimulatedDrive(folder, blocks, "product = BENCH\n", &cue_, &bin_, why);
    if (description.empty()) return false;
    if (ScsiTransport::LoadAspi(&aspi_) != 1) return *why = "ASPI not loaded", false;
    id_ = vs::cd::sim::AddDrive(description, why);
    return id_ >= 0;
  }
  ~Bench() {
    // The simulator lets go of its drives before the library is freed and the image deleted. Only
    // the image is removed, 783 MB at full length; the small cue sheet and drive description stay
    // and are overwritten by the next run.
    vs::cd::sim::Reset();
    if (aspi_) FreeLibrary(aspi_);
    std::filesystem::remove(bin_);
  }
  // Meaningful only after Start has returned true; until then the drive number is -1.
  int32_t Adapter() const { return vs::cd::sim::AdapterOf(id_); }
  int32_t Target() const { return vs::cd::sim::TargetOf(id_); }
  const std::string& Cue() const { return cue_; }

 private:
  HMODULE aspi_ = nullptr;
  int id_ = -1;
  std::string cue_, bin_;
};

void BM_SimulatedExtraction(benchmark::State& state) {
  // SecondsFrom serves here as a plain number reader: an unset or non-positive value gives 333,000
  // blocks, which at 75 a second are 4440 s, or 74 minutes.
  const int32_t blocks = static_cast<int32_t>(bench_support::SecondsFrom("VS_CD_BLOCKS", 333000));
  const std::string folder = bench_support::ScratchFolder("vs-cd-drive");
  const uint64_t bytes = uint64_t{kCdBlock} * static_cast<uint64_t>(blocks);
  // Room for the image and both outputs plus 64 MiB, about 2.4 GB at full length. Each output is
  // deleted before the next is made.
  if (!bench_support::EnoughDisk(folder, 3 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  Bench bench;
  std::string why;
  if (!bench.Start(folder, blocks, &why)) return state.SkipWithError(why.c_str());
  const std::string out = folder + "/track.raw";
  const std::string peer = folder + "/cd-read.raw";
  double extract = 0, cdRead = 0;
  for (auto _ : state) {
    CDriveMMC drive(bench.Adapter(), bench.Target());
    auto start = std::chrono::steady_clock::now();
    if (drive.WriteAudioFile(nullptr, CString(out.c_str()), 1, nullptr) != 1) return state.SkipWithError("extraction failed");
    extract += Seconds(start);
    // Checked after the clock has been read. The track must come out as bare samples, exactly 2352
    // bytes a block.
    if (std::filesystem::file_size(out) != bytes) return state.SkipWithError("extraction short");
    std::filesystem::remove(out);

    start = std::chrono::steady_clock::now();
    // Asks for the same blocks from the same image, so both figures cover equal work; this one
    // includes starting the process.
    const std::string command = "cd-read --no-header -m audio -c " + bench.Cue() + " -s 0 -n " + std::to_string(blocks) +
                                " -o " + peer;
    if (!bench_support::RunQuiet(command)) return state.SkipWithError("cd-read failed");
    cdRead += Seconds(start);
    std::filesystem::remove(peer);
  }
  // The benchmark's own time covers both jobs together, so the counters keep them apart. A mean
  // extraction of 10 s would give 444 times real time and 78.3 MB/s.
  const double runs = static_cast<double>(state.iterations());
  const double audio = blocks / kCdBlocksPerSecond;
  const double megabytes = static_cast<double>(bytes) / 1e6;
  state.counters["extract_x_realtime"] = audio / (extract / runs);
  state.counters["extract_MB_per_s"] = megabytes / (extract / runs);
  state.counters["cd_read_x_realtime"] = audio / (cdRead / runs);
  state.counters["cd_read_MB_per_s"] = megabytes / (cdRead / runs);
}

BENCHMARK(BM_SimulatedExtraction)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TestUnitReady(benchmark::State& state) {
  const std::string folder = bench_support::ScratchFolder("vs-cd-drive");
  Bench bench;
  std::string why;
  // 300 blocks, four seconds of audio, are enough, as no audio is read here.
  if (!bench.Start(folder, 300, &why)) return state.SkipWithError(why.c_str());
  ScsiTransport transport(bench.Adapter(), bench.Target());
  for (auto _ : state) {
    if (transport.TestUnitReady() != 1) return state.SkipWithError("not ready");
  }
  // The library divides the count by the elapsed time, which UseRealTime makes wall time.
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TestUnitReady)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
