// The file helper's video roads on a 10-minute video (VS_MEDIA_BENCH_SECONDS sets another length):
// 160x120 MPEG-4 at 25 frames a second with 48 kHz stereo PCM in an AVI file, made by ffmpeg in the
// scratch folder after a free-space check. Opening its sound (examine and convert) beside ffmpeg's
// demux and decode of the same sound to raw PCM, and saving the opened document as DV AVI with the
// video beside ffmpeg making the same file from the same inputs (the video decoded, scaled to
// 720x576 and coded as DV, the sound as 16-bit PCM), and saving it as MPEG beside ffmpeg making the
// stream the encoder's defaults make (the video scaled to 144x108, the encoder's nearest width, and
// coded as MPEG-2 at a constant 4 Mbit/s, 12-picture groups with two B pictures; the sound as layer
// II at 192 kbit/s; a program stream); and, with an MPEG-2 copy of the video as the reference,
// saving as MPEG with its pictures copied beside ffmpeg copying them into the same mux with the sound
// coded as layer II at 192 kbit/s. Ours, the peer's and the ratio are printed; all of it is removed
// at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "bench/helper_convert.h"
#include "common/fileio/file_helper_interface.h"
#include "engine/core/engine_exports.h"
#include "fileio/file_helper.h"
#include "fileio/file_markers.h"
#include "fileio/tests/multitrack_maker.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

struct BenchFiles {
  std::string folder, video, mpegVideo, sound, ours, theirs, oursMpeg, theirsMpeg, oursCopy, theirsCopy, ffmpegRaw;
  double seconds = 600;
  std::string skipped;
};

double gOpen = 0, gFfmpegOpen = 0, gDv = 0, gFfmpegDv = 0, gMpeg = 0, gFfmpegMpeg = 0, gCopy = 0, gFfmpegCopy = 0;
std::vector<std::string> gNames;

BenchFiles MakeFiles() {
  BenchFiles files;
  files.seconds = bench_support::SecondsFrom("VS_MEDIA_BENCH_SECONDS", 600);
  files.folder = bench_support::ScratchFolder("vs_media_roads_bench");
  files.video = files.folder + "/video.avi";
  files.sound = files.folder + "/sound.wav";
  files.ours = files.folder + "/ours.avi";
  files.theirs = files.folder + "/ffmpeg.avi";
  files.oursMpeg = files.folder + "/ours.mpg";
  files.theirsMpeg = files.folder + "/ffmpeg.mpg";
  files.mpegVideo = files.folder + "/video.mpg";
  files.oursCopy = files.folder + "/ours_copy.mpg";
  files.theirsCopy = files.folder + "/ffmpeg_copy.mpg";
  files.ffmpegRaw = files.folder + "/ffmpeg.raw";
  // Two DV files of 3.6 MB a second, two MPEG files of about 0.53, three of the 1 Mbit/s MPEG-2
  // video, the sound four times over, and some room.
  const uint64_t needed =
      static_cast<uint64_t>(files.seconds * (2 * 3.6e6 + 2 * 0.53e6 + 3 * 0.16e6 + 4 * 192000)) + (64ull << 20);
  if (!bench_support::EnoughDisk(files.folder, needed)) {
    files.skipped = "not enough free disk for " + std::to_string(needed) + " bytes";
    return files;
  }
  const std::string length = std::to_string(files.seconds);
  if (!bench_support::RunQuiet("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=" + length +
                               " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + length +
                               " -ac 2 -c:v mpeg4 -q:v 8 -c:a pcm_s16le " + files.video) ||
      !bench_support::RunQuiet("ffmpeg -nostdin -y -v error -i " + files.video + " -vn -c:a pcm_s16le " + files.sound) ||
      !bench_support::RunQuiet("ffmpeg -nostdin -y -v error -i " + files.video +
                               " -map 0:v -c:v mpeg2video -b:v 1M -g 12 -bf 2 -f mpeg " + files.mpegVideo)) {
    files.skipped = "ffmpeg could not make the inputs";
  }
  setenv("TMPDIR", files.folder.c_str(), 1);
  return files;
}

const BenchFiles& Files() {
  static BenchFiles files = MakeFiles();
  return files;
}

// Examine and convert, as the editor opens the video.
bool OpenOnce() { return helper_convert::ConvertOnce(Files().video, 0, 2, gNames); }

