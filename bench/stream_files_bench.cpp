// Reading the data of a RIFF WAVE file through the raw file object in 200 ms packets (44.1 kHz,
// 16-bit stereo: 35280 bytes), beside cat reading the same file to /dev/null in the same run.
// VS_STREAM_FILES_BENCH_BYTES sets the data size (default 1 GiB); the file is made in the
// temporary folder after a free-space check and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/stream/stream_exception.h"
#include "streams/raw_file.h"

// Compares two sequential reads of one generated WAV file: packet by packet through the raw file
// object in this process, and by a cat child process. The first benchmark to run makes the file
// through File(), and both then share it. A non-empty skipped text tells both benchmarks not to
// run. The path is also kept in a global, from which a static object's destructor deletes the file
// at exit.
extern char** environ;

namespace {

// A fifth of a second is 8820 frames, an exact division, at 4 bytes per stereo frame.
constexpr DWORD kPacketBytes = 44100 / 5 * 4;
// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
constexpr uint64_t kHeaderBytes = 44;

// The file to remove at exit; outlives the cleanup below.
std::string gMadePath;

struct BenchFile {
  std::string path;
  uint64_t dataBytes = 0;
  // Empty when the file is usable; otherwise the reason shown for skipping the benchmark.
  std::string skipped;
};

// Writes the low byte first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00. The vector must
// already reach at + size, and size may be at most 4.
void PutLe(std::vector<char>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

BenchFile MakeFile() {
  BenchFile file;
  file.dataBytes = 1ull << 30;
  if (const char* text = std::getenv("VS_STREAM_FILES_BENCH_BYTES")) {
    // Rounds down to whole 4-byte frames, so 10 becomes 8; text that is not a number gives 0.
    file.dataBytes = std::strtoull(text, nullptr, 10) & ~3ull;
  }
  const char* folder = std::getenv("TMPDIR");
  file.path = std::string(folder && *folder ? folder : "/tmp") + "/vs_stream_files_bench.wav";
  struct statvfs disk {};
  // Asks for 64 MiB beyond the data, so the run does not fill the disk.
  const uint64_t needed = file.dataBytes + (64ull << 20);
  if (statvfs(folder && *folder ? folder : "/tmp", &disk) != 0 ||
      static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < needed) {
    file.skipped = "not enough free disk for " + std::to_string(file.dataBytes) + " bytes";
    return file;
  }
  std::vector<char> header(kHeaderBytes, 0);
  header.assign({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // assign has cut the vector to the 16 bytes listed; this brings back the full 44, zero-filled,
  // before the fields below are written by index.
  header.resize(kHeaderBytes);
  // The header's size fields have 32 bits. The cap leaves room for the 36 added next, so the RIFF
  // size cannot wrap round; data beyond the cap is still written, but the header states less.
  const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(file.dataBytes, 0xFFFFFFFFull - 36));
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
  PutLe(header, 4, data + 36, 4);
  PutLe(header, 16, 16, 4);
  PutLe(header, 20, 1, 2);
  PutLe(header, 22, 2, 2);
  PutLe(header, 24, 44100, 4);
  PutLe(header, 28, 44100 * 4, 4);
  PutLe(header, 32, 4, 2);
  PutLe(header, 34, 16, 2);
  header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
  PutLe(header, 40, data, 4);
  FILE* out = std::fopen(file.path.c_str(), "wb");
  if (!out) {
    file.skipped = "cannot create " + file.path;
    return file;
  }
  // Set as soon as the file exists, so a partly written one is removed as well. The earlier
  // returns leave it empty and nothing is deleted.
  gMadePath = file.path;
  std::fwrite(header.data(), 1, header.size(), out);
  // Real bytes, not a sparse file, so that both readers move the same data.
  std::vector<char> block(8 << 20);
  // The product alone repeats every 256 bytes; the shifted term changes the pattern every 512.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + (i >> 9));
  for (uint64_t left = file.dataBytes; left > 0;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    if (std::fwrite(block.data(), 1, part, out) != part) {
      file.skipped = "writing " + file.path + " failed";
      break;
    }
    left -= part;
  }
  // Buffered bytes may reach the disk only here, so a full disk can first show at closing. An
  // earlier write error keeps its own message.
  if (std::fclose(out) != 0 && file.skipped.empty()) file.skipped = "writing " + file.path + " failed";
  return file;
}

const BenchFile& File() {
  static BenchFile file = MakeFile();
  return file;
}

void RawFilePackets(benchmark::State& state) {
  const BenchFile& file = File();
  if (!file.skipped.empty()) {
    state.SkipWithError(file.skipped.c_str());
    return;
  }
  std::vector<char> packet(kPacketBytes);
  for (auto _ : state) {
    void* object = nullptr;
    RawFile::Create(kClassRawFile.lo, kClassRawFile.hi, &object);
    auto* raw = static_cast<IStreamFile*>(object);
    raw->SetFileName(file.path.c_str());
    try {
      raw->Open(kStreamFileRead);
      // Skips the header, so the bytes read match the data size reported below.
      raw->Seek(kHeaderBytes, 0);
      uint64_t total = 0;
      // Ends on zero or a negative result. With full reads, 1 GiB takes 30434 whole packets and a
      // last one of 30304 bytes.
      for (LONG got; (got = raw->Read(packet.data(), kPacketBytes)) > 0;) total += static_cast<uint64_t>(got);
      benchmark::DoNotOptimize(total);
      raw->Close();
    } catch (const CVsSSException&) {
      state.SkipWithError("raw file read failed");
    }
    // Reached after a caught exception too, so each round gives back the object it created.
    raw->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.dataBytes));
}

void Cat(benchmark::State& state) {
  const BenchFile& file = File();
  if (!file.skipped.empty()) {
    state.SkipWithError(file.skipped.c_str());
    return;
  }
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // argv needs writable strings, hence the copies of the path and the name.
    std::string path = file.path;
    char name[] = "cat";
    char* argv[] = {name, path.data(), nullptr};
    pid_t pid = 0;
    int status = -1;
    // The raw wait status is 0 only when cat exited normally with code 0, so a signal also counts
    // as failure.
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0) {
      state.SkipWithError("cat failed");
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  // cat reads the whole file, so its count includes the header that the packet reader skips.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (file.dataBytes + kHeaderBytes)));
}

BENCHMARK(RawFilePackets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Real time is needed here, as cat's work is not in this process's CPU time.
BENCHMARK(Cat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
struct Cleanup {
  ~Cleanup() {
    if (!gMadePath.empty()) std::remove(gMadePath.c_str());
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
