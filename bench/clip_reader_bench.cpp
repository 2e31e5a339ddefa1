// Reading a clip of 1,000 segments, each a separate range of one stream instance in shuffled order
// (44.1 kHz stereo 16-bit), sequentially and at random positions, in frames per second; beside
// cat reading the instance's data file in the same run. VS_CLIP_BENCH_FRAMES sets the frames per
// segment (default 8192, 32 MiB of data), made after a free-disk check.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/clip.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/tempfiles.h"

// Builds one clip once, on first use, and times three ways of getting through its audio. Make
// writes a byte pattern to a data stream, wraps the stream's files in an instance and cuts it into
// segments placed end to end in the clip. The benchmarks share that song through TheSong, called
// ahead of their timed loops so that building it is not counted. A failed build leaves its reason
// in skipped, which each benchmark reports in place of a result.
extern char** environ;

namespace {

using vs::com::ComPtr;

constexpr int kSegments = 1000;
// Two channels of two bytes each; byte counts from the readers are divided by this to get frames.
constexpr DWORD kFrameBytes = 4;
constexpr DWORD kBlockFrames = 4096;

struct Song {
  // Members are destroyed in reverse order, so the clip lets go before the instance, and the
  // instance before the manager.
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<IStreamInstance> instance;
  ComPtr<IClip> clip;
  std::string dataFile;
  std::string source;
  int64_t frames = 0;
  std::string skipped;
};

// Text that is not a number gives 0 from atoll, so it falls back to 8192 just as zero and negative
// values do.
int64_t SegmentFrames() {
  const char* text = std::getenv("VS_CLIP_BENCH_FRAMES");
  const long long frames = text ? std::atoll(text) : 8192;
  return frames > 0 ? frames : 8192;
}

Song Make() {
  Song song;
  const int64_t perSegment = SegmentFrames();
  // Widening the first factor keeps the whole product in 64 bits: 8192 * 1000 * 4 = 32,768,000
  // bytes by default.
  const uint64_t bytes = static_cast<uint64_t>(perSegment) * kSegments * kFrameBytes;
  const std::string folder = vs::kernel::PrivateTempFolder();
  struct statvfs fs {};
  // Asks for twice the data plus 64 MiB, 132,644,864 bytes by default. The empty-folder test comes
  // first so that statvfs is not given an empty path.
  if (folder.empty() || statvfs(folder.c_str(), &fs) != 0 || uint64_t{fs.f_bavail} * fs.f_frsize < bytes * 2 + (64u << 20)) {
    song.skipped = "not enough free disk";
    return song;
  }
  // This file holds four bytes and no audio. Its path goes into the instance's key, while the
  // samples come from the data stream written below.
  song.source = folder + "/clip_bench_source.wav";
  if (FILE* f = std::fopen(song.source.c_str(), "wb")) {
    std::fputs("RIFF", f);
    std::fclose(f);
  }
  ComPtr<IDataStream> stream;
  CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
  WaveFormat wave;
  wave.SetPcm(44100, 16, 2);
  if (stream->Create(&wave, 1024) < 0) {
    song.skipped = "cannot create the data stream";
    return song;
  }
  std::vector<BYTE> block(1 << 20);
  // i * 31 alone would repeat every 256 bytes; the shifted term moves the pattern on by one every
  // 512 bytes.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 31 + (i >> 9));
  // By default this makes 31 full blocks of 1 MiB and a last one of 262,144 bytes.
  for (uint64_t left = bytes; left > 0;) {
    const DWORD part = static_cast<DWORD>(std::min<uint64_t>(left, block.size()));
    stream->Write(block.data(), part, nullptr);
    left -= part;
  }
  stream->Close();
  char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
  stream->GetFileName(dataFile, MAX_PATH - 1);
  stream->GetPeakFileName(peakFile, MAX_PATH - 1);
  song.dataFile = dataFile;
  StreamInstanceKey key{};
  // strncpy adds no terminator to a path it cuts short; the zeroed key supplies it.
  std::strncpy(key.path, song.source.c_str(), MAX_PATH - 1);
  key.channels = 2;
  key.bitsPerSample = 16;
  key.sampleRate = 44100;
  GetStreamInstanceMgr(song.manager.ReleaseAndGetAddressOf());
  if (song.manager->CreateInstance(&key, song.instance.ReleaseAndGetAddressOf()) < 0 ||
      song.instance->SetFiles(dataFile, peakFile) < 0) {
    song.skipped = "cannot make the stream instance";
    return song;
  }
  const ClipFormat format;
  CreateClip(&format, song.clip.ReleaseAndGetAddressOf());
  CClip* clip = AsClip(song.clip.Get());
  for (int i = 0; i < kSegments; ++i) {
    // A permutation of the data's ranges, so every boundary is a seek in the file.
    const int64_t from = static_cast<int64_t>((i * 7919) % kSegments) * perSegment;
    // A throwaway clip turns the range into a segment, which is then fetched from its start and
    // added to the big clip right behind the previous one.
    ComPtr<IClip> one;
    CreateClip(&format, one.ReleaseAndGetAddressOf());
    one->SetStreamInstance(song.instance.Get(), from, perSegment);
    ComPtr<IClipSegment> segment;
    int64_t key0 = 0;
    AsClip(one.Get())->FindSegmentAt(0, segment.ReleaseAndGetAddressOf(), &key0);
    clip->AddSegment(segment.Get(), i * perSegment);
  }
  song.frames = perSegment * kSegments;
  return song;
}

std::unique_ptr<Song> gSong;

Song& TheSong() {
  if (!gSong) gSong = std::make_unique<Song>(Make());
  return *gSong;
}

void ClipSequential(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.skipped.empty()) {
    state.SkipWithError(song.skipped.c_str());
    return;
  }
  std::vector<BYTE> buffer(kBlockFrames * kFrameBytes);
  int64_t frames = 0;
  for (auto _ : state) {
    ComPtr<ISampleReader> reader;
    song.clip->CreateReader(reader.ReleaseAndGetAddressOf(), 0);
    // got starts at 1 just to enter the loop; a read that delivers nothing marks the clip's end.
    for (DWORD got = 1; got > 0;) {
      reader->Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got);
      frames += got / kFrameBytes;
    }
  }
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void ClipRandom(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.skipped.empty()) {
    state.SkipWithError(song.skipped.c_str());
    return;
  }
  std::vector<BYTE> buffer(kBlockFrames * kFrameBytes);
  std::mt19937_64 random(12345);
  // Both bounds are included, so the last possible start still leaves a full block before the end:
  // 8,192,000 - 4096 = 8,187,904 by default.
  std::uniform_int_distribution<int64_t> where(0, song.frames - kBlockFrames);
  ComPtr<ISampleReader> reader;
  // One reader serves all iterations and is created outside the timing, unlike in the sequential
  // run.
  song.clip->CreateReader(reader.ReleaseAndGetAddressOf(), 0);
  int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      reader->Seek(where(random));
      DWORD got = 0;
      reader->Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got);
      frames += got / kFrameBytes;
    }
  }
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void CatDataFile(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.skipped.empty()) {
    state.SkipWithError(song.skipped.c_str());
    return;
  }
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects the child's standard output alone; the benchmark's own report still reaches the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string path = song.dataFile;
    char name[] = "cat";
    char* argv[] = {name, path.data(), nullptr};
    pid_t pid = 0;
    int status = -1;
    // The order matters: pid is valid for waitpid only after a successful spawn, and status only
    // after the wait.
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("cat failed");
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  const double frames = static_cast<double>(state.iterations()) * static_cast<double>(song.frames);
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// Real time is needed for a fair comparison, since cat's work is done in a child process whose CPU
// time is not the benchmark thread's.
BENCHMARK(ClipSequential)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ClipRandom)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(CatDataFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Declared after gSong, so its destructor runs first at exit, while the song still exists and its
// source path can be read.
struct Cleanup {
  ~Cleanup() {
    if (!gSong) return;
    if (!gSong->source.empty()) std::remove(gSong->source.c_str());
    gSong.reset();
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
