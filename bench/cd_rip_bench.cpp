// Ripping a simulated disc: a 74-minute audio track (333,000 blocks, VS_CD_BLOCKS to change it) read
// by the CD track reader module into a sink that only counts (the stream manager, the reader's
// worker, the rip helper's NT path in 27-sector chunks, the device controls, the SG_IO back end and
// the simulator), and by the rip helper alone into memory, in times real time, beside libcdio's
// cd-read reading the same cue sheet.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cd/cd_simulation.h"
#include "cd/rip/rip_module.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

// 75 blocks of 2352 bytes are 176,400 bytes, one second of 44.1 kHz 16-bit stereo.
constexpr double kBlocksPerSecond = 75;
constexpr uint32_t kBlock = 2352;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RipHelperReads(benchmark::State& state) {
  bench_support::IsolateEditor("cd-rip");
  // Set before the drive is added and the stream manager is made; the last argument replaces a
  // value already in the environment.
  setenv("VS_CD", "simulated", 1);
  const int32_t blocks = static_cast<int32_t>(bench_support::SecondsFrom("VS_CD_BLOCKS", 333000));
  const std::string folder = bench_support::ScratchFolder("vs-cd-rip");
  const uint64_t bytes = uint64_t{kBlock} * static_cast<uint64_t>(blocks);
  // Room for disc.bin and for cd-read's raw output, which is as long when the whole track is read.
  if (!bench_support::EnoughDisk(folder, 2 * bytes + (64 << 20))) return state.SkipWithError("not enough free disk");
  const std::string cue = folder + "/disc.cue", bin = folder + "/disc.bin", peer = folder + "/cd-read.raw";
  {
    std::ofstream out(bin, std::ios::binary | std::ios::trunc);
    std::vector<char> block(kBlock);
    for (int32_t b = 0; b < blocks; ++b) {
      // Each block starts 7 higher than the one before (0, 7, 14), so neighbouring blocks differ;
      // the pattern returns after 256 blocks.
      for (uint32_t k = 0; k < kBlock; ++k) block[k] = static_cast<char>(k * 31 + b * 7);
      out.write(block.data(), kBlock);
    }
    // The temporary stream closes at the end of the statement and the disc.bin stream at the end
    // of this scope, so both files are complete before AddDrive is called.
    std::ofstream(cue, std::ios::trunc) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  }
  std::ofstream(folder + "/bench.drive", std::ios::trunc) << "product = BENCH\ncue = " << cue << "\n";
  std::string why;
  const int id = vs::cd::sim::AddDrive(folder + "/bench.drive", &why);
  if (id < 0) return state.SkipWithError(why.c_str());
  const char letter = vs::cd::sim::LetterOf(id);
  wave_test::ChainStreams streams(VS_BIN_DIR, folder + "/cache", 0x333);
  if (!streams.manager) return state.SkipWithError("VsStreams could not be initialised");
  // For drive letter D this is D:\Track01.cda.
  const std::string track = std::string(1, letter) + ":\\Track01.cda";
  double road = 0, rip = 0, cdRead = 0;
  std::vector<uint8_t> buffer(27 * kBlock);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      void* object = nullptr;
      if (FAILED(streams.Functions()->OpenReader(track.c_str(), 0x20202020, 0x20202020, &object)))
        return state.SkipWithError("the track reader opens nothing");
      auto* reader = static_cast<IStreamReader*>(object);
      wave_test::TestSink sink(streams);
      // The sink then keeps none of the 783 MB and the pass is judged by bytesSeen alone.
      sink.keep = false;
      wave_test::ChainOwner owner(streams);
      bool ok = SUCCEEDED(wave_test::ConnectFirstPins(reader, &sink));
      reader->SetOwner(&owner);
      sink.SetOwner(&owner);
      // The sink runs before the reader, so it is ready for the first data. A failure earlier in
      // the chain skips these calls but not the teardown below.
      ok = ok && SUCCEEDED(sink.SetState(nullptr, kStreamRun)) && SUCCEEDED(reader->SetState(nullptr, kStreamRun));
      ok = ok && sink.WaitForEnd(600);
      // Counts opening the reader and connecting the pins, but not the teardown.
      road += Seconds(start);
      // The teardown comes before the result is checked, so a failed pass goes through it too.
      // Reader and sink let go of the owner, a local that is destroyed before the sink, and the
      // reader is released while the sink still exists.
      reader->SetState(nullptr, kStreamClose);
      reader->SetOwner(nullptr);
      sink.SetOwner(nullptr);
      reader->Release();
      if (!ok || sink.bytesSeen != bytes) return state.SkipWithError("the track reader lost audio");
    }

    auto* module = new cdrip::RipModule(cdrip::RipPlatform::kNt);
    module->EnumerateDrives(0, 1, nullptr);
    // FindDriveByLetter takes an index counted from A, so D is 3. The drives have to be enumerated
    // first.
    CdRipDrive* drive = module->FindDriveByLetter(letter - 'A');
    if (!drive) return state.SkipWithError("no drive");
    // Creating the module and enumerating the drives are left out of the time; reading the table
    // of contents is in it.
    start = std::chrono::steady_clock::now();
    unsigned count = 0, second = 0;
    CueSheet* sheets = nullptr;
    if (drive->ReadToc(&count, &second, 0, &sheets) != 1) return state.SkipWithError("no table of contents");
    // The cue sheet has a single track, so the end of the first entry is the end of the audio. It
    // is worked out before the list is freed.
    const uint32_t end = sheets[0].startAddress + sheets[0].length;
    std::free(sheets);
    uint64_t sum = 0;
    for (uint32_t at = 0; at < end; at += 27) {
      // The subtraction is unsigned but cannot wrap, as the loop runs only while at is below end;
      // the default length leaves 9 blocks for the last read.
      const int n = static_cast<int>(std::min<uint32_t>(27, end - at));
      if (drive->ReadAudio(1, at, buffer.data(), n) != 1) return state.SkipWithError("read failed");
      sum += buffer[0];
    }
    rip += Seconds(start);
    // The sum of first bytes is handed over here so that the compiler has to keep it.
    benchmark::DoNotOptimize(sum);
    module->Release();

    start = std::chrono::steady_clock::now();
    // Reads the same number of blocks from sector 0 into a file, so unlike the two passes above
    // its time includes writing the output.
    const std::string command = "cd-read --no-header -m audio -c " + cue + " -s 0 -n " + std::to_string(blocks) + " -o " + peer;
    if (!bench_support::RunQuiet(command)) return state.SkipWithError("cd-read failed");
    cdRead += Seconds(start);
    std::filesystem::remove(peer);
  }
  // The simulated drives are dropped before the disc.bin behind them is deleted.
  vs::cd::sim::Reset();
  std::filesystem::remove(bin);
  const double runs = static_cast<double>(state.iterations());
  const double audio = blocks / kBlocksPerSecond;
  // Each total is divided by the iterations first, so the counters are averages for one pass over
  // the disc.
  state.counters["reader_x_realtime"] = audio / (road / runs);
  state.counters["rip_x_realtime"] = audio / (rip / runs);
  state.counters["cd_read_x_realtime"] = audio / (cdRead / runs);
}

BENCHMARK(BM_RipHelperReads)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
