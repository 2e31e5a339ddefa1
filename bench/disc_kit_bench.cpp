// The disc-writing kit against the tools that do the same disk work: a 74-minute audio CD of ten
// WAV files (333,000 sectors, VS_KIT_SECTORS to change it) burned onto a simulated recorder as fast
// as the disk allows, in times real time, beside cat joining the same WAV files into one; and an
// ISO 9660 image with Joliet of a 200 MB tree (VS_KIT_MB) made through the kit, in MB/s, beside
// xorriso -as mkisofs -J -o of the same tree (both build it with libisofs). The audio figures are
// the medians of five runs of each side.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_support.h"
#include "cd/cd_simulation.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"

namespace {

constexpr uint32_t kSector = 2352;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for the job of a drive or image handle; its code.
int32_t Finish(uint32_t handle) {
  int32_t state = PZ_RUNNING;
  while ((state = PzComoVa(handle, nullptr, nullptr, nullptr, nullptr, nullptr)) == PZ_RUNNING) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return state;
}

// Drops a file's pages from the page cache, so that the next reader goes to the disk.
bool Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return done;
}

// Argument 0: the WAVs in the page cache for both sides; 1: read from the disk by both.
void BM_AudioCdBurn(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  const int32_t sectors = static_cast<int32_t>(bench_support::SecondsFrom("VS_KIT_SECTORS", 333000));
  const std::string folder = bench_support::ScratchFolder("vs-disc-kit-audio");
  const uint64_t bytes = uint64_t{kSector} * static_cast<uint64_t>(sectors);
  if (!bench_support::EnoughDisk(folder, 3 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  bench_support::IsolateEditor("disc-kit-audio");
  setenv("VS_CD", "simulated", 1);
  std::vector<std::string> wavs;
  std::vector<char> samples(size_t{kSector} * (sectors / 10));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7 + (i >> 12));
  for (int i = 0; i < 10; ++i) {
    wavs.push_back(folder + "/track" + std::to_string(i) + ".wav");
    if (!bench_support::WriteWav(wavs.back(), 1, 2, 44100, 16, samples.data(), samples.size())) {
      return state.SkipWithError("WAV not written");
    }
  }
  const std::string description = folder + "/recorder.drive";
  std::ofstream(description, std::ios::trunc) << "product = BENCH\nwrites = cdr\ndisc = blank cdr\ncapacity = 360000\n"
                                                  "kit capabilities = 0x3\nkit folder = " << folder << "/disc\n";
  char version[16];
  if (PzInitialize(11, version, nullptr, nullptr, nullptr) != PZ_OK) return state.SkipWithError("kit not started");
  std::string join = "(cat";
  for (const auto& w : wavs) join += " " + w;
  join += " > " + folder + "/joined.bin)";  // inside the subshell, so the output is a real file
  // One burn through the kit, in seconds; 0 when it failed.
  auto evict = [&] {
    bool done = true;
    for (const auto& w : wavs) done = Evict(w) && done;
    return done;
  };
  auto burnOnce = [&]() -> double {
    if (cold && !evict()) return 0;
    std::string why;
    const int id = vs::cd::sim::AddDrive(description, &why);
    if (id < 0) return 0;
    int32_t count = 0;
    char names[kPzDriveNamesBytes];
    PzScanDrives(&count, names);
    uint32_t drive = 0, input = 0;
    const std::string letter = std::string(1, vs::cd::sim::LetterOf(id)) + ":";
    if (PzGetDriveHandle(letter.c_str(), &drive) != PZ_OK) return 0;
    vs::cd::kit::SetRate(letter[0], 0);
    const auto start = std::chrono::steady_clock::now();
    PzInputListOpen(&input, 0, 0x1202, nullptr, nullptr);
    for (size_t i = 0; i < wavs.size(); ++i) {
      if (PzInputListAdd(input, nullptr, nullptr, wavs[i].c_str(), 2, 2352, i ? 0 : 150, 0x2000, nullptr, nullptr) != PZ_OK) {
        return 0;
      }
    }
    const bool done = PzRecord(drive, input, 480, 1) == PZ_OK && PzInputStart(input, 8) == PZ_OK && Finish(drive) == PZ_OK;
    const double seconds = Seconds(start);
    PzInputClose(input);
    PzReleaseDriveHandle(drive);
    vs::cd::sim::RemoveDrive(id);
    // The BIN goes outside the timed run, as cat's output does, so neither pays for freeing the other's pages.
    std::filesystem::remove_all(folder + "/disc");
    return done ? seconds : 0;
  };
  auto catOnce = [&]() -> double {
    if (cold && !evict()) return 0;
    const auto start = std::chrono::steady_clock::now();
    const bool done = bench_support::RunQuiet(join);
    const double seconds = Seconds(start);
    std::filesystem::remove(folder + "/joined.bin");
    return done ? seconds : 0;
  };
  // Both read the same WAVs, from the page cache or from the disk, and write one file of the same size into the same
  // folder; the order alternates so that neither always follows the other's writeback.
  std::vector<double> burns, joins, ratios;
  for (auto _ : state) {
    const bool kitFirst = burns.size() % 2 == 0;
    const double a = kitFirst ? burnOnce() : catOnce();
    const double b = kitFirst ? catOnce() : burnOnce();
    const double burn = kitFirst ? a : b, cat = kitFirst ? b : a;
    if (burn <= 0) return state.SkipWithError("burn failed");
    if (cat <= 0) return state.SkipWithError("cat failed");
    burns.push_back(burn);
    joins.push_back(cat);
    ratios.push_back(cat / burn);
  }
  PzTerminate();
  vs::cd::sim::Reset();
  std::filesystem::remove_all(folder);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double audio = sectors / 75.0;
  state.counters["burn_x_realtime"] = audio / median(burns);
  state.counters["cat_x_realtime"] = audio / median(joins);
  state.counters["burn_to_cat"] = median(ratios);
  state.counters["burn_to_cat_min"] = *std::min_element(ratios.begin(), ratios.end());
}

void BM_IsoImage(benchmark::State& state) {
  const double megabytes = bench_support::SecondsFrom("VS_KIT_MB", 200);
  const std::string folder = bench_support::ScratchFolder("vs-disc-kit-iso");
  const uint64_t bytes = static_cast<uint64_t>(megabytes * 1e6);
  if (!bench_support::EnoughDisk(folder, 3 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  bench_support::IsolateEditor("disc-kit-iso");
  setenv("VS_CD", "simulated", 1);
  // 100 files in 10 folders.
  const std::string tree = folder + "/tree";
  std::vector<std::string> files;
  std::vector<char> content(static_cast<size_t>(bytes / 100));
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + (i >> 10));
  for (int f = 0; f < 100; ++f) {
    const std::string dir = tree + "/folder" + std::to_string(f / 10);
    std::filesystem::create_directories(dir);
    files.push_back(dir + "/file" + std::to_string(f) + ".dat");
    std::ofstream(files.back(), std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  char version[16];
  if (PzInitialize(11, version, nullptr, nullptr, nullptr) != PZ_OK) return state.SkipWithError("kit not started");
  double kit = 0, peer = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    uint32_t fs = 0, input = 0, image = 0;
    PzFSInit(&fs);
    for (const auto& file : files) {
      const std::string disc = file.substr(tree.size());
      if (PzFSNewFile(fs, disc.c_str(), file.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr) != PZ_OK) {
        return state.SkipWithError("file refused");
      }
    }
    const std::string iso = folder + "/kit.iso";
    if (PzFSCompute(fs, 0, 0x50) != PZ_OK || PzInputFSOpen(&input, nullptr, nullptr, fs, 0x1101) != PZ_OK ||
        PzDI(iso.c_str(), &image, input, 32) != PZ_OK || PzInputStart(input, 8) != PZ_OK || Finish(image) != PZ_OK) {
      return state.SkipWithError("image failed");
    }
    PzInputClose(input);
    PzFSEnd(fs);
    kit += Seconds(start);
    std::filesystem::remove(iso + "01a");

    start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet("xorriso -as mkisofs -J -o " + folder + "/peer.iso " + tree)) {
      return state.SkipWithError("xorriso failed");
    }
    peer += Seconds(start);
    std::filesystem::remove(folder + "/peer.iso");
  }
  PzTerminate();
  std::filesystem::remove_all(folder);
  const double runs = static_cast<double>(state.iterations());
  state.counters["kit_MB_per_s"] = megabytes / (kit / runs);
  state.counters["xorriso_MB_per_s"] = megabytes / (peer / runs);
  state.counters["kit_to_xorriso"] = peer / kit;
}

BENCHMARK(BM_AudioCdBurn)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IsoImage)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
