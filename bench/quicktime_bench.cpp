// The QuickTime filters beside ffmpeg in the same run, in the scratch folder:
// - writing 640x480 25 fps video with 'jpeg' and 44.1 kHz stereo 'sowt' through VsQtWriter, beside
//   `ffmpeg -c:v mjpeg -c:a pcm_s16le -f mov` on the same raw input (ten seconds of frames and
//   sound repeated; VS_QT_BENCH_SECONDS, 600 unless set, is the movie's length), both at JPEG
//   quantiser 17, the writer's medium quality; the figure is times real time;
// - reading 250 consecutive frames and the sound of an mjpeg movie through VsQtSource into null
//   renderers, beside `ffmpeg -i movie.mov -pix_fmt rgb24 -f null -`; the figure is frames a second.
// Inputs are made after a free-disk check and removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/null_renderer.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/qtsource/qt_source_filter.h"
#include "filters/qtwriter/qt_writer_filter.h"

namespace {

using mediatest::TestPushSource;
using vs::com::ComPtr;

// Four benchmarks, registered in pairs, time our writer and source filters against ffmpeg doing
// the matching job. The first call to Files makes the shared inputs, and Ready turns a failure
// there into a skip of each benchmark. The filter benchmarks build a graph, connect their pins
// directly and let GraphParts run it to completion, while the ffmpeg ones run a command line. Each
// leaves its seconds per run in a global, from which main prints the comparison before it deletes
// the folder.
constexpr int kWidth = 640, kHeight = 480, kPieceSeconds = 10;

// After a successful MakeInputs, seconds equals repeats times kPieceSeconds, so both writers
// handle the same length.
struct Inputs {
  std::string folder, frames, sound, movie;
  double seconds = 600;
  int repeats = 60;
  // Empty while the inputs are usable; otherwise the reason that Ready reports.
  std::string skipped;
};

// Seconds per run. Zero means not measured, and main prints a comparison only when both of its
// figures are above zero.
double gWriter = 0, gFfmpegWrite = 0, gReader = 0, gFfmpegRead = 0;

// With -nostdin and -y ffmpeg can't stop to ask a question, such as whether to overwrite a file.
bool Ffmpeg(const std::string& arguments) { return bench_support::RunQuiet("ffmpeg -nostdin -y -v error " + arguments); }

Inputs MakeInputs() {
  Inputs in;
  in.seconds = bench_support::SecondsFrom("VS_QT_BENCH_SECONDS", 600);
  // Rounds to whole ten-second pieces, with at least one: 14 gives 1.9, so one piece, 15 gives 2,
  // and 4 gives 0, which is raised to 1. The next line then sets seconds to the length really
  // written.
  in.repeats = std::max(1, static_cast<int>(in.seconds / kPieceSeconds + 0.5));
  in.seconds = in.repeats * kPieceSeconds;
  in.folder = bench_support::ScratchFolder("vs_quicktime_bench");
  // The raw piece, two movies of the whole length at about 40 kB a frame, and the reading movie.
  const auto needed = static_cast<uint64_t>(kWidth * kHeight * 3 * 25 * kPieceSeconds + in.seconds * 25 * 40000 * 2) + (256ull << 20);
  // For 600 seconds this asks for 230,400,000 bytes of raw frames, 1,200,000,000 for the two
  // movies and 268,435,456 to spare. The folder name is already set on this early return, because
  // main removes the folder in any case.
  if (!bench_support::EnoughDisk(in.folder, needed)) {
    in.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return in;
  }
  const std::string f = in.folder + "/";
  // The frames are stored bottom row first, as in an RGB24 bitmap of positive height; FfmpegWrite
  // turns them upright again with its own vflip.
  in.frames = f + "ten.bgr";
  in.sound = f + "ten.pcm";
  in.movie = f + "read.mov";
  // The chain stops at the first command that fails. Ten seconds at 25 fps make the 250 frames
  // that the reading figures divide by.
  const bool made =
      Ffmpeg("-f lavfi -i testsrc=size=640x480:rate=25 -t 10 -vf vflip -pix_fmt bgr24 -f rawvideo " + in.frames) &&
      Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 10 -f s16le -c:a pcm_s16le " + in.sound) &&
      Ffmpeg("-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=sample_rate=44100 -ac 2 -t 10 -c:v mjpeg -q:v 5 "
             "-c:a pcm_s16be " + in.movie);
  if (!made) in.skipped = "ffmpeg could not make the inputs";
  return in;
}

const Inputs& Files() {
  // Built once, on the first call, which Ready makes before a benchmark starts its timed loop.
  static Inputs inputs = MakeInputs();
  return inputs;
}

// SkipWithError doesn't leave the calling function, so a caller must return when this gives false.
bool Ready(benchmark::State& state) {
  if (!Files().skipped.empty()) {
    state.SkipWithError(Files().skipped.c_str());
    return false;
  }
  return true;
}

// The three pointers are interfaces of one filter graph. COM must be initialised before this is
// constructed, and the object must be gone before CoUninitialize.
struct GraphParts {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  GraphParts() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
    graph.As(&control);
    graph.As(&events);
    // As fast as the filters go.
    ComPtr<IMediaFilter> filter;
    // Without a reference clock the renderers don't hold samples back until their time stamps, so
    // a run lasts as long as the work and not as long as the movie.
    if (SUCCEEDED(graph.As(&filter))) filter->SetSyncSource(nullptr);
  }
  // Blocks until the graph completes or an hour (3,600,000 ms) has passed. After a timeout the
  // code isn't EC_COMPLETE, which callers treat as a failure. Stopping the graph falls inside the
  // callers' timing.
  LONG Run() {
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(3600000, &code);
    control->Stop();
    return code;
  }
};

