// The video reader as the video track uses it: thumbnails of random frames with nothing decoded
// before, and consecutive frames as the preview shows them during playback; beside ffmpeg doing
// the same on the same file.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "media/video_reader.h"

namespace {

// Times the video reader against ffmpeg on one generated clip, for scattered frames at 80x60 and
// for a consecutive run at 320x240. The clip is made once, on the first TheVideo() call, and the
// four benchmarks share its description; a non-empty skipped makes them report that reason instead
// of running. Results go through the g variables to main, which prints a comparison where both
// sides have a figure and then deletes the folder.
struct Video {
  std::string folder, path, skipped;
  double seconds = 0;
  int64_t frames = 0;
  std::vector<int64_t> thumbnails;  // the 20 random frames
};

// The static runs the lambda once, so a failure is remembered too and not tried again on later
// calls.
const Video& TheVideo() {
  static const Video video = [] {
    Video v;
    v.folder = bench_support::ScratchFolder("vs_video_frames_bench");
    v.path = v.folder + "/video.avi";
    // The default 600 s asks for 600 / 60 * 4e6 = 40 MB plus 64 MiB of free disk, and gives about
    // 15,000 frames at 25 a second.
    v.seconds = bench_support::SecondsFrom("VS_BENCH_SECONDS", 600);
    // About 2 MB a minute at this quality; room for twice that.
    if (!bench_support::EnoughDisk(v.folder, static_cast<uint64_t>(v.seconds / 60 * 4e6) + (64u << 20))) {
      v.skipped = "not enough free disk for the video";
      return v;
    }
    // Key frames are at most 250 frames apart, 10 s at this rate, so reaching a random frame can
    // mean decoding many frames before it.
    if (!bench_support::RunQuiet("ffmpeg -nostdin -y -f lavfi -i testsrc=size=640x480:rate=25:duration=" +
                                 std::to_string(v.seconds) + " -c:v mpeg4 -g 250 -q:v 5 " + v.path)) {
      v.skipped = "ffmpeg could not make the video";
      return v;
    }
    auto reader = vs::media::VideoReader::Open(v.path);
    if (!reader) {
      v.skipped = "the reader does not open the video";
      return v;
    }
    v.frames = reader->FrameCount();
    // The fixed seed repeats the picks from run to run for the same frame count; they are unsorted
    // and may hold duplicates.
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> pick(0, v.frames - 1);
    for (int i = 0; i < 20; ++i) v.thumbnails.push_back(pick(random));
    return v;
  }();
  return video;
}

// Times are in seconds per run, rates in frames per second; 0 means not measured, which main tests
// before dividing.
double gThumbnails = 0, gFfmpegThumbnails = 0, gConsecutiveRate = 0, gFfmpegRate = 0;

// Called before TimeRuns, so making the clip stays outside the timing.
bool Skip(benchmark::State& state) {
  if (TheVideo().skipped.empty()) return false;
  state.SkipWithError(TheVideo().skipped.c_str());
  return true;
}

// A fresh reader each time, so nothing of an earlier run helps.
void Thumbnails(benchmark::State& state) {
  if (Skip(state)) return;
  const Video& v = TheVideo();
  std::vector<uint8_t> pixels(80 * 60 * 4);
  gThumbnails = bench_support::TimeRuns(state, [&] {
    // Opening counts in the timed run; the one reader then serves all 20 frames.
    auto reader = vs::media::VideoReader::Open(v.path);
    if (!reader) return false;
    for (int64_t frame : v.thumbnails) {
      if (!reader->ReadFrame(frame, 80, 60, pixels.data(), 80 * 4)) return false;
    }
    return true;
  }, "a thumbnail failed");
  state.counters["thumbnails_per_s"] = 20 / gThumbnails;
}

void FfmpegThumbnails(benchmark::State& state) {
  if (Skip(state)) return;
  const Video& v = TheVideo();
  gFfmpegThumbnails = bench_support::TimeRuns(state, [&] {
    for (int64_t frame : v.thumbnails) {
      char at[32];
      // Frame number to seconds at the clip's 25 frames a second: frame 7512 becomes 300.480. A
      // frame lasts 0.040 s, so three decimals lose nothing.
      std::snprintf(at, sizeof(at), "%.3f", static_cast<double>(frame) / 25);
      if (!bench_support::RunQuiet(std::string("ffmpeg -nostdin -ss ") + at + " -i " + v.path +
                                   " -frames:v 1 -s 80x60 -f null -")) {
        return false;
      }
    }
    return true;
  }, "ffmpeg failed");
  state.counters["thumbnails_per_s"] = 20 / gFfmpegThumbnails;
}

// 250 frames one after the other at the preview's size, from a place in the middle.
void Consecutive(benchmark::State& state) {
  if (Skip(state)) return;
  const Video& v = TheVideo();
  std::vector<uint8_t> pixels(320 * 240 * 4);
  // With 15,000 frames this is 7500, and frames 7500 to 7749 are read.
  const int64_t first = v.frames / 2;
  const double seconds = bench_support::TimeRuns(state, [&] {
    auto reader = vs::media::VideoReader::Open(v.path);
    if (!reader) return false;
    for (int64_t n = first; n < first + 250 && n < v.frames; ++n) {
      if (!reader->ReadFrame(n, 320, 240, pixels.data(), 320 * 4)) return false;
    }
    return true;
  }, "a frame failed");
  gConsecutiveRate = 250 / seconds;
  state.counters["frames_per_s"] = gConsecutiveRate;
}

void FfmpegDecode(benchmark::State& state) {
  if (Skip(state)) return;
  const Video& v = TheVideo();
  const double seconds = bench_support::TimeRuns(state, [&] {
    return bench_support::RunQuiet("ffmpeg -nostdin -i " + v.path + " -f null -");
  }, "ffmpeg failed");
  // The command decodes the whole clip, hence the full frame count: 15,000 frames in 5 s are 3000
  // a second.
  gFfmpegRate = static_cast<double>(v.frames) / seconds;
  state.counters["frames_per_s"] = gFfmpegRate;
}

// Real time, because ffmpeg works in child processes whose CPU time is not counted for the
// benchmark's thread.
BENCHMARK(Thumbnails)->Name("VideoFrames/Thumbnails20Cold")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegThumbnails)->Name("VideoFrames/FfmpegThumbnails20")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Consecutive)->Name("VideoFrames/Consecutive250")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegDecode)->Name("VideoFrames/FfmpegDecodeAll")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // A benchmark filter can leave either figure at 0. A ratio below 1 means the reader was faster:
  // 900 ms against 1000 ms gives 0.90.
  if (gThumbnails > 0 && gFfmpegThumbnails > 0) {
    std::printf("VideoFrames 20 cold thumbnails: %.0f ms against ffmpeg's %.0f ms for 20 runs: %.2f of ffmpeg's time (aim 1.5 or less)\n",
                gThumbnails * 1000, gFfmpegThumbnails * 1000, gThumbnails / gFfmpegThumbnails);
  }
  if (gConsecutiveRate > 0 && gFfmpegRate > 0) {
    std::printf("VideoFrames consecutive frames at 320x240: %.0f per second (aim 100) against ffmpeg's decode of %.0f per second\n",
                gConsecutiveRate, gFfmpegRate);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(TheVideo().folder);
  return 0;
}
