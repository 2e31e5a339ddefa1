// The two multiplexers beside ffmpeg in the same run, both writing to the scratch folder:
// - MPEG-2 video at 8 Mbit/s with 192 kbit/s mp2 through VsMpegMux into a program stream, beside
//   `ffmpeg -i v.m2v -i a.mp2 -c copy -f vob`;
// - PAL DV with 48 kHz stereo PCM through VsDvMux into an AVI file, beside
//   `ffmpeg -f dv -i x.dv -c copy x.avi`.
// VS_BENCH_SECONDS (60 unless set) sizes the inputs, which ffmpeg makes by repeating ten seconds
// (one for DV) after a free-disk check. Figures are MB/s of input; all of it is removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "filters/dvmux/dv_mux_filter.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/mpegmux/mpeg_mux_filter.h"

namespace {

using mediatest::TestPushSource;
using vs::com::ComPtr;

// A non-empty `skipped` means the inputs cannot be used, and the rows report it as their reason.
// Our DV row reads `dv` and `pcm` separately, while ffmpeg reads `dvWithAudio`, which carries its
// sound inside.
struct Inputs {
  std::string folder, m2v, mp2, dv, pcm, dvWithAudio;
  double seconds = 60;
  uint64_t mpegBytes = 0, dvBytes = 0;
  std::string skipped;
};

// Seconds per run for each row, kept for the summary in main. Zero means the row did not run or
// gave no figure.
double gMpegMux = 0, gFfmpegVob = 0, gDvMux = 0, gFfmpegAvi = 0;

// ffmpeg must not wait on the terminal, must overwrite what an earlier run left, and prints only
// errors.
bool Ffmpeg(const std::string& arguments) { return bench_support::RunQuiet("ffmpeg -nostdin -y -v error " + arguments); }

// `piece` repeated `copies` times into `path`.
bool Repeat(const std::string& piece, int copies, const std::string& path) {
  // Builds one command such as `cat p p p > path` for three copies. Plain joining will do because
  // the pieces are raw or elementary streams without a file header or index.
  std::string cat = "cat";
  for (int i = 0; i < copies; ++i) cat += " " + piece;
  return std::system((cat + " > " + path).c_str()) == 0;
}

// The error_code overload reports a missing file as 0 instead of throwing.
uint64_t Size(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

Inputs MakeInputs() {
  Inputs in;
  in.seconds = bench_support::SecondsFrom("VS_BENCH_SECONDS", 60);
  in.folder = bench_support::ScratchFolder("vs_media_mux_bench");
  // Rounds to the nearest ten seconds, with ten as the least: 34 gives 3 tens, 36 gives 4, and 4
  // gives 1. `seconds` is then set to the length really made, so the disk estimate below matches
  // it.
  const int tens = std::max(1, static_cast<int>(in.seconds / 10 + 0.5));
  in.seconds = tens * 10.0;
  // Inputs and two outputs of each: MPEG at 1.05 MB/s, DV with audio at 3.8 MB/s twice over.
  const auto needed = static_cast<uint64_t>(in.seconds * (1.05e6 * 3 + 3.8e6 * 5)) + (64ull << 20);
  // Checked before anything is written. At 60 seconds this asks for 22.15 MB * 60 plus 64 MiB,
  // which is 1396108864 bytes.
  if (!bench_support::EnoughDisk(in.folder, needed)) {
    in.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return in;
  }
  const std::string f = in.folder + "/";
  in.m2v = f + "v.m2v";
  in.mp2 = f + "a.mp2";
  in.dv = f + "v.dv";
  in.pcm = f + "a.pcm";
  in.dvWithAudio = f + "x.dv";
  // The chain stops at the first command that fails. Ten-second pieces are repeated `tens` times
  // and one-second pieces `tens * 10` times, so at 60 seconds that is 6 and 60 copies, and all the
  // inputs last equally long.
  const bool made =
      Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 10 -c:v mpeg2video -g 12 -bf 2 -b:v 8M -minrate 8M -maxrate 8M "
             "-bufsize 1835k -f mpeg2video " + f + "ten.m2v") &&
      Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 10 -c:a mp2 -b:a 192k -f mp2 " + f + "ten.mp2") &&
      Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -pix_fmt yuv420p -c:v dvvideo -f dv " + f + "one.dv") &&
      Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 1 -f s16le -c:a pcm_s16le " + f + "one.pcm") &&
      Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 1 "
             "-pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -f dv " + f + "onex.dv") &&
      Repeat(f + "ten.m2v", tens, in.m2v) && Repeat(f + "ten.mp2", tens, in.mp2) &&
      Repeat(f + "one.dv", tens * 10, in.dv) && Repeat(f + "one.pcm", tens * 10, in.pcm) &&
      Repeat(f + "onex.dv", tens * 10, in.dvWithAudio);
  if (!made) {
    in.skipped = "ffmpeg could not make the inputs";
    return in;
  }
  // `dvWithAudio` is left out: both DV rows divide the same `dvBytes`, so their MB/s figures
  // differ only by their times.
  in.mpegBytes = Size(in.m2v) + Size(in.mp2);
  in.dvBytes = Size(in.dv) + Size(in.pcm);
  return in;
}