// Saves the opened document with `video` as its reference as `kind` into `path`.
bool SaveOnce(LONG kind, const std::string& path, const std::string& video) {
  const BenchFiles& files = Files();
  if (gNames.size() != 2 && !OpenOnce()) return false;
  vs::com::ComPtr<IStreamInstanceMgr> manager;
  if (FAILED(VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()))) return false;
  fileio_test::MadeMultiTrack made;
  if (FAILED(fileio_test::MakeMultiTrack(manager.Get(), files.video, gNames, 2, 48000, 16, made))) return false;
  FileInfoRecord info;
  info.kind = kind;
  info.readBits = 16;
  BYTE record[kFileInfoRecordSize] = {};
  info.Write(record);
  fileio::FileHelper& helper = helper_convert::Helper();
  helper.SetMultiTrack(made.multitrack.Get());
  helper.SetMixdown(0, 0);
  if (FAILED(helper.StartSave(nullptr, path.c_str(), video.c_str(), record, nullptr, 0, nullptr, 0, 0, nullptr,
                              nullptr))) {
    return false;
  }
  helper.WaitForJob();
  helper.SetMultiTrack(nullptr);
  return SUCCEEDED(helper.GetJobResult());
}

bool SaveDvOnce() { return SaveOnce(5, Files().ours, Files().video); }
bool SaveMpegOnce() { return SaveOnce(14, Files().oursMpeg, Files().video); }
bool SaveMpegCopyOnce() { return SaveOnce(14, Files().oursCopy, Files().mpegVideo); }

bool Ready(benchmark::State& state) { return helper_convert::Ready(state, Files().skipped, Files().folder); }

void Timed(benchmark::State& state, double* seconds, bool (*step)()) {
  if (!Ready(state)) return;
  *seconds = bench_support::TimeRuns(state, step, "the step failed");
  if (*seconds > 0) state.counters["x_realtime"] = Files().seconds / *seconds;
}

void Peer(benchmark::State& state, double* seconds, const std::string& command) {
  if (!Ready(state)) return;
  *seconds = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  if (*seconds > 0) state.counters["x_realtime"] = Files().seconds / *seconds;
}

void Open(benchmark::State& state) { Timed(state, &gOpen, OpenOnce); }
void FfmpegOpen(benchmark::State& state) {
  Peer(state, &gFfmpegOpen, "ffmpeg -nostdin -y -v error -i " + Files().video + " -vn -f s16le " + Files().ffmpegRaw);
}
void SaveDv(benchmark::State& state) { Timed(state, &gDv, SaveDvOnce); }
void FfmpegDv(benchmark::State& state) {
  Peer(state, &gFfmpegDv,
       "ffmpeg -nostdin -y -v error -i " + Files().video + " -i " + Files().sound +
           " -map 0:v -map 1:a -vf scale=720:576 -r 25 -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le " + Files().theirs);
}

void SaveMpeg(benchmark::State& state) { Timed(state, &gMpeg, SaveMpegOnce); }
void FfmpegMpeg(benchmark::State& state) {
  Peer(state, &gFfmpegMpeg,
       "ffmpeg -nostdin -y -v error -i " + Files().video + " -i " + Files().sound +
           " -map 0:v -map 1:a -vf scale=144:108 -r 25 -pix_fmt yuv420p -c:v mpeg2video -b:v 4M -minrate 4M -maxrate 4M"
           " -bufsize 1835008 -g 12 -bf 2 -c:a mp2 -b:a 192k -f vob " + Files().theirsMpeg);
}

void SaveMpegCopy(benchmark::State& state) { Timed(state, &gCopy, SaveMpegCopyOnce); }
void FfmpegMpegCopy(benchmark::State& state) {
  Peer(state, &gFfmpegCopy,
       "ffmpeg -nostdin -y -v error -i " + Files().mpegVideo + " -i " + Files().sound +
           " -map 0:v -map 1:a -c:v copy -c:a mp2 -b:a 192k -f vob " + Files().theirsCopy);
}

BENCHMARK(Open)->Name("MediaRoads/OpenVideoSound")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegOpen)->Name("MediaRoads/FfmpegDecodeSound")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SaveDv)->Name("MediaRoads/SaveDvAvi")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegDv)->Name("MediaRoads/FfmpegDvAvi")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SaveMpeg)->Name("MediaRoads/SaveMpeg")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegMpeg)->Name("MediaRoads/FfmpegMpeg")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SaveMpegCopy)->Name("MediaRoads/SaveMpegCopy")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegMpegCopy)->Name("MediaRoads/FfmpegMpegCopy")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Report(const char* what, double ours, double theirs) {
  if (ours <= 0 || theirs <= 0) return;
  std::printf("MediaRoads %s: %.2f s against ffmpeg's %.2f s: %.2f of ffmpeg's speed\n", what, ours, theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("open a video's sound", gOpen, gFfmpegOpen);
  Report("save as DV AVI", gDv, gFfmpegDv);
  Report("save as MPEG", gMpeg, gFfmpegMpeg);
  Report("save as MPEG with the video copied", gCopy, gFfmpegCopy);
  helper_convert::DeleteNames(gNames);
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
