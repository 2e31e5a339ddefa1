// Recording on a simulated blank disc through the whole road (transport, the layer's ASPI, its SG_IO
// back end, the simulator's recorder): a 74-minute audio session (333,000 blocks, VS_CD_BLOCKS to
// change it) written session at once in writes of 27 blocks, in times real time and MB/s, beside cp
// copying a file of the same size: through the MMC drive with a cue sheet, and through model 05's
// raw road, whose 2368-byte blocks carry the Q the library builds, with its lead-in and lead-out.
// Also the time to build the Q of an 11,475-block lead-in.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cd/cd_simulation.h"
#include "cd/drives/drive_models.h"
#include "cd/drives/raw_session.h"
#include "cd/drives/scsi_transport.h"
#include "kernel/modules.h"

namespace {

constexpr double kBlocksPerSecond = 75;
constexpr uint32_t kBlock = 2352;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records the session through the drive `make` creates, `raw` for the road that writes its pre-gap
// and sub-channel itself.
template <typename Make>
void Record(benchmark::State& state, const char* name, Make make, bool raw) {
  const int32_t blocks = static_cast<int32_t>(bench_support::SecondsFrom("VS_CD_BLOCKS", 333000));
  const std::string folder = bench_support::ScratchFolder((std::string("vs-cd-write-") + name).c_str());
  const uint64_t bytes = uint64_t{kBlock} * static_cast<uint64_t>(blocks);
  if (!bench_support::EnoughDisk(folder, 2 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  bench_support::IsolateEditor(std::string("cd-write-") + name);
  setenv("VS_CD", "simulated", 1);
  const std::string source = folder + "/session.bin";
  {
    std::ofstream bin(source, std::ios::binary | std::ios::trunc);
    std::vector<char> block(kBlock);
    for (int32_t b = 0; b < blocks; ++b) {
      for (uint32_t k = 0; k < kBlock; ++k) block[k] = static_cast<char>(k * 31 + b * 7);
      bin.write(block.data(), kBlock);
    }
    if (!bin) return state.SkipWithError("source not written");
  }
  const std::string description = folder + "/recorder.drive";
  std::ofstream(description, std::ios::trunc) << "product = BENCH\nwrites = cdr\ndisc = blank cdr\ncapacity = 360000\n";
  HMODULE aspi = nullptr;
  if (ScsiTransport::LoadAspi(&aspi) != 1) return state.SkipWithError("ASPI not loaded");
  std::vector<uint8_t> chunk(size_t{27} * kBlock);
  double record = 0, copy = 0;
  for (auto _ : state) {
    std::string why;
    const int id = vs::cd::sim::AddDrive(description, &why);
    if (id < 0) return state.SkipWithError(why.c_str());
    {
      std::unique_ptr<CDrive> drive(make(vs::cd::sim::AdapterOf(id), vs::cd::sim::TargetOf(id)));
      std::ifstream in(source, std::ios::binary);
      auto start = std::chrono::steady_clock::now();
      WriteParameter parameter{};
      parameter.writeType = 2;
      parameter.dataType = 1;
      CueSheet track{};
      track.session = track.track = track.index = track.trackType = 1;
      track.length = static_cast<uint32_t>(blocks);
      if (raw) {
        track.startAddress = static_cast<uint32_t>(-150);
        track.preGap = 150;
        track.length += 150;
      }
      if (drive->SetWriteParameterModePage(&parameter, &track) != 1 ||
          drive->SendCueSheet(nullptr, &track, 1, nullptr) != 1) {
        return state.SkipWithError("session not laid out");
      }
      // The first track starts with its 150 pre-gap blocks, zeros, then the audio.
      std::vector<uint8_t> silence(size_t{150} * kBlock, 0);
      if (drive->WriteCD(2, 1, static_cast<uint32_t>(-150), silence.data(), 150, 0) != 1) return state.SkipWithError("pre-gap");
      for (int32_t done = 0; done < blocks; done += 27) {
        const int32_t n = std::min(27, blocks - done);
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n) * kBlock);
        if (drive->WriteCD(2, 1, static_cast<uint32_t>(done), chunk.data(), n, 0) != 1) {
          return state.SkipWithError("write failed");
        }
      }
      if (drive->SynchronizeCache(0) != 1) return state.SkipWithError("not flushed");
      record += Seconds(start);
    }
    vs::cd::sim::RemoveDrive(id);

    const std::string peer = folder + "/copy.bin";
    auto start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet("cp " + source + " " + peer)) return state.SkipWithError("cp failed");
    copy += Seconds(start);
    std::filesystem::remove(peer);
  }
  vs::cd::sim::Reset();
  if (aspi) FreeLibrary(aspi);
  std::filesystem::remove(source);
  const double runs = static_cast<double>(state.iterations());
  const double audio = blocks / kBlocksPerSecond;
  const double megabytes = static_cast<double>(bytes) / 1e6;
  state.counters["record_x_realtime"] = audio / (record / runs);
  state.counters["record_MB_per_s"] = megabytes / (record / runs);
  state.counters["cp_x_realtime"] = audio / (copy / runs);
  state.counters["cp_MB_per_s"] = megabytes / (copy / runs);
}

void BM_SessionAtOnceRecording(benchmark::State& state) {
  Record(state, "mmc", [](int32_t a, int32_t t) -> CDrive* { return new CDriveMMC(a, t); }, false);
}

void BM_RawSessionRecording(benchmark::State& state) {
  Record(state, "raw", [](int32_t a, int32_t t) { return drivelib::CreateModelDrive(20, a, t); }, true);
}

// The Q of every block of a lead-in from 97:27:00 (11,475 blocks) for a session of 20 tracks.
void BM_LeadInBuild(benchmark::State& state) {
  std::vector<CueSheet> tracks(20);
  for (size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].track = static_cast<uint8_t>(i + 1);
    tracks[i].trackType = 1;
    tracks[i].startAddress = static_cast<uint32_t>(static_cast<int32_t>(i) * 16000 - 150);
    tracks[i].preGap = 150;
    tracks[i].length = 16000;
  }
  drivelib::RawSession session;
  session.Set(tracks.data(), static_cast<int32_t>(tracks.size()));
  std::vector<uint8_t> blocks(size_t{11475} * drivelib::kRawBlock);
  for (auto _ : state) {
    for (int32_t i = 0; i < 11475; ++i) {
      session.MakeLeadInQData(-11625 + i, static_cast<uint32_t>(i), blocks.data() + size_t(i) * drivelib::kRawBlock + drivelib::kRawMain);
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.counters["blocks"] = 11475;
}

BENCHMARK(BM_SessionAtOnceRecording)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RawSessionRecording)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LeadInBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
