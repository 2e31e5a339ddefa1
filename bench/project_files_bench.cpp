// Project files of generation 4: save and load of a 16-track 48 kHz 24-bit stereo project whose
// length is VS_PROJECT_SECONDS (default 5), in MB/s of the file, beside cp of the saved file, the
// bound of a copy, and cp followed by a flush of the copy, the bound of a crash-safe one. The writer's first pass (each track into its temporary file, before the copy
// into its chunk) is timed on its own. The packed 24-bit samples' conversion to the engine's
// floats on load is set beside sox converting the same samples between float and 24-bit raw.
// The floor of the save, a new file of its bytes written and flushed from this process (no cp
// to start), is timed beside it under BM_SaveGeneration4/write_fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "editor/document/channel_temp_files.h"
#include "editor/document/command_steps.h"
#include "editor/document/project_file.h"
#include "editor/document/testing/test_document.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 16;
constexpr DWORD kRate = 48000;

// Declared before its document, so that the scratch folder goes after the document has let go
// of its files: the clip store's copies, the sources' stand-ins and the project.
struct Fixture {
  ~Fixture() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
  std::string folder;
  std::string project;
  int64_t frames = 0;
  uint64_t fileBytes = 0;
};

// Named once: a benchmark moves TMPDIR into it, and the test paths keep their first root.
const std::string& ScratchFolder() {
  static const std::string folder = bench_support::ScratchFolder("vs-project-bench");
  return folder;
}

// The scratch folders, and a document of 16 stereo tracks of float samples on a 24-bit grid.
std::unique_ptr<TestDocument> MakeDocument(Fixture& f) {
  f.folder = ScratchFolder();
  // What a stopped run left.
  fs::remove_all(f.folder);
  setenv("VS_TEST_ROOT", f.folder.c_str(), 1);
  setenv("TMPDIR", (f.folder + "/tmp").c_str(), 1);
  fs::create_directories(f.folder + "/tmp");
  f.project = f.folder + "/bench.vls";
  f.frames = static_cast<int64_t>(bench_support::SecondsFrom("VS_PROJECT_SECONDS", 5) * kRate);
  // Sources, their store copies, the project, its temporaries and a load's data files.
  const uint64_t needed = static_cast<uint64_t>(f.frames) * 2 * kTracks * (4 + 4 + 3 + 3 + 4);
  if (!bench_support::EnoughDisk(f.folder, needed)) return nullptr;
  RegisterTestCommands();
  UseStoreFolder(f.folder + "/tmp");
  auto doc = std::make_unique<TestDocument>(kRate, 24, false);
  std::mt19937 random(7);
  std::vector<float> samples(static_cast<size_t>(f.frames) * 2);
  for (int t = 0; t < kTracks; ++t) {
    for (float& s : samples) s = static_cast<float>(static_cast<int32_t>(random()) >> 8) / 8388608.0f;
    std::vector<BYTE> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    ComPtr<ITrack> track;
    doc->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    track->InsertClip(ClipOf(MakeInstanceOf(bytes, 2, kRate, 32).Get(), kRate, 32).Get(), 0, 0);
  }
  return doc;
}

LONG Save(TestDocument& doc, const std::string& path) {
  auto file = CreateProjectFile(4, &doc, doc.GetMultiTrack(), &doc);
  return file ? file->Save(path.c_str()) : 0;
}

double MegabytesPerSecond(uint64_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

void BM_SaveGeneration4(benchmark::State& state) {
  Fixture f;
  auto doc = MakeDocument(f);
  if (!doc) return state.SkipWithError("not enough free disk");
  const double mean = bench_support::TimeRuns(state, [&] { return Save(*doc, f.project) == 1; }, "save failed");
  f.fileBytes = fs::file_size(f.project);
  state.counters["file_MB"] = static_cast<double>(f.fileBytes) / 1e6;
  state.counters["MB_per_s"] = MegabytesPerSecond(f.fileBytes, mean);
  // The first of the two writes: every track into its temporary file, as the writer does it.
  double first = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kTracks; ++t) {
      ComPtr<ITrack> track;
      doc->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
      ComPtr<ITrackSampleSource> source;
      track->GetSampleSource(source.ReleaseAndGetAddressOf(), kRewriteSourceKind);
      int64_t from = 0, to = f.frames;
      source->SetLoopRange(&from, &to);
      source->Rewind();
      ChannelTempFiles files;
      if (files.WriteData(source.Get(), 24, kRate, 2, f.frames) < 0) state.SkipWithError("temporary file failed");
      files.CloseDataFiles();
      files.DeleteDataFiles();
    }
    first += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["temporary_files_ms"] = first / 3 * 1e3;
  state.counters["save_ms"] = mean * 1e3;
  // cp of the saved file, the bound.
  double copy = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet("cp " + f.project + " " + f.folder + "/copy.vls")) state.SkipWithError("cp failed");
    copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["cp_MB_per_s"] = MegabytesPerSecond(f.fileBytes, copy / 3);
  // cp and a flush of the copy, the bound of a save that must survive a crash; each copy is new,
  // as the save's file is, and the one it replaces goes untimed.
  double flushed = 0;
  for (int run = 0; run < 3; ++run) {
    fs::remove(f.folder + "/copy.vls");
    const auto start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet("cp " + f.project + " " + f.folder + "/copy.vls && sync " + f.folder + "/copy.vls"))
      state.SkipWithError("cp failed");
    flushed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["cp_fsync_MB_per_s"] = MegabytesPerSecond(f.fileBytes, flushed / 3);
  fs::remove(f.folder + "/copy.vls");
  fs::remove(f.project);
}

