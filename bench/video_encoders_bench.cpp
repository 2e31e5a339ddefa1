// The two video encoder filters beside ffmpeg in the same run, on the same raw input:
// - VsVcmEncoder with 'MJPG' at its default quality (quantiser 10) on 1000 frames of 640x480 BGR,
//   into a null renderer with no clock, beside `ffmpeg -c:v mjpeg -q:v 10 -f null` on the same
//   frames; figures in frames per second;
// - VsHelixEncoder in one pass with the "Broadband (225 kbit/s)" audience (rv20 at 161 kbit/s, AC-3
//   at 64 kbit/s) on 320x240 video at 25 fps with 44.1 kHz stereo, beside
//   `ffmpeg -c:v rv20 -b:v 161k -g 250 -c:a ac3 -b:a 64k -f rm`; figures in times real time.
// Both sides repeat ten seconds of input (fifty frames for MJPEG). The figures are of each side's
// fastest run. VS_BENCH_SECONDS (600 unless set)
// is the RealMedia input's length. The scratch files are removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/filter_graph.h"
#include "dshow/null_renderer.h"
#include "filters/helixencoder/helix_encoder_filter.h"
#include "filters/media_common/tests/bgr_frames.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/vcmencoder/vcm_encoder_filter.h"

namespace {

using mediatest::TestPushSource;
using vs::com::ComPtr;

// Encodes the same generated pictures and sound once through a filter graph and once through an
// ffmpeg process, and compares the times. Files() makes the input on first use, keeps it in memory
// for the push sources and writes the same bytes to disk for ffmpeg. Each of the four benchmarks
// leaves its fastest run, in seconds, in a global, where 0 means that it did not run or failed.
// main() reads those globals after the benchmarks, prints a comparison where both sides have a
// time, and then removes the scratch folder.
constexpr int kMjpegWidth = 640, kMjpegHeight = 480, kMjpegPiece = 50, kMjpegFrames = 1000;
constexpr int kRmWidth = 320, kRmHeight = 240, kFps = 25, kRate = 44100, kPieceSeconds = 10;
constexpr int kAudience = 5;  // Broadband (225 kbit/s)
// In DirectShow's units of 100 ns: 10000000 / 25 = 400000, or 40 ms a frame, with no remainder to
// drift over a long run.
constexpr REFERENCE_TIME kFrameTime = 10000000 / kFps;

using mediatest::BgrFrames;
using mediatest::BgrRowBytes;

// Copies the 16-bit samples out as bytes, because the sample vector ends with this function. The
// size_t cast keeps the frame count from being worked out in int.
std::vector<BYTE> Tone(int seconds) {
  const std::vector<int16_t> samples = bench_support::StereoTestAudio(size_t(kRate) * seconds, kRate);
  const auto* bytes = reinterpret_cast<const BYTE*>(samples.data());
  return std::vector<BYTE>(bytes, bytes + samples.size() * sizeof(int16_t));
}

bool Save(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The generated input, held once for all the benchmarks. The vectors feed the push sources, and
// the files in the folder carry the same bytes for ffmpeg.
struct Inputs {
  std::string folder;
  std::vector<BYTE> mjpegFrames, rmFrames, rmAudio;
  int seconds = 600;
};

const Inputs& Files() {
  static Inputs in = [] {
    Inputs made;
    made.folder = bench_support::ScratchFolder("vs_video_encoders_bench");
    // Rounds down to whole pieces, since the input can only be lengthened by repeating one: 605
    // gives 600, while 7 gives 0 and is raised to 10.
    made.seconds = std::max(kPieceSeconds, static_cast<int>(bench_support::SecondsFrom("VS_BENCH_SECONDS", 600)) /
                                               kPieceSeconds * kPieceSeconds);
    made.mjpegFrames = BgrFrames(kMjpegWidth, kMjpegHeight, kMjpegPiece);
    made.rmFrames = BgrFrames(kRmWidth, kRmHeight, kFps * kPieceSeconds);
    made.rmAudio = Tone(kPieceSeconds);
    Save(made.folder + "/mjpeg.bgr", made.mjpegFrames);
    Save(made.folder + "/rm.bgr", made.rmFrames);
    Save(made.folder + "/rm.pcm", made.rmAudio);
    return made;
  }();
  return in;
}

// Fastest times in seconds, so smaller is better; the rates are worked out from them later.
double gVcm = 0, gFfmpegMjpeg = 0, gHelix = 0, gFfmpegRm = 0;

CMediaType Rgb24(int width, int height) {
  CMediaType mt = mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, width, height, kFrameTime);
  // Points into the media type's own format block, so the edits below change the type that is
  // returned.
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
  info->bmiHeader.biCompression = 0;  // uncompressed RGB
  // Uses the same row size as the AddFrames calls, so the size announced in the type agrees with
  // the samples pushed.
  info->bmiHeader.biSizeImage = static_cast<DWORD>(BgrRowBytes(width) * height);
  return mt;
}

struct RunningGraph {
  RunningGraph() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
    graph.As(&control);
    graph.As(&events);
  }
  // Runs to the end; the seconds it took, or 0 when it did not complete.
  double Run() {
    const auto start = std::chrono::steady_clock::now();
    LONG code = 0;
    // Waits at most an hour (3600000 ms). The event code is tested too, because the wait also ends
    // with S_OK when the graph stops on an error or a user abort.
    const bool done = SUCCEEDED(control->Run()) && events->WaitForCompletion(3600000, &code) == S_OK && code == EC_COMPLETE;
    // Stops before the clock is read, so what the filters do on stopping counts in the time, and
    // the next run starts from a stopped graph.
    control->Stop();
    return done ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : 0;
  }
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
};

