// Noise removal by the spectral core in times real time on one core, beside sox noisered and
// ffmpeg afftdn on the same audio as WAV files in the same run, with each one's SNR gain on two
// known tones; and learning a 300-entry profile from recordings beside sox noiseprof. The audio is
// a minute of 44.1 kHz stereo (VS_NOISE_BENCH_SECONDS sets the length), made after a free-disk
// check; the files are removed at exit. The removal plug-in runs the same audio through a graph
// (memory source, filter, null renderer) with the same profile, beside the engine alone; and a
// stereo "High Noise" learning run through the learning plug-in is timed whole, beside the floor of
// its end of stream: the same files' bytes written and made durable in the same order, nothing
// computed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/interfaces/noise_profile.h"
#include "effects/interfaces/noise_removal_params.h"
#include "kernel/profile.h"
#include "common/dsp/fft.h"
#include "effects/spectral/learning_workers.h"
#include "effects/spectral/profile_files.h"
#include "effects/spectral/spectral_subtraction_engine.h"
#include "effects/spectral/tests/spectral_signals.h"
#include "kernel/errors.h"

// After the layer's headers, whose names some of these macros would take.
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace spectral_test;

constexpr int kRate = 44100;
constexpr uint32_t kPacketFrames = kRate / 5;
const std::vector<double> kTones = {440.0, 1000.0};
const double kToneAmplitude = std::pow(10.0, -12.0 / 20.0);
const double kNoiseRms = std::pow(10.0, -40.0 / 20.0);

double Seconds() { return bench_support::SecondsFrom("VS_NOISE_BENCH_SECONDS", 60.0); }

size_t Frames() { return static_cast<size_t>(Seconds() * kRate); }

// The material: tones over white noise in both channels (different noise), and 5 s of the noise.
struct Material {
  std::vector<std::vector<float>> input;
  std::vector<std::vector<float>> noise;
  std::string folder, inputWav, noiseWav, profile;
  std::string skipped;
};

const Material& Audio() {
  static const Material material = [] {
    Material m;
    m.folder = bench_support::ScratchFolder("vs_noise_bench");
    const uint64_t needed = Frames() * 4 * 8 + (256u << 20);
    if (!bench_support::EnoughDisk(m.folder, needed)) {
      m.skipped = "not enough free disk";
      return m;
    }
    const auto tones = Tones(Frames(), kRate, {{kTones[0], kToneAmplitude}, {kTones[1], kToneAmplitude}});
    for (unsigned c = 0; c < 2; ++c) {
      m.input.push_back(Sum(tones, WhiteNoise(Frames(), kNoiseRms, 100 + c)));
      m.noise.push_back(WhiteNoise(5 * kRate, kNoiseRms, 200 + c));
    }
    m.inputWav = m.folder + "/input.wav";
    m.noiseWav = m.folder + "/noise.wav";
    WriteWav16(m.inputWav, EncodeChannels(m.input, 16), 2, kRate);
    WriteWav16(m.noiseWav, EncodeChannels(m.noise, 16), 2, kRate);
    // The channels as the files hold them, for every measurement.
    for (size_t c = 0; c < 2; ++c) m.input[c] = Decode(EncodeChannels(m.input, 16), 2, 16, static_cast<int>(c));
    return m;
  }();
  return material;
}

