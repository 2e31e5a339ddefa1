// The MPEG encoder filter beside ffmpeg in the same run, both encoding the same raw input into an
// MPEG-2 program stream in the scratch folder: 640x480 I420 video at 25 fps, 4 Mbit/s constant,
// GOP 12 with two B frames, and 48 kHz stereo PCM as 192 kbit/s mp2; ffmpeg as
// `ffmpeg -f rawvideo ... -c:v mpeg2video -c:a mp2 -f vob`.
// VS_BENCH_SECONDS (20 unless set) sizes the input, which repeats two seconds that ffmpeg makes,
// after a free-disk check. Figures are frames per second; all of it is removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/filter_graph.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/mpegencoder/mpeg_encoder_filter.h"

namespace {

using mediatest::TestPushSource;
using vs::com::ComPtr;

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 480;
// I420 holds a full-size luma plane and two chroma planes of a quarter each, so a frame takes 640
// x 480 x 3/2 = 460800 bytes. The raw video is cut by this size, so it must match what ffmpeg
// writes.
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
// In units of 100 ns: 400000 is 40 ms, one frame at 25 fps. It must agree with the 25 used for the
// frame count and in ffmpeg's arguments.
constexpr REFERENCE_TIME kFrameTime = 400000;
constexpr int kPieceSeconds = 2;

// Once `skipped` holds a reason the other members may be unset or name files that were not made,
// so rows go through Ready() first.
struct Inputs {
  std::string folder, pieceVideo, piecePcm, video, pcm;
  int pieces = 0;
  long frames = 0;
  std::string skipped;
};

// Seconds per run of each row. Zero means the row has no result, and main then prints no
// comparison.
double gFilter = 0, gFfmpeg = 0;

bool Ffmpeg(const std::string& arguments) { return bench_support::RunQuiet("ffmpeg -nostdin -y -v error " + arguments); }

Inputs MakeInputs() {
  Inputs in;
  const double seconds = bench_support::SecondsFrom("VS_BENCH_SECONDS", 20);
  // Rounds to whole pieces, at least one: 20 s gives 10 pieces and 500 frames, 5 s gives 3 pieces,
  // so 6 s are encoded.
  in.pieces = std::max(1, static_cast<int>(seconds / kPieceSeconds + 0.5));
  in.frames = static_cast<long>(in.pieces) * kPieceSeconds * 25;
  in.folder = bench_support::ScratchFolder("vs_mpeg_encoder_bench");
  // The raw input (11.5 MB/s of video) and two outputs of about 0.5 MB/s.
  const auto needed = static_cast<uint64_t>(in.pieces * kPieceSeconds * (11.6e6 + 1.2e6)) + (64ull << 20);
  if (!bench_support::EnoughDisk(in.folder, needed)) {
    in.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return in;
  }
  const std::string f = in.folder + "/";
  in.pieceVideo = f + "piece.yuv";
  in.piecePcm = f + "piece.pcm";
  in.video = f + "v.yuv";
  in.pcm = f + "a.pcm";
  const std::string t = std::to_string(kPieceSeconds);
  bool made = Ffmpeg("-f lavfi -i testsrc=size=640x480:rate=25 -t " + t + " -pix_fmt yuv420p -f rawvideo " + in.pieceVideo) &&
              Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " + t + " -f s16le -c:a pcm_s16le " +
                     in.piecePcm);
  // Raw video and PCM have no headers, so joining copies of a piece end to end gives a valid
  // longer input.
  std::string catVideo = "cat", catPcm = "cat";
  for (int i = 0; i < in.pieces; ++i) {
    catVideo += " " + in.pieceVideo;
    catPcm += " " + in.piecePcm;
  }
  made = made && std::system((catVideo + " > " + in.video).c_str()) == 0 &&
         std::system((catPcm + " > " + in.pcm).c_str()) == 0;
  if (!made) in.skipped = "ffmpeg could not make the inputs";
  return in;
}

// The inputs are made on the first call, outside the timed loops, and shared by both rows and
// main.
const Inputs& Files() {
  static Inputs inputs = MakeInputs();
  return inputs;
}

// On false the row is already marked as skipped, and the caller must return without entering its
// loop.
bool Ready(benchmark::State& state) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return false;
  }
  return true;
}

CMediaType I420() {
  CMediaType mt(&MEDIATYPE_Video);
  const GUID subtype = VS_FOURCC_GUID(0x30323449);  // 'I420'
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = kFrameTime;
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 12, 0x30323449, kFrameBytes, 0, 0, 0, 0};
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return mt;
}