void QtWriter(benchmark::State& state) {
  if (!Ready(state)) return;
  CoInitialize(nullptr);
  {
    // The inner block releases the filters and the graph before CoUninitialize below.
    const Inputs& in = Files();
    HRESULT hr = S_OK;
    ComPtr<QtWriterFilter> writer(new QtWriterFilter(nullptr, &hr));
    writer->GetSettings()->spatial.codecType = QtFourCc('j', 'p', 'e', 'g');
    const std::string out = in.folder + "/ours.mov";
    const std::u16string name(out.begin(), out.end());
    writer->SetFileName(name.c_str(), nullptr);
    ComPtr<TestPushSource> video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 400000));
    ComPtr<TestPushSource> audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    // Times are in units of 100 ns: 400000 is 40 ms, one frame at 25 fps. A sound block of 17640
    // bytes is 4410 stereo 16-bit frames, or 0.1 s, hence 1000000.
    video->AddFrames(mediatest::ReadBytes(in.frames), kWidth * kHeight * 3, 400000);
    audio->AddFrames(mediatest::ReadBytes(in.sound), 17640, 1000000);
    // Both sources get the same count and the same period of 100,000,000 units, ten seconds, so
    // picture and sound stay equally long.
    video->SetRepeat(static_cast<size_t>(in.repeats), kPieceSeconds * 10000000LL);
    audio->SetRepeat(static_cast<size_t>(in.repeats), kPieceSeconds * 10000000LL);
    GraphParts g;
    // The filters go into the graph before their pins are connected, since ConnectDirect works on
    // filters the graph already holds.
    if (FAILED(g.graph->AddFilter(writer.Get(), u"writer")) || FAILED(g.graph->AddFilter(video->Filter(), u"video")) ||
        FAILED(g.graph->AddFilter(audio->Filter(), u"audio")) ||
        FAILED(g.graph->ConnectDirect(video->Pin(), &writer->VideoPin(), nullptr)) ||
        FAILED(g.graph->ConnectDirect(audio->Pin(), &writer->AudioPin(), nullptr))) {
      state.SkipWithError("the graph could not be built");
    } else {
      double total = 0;
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (g.Run() != EC_COMPLETE) state.SkipWithError("the run did not complete");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      // Stays zero when the graph could not be built, and the counter below is then left out.
      gWriter = total / static_cast<double>(state.iterations());
    }
  }
  CoUninitialize();
  if (gWriter > 0) state.counters["x_real_time"] = Files().seconds / gWriter;
}

