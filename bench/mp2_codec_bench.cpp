// Layer II encoding and decoding through the system's filters, each beside its peers on the same
// input in the same run: 10 minutes of 44.1 kHz stereo (VS_MP2_BENCH_SECONDS sets another length),
// made by sox after a free-disk check. Encoding at 192 kbit/s: VsMp2Encoder fed by a push source,
// `twolame -P 1` and `ffmpeg -c:a mp2`. Decoding our file: VsMp2Decoder into a null renderer,
// `mpg123 -t` and `ffmpeg -f null`. The folder is removed at exit. With --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true ours and the peers alternate; the closing note then
// gives each row's median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench_support.h"
#include "bench/filter_graph_bench.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/null_renderer.h"
#include "dshow/results.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/mp2/decoder/mp2_decoder_interface.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"

namespace {

using vs::com::ComPtr;

struct Files {
  std::string folder, wav, ours, twolame, ffmpeg;
  double seconds = 600;
  std::string skipped;
  std::vector<BYTE> pcm;
};

const Files& Inputs() {
  static Files f = [] {
    Files files;
    files.seconds = bench_support::SecondsFrom("VS_MP2_BENCH_SECONDS", 600);
    files.folder = bench_support::ScratchFolder("vs_mp2_codec_bench");
    files.wav = files.folder + "/in.wav";
    files.ours = files.folder + "/ours.mp2";
    files.twolame = files.folder + "/twolame.mp2";
    files.ffmpeg = files.folder + "/ffmpeg.mp2";
    const uint64_t needed = static_cast<uint64_t>(files.seconds * 44100 * 4 * 2.2) + (64ull << 20);
    if (!bench_support::EnoughDisk(files.folder, needed)) {
      files.skipped = "not enough free disk";
      return files;
    }
    if (!bench_support::RunQuiet("sox -D -R -n -r 44100 -c 2 -b 16 " + files.wav + " synth " +
                                 std::to_string(files.seconds) + " pinknoise sine 300-5000 gain -8")) {
      files.skipped = "sox could not make the input";
      return files;
    }
    std::ifstream in(files.wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > 44) files.pcm.assign(bytes.begin() + 44, bytes.end());
    return files;
  }();
  return f;
}

using bench_graph::Create;
using bench_graph::RunGraph;

// Encodes the input into `path` through the system's encoder.
bool EncodeTo(const std::string& path) {
  const Files& f = Inputs();
  ComPtr<IBaseFilter> encoder = Create("VsMp2Encoder", CLSID_Mp2Encoder);
  ComPtr<IFileSinkFilter> sink;
  ComPtr<IMp2EncoderSettings> settings;
  if (!encoder || FAILED(encoder.As(&sink)) || FAILED(encoder.As(&settings))) return false;
  const std::u16string name(path.begin(), path.end());
  sink->SetFileName(name.c_str(), nullptr);
  *settings->GetBitRateVariable() = 192;
  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
  source->AddChunks(f.pcm, 88200);
  return RunGraph(source->Filter(), encoder.Get());
}

bool EncodeOurs() { return EncodeTo(Inputs().ours); }

// The file the decoders read: encoded once, untimed, apart from the file the encoding rows write
// again, so that the decoding rows run alone or in any order. Empty when it could not be made.
const std::string& DecodeInput() {
  static const std::string path = [] {
    const std::string made = Inputs().folder + "/decode.mp2";
    return Inputs().skipped.empty() && EncodeTo(made) ? made : std::string();
  }();
  return path;
}

bool DecodeOurs() {
  ComPtr<IBaseFilter> decoder = Create("VsMp2Decoder", CLSID_Mp2Decoder);
  ComPtr<IFileSourceFilter> source;
  if (!decoder || FAILED(decoder.As(&source))) return false;
  const std::string& input = DecodeInput();
  const std::u16string name(input.begin(), input.end());
  if (FAILED(source->Load(name.c_str(), nullptr))) return false;
  ComPtr<IBaseFilter> renderer;
  if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              renderer.ReleaseAndGetVoidAddressOf()))) {
    return false;
  }
  return RunGraph(decoder.Get(), renderer.Get());
}

// Each row's times, one per repetition: the closing note takes their medians, so that runs with
// --benchmark_repetitions and random interleaving compare like with like.
std::vector<double> gSeconds[6];

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Timed(benchmark::State& state, int slot, bool (*step)(), const char* failure, bool decoding = false) {
  const Files& f = Inputs();
  if (!f.skipped.empty()) {
    state.SkipWithError(f.skipped.c_str());
    return;
  }
  if (decoding && DecodeInput().empty()) {
    state.SkipWithError("VsMp2Encoder could not make the file to decode");
    return;
  }
  const double seconds = bench_support::TimeRuns(state, step, failure);
  if (seconds > 0) {
    gSeconds[slot].push_back(seconds);
    state.counters["x_realtime"] = f.seconds / seconds;
  }
}

void EncoderFilter(benchmark::State& s) { Timed(s, 0, EncodeOurs, "VsMp2Encoder failed"); }
void Twolame(benchmark::State& s) {
  Timed(s, 1, [] { return bench_support::RunQuiet("twolame --quiet -P 1 -b 192 " + Inputs().wav + " " + Inputs().twolame); },
        "twolame failed");
}
void FfmpegEncode(benchmark::State& s) {
  Timed(s, 2, [] {
    return bench_support::RunQuiet("ffmpeg -v error -y -i " + Inputs().wav + " -c:a mp2 -b:a 192k " + Inputs().ffmpeg);
  }, "ffmpeg failed");
}
void DecoderFilter(benchmark::State& s) { Timed(s, 3, DecodeOurs, "VsMp2Decoder failed", true); }
void Mpg123(benchmark::State& s) {
  Timed(s, 4, [] { return bench_support::RunQuiet("mpg123 -q -t " + DecodeInput()); }, "mpg123 failed", true);
}
void FfmpegDecode(benchmark::State& s) {
  Timed(s, 5, [] { return bench_support::RunQuiet("ffmpeg -v error -i " + DecodeInput() + " -f null -"); },
        "ffmpeg failed", true);
}

BENCHMARK(EncoderFilter)->Name("Mp2Encode/VsMp2Encoder")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(Twolame)->Name("Mp2Encode/TwolameModel1")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(FfmpegEncode)->Name("Mp2Encode/Ffmpeg")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(DecoderFilter)->Name("Mp2Decode/VsMp2Decoder")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Mpg123)->Name("Mp2Decode/Mpg123")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegDecode)->Name("Mp2Decode/Ffmpeg")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double seconds = Inputs().seconds;
  double median[6];
  for (int slot = 0; slot < 6; ++slot) median[slot] = Median(gSeconds[slot]);
  auto x = [&](int slot) { return median[slot] > 0 ? seconds / median[slot] : 0; };
  if (median[0] > 0 && median[2] > 0) {
    std::printf("Mp2 encoding at 192 kbit/s: VsMp2Encoder %.1fx real time, twolame -P 1 %.1fx, ffmpeg %.1fx: %.2f of "
                "ffmpeg's speed (to reach: 1.0)\n",
                x(0), x(1), x(2), median[2] / median[0]);
  }
  if (median[3] > 0 && median[4] > 0) {
    std::printf("Mp2 decoding: VsMp2Decoder %.1fx real time, mpg123 -t %.1fx, ffmpeg %.1fx: %.2f of mpg123's speed (to "
                "reach: 0.8)\n",
                x(3), x(4), x(5), median[4] / median[3]);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(Inputs().folder);
  CoUninitialize();
  return 0;
}