// A new file of `bytes` written in the save's 102,400-byte blocks and flushed; with `folder`, then
// moved over `target` and the folder flushed too, as the save ends.
bool WriteAndFlush(const std::string& path, const std::vector<char>& bytes, const std::string& target = {},
                   const std::string& folder = {}) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, std::min<size_t>(102400, bytes.size() - done));
    ok = wrote > 0;
    if (ok) done += static_cast<size_t>(wrote);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || folder.empty()) return ok;
  if (::rename(path.c_str(), target.c_str()) != 0) return false;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ok = ::fsync(dir) == 0;
  return ::close(dir) == 0 && ok;
}

// The bytes of one save, written and flushed as a new file: what no save that survives a crash
// can beat on this disk. Then the same with the save's ending, the move over the old file and
// the folder's flush; the old file's blocks are freed after the timing, as the save leaves them
// to a worker.
void BM_SaveFloor(benchmark::State& state) {
  Fixture f;
  std::vector<char> bytes;
  {
    auto doc = MakeDocument(f);
    if (!doc) return state.SkipWithError("not enough free disk");
    if (Save(*doc, f.project) != 1) return state.SkipWithError("save failed");
    std::ifstream in(f.project, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  f.fileBytes = bytes.size();
  const std::string copy = f.folder + "/copy.vls";
  double total = 0;
  for (auto _ : state) {
    // Each file is new, as the save's is; removing the last one is not timed.
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!WriteAndFlush(copy, bytes)) state.SkipWithError("write or flush failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean = total / static_cast<double>(state.iterations());
  double moved = 0;
  for (int run = 0; run < 3; ++run) {
    const int old = ::open(f.project.c_str(), O_RDONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    if (!WriteAndFlush(copy, bytes, f.project, f.folder)) state.SkipWithError("write, flush or move failed");
    moved += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (old >= 0) ::close(old);
  }
  state.counters["file_MB"] = static_cast<double>(f.fileBytes) / 1e6;
  state.counters["MB_per_s"] = MegabytesPerSecond(f.fileBytes, mean);
  state.counters["with_move_MB_per_s"] = MegabytesPerSecond(f.fileBytes, moved / 3);
  fs::remove(copy);
  fs::remove(f.project);
}

void BM_LoadGeneration4(benchmark::State& state) {
  Fixture f;
  std::unique_ptr<TestDocument> doc = MakeDocument(f);
  if (!doc) return state.SkipWithError("not enough free disk");
  if (Save(*doc, f.project) != 1) return state.SkipWithError("save failed");
  doc.reset();
  f.fileBytes = fs::file_size(f.project);
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        TestDocument loaded(44100, 16, false);
        auto file = CreateProjectFile(4, &loaded, loaded.GetMultiTrack(), &loaded);
        ComPtr<IEditCommand> command;
        return file && file->Load(f.project.c_str(), 0, command.ReleaseAndGetAddressOf()) == 1;
      },
      "load failed");
  state.counters["file_MB"] = static_cast<double>(f.fileBytes) / 1e6;
  state.counters["MB_per_s"] = MegabytesPerSecond(f.fileBytes, mean);
  fs::remove(f.project);
}

// Packed 24-bit samples to floats, beside sox converting float raw to 24-bit raw and back.
void BM_Unpack24(benchmark::State& state) {
  const size_t samples = static_cast<size_t>(bench_support::SecondsFrom("VS_PROJECT_SECONDS", 5) * kRate) * 2 * kTracks;
  std::vector<BYTE> packed(samples * 3);
  std::mt19937 random(3);
  for (BYTE& b : packed) b = static_cast<BYTE>(random());
  std::vector<float> floats(samples);
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        UnpackPacked24(packed.data(), floats.data(), samples);
        benchmark::DoNotOptimize(floats.data());
        return true;
      },
      "");
  state.counters["Msamples_per_s"] = static_cast<double>(samples) / 1e6 / mean;
  const std::string folder = ScratchFolder();
  fs::create_directories(folder);
  const std::string in = folder + "/floats.raw", out = folder + "/packed.raw";
  {
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(floats.data()), static_cast<std::streamsize>(floats.size() * 4));
  }
  auto timeSox = [&](const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench_support::RunQuiet(command)) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double toPacked = timeSox("sox -D -t raw -e float -b 32 -c 2 -r 48000 " + in + " -t raw -e signed -b 24 " + out);
  const double toFloat = timeSox("sox -D -t raw -e signed -b 24 -c 2 -r 48000 " + out + " -t raw -e float -b 32 " + in);
  if (toPacked > 0) state.counters["sox_float_to_24_Msamples_per_s"] = static_cast<double>(samples) / 1e6 / toPacked;
  if (toFloat > 0) state.counters["sox_24_to_float_Msamples_per_s"] = static_cast<double>(samples) / 1e6 / toFloat;
  fs::remove(in);
  fs::remove(out);
}

BENCHMARK(BM_SaveGeneration4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveFloor)->Name("BM_SaveGeneration4/write_fsync")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadGeneration4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unpack24)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