void FfmpegWrite(benchmark::State& state) {
  if (!Ready(state)) return;
  const Inputs& in = Files();
  // -stream_loop counts the extra passes after the first, so 60 pieces need 59.
  const std::string loops = std::to_string(in.repeats - 1);
  const std::string command = "ffmpeg -nostdin -y -v error -stream_loop " + loops +
                              " -f rawvideo -pix_fmt bgr24 -s 640x480 -r 25 -i " + in.frames + " -stream_loop " + loops +
                              " -f s16le -ar 44100 -ac 2 -i " + in.sound + " -vf vflip -c:v mjpeg -q:v 17 -c:a pcm_s16le -f mov " +
                              in.folder + "/ffmpeg.mov";
  gFfmpegWrite = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["x_real_time"] = in.seconds / gFfmpegWrite;
}

// Gives the first input pin the filter lists, or an empty pointer when there is none. The returned
// pointer holds its own reference.
ComPtr<IPin> InputPin(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> found;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return found;
  for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT) return pin;
  }
  return found;
}

void QtSource(benchmark::State& state) {
  if (!Ready(state)) return;
  CoInitialize(nullptr);
  double total = 0;
  for (auto _ : state) {
    HRESULT hr = S_OK;
    ComPtr<QtSourceFilter> source(new QtSourceFilter(nullptr, &hr));
    ComPtr<IBaseFilter> pictures, sound;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pictures.ReleaseAndGetVoidAddressOf());
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sound.ReleaseAndGetVoidAddressOf());
    const std::u16string name(Files().movie.begin(), Files().movie.end());
    // The clock starts before the graph is made and the movie loaded, so opening the file counts
    // here as it does in ffmpeg's run. Creating the filters stays outside.
    const auto start = std::chrono::steady_clock::now();
    GraphParts g;
    // The order matters: the source is asked for its pins only after Load has succeeded.
    if (!pictures || !sound || FAILED(source->Load(name.c_str(), nullptr)) || !source->VideoPin() || !source->AudioPin() ||
        FAILED(g.graph->AddFilter(source.Get(), u"source")) || FAILED(g.graph->AddFilter(pictures.Get(), u"pictures")) ||
        FAILED(g.graph->AddFilter(sound.Get(), u"sound")) ||
        FAILED(g.graph->ConnectDirect(source->VideoPin(), InputPin(pictures.Get()).Get(), nullptr)) ||
        FAILED(g.graph->ConnectDirect(source->AudioPin(), InputPin(sound.Get()).Get(), nullptr))) {
      state.SkipWithError("the graph could not be built");
      break;
    }
    if (g.Run() != EC_COMPLETE) state.SkipWithError("the run did not complete");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  CoUninitialize();
  // The break above can leave the loop before one iteration is finished, so the divisor is kept at
  // 1 or more.
  gReader = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (gReader > 0) state.counters["frames_per_s"] = 250 / gReader;
}

void FfmpegRead(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "ffmpeg -nostdin -v error -i " + Files().movie + " -pix_fmt rgb24 -f null -";
  gFfmpegRead = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "ffmpeg failed");
  state.counters["frames_per_s"] = 250 / gFfmpegRead;
}

// Wall time is used because the work happens in other threads or in a child process, which the
// benchmark thread's CPU time would miss.
BENCHMARK(QtWriter)->Name("QuickTime/WriterJpegSowt")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegWrite)->Name("QuickTime/FfmpegMjpegMov")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(QtSource)->Name("QuickTime/Source250Frames")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(FfmpegRead)->Name("QuickTime/FfmpegRgb24Null")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const Inputs& in = Files();
  // The globals hold times, so the ratio is turned round: 20 s for ours against 10 s for ffmpeg
  // gives 100 * 10 / 20, or 50 %.
  if (gWriter > 0 && gFfmpegWrite > 0) {
    std::printf("QuickTime writer: %.1f x real time against ffmpeg's %.1f: %.0f %% of ffmpeg\n", in.seconds / gWriter,
                in.seconds / gFfmpegWrite, 100 * gFfmpegWrite / gWriter);
  }
  if (gReader > 0 && gFfmpegRead > 0) {
    std::printf("QuickTime source: %.0f frames/s against ffmpeg's %.0f: %.0f %% of ffmpeg\n", 250 / gReader,
                250 / gFfmpegRead, 100 * gFfmpegRead / gReader);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(in.folder);
  return 0;
}