// The shortest of the state's runs in seconds (the machine's other work only adds to a run); a run
// gives 0 when it failed.
template <class Run>
double BestRun(benchmark::State& state, Run run) {
  double best = 0;
  for (auto _ : state) {
    const double seconds = run();
    if (seconds == 0) {
      state.SkipWithError("the run did not complete");
      return 0;
    }
    // 0 stands for no run yet, which works because a failed run has already returned above. Runs
    // of 4.2, 3.9 and 4.0 s give 3.9.
    if (best == 0 || seconds < best) best = seconds;
  }
  return best;
}

// Wall time of the whole command, including process start and reading the input from disk. Gives 0
// on failure, as BestRun expects.
double Timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (!bench_support::RunQuiet(command)) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, int skip = 0) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.ReleaseAndGetAddressOf());
  for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION d;
    // The skip count falls only for pins of the wanted direction, because && stops at the first
    // false test. With skip 1, the first match is passed over and the second returned.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction && skip-- == 0) return pin;
  }
  return {};
}

void VcmMjpeg(benchmark::State& state) {
  CoInitialize(nullptr);
  {
    // The inner block releases the filters, the pins and the graph before CoUninitialize; without
    // it their pointers would outlive COM on this thread.
    ComPtr<VcmEncoderFilter> encoder(new VcmEncoderFilter(nullptr));
    ComPtr<IBaseFilter> sink;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sink.ReleaseAndGetVoidAddressOf());
    ComPtr<TestPushSource> source = TestPushSource::Create(Rgb24(kMjpegWidth, kMjpegHeight));
    source->AddFrames(Files().mjpegFrames, BgrRowBytes(kMjpegWidth) * kMjpegHeight, kFrameTime);
    // 1000 / 50 = 20 rounds of a piece lasting 50 * 400000 = 20000000 units, or 2 s.
    source->SetRepeat(kMjpegFrames / kMjpegPiece, kFrameTime * kMjpegPiece);
    RunningGraph g;
    // For taking the graph's clock away. With a clock, a renderer may hold each sample until its
    // time stamp, and 1000 frames at 25 fps would take 40 s however fast the encoder is.
    ComPtr<IMediaFilter> clockless;
    g.graph.As(&clockless);
    // The order matters: the codec is chosen before the encoder's pins connect, and the filters
    // join the graph before it is asked to connect them. The first failure ends the chain.
    if (!sink || FAILED(encoder->SetCompressor(mmioFOURCC('M', 'J', 'P', 'G'))) ||
        FAILED(g.graph->AddFilter(source->Filter(), u"source")) ||
        FAILED(g.graph->AddFilter(encoder.Get(), u"encoder")) || FAILED(g.graph->AddFilter(sink.Get(), u"sink")) ||
        FAILED(g.graph->ConnectDirect(source->Pin(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr)) ||
        FAILED(g.graph->ConnectDirect(PinOf(encoder.Get(), PINDIR_OUTPUT).Get(), PinOf(sink.Get(), PINDIR_INPUT).Get(),
                                      nullptr)) ||
        !clockless || FAILED(clockless->SetSyncSource(nullptr))) {
      state.SkipWithError("the graph could not be built");
    } else {
      gVcm = BestRun(state, [&] { return g.Run(); });
    }
  }
  CoUninitialize();
  // Left out after a failure, when the time is 0 and there is nothing to divide by.
  if (gVcm > 0) state.counters["fps"] = kMjpegFrames / gVcm;
}

