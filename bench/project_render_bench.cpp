// Rendering a project of 16 stereo tracks, 48 kHz, 24 bits, 2 minutes (VS_PROJECT_BENCH_SECONDS sets
// another length) through the project-format reader in 200 ms packets, in its own 24-bit format
// and converted to 16 bits, reported in times real time; beside `cat` reading the same file in the
// same run, the bound of a renderer that only reads its data. The file is made in the temporary
// folder after a free-space check and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/wav_reader/tests/wave_chain_support.h"

// Lazily writes one synthetic multitrack file, then times two ways of reading it: rendering
// through the stream reader, and a child process that copies it to /dev/null. The first benchmark
// to call File() makes the file before its timed loop starts, and later ones share it. Streams()
// holds the reader's environment, with its cache inside the same folder. If making the file
// failed, the reason is kept in the shared description and the benchmarks report it as a skip. A
// namespace-scope object removes the folder when the process exits.
extern char** environ;

namespace {

using namespace wave_test;

constexpr int kTracks = 16;
constexpr uint32_t kRate = 48000;
// Two channels of 3 bytes each.
constexpr int kFrameBytes = 6;

// The folder to remove at exit, once made.
std::string gMadeFolder;

struct BenchFile {
  std::string folder;
  std::string path;
  // Overridden by the environment; text that atof cannot read gives 0, and so tracks with empty
  // data.
  double seconds = 120;
  uint64_t frames = 0;
  uint64_t bytes = 0;
  // Empty while the file is usable, otherwise the reason passed to SkipWithError.
  std::string skipped;
};

struct Out {
  std::vector<char> bytes;
  // Low byte first whatever the host's order: 48000 (0xBB80) becomes 80 BB 00 00.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  // The id must have at least 8 characters, hence the space padding at the callers. The size
  // counts what follows this 16-byte header, not the header itself.
  void Header(const char* id, uint64_t size) {
    bytes.insert(bytes.end(), id, id + 8);
    U64(size);
  }
};

// The chunk tree written as it goes: sizes are known beforehand, so headers are never revisited.
BenchFile MakeFile() {
  BenchFile file;
  if (const char* text = std::getenv("VS_PROJECT_BENCH_SECONDS")) file.seconds = std::atof(text);
  const char* tmp = std::getenv("TMPDIR");
  file.folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vs_project_render_bench";
  std::filesystem::create_directories(file.folder);
  gMadeFolder = file.folder;
  file.path = file.folder + "/project.vls";
  file.frames = static_cast<uint64_t>(file.seconds * kRate);
  const uint64_t data = file.frames * kFrameBytes;  // even: no pad bytes
  // Each 16 is a chunk header; the envelope holds five headers and five 16-byte bodies, 176 bytes
  // with its own header. A track's size leaves out its own header, which the next line adds. At
  // 120 seconds, data is 34,560,000, track 34,560,250 and the whole file 552,964,682 bytes. Any
  // change to the fields written below must be matched here.
  const uint64_t info4 = 16 + 42, envelope = 16 + 16 * 5 + 16 * 5;
  const uint64_t track = info4 + envelope + 16 + data;
  const uint64_t tracks = 16 + kTracks * (16 + track);
  const uint64_t head = 16 + (16 + 288) + (16 + 22) + (16 + 20);
  const uint64_t root = head + tracks;
  file.bytes = 16 + root;
  struct statvfs disk {};
  // Checked before the file is opened, with 256 MiB to spare beyond its size.
  if (statvfs(file.folder.c_str(), &disk) != 0 ||
      static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < file.bytes + (256ull << 20)) {
    file.skipped = "not enough free disk for " + std::to_string(file.bytes) + " bytes";
    return file;
  }
  FILE* f = std::fopen(file.path.c_str(), "wb");
  if (!f) {
    file.skipped = "cannot create " + file.path;
    return file;
  }
  Out o;
  o.Header("VLSOUND ", root);
  o.Header("FILEHEAD", head - 16);
  o.Header("FILEINF4", 288);
  o.U32(0), o.U32(kRate), o.U32(24), o.U32(kTracks), o.U64(file.frames), o.U32(24);
  // The fields above take 28 bytes; 260 zeros fill the declared 288.
  o.bytes.resize(o.bytes.size() + 260, 0);
  o.Header("WRKSPCE4", 22);
  o.bytes.resize(o.bytes.size() + 22, 0);
  o.Header("FILECREA", 20);
  const char creator[] = "VelnorSound 5.00 R4 ";
  // The text is exactly 20 characters, so the copy leaves out the terminating null.
  o.bytes.insert(o.bytes.end(), creator, creator + 20);
  o.Header("MTRACK  ", tracks - 16);
  std::fwrite(o.bytes.data(), 1, o.bytes.size(), f);
  std::vector<char> block(6 * 48000);
  for (int t = 0; t < kTracks; ++t) {
    Out h;
    char id[9];
    std::snprintf(id, sizeof(id), "TRK%05d", t);
    h.Header(id, track);
    h.Header("TRKINFO4", 42);
    h.U32(2), h.U64(file.frames), h.U64(0), h.U32(0), h.U32(0);
    for (char c : {'0', '0', '\0', '0'}) h.bytes.push_back(c);
    h.U32(0x80000000u), h.U32(80), h.bytes.push_back('0'), h.bytes.push_back(0);
    h.Header("TRKENVP ", envelope - 16);
    // The second value steps with the track from -0.5 to 0.5 and starts again at track 5, so the
    // tracks don't all carry the same settings.
    const float values[5] = {0.5f, (t % 5 - 2) * 0.25f, 0.0f, 0.5f, 1.0f};
    const char* names[5] = {"TRKLVL  ", "TRKLRB  ", "TRKFRB  ", "TRKCTR  ", "TRKLFEL "};
    for (int k = 0; k < 5; ++k) {
      h.Header(names[k], 16);
      h.U32(1), h.U64(~0ull);
      uint32_t bits;
      std::memcpy(&bits, &values[k], 4);
      h.U32(bits);
    }
    h.Header("TRKDATA ", data);
    std::fwrite(h.bytes.data(), 1, h.bytes.size(), f);
    // The track number shifts the pattern, so tracks differ: the first byte is 0 in track 0 and 7
    // in track 1. One block is a second of audio, repeated until the data is full; 2.5 seconds
    // takes two whole blocks and 144,000 bytes of a third.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + t * 7 + (i >> 9));
    for (uint64_t left = data; left > 0;) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      if (std::fwrite(block.data(), 1, part, f) != part) {
        file.skipped = "writing " + file.path + " failed";
        break;
      }
      left -= part;
    }
  }
  // Closing flushes what stdio still buffers, so a full disk may show up only here; an earlier
  // reason is kept.
  if (std::fclose(f) != 0 && file.skipped.empty()) file.skipped = "writing " + file.path + " failed";
  return file;
}

