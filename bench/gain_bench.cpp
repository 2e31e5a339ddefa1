// The gain effect in times real time on 10 minutes of 44.1 kHz stereo (VS_GAIN_BENCH_SECONDS sets
// the length), one streaming thread pinned to one core, beside sox's "vol" in the same run:
//   graph: source -> VsFxGain -> null renderer without a clock, 16-bit and float, audio in memory;
//   files: the same graph reading the WAV file and writing the result as a WAV file, as sox does;
//   direct: IEffectDirectProcess on the float audio in blocks of 4096 frames;
//   sox: `sox -D in.wav out.wav vol 0.7079`, pinned to the same core.
// The files go to the temporary folder after a free-space check and are removed at exit.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "effects/framework/effect_filter.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/gain_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

constexpr DWORD kRate = 44100;
// In percent for SetGain; the sox command divides it by 100 to apply the same gain of 0.7079.
constexpr float kPercent = 70.79f;
// One chunk holds 16,384 frames of 16-bit stereo or 8,192 frames of float stereo.
constexpr LONG kChunkBytes = 64 * 1024;

double Seconds() {
  const char* text = std::getenv("VS_GAIN_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 600.0;
  // atof gives 0 for text that is not a number, so such a setting falls back to 600 s, as zero and
  // negative lengths do.
  return seconds > 0 ? seconds : 600.0;
}

using bench_support::Cpu;
using bench_support::Pin;

// The same signal in both sample formats, in memory and as WAV files. ready is true only when both
// files were written; the in-memory benchmarks do not need it.
struct Audio {
  std::vector<BYTE> pcm16;
  std::vector<BYTE> float32;
  std::string folder;
  std::string wav16, wavFloat;
  bool ready = false;
};

std::vector<char> WavHeader(const WaveFormat& f, uint32_t dataBytes) {
  return bench_support::WavHeader(f.FormatTag(), f.Channels(), f.SamplesPerSec(), f.BitsPerSample(), dataBytes);
}

bool WriteWav(const std::string& path, const WaveFormat& f, const std::vector<BYTE>& data) {
  return bench_support::WriteWav(path, f.FormatTag(), f.Channels(), f.SamplesPerSec(), f.BitsPerSample(), data.data(), data.size());
}

Audio& TheAudio() {
  static Audio audio = [] {
    Audio a;
    // At 600 s this is 26,460,000 frames: 105,840,000 bytes as 16-bit and 211,680,000 bytes as
    // float.
    const size_t frames = static_cast<size_t>(Seconds() * kRate);
    std::vector<int16_t> s(frames * 2);
    std::vector<float> f(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      // Two sines of 0.45 add up to at most 0.9, so the 16-bit value stays within about 29,490 and
      // cannot overflow. The right channel is the left one negated.
      const double v = 0.45 * std::sin(2 * 3.14159265358979 * 440 * i / kRate) + 0.45 * std::sin(2 * 3.14159265358979 * 660 * i / kRate);
      s[2 * i] = static_cast<int16_t>(v * 32767);
      s[2 * i + 1] = static_cast<int16_t>(-v * 32767);
      f[2 * i] = static_cast<float>(v);
      f[2 * i + 1] = static_cast<float>(-v);
    }
    a.pcm16 = BytesOf(s);
    a.float32 = BytesOf(f);
    a.folder = bench_support::ScratchFolder("vs-gain-bench");
    // Asks for four times both buffers, about 1.27 GB at 600 s. Returning here leaves ready false
    // but the buffers filled, so the graph and direct runs from memory still work.
    if (!bench_support::EnoughDisk(a.folder, 4 * (a.pcm16.size() + a.float32.size()))) return a;
    a.wav16 = a.folder + "/in16.wav";
    a.wavFloat = a.folder + "/infloat.wav";
    a.ready = WriteWav(a.wav16, Pcm16(2), a.pcm16) && WriteWav(a.wavFloat, Float32(2), a.float32);
    return a;
  }();
  return audio;
}

struct Cleanup {
  ~Cleanup() {
    if (!TheAudio().folder.empty()) std::filesystem::remove_all(TheAudio().folder);
  }
} gCleanup;

// Writes what it renders after a WAV header, patched with the sizes at the end.
class WavFileSink final : public CBaseRenderer {
 public:
  explicit WavFileSink(HRESULT* hr) : CBaseRenderer(CLSID_HarnessSink, "wav file sink", nullptr, hr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt->Type() == MEDIATYPE_Audio ? S_OK : E_FAIL; }
  // Keeps the connected format for the header, so the graph has to be connected before Open is
  // called.
  HRESULT SetMediaType(const CMediaType* mt) override {
    format_ = WaveFormatOfType(*mt);
    return S_OK;
  }
  // Starts a new file for each run. The header goes out with a data size of 0 to reserve its
  // place, and Close writes it again once the size is known.
  bool Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    bytes_ = 0;
    const auto header = WavHeader(format_, 0);
    return file_ && std::fwrite(header.data(), 1, header.size(), file_) == header.size();
  }
  bool Close() {
    if (!file_) return false;
    const auto header = WavHeader(format_, bytes_);
    std::fseek(file_, 0, SEEK_SET);
    const bool ok = std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    // The file is closed even if the header could not be rewritten. The result of fclose counts
    // too, because buffered data may only reach the disk, or fail to, at that point.
    return std::fclose(file_) == 0 && ok;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The actual length, not the buffer size, since the last chunk can be shorter than the buffer.
    const size_t n = static_cast<size_t>(sample->GetActualDataLength());
    bytes_ += static_cast<uint32_t>(n);
    return std::fwrite(data, 1, n, file_) == n ? S_OK : E_FAIL;
  }

 private:
  WaveFormat format_;
  std::FILE* file_ = nullptr;
  uint32_t bytes_ = 0;
};