// Made on the first call and kept for the whole process, a failure included, so the inputs are
// never made twice.
const Inputs& Files() {
  static Inputs inputs = MakeInputs();
  return inputs;
}

// Describes the stream MakeInputs has ffmpeg code: 720x576 at 8 Mbit/s, with a frame time of
// 400000 units of 100 ns, which is 40 ms or 25 frames a second.
CMediaType Mpeg2Video() {
  MPEG2VIDEOINFO info{};
  info.hdr.dwBitRate = 8000000;
  info.hdr.AvgTimePerFrame = 400000;
  info.hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), 720, 576, 1, 24, 0, 0, 0, 0, 0, 0};
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  // MPEG2VIDEOINFO ends in a sequence header of variable length. None is given here, so its length
  // is 0 both in the zeroed structure and in the size passed.
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), Mpeg2VideoInfoSize(0));
  return mt;
}

CMediaType Mp2Audio() {
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = 2;
  format.wfx.nSamplesPerSec = 48000;
  // Bytes, not bits: 192000 / 8 = 24000. It has to agree with `dwHeadBitrate` below.
  format.wfx.nAvgBytesPerSec = 24000;
  format.wfx.nBlockAlign = 1;
  // cbSize counts only the bytes that follow the WAVEFORMATEX part.
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  format.fwHeadLayer = ACM_MPEG_LAYER2;
  format.dwHeadBitrate = 192000;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format));
  return mt;
}

// A graph of two push sources into `mux`, run `state`'s iterations; the mean seconds of a run.
template <class Filter>
double RunMux(benchmark::State& state, Filter* mux, IPin* videoIn, IPin* audioIn, TestPushSource* video,
              TestPushSource* audio, const std::string& out) {
  // COM must already be initialised by the caller. These pointers are released on return, before
  // the caller reaches CoUninitialize.
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
  graph.As(&control);
  graph.As(&events);
  const std::u16string name(out.begin(), out.end());
  // The order matters: the mux gets its output file first, and filters must be in the graph before
  // ConnectDirect can join their pins. Any failure ends the row and returns 0, which callers take
  // as no result.
  if (FAILED(mux->SetFileName(name.c_str(), nullptr)) || FAILED(graph->AddFilter(mux, u"mux")) ||
      FAILED(graph->AddFilter(video->Filter(), u"video")) || FAILED(graph->AddFilter(audio->Filter(), u"audio")) ||
      FAILED(graph->ConnectDirect(video->Pin(), videoIn, nullptr)) ||
      FAILED(graph->ConnectDirect(audio->Pin(), audioIn, nullptr))) {
    state.SkipWithError("the graph could not be built");
    return 0;
  }
  double total = 0;
  // The graph is built once and run again for each iteration, so building it is not timed.
  for (auto _ : state) {
    // Timed by hand because the mean is needed after the loop, for the counter and the summary.
    // Stop is inside the measured span, so work the filters do on stopping counts as well.
    const auto start = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    // Waits up to ten minutes. On a timeout `code` is not EC_COMPLETE, so the check below reports
    // the run.
    events->WaitForCompletion(600000, &code);
    control->Stop();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != EC_COMPLETE) state.SkipWithError("the run did not complete");
  }
  return total / static_cast<double>(state.iterations());
}

// Asking for Files() here makes the inputs before the row's timed loop starts.
bool Ready(benchmark::State& state) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return false;
  }
  return true;
}