void FfmpegMjpeg(benchmark::State& state) {
  // -stream_loop counts the extra passes after the first, hence the minus one: 19 more passes over
  // 50 frames make the 1000 the filter gets.
  const std::string command = "ffmpeg -nostdin -y -v error -stream_loop " + std::to_string(kMjpegFrames / kMjpegPiece - 1) +
                              " -f rawvideo -pix_fmt bgr24 -s 640x480 -r 25 -i " + Files().folder +
                              "/mjpeg.bgr -c:v mjpeg -q:v 10 -pix_fmt yuvj420p -f null -";
  gFfmpegMjpeg = BestRun(state, [&] { return Timed(command); });
  state.counters["fps"] = kMjpegFrames / gFfmpegMjpeg;
}

void HelixRm(benchmark::State& state) {
  // 600 s of input are 60 rounds of the ten-second piece, for video and audio alike, so both
  // streams end together.
  const int rounds = Files().seconds / kPieceSeconds;
  CoInitialize(nullptr);
  {
    HRESULT hr = S_OK;
    // The constructor reports through hr, which is tested below before the encoder is configured
    // or joined to a graph.
    ComPtr<HelixEncoderFilter> encoder(new HelixEncoderFilter(nullptr, &hr, std::string(VS_BIN_DIR) + "/VsHelixEncoder.so"));
    ComPtr<TestPushSource> video = TestPushSource::Create(Rgb24(kRmWidth, kRmHeight));
    ComPtr<TestPushSource> audio = TestPushSource::Create(mediatest::PcmType(kRate, 2, 16));
    video->AddFrames(Files().rmFrames, BgrRowBytes(kRmWidth) * kRmHeight, kFrameTime);
    video->SetRepeat(size_t(rounds), kFrameTime * kFps * kPieceSeconds);
    // Chunks of a tenth of a second: 4410 frames of 4 bytes (two 16-bit channels) are 17640 bytes.
    audio->AddChunks(Files().rmAudio, size_t(kRate / 10) * 4);
    audio->SetRepeat(size_t(rounds), 0);
    const std::string out = Files().folder + "/ours.rm";
    // Widens byte by byte, which gives the right name as long as the path is plain ASCII.
    const std::u16string name(out.begin(), out.end());
    RunningGraph g;
    if (FAILED(hr)) {
      state.SkipWithError("the encoder could not load its SDK");
    } else {
      // Cleared first so that kAudience is the only audience encoded; a further one would add work
      // that the ffmpeg command does not have.
      encoder->ClearAudiences();
      encoder->SelectAudience(kAudience);
      encoder->SetVbr(0);
      encoder->SetTwoPass(0);
      if (FAILED(encoder->SetFileName(name.c_str(), nullptr)) || FAILED(g.graph->AddFilter(encoder.Get(), u"encoder")) ||
          FAILED(g.graph->AddFilter(video->Filter(), u"video")) || FAILED(g.graph->AddFilter(audio->Filter(), u"audio")) ||
          FAILED(g.graph->ConnectDirect(audio->Pin(), PinOf(encoder.Get(), PINDIR_INPUT, 0).Get(), nullptr)) ||
          FAILED(g.graph->ConnectDirect(video->Pin(), PinOf(encoder.Get(), PINDIR_INPUT, 1).Get(), nullptr))) {
        state.SkipWithError("the graph could not be built");
      } else {
        gHelix = BestRun(state, [&] { return g.Run(); });
      }
    }
  }
  CoUninitialize();
  // Seconds of material per second of work: 600 s encoded in 30 s give 20.
  if (gHelix > 0) state.counters["x_realtime"] = Files().seconds / gHelix;
}