void Filter(benchmark::State& state) {
  if (!Ready(state)) return;
  // The inner block releases the graph, filters and interfaces before CoUninitialize runs.
  CoInitialize(nullptr);
  {
    HRESULT hr = S_OK;
    ComPtr<MpegEncoderFilter> encoder(new MpegEncoderFilter(nullptr, &hr));
    MpegEncoderParams params{};
    std::fill(std::begin(params.value), std::end(params.value), -1);
    params.value[MpegEncoderParams::kFrameRateCode] = 3;
    params.value[MpegEncoderParams::kAudioRate] = 48000;
    encoder->SetParams(&params);
    ComPtr<TestPushSource> video = TestPushSource::Create(I420());
    ComPtr<TestPushSource> audio = TestPushSource::Create(mediatest::PcmType(48000, 2, 16));
    video->AddFrames(mediatest::ReadBytes(Files().pieceVideo), kFrameBytes, kFrameTime);
    // 19200 bytes are 4800 stereo 16-bit frames, a tenth of a second at 48 kHz, which matches the
    // duration of UNITS / 10.
    audio->AddFrames(mediatest::ReadBytes(Files().piecePcm), 19200, UNITS / 10);
    // The filter is fed from the short pieces, while ffmpeg reads the joined files. The same count
    // and period on both sources keep sound and picture equally long.
    video->SetRepeat(static_cast<size_t>(Files().pieces), kPieceSeconds * UNITS);
    audio->SetRepeat(static_cast<size_t>(Files().pieces), kPieceSeconds * UNITS);
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
    graph.As(&control);
    graph.As(&events);
    const std::string out = Files().folder + "/ours.mpg";
    const std::u16string name(out.begin(), out.end());
    // Both ends must be in the graph before their pins are connected. The chain stops at the first
    // failure.
    if (FAILED(encoder->SetFileName(name.c_str(), nullptr)) || FAILED(graph->AddFilter(encoder.Get(), u"encoder")) ||
        FAILED(graph->AddFilter(video->Filter(), u"video")) || FAILED(graph->AddFilter(audio->Filter(), u"audio")) ||
        FAILED(graph->ConnectDirect(video->Pin(), &encoder->VideoPin(), nullptr)) ||
        FAILED(graph->ConnectDirect(audio->Pin(), &encoder->AudioPin(), nullptr))) {
      state.SkipWithError("the graph could not be built");
    } else {
      double total = 0;
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Run only starts the streaming, so the wait is what spans the encoding, for at most ten
        // minutes. Stop is timed too, and readies the graph for the next pass.
        control->Run();
        LONG code = 0;
        events->WaitForCompletion(600000, &code);
        control->Stop();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != EC_COMPLETE) state.SkipWithError("the run did not complete");
      }
      gFilter = total / static_cast<double>(state.iterations());
    }
  }
  CoUninitialize();
  if (gFilter > 0) state.counters["frames_per_s"] = Files().frames / gFilter;
}

void FfmpegVob(benchmark::State& state) {
  if (!Ready(state)) return;
  // Raw input does not describe itself, so each format, size and rate must stand before its own
  // -i. Equal minimum and maximum rates hold the video at 4 Mbit/s.
  const std::string command = "ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt yuv420p -s 640x480 -r 25 -i " +
                              Files().video + " -f s16le -ar 48000 -ac 2 -i " + Files().pcm +
                              " -c:v mpeg2video -b:v 4M -minrate 4M -maxrate 4M -bufsize 1835008 -g 12 -bf 2"
                              " -c:a mp2 -b:a 192k -f vob " + Files().folder + "/ffmpeg.vob";
  gFfmpeg = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["frames_per_s"] = Files().frames / gFfmpeg;
}

// Real time is needed because the work is done largely outside the benchmark's own thread, in
// streaming threads here and in a child process for ffmpeg.
BENCHMARK(Filter)->Name("MpegEncoder/Mpeg2ProgramStream")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegVob)->Name("MpegEncoder/FfmpegVob")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const Inputs& in = Files();
  if (gFilter > 0 && gFfmpeg > 0) {
    // Speed is the inverse of time, hence ffmpeg's seconds on top: 4 s for the filter against 2 s
    // for ffmpeg prints 50 %.
    std::printf("MPEG encoder: %.1f frames/s against ffmpeg's %.1f frames/s: %.0f %% of ffmpeg\n", in.frames / gFilter,
                in.frames / gFfmpeg, 100 * gFfmpeg / gFilter);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(in.folder);
  return 0;
}