// Seconds for each key, such as "graph 16-bit" or "sox float". Main puts the same strings together
// again to find the pairs, so a change to a key has to be made in both places.
std::map<std::string, double> gSeconds;

void Report(benchmark::State& state, const std::string& key, double seconds) {
  gSeconds[key] = seconds;
  state.counters["x_realtime"] = Seconds() / seconds;
}

// Source (in memory, or read from the file) -> gain -> the null renderer or a WAV file. The graph
// is built once; each run streams the whole audio.
void BM_gain_graph(benchmark::State& state, bool isFloat, bool files) {
  // Pinned before the graph is built, because on Linux a new thread inherits the affinity of the
  // thread that creates it.
  Pin();
  Audio& audio = TheAudio();
  if (files && !audio.ready) {
    state.SkipWithError("no room for the files");
    return;
  }
  // Declared before the graph and the filter pointers, so it is destroyed after them and the
  // library object outlives the filters made from it.
  PluginLibrary plugin("VsFxGain");
  const std::string out = audio.folder + "/ours.wav";
  const std::string in = isFloat ? audio.wavFloat : audio.wav16;
  EffectGraph graph;
  Owned<HarnessSource> source;
  source->format = isFloat ? Float32(2) : Pcm16(2);
  source->chunkBytes = source->bufferBytes = kChunkBytes;
  source->data = isFloat ? audio.float32 : audio.pcm16;
  ComPtr<IBaseFilter> gain;
  ComPtr<IGainParams> params;
  if (FAILED(plugin.Create(CLSID_GainFilter, &gain)) || FAILED(gain.As(&params))) {
    state.SkipWithError("no gain filter");
    return;
  }
  params->SetGain(kPercent);
  Owned<WavFileSink> fileSink;
  ComPtr<IBaseFilter> null = MakeNullRenderer();
  // Connecting also hands the file sink its format, which Open needs in each run below.
  if (FAILED(graph.Chain({source.Filter(), gain.Get(), files ? fileSink.Filter() : null.Get()}))) {
    state.SkipWithError("the graph could not be built");
    return;
  }
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        // Reading the input and opening the output belong to the timed step, because sox does both
        // within its own time.
        if (files) {
          std::FILE* file = std::fopen(in.c_str(), "rb");
          if (!file) return false;
          // Moves past the 44-byte header. The read has to fill the whole buffer, so a file that
          // is too short fails the run.
          const bool read = std::fseek(file, 44, SEEK_SET) == 0 &&
                            std::fread(source->data.data(), 1, source->data.size(), file) == source->data.size();
          std::fclose(file);
          if (!read || !fileSink->Open(out)) return false;
        }
        // delivered keeps counting from run to run, so only the difference belongs to this one. At
        // 600 s of 16-bit audio it must be 1,615 chunks, the last of them 64,896 bytes.
        const int before = source->delivered.load();
        LONG code = 0;
        const bool ran = SUCCEEDED(graph.RunToEnd(&code, 600000)) && code == EC_COMPLETE;
        // Stopped before Close, so that no sample is still being written when the file is closed.
        graph.Stop();
        // Every sample of the audio went through.
        const bool whole = static_cast<size_t>(source->delivered.load() - before) == (source->data.size() + kChunkBytes - 1) / kChunkBytes;
        // Close stands first in the condition so that it runs even after a failed graph; behind
        // `ran` it would be skipped and the file left open.
        return (files ? fileSink->Close() : true) && ran && whole;
      },
      "the graph failed");
  Report(state, std::string(files ? "files " : "graph ") + (isFloat ? "float" : "16-bit"), mean);
}