const BenchFile& File() {
  static BenchFile file = MakeFile();
  return file;
}

// File() is evaluated for the constructor's argument, so it is complete first and is destroyed
// after the streams.
ChainStreams& Streams() {
  static ChainStreams streams(VS_BIN_DIR, File().folder + "/cache", 0x333);
  return streams;
}

// One whole render in the list entry with `bits`: false when a step failed.
bool RenderOnce(WORD bits) {
  ChainStreams& streams = Streams();
  IStreamFunctions* functions = streams.Create<IStreamFunctions>("V FUNC  ");
  void* object = nullptr;
  if (!functions || FAILED(functions->OpenReader(File().path.c_str(), 0x20202020, 0x20202020, &object))) return false;
  auto* reader = static_cast<IStreamReader*>(object);
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  sync->GetFormats(&formats, &count);
  // If no PCM entry has these bits the current format stays, and a different output size then
  // fails the byte count at the end.
  for (LONG i = 0; i < count; ++i) {
    if (formats[i].Wave()->FormatTag() == 1 && formats[i].Wave()->BitsPerSample() == bits) {
      sync->SelectFormat(i);
      break;
    }
  }
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition size{kUnitMilliseconds, 200};
  // Must follow the selection, since the packet takes its format from the reader's current output.
  packet->SetFormat(sync->GetOutputFormat(), &size);
  bool ok = SUCCEEDED(sync->StartReading());
  uint64_t total = 0;
  while (ok) {
    ok = SUCCEEDED(sync->ReadPacket(packet));
    // Reaching the end leaves ok true, while a failed read leaves it false.
    if (!ok || packet->IsEndOfStream()) break;
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    total += static_cast<uint64_t>(length.value);
    benchmark::DoNotOptimize(packet->GetData());
  }
  sync->StopReading();
  packet->Release();
  sync->Release();
  reader->SetState(nullptr, 6);
  reader->Release();
  // Guards against a render that stops early. The tracks come out as one stereo stream, so 120
  // seconds must give 34,560,000 bytes at 24 bits and 23,040,000 at 16.
  return ok && total == File().frames * 2 * (bits / 8);
}

void Report(benchmark::State& state, double seconds) {
  // Audio seconds rendered per second elapsed: three runs of 120 seconds in 6 seconds give 60. The
  // byte rate below counts the file's size, even for 16-bit output, so it compares directly with
  // cat.
  state.counters["x_realtime"] = benchmark::Counter(File().seconds * static_cast<double>(state.iterations()) / seconds);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * File().bytes));
}

void Render(benchmark::State& state, WORD bits) {
  if (!File().skipped.empty()) {
    state.SkipWithError(File().skipped.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (!RenderOnce(bits)) state.SkipWithError("rendering failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  Report(state, seconds);
}

void Render24(benchmark::State& state) { Render(state, 24); }
void Render16(benchmark::State& state) { Render(state, 16); }

void Cat(benchmark::State& state) {
  if (!File().skipped.empty()) {
    state.SkipWithError(File().skipped.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child is its standard output, so no shell is needed for the redirection.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string path = File().path;
    char name[] = "cat";
    char* argv[] = {name, path.data(), nullptr};
    pid_t pid = 0;
    int status = -1;
    // The wait runs only after a successful spawn; a nonzero status covers both an error exit and
    // death by signal.
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0) {
      state.SkipWithError("cat failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  Report(state, seconds);
}

// Wall time is needed because cat's work happens in a child process, outside this process's CPU
// time.
BENCHMARK(Cat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Render24)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Render16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Constructed before main, so it is destroyed after the function-local statics made during the
// run: the streams are gone before their cache folder is removed. It must stay below gMadeFolder,
// which then outlives it.
struct Cleanup {
  ~Cleanup() {
    if (!gMadeFolder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(gMadeFolder, ignored);
    }
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
