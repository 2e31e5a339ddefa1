// The disc-image drive: a 74-minute audio session (333,000 blocks, VS_CD_BLOCKS to change it)
// recorded session at once in writes of 27 blocks, then read back in reads of 27 blocks, each in
// times real time and MB/s, beside cp of the image in the same run, the file system's bound.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "cd/drives/drive_image.h"

namespace {

// 27 blocks of 2352 bytes make 63,504 bytes a call, just under 64 KiB. The type is signed to match
// the block counters that std::min compares it with.
constexpr int32_t kPiece = 27;
constexpr double kBlocksPerSecond = 75;
constexpr uint32_t kBlock = 2352;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImageSession(benchmark::State& state) {
  const int32_t blocks = static_cast<int32_t>(bench_support::SecondsFrom("VS_CD_BLOCKS", 333000));
  const std::string folder = bench_support::ScratchFolder("vs-cd-image");
  const std::string image = folder + "/session.img";
  const std::string copy = folder + "/copy.img";
  // Widened before the multiplication: 333,000 blocks are 783,216,000 bytes, but a 32-bit product
  // would wrap from 1,826,092 blocks on.
  const uint64_t bytes = uint64_t{kBlock} * static_cast<uint64_t>(blocks);
  // The image and its cp copy are on the disk together, hence twice the audio, plus 64 MiB to
  // spare.
  if (!bench_support::EnoughDisk(folder, 2 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  std::vector<uint8_t> data(kBlock * kPiece);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);

  double record = 0, read = 0, cp = 0;
  for (auto _ : state) {
    // Each iteration starts without the image the last one left; removing a file that does not
    // exist is no error.
    std::filesystem::remove(image);
    CDriveImage drive;
    if (drive.OpenFile(image.c_str(), 0) != 1) return state.SkipWithError("image not created");
    WriteParameter parameter{};
    parameter.writeType = 2;
    drive.SetWriteParameterModePage(&parameter, nullptr);
    CueSheet track{};
    track.trackType = 1;
    track.index = 1;
    // The pre-gap lies before block 0, so the start is -150 in an unsigned field. With the length
    // of blocks + 150 the track ends at block 333,000, and the writes below begin at block 0.
    track.startAddress = static_cast<uint32_t>(-150);
    track.preGap = 150;
    track.length = static_cast<uint32_t>(blocks) + 150;

    // The recording time takes in the cue sheet and CloseFile but not OpenFile, while the reading
    // time includes its OpenFile.
    auto start = std::chrono::steady_clock::now();
    if (drive.SendCueSheet(nullptr, &track, 1, nullptr) != 1) return state.SkipWithError("cue sheet refused");
    for (int32_t at = 0; at < blocks; at += kPiece) {
      // The last piece may be short: 333,000 is 12,333 pieces of 27 and one of 9.
      const int32_t n = std::min(kPiece, blocks - at);
      if (drive.WriteCD(2, 1, static_cast<uint32_t>(at), data.data(), n, 0) != 1) return state.SkipWithError("write failed");
    }
    drive.CloseFile();
    record += Seconds(start);

    start = std::chrono::steady_clock::now();
    if (drive.OpenFile(image.c_str(), 0) != 1) return state.SkipWithError("image not opened");
    ReadParam* parameters = nullptr;
    int32_t count = 0;
    if (drive.GetReadParameter(&parameters, &count, -1) != 1) return state.SkipWithError("no read parameters");
    // The parameters themselves are not used, but the list belongs to the caller and has to be
    // freed.
    std::free(parameters);
    uint64_t sum = 0;
    for (int32_t at = 0; at < blocks; at += kPiece) {
      const int32_t n = std::min(kPiece, blocks - at);
      if (drive.ReadCD(1, static_cast<uint32_t>(at), data.data(), n) != 1) return state.SkipWithError("read failed");
      sum += data[0];
    }
    benchmark::DoNotOptimize(sum);
    drive.CloseFile();
    read += Seconds(start);

    start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet("cp " + image + " " + copy)) return state.SkipWithError("cp failed");
    cp += Seconds(start);
    std::filesystem::remove(copy);
  }
  const double runs = static_cast<double>(state.iterations());
  const double audio = blocks / kBlocksPerSecond;
  // Taken from the file itself, so the image has to outlive the loop; only the copy is removed
  // inside it.
  const double megabytes = static_cast<double>(std::filesystem::file_size(image)) / 1e6;
  // The times are totals over the iterations. 333,000 blocks are 4,440 s of audio, so 10 s over
  // two runs gives 888 times real time.
  state.counters["record_x_realtime"] = audio / (record / runs);
  state.counters["read_x_realtime"] = audio / (read / runs);
  state.counters["record_MB_per_s"] = megabytes / (record / runs);
  state.counters["read_MB_per_s"] = megabytes / (read / runs);
  state.counters["cp_MB_per_s"] = megabytes / (cp / runs);
  std::filesystem::remove(image);
}

BENCHMARK(BM_ImageSession)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