void BM_gain_direct(benchmark::State& state) {
  Pin();
  PluginLibrary plugin("VsFxGain");
  // Every run processes this one buffer in place. At 70.79 percent, three runs would bring the
  // level down to about 35 percent, hence the different gain set below.
  std::vector<float> buffer = FloatOf(TheAudio().float32);
  ComPtr<IEffectDirectProcess> direct;
  ComPtr<IGainParams> params;
  if (FAILED(plugin.Create(CLSID_GainFilter, &direct)) || FAILED(direct.As(&params))) {
    state.SkipWithError("no gain filter");
    return;
  }
  // Reversing the phase keeps the audio as it is from one run to the next.
  params->SetGain(-100.0f);
  // Begin and End enclose all the runs, so the timed step holds nothing but Process calls.
  direct->Begin(2, kRate);
  const int frames = static_cast<int>(buffer.size() / 2);
  const double mean = bench_support::TimeRuns(
      state,
      [&] {
        // `at` counts frames, and the buffer offset is doubled for the two channels. At 600 s the
        // last of 6,460 blocks has 3,936 frames.
        for (int at = 0; at < frames; at += 4096) {
          if (FAILED(direct->Process(buffer.data() + 2 * at, std::min(4096, frames - at), 0, 0))) return false;
        }
        return true;
      },
      "processing failed");
  direct->End();
  Report(state, "direct float", mean);
}

void BM_gain_sox(benchmark::State& state, bool isFloat) {
  Audio& audio = TheAudio();
  // sox has no in-memory variant here, so it needs the WAV files as well as a working program.
  if (!audio.ready || !bench_support::RunQuiet("sox --version")) {
    state.SkipWithError("no sox or no room for the files");
    return;
  }
  // A trial run of taskset decides the prefix; where it fails, sox runs unpinned instead of not at
  // all.
  const std::string pin = bench_support::RunQuiet("taskset -c " + std::to_string(Cpu()) + " true") ? "taskset -c " + std::to_string(Cpu()) + " " : "";
  // -D turns off dithering, so that sox adds no noise to its output. The gain is printed as
  // 0.707900.
  const std::string command = pin + "sox -D " + (isFloat ? audio.wavFloat : audio.wav16) + " " + audio.folder + "/sox.wav vol " +
                              std::to_string(kPercent / 100.0f);
  const double mean = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  Report(state, std::string("sox ") + (isFloat ? "float" : "16-bit"), mean);
}

// The two flags after each name are isFloat and files. Wall time is measured because the work
// happens on a streaming thread or, for sox, in another process.
BENCHMARK_CAPTURE(BM_gain_graph, pcm16, false, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_gain_graph, float, true, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_gain_direct)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_gain_graph, files_pcm16, false, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_gain_graph, files_float, true, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_gain_sox, pcm16, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_gain_sox, float, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* kind : {"16-bit", "float"}) {
    const std::string sox = std::string("sox ") + kind;
    // Without a sox time for this format there is nothing to compare with, and its graph and file
    // results are not printed here.
    if (!gSeconds.count(sox)) continue;
    for (const char* what : {"graph ", "files "}) {
      const std::string ours = what + std::string(kind);
      if (gSeconds.count(ours))
        std::printf("gain %s: %.0fx real time against sox's %.0fx (sox reads and writes files)\n", ours.c_str(), Seconds() / gSeconds[ours],
                    Seconds() / gSeconds[sox]);
    }
  }
  // The direct run has no peer, so it is printed whether or not sox ran.
  if (gSeconds.count("direct float")) std::printf("gain direct float: %.0fx real time\n", Seconds() / gSeconds["direct float"]);
  return 0;
}