void FfmpegRm(benchmark::State& state) {
  // Both inputs get the same count: for 600 s, 59 further passes after the first.
  const std::string loops = std::to_string(Files().seconds / kPieceSeconds - 1);
  const std::string& f = Files().folder;
  const std::string command = "ffmpeg -nostdin -y -v error -stream_loop " + loops +
                              " -f rawvideo -pix_fmt bgr24 -s 320x240 -r 25 -i " + f + "/rm.bgr -stream_loop " + loops +
                              " -f s16le -ar 44100 -ac 2 -i " + f +
                              "/rm.pcm -c:v rv20 -b:v 161k -g 250 -pix_fmt yuv420p -c:a ac3 -b:a 64k -f rm " + f +
                              "/ffmpeg.rm";
  gFfmpegRm = BestRun(state, [&] { return Timed(command); });
  state.counters["x_realtime"] = Files().seconds / gFfmpegRm;
}

// UseRealTime makes the library report wall time; the encoding runs on the graph's threads or in a
// child process, which the benchmark thread's CPU time would miss. BestRun picks from these five
// passes.
BENCHMARK(VcmMjpeg)->Name("VideoEncoders/VcmMjpeg640x480")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(FfmpegMjpeg)->Name("VideoEncoders/FfmpegMjpeg640x480")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Two passes rather than five, as each one encodes the full length, ten minutes by default.
BENCHMARK(HelixRm)->Name("VideoEncoders/HelixRealMedia320x240")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(FfmpegRm)->Name("VideoEncoders/FfmpegRealMedia320x240")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Needs both times, so a run filtered down to one side prints no comparison.
  if (gVcm > 0 && gFfmpegMjpeg > 0) {
    // Speed is the inverse of time, so ffmpeg's time goes on top: 2 s for ffmpeg against 4 s for
    // the filter is 50 %.
    std::printf("VCM MJPEG 640x480: %.0f fps against ffmpeg's %.0f fps: %.0f %% of ffmpeg\n", kMjpegFrames / gVcm,
                kMjpegFrames / gFfmpegMjpeg, 100 * gFfmpegMjpeg / gVcm);
  }
  if (gHelix > 0 && gFfmpegRm > 0) {
    std::printf("RealMedia 320x240 with audio, %d s: %.1fx real time against ffmpeg's %.1fx: %.0f %% of ffmpeg\n",
                Files().seconds, Files().seconds / gHelix, Files().seconds / gFfmpegRm, 100 * gFfmpegRm / gHelix);
  }
  benchmark::Shutdown();
  // Comes last because Files() is still read for the printout. The encoded .rm files lie in the
  // same folder and go with it.
  std::filesystem::remove_all(Files().folder);
  return 0;
}