void MpegMux(benchmark::State& state) {
  if (!Ready(state)) return;
  CoInitialize(nullptr);
  {
    HRESULT hr = S_OK;
    ComPtr<MpegMuxFilter> mux(new MpegMuxFilter(nullptr, &hr));
    ComPtr<TestPushSource> video = TestPushSource::Create(Mpeg2Video());
    ComPtr<TestPushSource> audio = TestPushSource::Create(Mp2Audio());
    // The whole file is read and cut into chunks before RunMux starts its clock, so reading the
    // input is not part of our time.
    video->AddChunks(mediatest::ReadBytes(Files().m2v), 65536);
    audio->AddChunks(mediatest::ReadBytes(Files().mp2), 8192);
    gMpegMux = RunMux(state, mux.Get(), &mux->VideoPin(), &mux->AudioPin(), video.Get(), audio.Get(),
                      Files().folder + "/ours.mpg");
  }
  // The block above has closed by now, so the filter and both sources are released while COM is
  // still up.
  CoUninitialize();
  if (gMpegMux > 0) state.counters["MB_per_s"] = Files().mpegBytes / 1e6 / gMpegMux;
}

void FfmpegVob(benchmark::State& state) {
  if (!Ready(state)) return;
  // `-c copy` makes ffmpeg only remultiplex, as our filter does, without coding anything again.
  const std::string command = "ffmpeg -nostdin -y -v error -i " + Files().m2v + " -i " + Files().mp2 +
                              " -c copy -f vob " + Files().folder + "/ffmpeg.vob";
  // Each timed run is a whole ffmpeg process, its start and the reading of its inputs included.
  gFfmpegVob = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["MB_per_s"] = Files().mpegBytes / 1e6 / gFfmpegVob;
}

void DvMux(benchmark::State& state) {
  if (!Ready(state)) return;
  CoInitialize(nullptr);
  {
    HRESULT hr = S_OK;
    ComPtr<DvMuxFilter> mux(new DvMuxFilter(nullptr, &hr));
    ComPtr<TestPushSource> video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_dvsd, 720, 576, 400000));
    ComPtr<TestPushSource> audio = TestPushSource::Create(mediatest::PcmType(48000, 2, 16));
    // A PAL DV frame is 144000 bytes and lasts 40 ms, so each one-second piece gives 25 frames.
    video->AddFrames(mediatest::ReadBytes(Files().dv), 144000, 400000);
    // The sound that goes with one frame: 48000 / 25 = 1920 sample frames of 4 bytes, which is
    // 7680 bytes.
    audio->AddFrames(mediatest::ReadBytes(Files().pcm), 7680, 400000);
    gDvMux = RunMux(state, mux.Get(), &mux->VideoPin(), &mux->AudioPin(), video.Get(), audio.Get(),
                    Files().folder + "/ours.avi");
  }
  CoUninitialize();
  if (gDvMux > 0) state.counters["MB_per_s"] = Files().dvBytes / 1e6 / gDvMux;
}

void FfmpegAvi(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command =
      "ffmpeg -nostdin -y -v error -f dv -i " + Files().dvWithAudio + " -c copy " + Files().folder + "/ffmpeg.avi";
  gFfmpegAvi = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["MB_per_s"] = Files().dvBytes / 1e6 / gFfmpegAvi;
}

// Real time is used because the work is done on streaming threads or in a child process, which the
// CPU time of the benchmark's own thread would miss. Three fixed iterations give each pair the
// same number of runs.
BENCHMARK(MpegMux)->Name("MediaMux/MpegMuxProgramStream")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegVob)->Name("MediaMux/FfmpegVob")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(DvMux)->Name("MediaMux/DvMuxAvi")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegAvi)->Name("MediaMux/FfmpegDvAvi")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // If a filter left out every row, this call makes the inputs now. The reference stays valid to
  // the end because the object is static.
  const Inputs& in = Files();
  // Printed only when both rows of the pair gave a time, so a filtered run with one of them prints
  // no comparison.
  if (gMpegMux > 0 && gFfmpegVob > 0) {
    // Both handle the same bytes, so the speed ratio is the time ratio turned over: 2 s for ours
    // against 3 s for ffmpeg gives 150 %.
    std::printf("MPEG muxer: %.1f MB/s against ffmpeg's %.1f MB/s: %.0f %% of ffmpeg\n", in.mpegBytes / 1e6 / gMpegMux,
                in.mpegBytes / 1e6 / gFfmpegVob, 100 * gFfmpegVob / gMpegMux);
  }
  if (gDvMux > 0 && gFfmpegAvi > 0) {
    std::printf("DV AVI muxer: %.1f MB/s against ffmpeg's %.1f MB/s: %.0f %% of ffmpeg\n", in.dvBytes / 1e6 / gDvMux,
                in.dvBytes / 1e6 / gFfmpegAvi, 100 * gFfmpegAvi / gDvMux);
  }
  benchmark::Shutdown();
  // The muxed outputs were written to this folder too, so they go with the inputs.
  std::filesystem::remove_all(in.folder);
  return 0;
}
