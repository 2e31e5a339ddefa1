// The burn module's object over the disc-writing library and simulated recorders: EnumerateDrives
// with four recorders (16,384 GetDriveInfo calls) beside the same count of direct GetDriveInfo
// calls; and PrepareAudioCd to the end of a 74-minute job (333,000 blocks, VS_CD_BLOCKS to change it)
// at the kit's rate 0, beside cp of the same WAVs into one folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "disc_writer_session.h"
#include "cd/burn/burn_module.h"
#include "cd/cd_simulation.h"
#include "cd/pz_simulation.h"
#include "com/global_memory.h"

namespace {

constexpr uint32_t kBlock = bench_support::kCdBlock;
using bench_support::Seconds;

// The layer with `recorders` blank CD-R recorders and an initialised writer.
class Bench {
 public:
  bool Start(const std::string& folder, int recorders, std::string* why) {
    bench_support::IsolateEditor("cd-burn");
    setenv("VS_CD", "simulated", 1);
    for (int i = 0; i < recorders; ++i) {
      const std::string description = folder + "/burner" + std::to_string(i) + ".drive";
      std::ofstream(description, std::ios::trunc)
          << "vendor = VSIM\nproduct = BENCH\nrevision = 1.00\nwrites = cdrw\ncdr speeds = 8x, 16x\n"
             "kit capabilities = 0x7\nkit folder = "
          << folder << "/disc" << i << "\ndisc = blank cdr\n";
      const int drive = vs::cd::sim::AddDrive(description, why);
      if (drive < 0) return false;
      letters_.push_back(vs::cd::sim::LetterOf(drive));
    }
    if (!session_.Open(why)) return false;
    for (char letter : letters_) vs::cd::kit::SetRate(letter, 0);
    return true;
  }
  ~Bench() {
    session_.Close();
    vs::cd::sim::Reset();
  }
  IDiscWriter* Writer() const { return session_.Writer(); }
  int32_t Context() const { return session_.Context(); }
  char Letter(size_t i) const { return letters_[i]; }

 private:
  bench_support::DiscWriterSession session_;
  std::vector<char> letters_;
};

void BM_EnumerateDrives(benchmark::State& state) {
  const std::string folder = bench_support::ScratchFolder("vs-cd-burn");
  Bench bench;
  std::string why;
  if (!bench.Start(folder, 4, &why)) return state.SkipWithError(why.c_str());
  cdburn::BurnModule burn(bench.Writer());
  for (auto _ : state) {
    void* block = nullptr;
    int32_t count = 0;
    burn.EnumerateDrives(&block, &count);
    if (count != 4) return state.SkipWithError("not four recorders");
    GlobalFree(block);
  }
}

BENCHMARK(BM_EnumerateDrives)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the scan's 16,384 GetDriveInfo calls made directly.
void BM_DirectGetDriveInfo(benchmark::State& state) {
  const std::string folder = bench_support::ScratchFolder("vs-cd-burn");
  Bench bench;
  std::string why;
  if (!bench.Start(folder, 4, &why)) return state.SkipWithError(why.c_str());
  char name[disc_writer::kNameBytes];
  for (auto _ : state) {
    for (uint32_t adapter = 0; adapter < 256; ++adapter) {
      for (uint32_t target = 0; target < 64; ++target) {
        DriveId id = static_cast<DriveId>(adapter << 24 | target << 16);
        int32_t medium = 0;
        bench.Writer()->GetDriveInfo(bench.Context(), &id, &medium, name, nullptr);
      }
    }
  }
}

BENCHMARK(BM_DirectGetDriveInfo)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareAudioCd(benchmark::State& state) {
  const int32_t blocks = static_cast<int32_t>(bench_support::SecondsFrom("VS_CD_BLOCKS", 333000));
  const std::string folder = bench_support::ScratchFolder("vs-cd-burn");
  const uint64_t bytes = uint64_t{kBlock} * static_cast<uint64_t>(blocks);
  if (!bench_support::EnoughDisk(folder, 3 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  Bench bench;
  std::string why;
  if (!bench.Start(folder, 1, &why)) return state.SkipWithError(why.c_str());
  // Three WAVs of a third of the disc each.
  std::vector<std::string> wavs;
  std::vector<uint8_t> data(static_cast<size_t>(bytes / 3 / kBlock) * kBlock);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  for (int i = 0; i < 3; ++i) {
    wavs.push_back(folder + "/track" + std::to_string(i) + ".wav");
    if (!bench_support::WriteWav(wavs.back(), 1, 2, 44100, 16, data.data(), data.size()))
      return state.SkipWithError("WAV not written");
  }
  data.clear();
  data.shrink_to_fit();
  const std::string copies = folder + "/copies";
  double burnt = 0, copied = 0;
  for (auto _ : state) {
    vs::cd::sim::DiscSpec blank;
    blank.kind = vs::cd::sim::DiscSpec::kBlankCdr;
    vs::cd::sim::ReplaceDisc(vs::cd::sim::Drives().back(), blank);
    // The last run's disc goes before the clock starts, as cp's copies do: deleting 783 MB is no part
    // of either job.
    for (const char* name : {"disc.bin", "disc.cue", "cdtext.bin"}) std::filesystem::remove(folder + "/disc0/" + name);
    cdburn::BurnModule burn(bench.Writer());
    const BurnTrackEntry tracks[] = {{0, wavs[0].c_str(), "One"}, {0, wavs[1].c_str(), "Two"},
                                     {0, wavs[2].c_str(), "Three"}};
    const DriveId id = static_cast<uint8_t>(bench.Letter(0));
    auto start = std::chrono::steady_clock::now();
    if (burn.PrepareAudioCd(id, "Album", "Band", "", tracks, 3, true, true, false, false) != 0)
      return state.SkipWithError("PrepareAudioCd failed");
    int32_t status = cd_burn::kRunning;
    while ((status = burn.GetStatus(nullptr, nullptr)) == cd_burn::kRunning)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    burnt += Seconds(start);
    if (status != 0) return state.SkipWithError("the job failed");

    std::filesystem::remove_all(copies);
    std::filesystem::create_directories(copies);
    // cp's sync then writes out its own copies only, not the disc the burn left in the cache.
    if (!bench_support::RunQuiet("sync")) return state.SkipWithError("sync failed");
    start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet("cp " + wavs[0] + " " + wavs[1] + " " + wavs[2] + " " + copies + " && sync"))
      return state.SkipWithError("cp failed");
    copied += Seconds(start);
  }
  std::filesystem::remove_all(copies);
  for (const std::string& wav : wavs) std::filesystem::remove(wav);
  const double runs = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(bytes) / 1e6;
  state.counters["burn_MB_per_s"] = mb / (burnt / runs);
  state.counters["cp_MB_per_s"] = mb / (copied / runs);
}

BENCHMARK(BM_PrepareAudioCd)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