// A profile of 160 entries at resolution 13 (frames of 8192), learnt as the learning effect does.
bool Learn(const std::string& folder, int frameLength, int framesPerEntry, int entries) {
  const Material& m = Audio();
  const WAVEFORMATEX format = Format(2, kRate, 16);
  const auto noise = EncodeChannels(m.noise, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  engine.ConfigureLearning(frameLength, frameLength / 4, framesPerEntry, entries, 1);
  NoiseRecorder recorder;
  recorder.SetFormat(&format);
  if (!recorder.OpenFiles(folder)) return false;
  std::vector<uint8_t> out(kPacketFrames * 4);
  const uint32_t frames = static_cast<uint32_t>(noise.size() / 4);
  for (uint32_t at = 0; at < frames; at += kPacketFrames) {
    const uint32_t run = std::min(kPacketFrames, frames - at);
    engine.LearnBlock(noise.data() + at * 4, run);
    recorder.Process(noise.data() + at * 4, run, out.data(), run);
  }
  return recorder.CloseFiles(true) &&
         engine.LoadRawProfile(folder, frameLength, frameLength / 4, framesPerEntry, entries, 1) == S_OK &&
         engine.SaveTables(folder) == S_OK;
}

const std::string& Profile() {
  static const std::string profile = [] {
    const std::string folder = Audio().folder + "/profile";
    std::filesystem::create_directories(folder);
    return Learn(folder, 8192, 10, 160) ? folder : std::string();
  }();
  return profile;
}

double GainDb(const std::vector<float>& output) {
  const Material& m = Audio();
  const size_t from = kRate, to = std::min(output.size(), m.input[0].size()) - kRate;
  return FitTones(output, kRate, kTones, from, to).snrDb - FitTones(m.input[0], kRate, kTones, from, to).snrDb;
}

void SetRate(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(Seconds() * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void SetCounters(benchmark::State& state, double gain) {
  SetRate(state);
  state.counters["snr_gain_dB"] = gain;
}

// "Noise (High)": attenuation 300, activation threshold 300.
void OursRemoval(benchmark::State& state, int bits) {
  const Material& m = Audio();
  if (!m.skipped.empty() || Profile().empty()) {
    state.SkipWithError(m.skipped.empty() ? "learning failed" : m.skipped.c_str());
    return;
  }
  const WAVEFORMATEX format = Format(2, kRate, bits);
  const auto input = EncodeChannels(m.input, bits);
  const size_t block = format.nBlockAlign;
  const uint32_t frames = static_cast<uint32_t>(input.size() / block);
  // Two seconds of output room, as the removal effect asks for.
  const uint32_t capacity = 2 * kRate;
  std::vector<uint8_t> output(input.size() + 2048 * block), buffer(capacity * block);
  const std::vector<uint8_t> silence(2048 * block, 0);
  for (auto _ : state) {
    // The start of streaming (tables loaded) is timed apart, in LoadTables.
    state.PauseTiming();
    auto engine = std::make_unique<SpectralSubtractionEngine>();
    engine->SetFormat(&format);
    if (engine->LoadTables(Profile(), 8192, 1) != S_OK) state.SkipWithError("no tables");
    engine->SetParamA(std::pow(10.0, 300 / 400.0));
    engine->SetParamB(std::pow(10.0, -3.0));
    state.ResumeTiming();
    size_t written = 0;
    for (uint32_t at = 0; at < frames;) {
      const uint32_t packet = std::min(kPacketFrames, frames - at);
      uint32_t offset = 0;
      while (offset < packet) {
        uint32_t consumed = 0;
        const uint32_t n = engine->Process(input.data() + (at + offset) * block, packet - offset, buffer.data(), capacity, &consumed);
        std::memcpy(output.data() + written * block, buffer.data(), n * block);
        written += n;
        offset += consumed;
      }
      at += packet;
    }
    while (written < frames) {
      uint32_t consumed = 0;
      const uint32_t n = engine->Process(silence.data(), 2048, buffer.data(), capacity, &consumed);
      std::memcpy(output.data() + written * block, buffer.data(), std::min<size_t>(n, output.size() / block - written) * block);
      written += n;
    }
    benchmark::DoNotOptimize(output.data());
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  output.resize(input.size());
  SetCounters(state, GainDb(Decode(output, 2, bits, 0)));
}

void OursRemoval16(benchmark::State& state) { OursRemoval(state, 16); }

// The removal's start of streaming: a stereo engine set up and its 160-entry tables read.
void OursLoadTables(benchmark::State& state) {
  if (Profile().empty()) {
    state.SkipWithError("learning failed");
    return;
  }
  const WAVEFORMATEX format = Format(2, kRate, 16);
  for (auto _ : state) {
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    if (engine.LoadTables(Profile(), 8192, 1) != S_OK) state.SkipWithError("no tables");
  }
}
void OursRemovalFloat(benchmark::State& state) { OursRemoval(state, 32); }

// The work folder whose profile folder holds the benchmark's profile and its settings.
const std::string& WorkFolder() {
  static const std::string work = [] {
    if (Profile().empty()) return std::string();
    const std::string folder = Audio().folder + "/work";
    const std::string profile = folder + "/VsSSpectralSubtraction";
    std::filesystem::create_directories(profile);
    std::filesystem::permissions(profile, std::filesystem::perms::owner_all);
    for (const auto& entry : std::filesystem::directory_iterator(Profile())) {
      std::filesystem::copy_file(entry.path(), profile + "/" + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const std::string settings = profile + "/setting.ini";
    const std::pair<const char*, const char*> values[] = {{"Ch", "2"},        {"Fs", "44100"},  {"FrameSize", "8192"},
                                                          {"Overlap", "2048"}, {"AvgNum", "10"}, {"MaxSize", "160"},
                                                          {"WindowType", "1"}};
    for (const auto& [key, value] : values) {
      const bool stream = std::string(key) == "Ch" || std::string(key) == "Fs";
      WritePrivateProfileStringA(stream ? "StreamProperty" : "TableProperty", key, value, settings.c_str());
    }
    return folder;
  }();
  return work;
}

// `data` through the plug-in's filter into the null renderer; false when the run failed.
bool RunPlugin(effect_harness::PluginLibrary& lib, REFCLSID clsid, int preset, const std::vector<uint8_t>& data,
               const std::string& work) {
  using namespace effect_harness;
  EffectGraph graph;
  Owned<HarnessSource> source;
  source->format = Pcm16(2, kRate);
  source->data.assign(data.begin(), data.end());
  source->chunkBytes = source->bufferBytes = static_cast<LONG>(kPacketFrames * 4);
  vs::com::ComPtr<IBaseFilter> filter;
  if (FAILED(lib.Create(clsid, &filter))) return false;
  vs::com::ComPtr<INoiseProfile> profile;
  vs::com::ComPtr<IEffectPresets> presets;
  if (FAILED(filter.As(&profile)) || FAILED(filter.As(&presets))) return false;
  profile->SetFolder(work.c_str());
  presets->ApplyPreset(preset);
  vs::com::ComPtr<IBaseFilter> sink = MakeNullRenderer();
  if (FAILED(graph.Chain({source.Filter(), filter.Get(), sink.Get()}))) return false;
  LONG code = 0;
  return SUCCEEDED(graph.RunToEnd(&code, 600000)) && code == EC_COMPLETE;
}

// "Noise (High)" through VsFxNoiseRemove in a graph, its start of streaming included.
void FilterRemoval16(benchmark::State& state) {
  const Material& m = Audio();
  if (!m.skipped.empty() || WorkFolder().empty()) {
    state.SkipWithError(m.skipped.empty() ? "learning failed" : m.skipped.c_str());
    return;
  }
  effect_harness::PluginLibrary lib("VsFxNoiseRemove");
  const auto input = EncodeChannels(m.input, 16);
  for (auto _ : state) {
    if (!RunPlugin(lib, CLSID_NoiseRemovalFilter, 3, input, WorkFolder())) state.SkipWithError("the removal run failed");
  }
  // The null renderer keeps no output, so there is no gain to measure: it is the engine's.
  SetRate(state);
}

// A stereo "High Noise" learning run over the 5 s of noise through VsFxNoiseLearn: most of it is
// the end of stream, which completes the tables from the recordings and stores them.
void FilterLearnHighNoise(benchmark::State& state) {
  const Material& m = Audio();
  if (!m.skipped.empty()) {
    state.SkipWithError(m.skipped.c_str());
    return;
  }
  effect_harness::PluginLibrary lib("VsFxNoiseLearn");
  const std::string work = m.folder + "/learnwork";
  std::filesystem::create_directories(work);
  const auto noise = EncodeChannels(m.noise, 16);
  for (auto _ : state) {
    if (!RunPlugin(lib, CLSID_NoiseLearnFilter, 3, noise, work)) state.SkipWithError("the learning run failed");
  }
}

// One file of a learnt profile as its end of stream leaves it: the bytes written and, for a
// spectrum table, the zero rows the file gets by being extended.
struct ProfileFileBytes {
  std::string name;
  std::vector<char> bytes;
  size_t head = 0;    // written first on its own: a table's two extents
  size_t block = 0;   // then blocks of this many bytes
  uint64_t size = 0;  // the file's size once extended
};

// The files a "High Noise" run leaves in `profile`, in the order the run writes them, with the
// write blocks the learner uses: recordings in blocks of 65,536 values, table rows in blocks of
// about 256 KB, "setting.ini" last.
std::vector<ProfileFileBytes> ProfileFilesOf(const std::string& profile) {
  namespace fs = std::filesystem;
  std::vector<ProfileFileBytes> files;
  const auto add = [&](const std::string& name) {
    std::ifstream in(profile + "/" + name, std::ios::binary);
    if (!in) return false;
    ProfileFileBytes file{name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    file.size = file.bytes.size();
    file.block = file.bytes.size();
    if (name.ends_with(".raw")) {
      file.block = 65536 * sizeof(float);
    } else if (name.ends_with(".float_2d") && file.bytes.size() >= 8) {
      float extents[2];
      std::memcpy(extents, file.bytes.data(), sizeof extents);
      const size_t rows = static_cast<size_t>(extents[0]), columns = std::max<size_t>(1, static_cast<size_t>(extents[1]));
      file.head = sizeof extents;
      file.block = std::max<size_t>(1, 256 * 1024 / (sizeof(float) * columns)) * sizeof(float) * columns;
      // A spectrum table's rows past N/2 are never written.
      if (name.starts_with("nk")) file.bytes.resize(file.head + std::min(rows, rows / 2 + 1) * columns * sizeof(float));
    }
    files.push_back(std::move(file));
    return true;
  };
  for (int c = 0; add(std::to_string(c) + ".raw"); ++c) {
  }
  for (int c = 0; fs::exists(profile + "/vk" + std::to_string(c) + ".float_2d"); ++c) {
    add("vk" + std::to_string(c) + ".float_2d");
    add("nk" + std::to_string(c) + ".float_2d");
  }
  if (!add("setting.ini")) files.clear();
  return files;
}

bool WriteWhole(int fd, const char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t wrote = ::write(fd, data, bytes);
    if (wrote <= 0) return false;
    data += wrote;
    bytes -= static_cast<size_t>(wrote);
  }
  return true;
}

// `file` written under "<name>.new" in `folder` with plain writes of its blocks, extended, and
// moved over the last one; `flush` makes it durable before the move, and the folder after it.
bool PlaceProfileFile(const std::string& folder, const ProfileFileBytes& file, bool flush) {
  const std::string path = folder + "/" + file.name, temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteWhole(fd, file.bytes.data(), file.head);
  for (size_t done = file.head; ok && done < file.bytes.size(); done += file.block)
    ok = WriteWhole(fd, file.bytes.data() + done, std::min(file.block, file.bytes.size() - done));
  if (ok && file.size > file.bytes.size()) ok = ::ftruncate(fd, static_cast<off_t>(file.size)) == 0;
  if (ok && flush) ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok || !flush) return ok;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ok = ::fsync(dir) == 0;
  return ::close(dir) == 0 && ok;
}

// The floor of the learning run's end of stream: the bytes of its recordings, tables and settings
// (those a "High Noise" run left, so the same sizes) written into a folder beside the run's, each
// moved over the last run's file, then "setting.ini" flushed, moved and its folder flushed. The
// one flush also brings the other files' new data to the disk (each was moved over an older one),
// as it does for the learner, so this is the least a run that never names unwritten tables can
// wait for.
void FloorLearnWriteFsync(benchmark::State& state) {
  const Material& m = Audio();
  if (!m.skipped.empty()) {
    state.SkipWithError(m.skipped.c_str());
    return;
  }
  const std::string work = m.folder + "/floorwork";
  std::filesystem::create_directories(work);
  std::vector<ProfileFileBytes> files;
  {
    effect_harness::PluginLibrary lib("VsFxNoiseLearn");
    if (RunPlugin(lib, CLSID_NoiseLearnFilter, 3, EncodeChannels(m.noise, 16), work))
      files = ProfileFilesOf(work + "/VsSSpectralSubtraction");
  }
  if (files.empty()) {
    state.SkipWithError("the learning run failed");
    return;
  }
  const std::string folder = work + "/floor";
  std::filesystem::create_directories(folder);
  // A first round makes the files that every timed round moves its files over.
  for (const auto& file : files) PlaceProfileFile(folder, file, false);
  uint64_t bytes = 0;
  for (const auto& file : files) bytes += file.bytes.size();
  for (auto _ : state) {
    bool ok = true;
    for (size_t i = 0; ok && i + 1 < files.size(); ++i) ok = PlaceProfileFile(folder, files[i], false);
    if (!ok || !PlaceProfileFile(folder, files.back(), true)) state.SkipWithError("a write, flush or move failed");
  }
  state.counters["written_MB"] = static_cast<double>(bytes) / 1e6;
}

// Runs a peer tool on the input file, timing it; the output's gain is measured once.
void Peer(benchmark::State& state, const std::string& command, const std::string& output) {
  const Material& m = Audio();
  if (!m.skipped.empty()) {
    state.SkipWithError(m.skipped.c_str());
    return;
  }
  for (auto _ : state) {
    if (!bench_support::RunQuiet(command)) state.SkipWithError(("failed: " + command).c_str());
  }
  SetCounters(state, GainDb(ReadWav16(output)));
  std::remove(output.c_str());
}

void SoxNoisered(benchmark::State& state) {
  const Material& m = Audio();
  const std::string prof = m.folder + "/noise.prof", out = m.folder + "/sox.wav";
  if (m.skipped.empty() && !bench_support::RunQuiet("sox " + m.noiseWav + " -n noiseprof " + prof)) {
    state.SkipWithError("sox noiseprof failed");
    return;
  }
  Peer(state, "sox " + m.inputWav + " " + out + " noisered " + prof + " 0.5", out);
}

void FfmpegAfftdn(benchmark::State& state) {
  const Material& m = Audio();
  const std::string out = m.folder + "/afftdn.wav";
  Peer(state, "ffmpeg -y -threads 1 -filter_threads 1 -i " + m.inputWav + " -af afftdn -c:a pcm_s16le " + out, out);
}

// 300 entries at resolution 14 (frames of 16384), 20 iterations, from a stereo recording.
void OursLearn300(benchmark::State& state) {
  const Material& m = Audio();
  if (!m.skipped.empty()) {
    state.SkipWithError(m.skipped.c_str());
    return;
  }
  const std::string folder = m.folder + "/learn300";
  std::filesystem::create_directories(folder);
  if (!Learn(folder, 16384, 20, 5)) {
    state.SkipWithError("recording failed");
    return;
  }
  const WAVEFORMATEX format = Format(2, kRate, 16);
  for (auto _ : state) {
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    if (engine.LoadRawProfile(folder, 16384, 4096, 20, 300, 1) != S_OK) state.SkipWithError("learning failed");
  }
}

// The floor of OursLearn300: its 12,040 forward transforms of 16384 floats (301 entries of 20
// frames a channel, two channels) alone, on the engine's plan, on as many workers as the engine
// takes and the caller, posted as its entries are; no windowing, powers or band keys. Each
// transform's input differs from the last in one sample.
void FloorLearn300Transforms(benchmark::State& state) {
  constexpr int kLength = 16384, kEntries = 2 * 301, kFramesPerEntry = 20;
  const auto noise = WhiteNoise(kLength, kNoiseRms, 300);
  for (auto _ : state) {
    // Joined before the count goes: a job may still be in Finish when Wait returns.
    PendingJobs pending;
    LearningWorkers workers(LearningWorkers::DefaultThreads());
    for (int e = 0; e < kEntries; ++e) {
      pending.Add();
      workers.Post([&] {
        thread_local RealFft<float> fft;
        if (fft.Size() != kLength && fft.Init(kLength)) std::copy(noise.begin(), noise.end(), fft.Input());
        float* x = fft.Input();
        for (int f = 0; f < kFramesPerEntry; ++f) {
          x[0] += 1.0f;
          benchmark::DoNotOptimize(fft.ForwardInput());
        }
        pending.Finish();
      });
    }
    while (workers.RunQueued()) {
    }
    pending.Wait();
  }
  state.counters["threads"] = LearningWorkers::DefaultThreads() + 1;
}

void SoxNoiseprof(benchmark::State& state) {
  const Material& m = Audio();
  if (!m.skipped.empty()) {
    state.SkipWithError(m.skipped.c_str());
    return;
  }
  for (auto _ : state) {
    if (!bench_support::RunQuiet("sox " + m.noiseWav + " -n noiseprof " + m.folder + "/again.prof"))
      state.SkipWithError("sox noiseprof failed");
  }
}

BENCHMARK(OursRemoval16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OursRemovalFloat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FilterRemoval16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OursLoadTables)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SoxNoisered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegAfftdn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OursLearn300)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FloorLearn300Transforms)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FilterLearnHighNoise)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FloorLearnWriteFsync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SoxNoiseprof)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    const std::string& folder = Audio().folder;
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
