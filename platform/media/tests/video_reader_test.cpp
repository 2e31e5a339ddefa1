// The video reader against ffmpeg's own view of the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kernel/debug.h"
#include "media/video_reader.h"
#include "video_test_files.h"

namespace vs::media {
namespace {

using videotest::Clip;
using videotest::Make;
using videotest::Output;
using videotest::Shell;

// Compares VideoReader with ffmpeg and ffprobe, run as separate programs on the same generated
// clips: ffprobe supplies frame counts and durations, ffmpeg supplies the pixels. The clips come
// from Make, which encodes a clip on first use and then hands out the stored path, so tests share
// files while each opens readers of its own. The later tests turn to refusals and limits: sizes
// and frames out of range, sound files, names that are no regular video, cut or overwritten data,
// and an interrupt.
struct Probe {
  int64_t frames = 0;
  int64_t duration = 0;  // 100 ns
};

// The scan pattern expects the rate first and the count second, which is ffprobe's own output
// order and not the order of the request. If fewer than three numbers are read, both fields stay
// zero.
Probe FfProbe(const std::string& path) {
  const std::string out = Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                 "stream=nb_read_frames,avg_frame_rate -of default=nw=1:nk=1 '" + path + "'");
  Probe p;
  int num = 0, den = 1;
  long long frames = 0;
  if (std::sscanf(out.c_str(), "%d/%d %lld", &num, &den, &frames) == 3 && num > 0) {
    p.frames = frames;
    // Frames per second turned into 100 ns per frame: 25/1 gives 1e7 * 1 / 25 = 400000. Starting
    // from a double keeps the product out of int range trouble.
    p.duration = std::llround(1e7 * den / num);
  }
  return p;
}

TEST(VideoReader, CountsAndDurationsEqualFfprobes) {
  for (Clip clip : {Clip::Mpeg4Avi, Clip::MjpegMov, Clip::Mpeg2Tall}) {
    const std::string path = Make(clip);
    // Make returns an empty path when ffmpeg fails, so a missing tool stops the test here and is
    // not mistaken for a reader fault.
    ASSERT_FALSE(path.empty());
    auto reader = VideoReader::Open(path);
    ASSERT_TRUE(reader) << path;
    const Probe probe = FfProbe(path);
    EXPECT_EQ(reader->FrameCount(), probe.frames) << path;
    EXPECT_EQ(reader->FrameDuration(), probe.duration) << path;
    EXPECT_TRUE(reader->Decodable());
  }
  auto avi = VideoReader::Open(Make(Clip::Mpeg4Avi));
  auto mov = VideoReader::Open(Make(Clip::MjpegMov));
  EXPECT_EQ(avi->Width(), 320);
  EXPECT_EQ(avi->Height(), 240);
  EXPECT_TRUE(avi->IsAvi());
  EXPECT_FALSE(mov->IsAvi());
  EXPECT_EQ(VideoReader::Open(Make(Clip::Mpeg2Tall))->Height(), 480);
}

// Frame n of each file equals ffmpeg's own decode of it at 80 x 60, whether reached by a seek
// back, a seek forward or by decoding on.
TEST(VideoReader, FramesEqualFfmpegsDecode) {
  const int w = 80, h = 60;
  for (Clip clip : {Clip::Mpeg4Avi, Clip::MjpegMov}) {
    const std::string path = Make(clip);
    auto reader = VideoReader::Open(path);
    ASSERT_TRUE(reader);
    // 3 and 38 lie behind the frame read just before them, 99 lies ahead and is the last of the
    // 100. The AVI is encoded with -g 25, so none of 37, 38 and 99 needs to be a key frame.
    for (int n : {37, 3, 99, 38}) {
      const std::string raw = vs::testing::TestPath("frame.raw");
      // The select filter counts decoded frames from the start of the file, so the expected
      // picture does not depend on seeking. The backslash keeps the comma inside eq() from ending
      // the filter.
      ASSERT_EQ(Shell("ffmpeg -nostdin -y -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(n) +
                      "),scale=80:60' -frames:v 1 -pix_fmt bgra -f rawvideo '" + raw + "'"),
                0);
      const std::string expected = vs::testing::ReadFile(raw);
      ASSERT_EQ(expected.size(), size_t(w * h * 4));
      std::vector<uint8_t> got(w * h * 4);
      ASSERT_TRUE(reader->ReadFrame(n, w, h, got.data(), w * 4)) << n;
      double sum = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        // Every fourth byte is alpha and is left out. The uint8_t cast matters because char may be
        // signed: a byte of 200 would otherwise count as -56.
        if (i % 4 != 3) sum += std::abs(int(got[i]) - int(uint8_t(expected[i])));
      }
      // The mean difference over 80 * 60 * 3 = 14400 colour bytes; a mean leaves room for small
      // scaling and rounding differences between the two decodes.
      EXPECT_LT(sum / (w * h * 3), 3.0) << path << " frame " << n;
    }
  }
}

TEST(VideoReader, SequentialFramesDecodeWithoutASeek) {
  auto reader = VideoReader::Open(Make(Clip::Mpeg4Avi));
  ASSERT_TRUE(reader);
  std::vector<uint8_t> pixels(32 * 24 * 4);
  ASSERT_TRUE(reader->ReadFrame(10, 32, 24, pixels.data(), 32 * 4));
  // Taken after the first read, since reaching frame 10 may itself need a seek.
  const int64_t seeks = reader->SeekCount();
  for (int n = 11; n < 60; ++n) ASSERT_TRUE(reader->ReadFrame(n, 32, 24, pixels.data(), 32 * 4)) << n;
  // The same frame again, and the last one, need none either.
  EXPECT_TRUE(reader->ReadFrame(59, 32, 24, pixels.data(), 32 * 4));
  EXPECT_TRUE(reader->ReadFrame(99, 32, 24, pixels.data(), 32 * 4));
  // Over all reads since the baseline exactly one seek is counted. The jump from 59 to 99 is the
  // only one of them that neither repeats a frame nor moves on to the next.
  EXPECT_EQ(reader->SeekCount(), seeks + 1);
}

TEST(VideoReader, RefusesSizesAndFramesOutside) {
  auto reader = VideoReader::Open(Make(Clip::Mpeg4Avi));
  ASSERT_TRUE(reader);
  // 131080 bytes, twice what the largest case would fill (16385 * 4 = 65540), so even a size
  // accepted by mistake would stay inside the buffer.
  std::vector<uint8_t> pixels(size_t(4) * 16385 * 2);
  struct Case {
    int64_t frame;
    int w, h;
  };
  // The clip has frames 0 to 99, so -1 and 100 are the nearest numbers outside it. Each case
  // breaks one rule and keeps the other values valid.
  for (const Case& c : {Case{0, 0, 10}, Case{0, 10, 0}, Case{0, 16385, 1}, Case{0, 1, 16385}, Case{-1, 8, 8},
                        Case{100, 8, 8}}) {
    EXPECT_FALSE(reader->ReadFrame(c.frame, c.w, c.h, pixels.data(), c.w * 4)) << c.frame << " " << c.w << "x" << c.h;
  }
}

TEST(VideoReader, SoundFilesHaveNoVideoAndAnUnknownCodecOpensUndecodable) {
  EXPECT_FALSE(VideoReader::Open(Make(Clip::Wave)));
  const std::string cover = Make(Clip::Mp3Cover);
  // Open fails for an empty path too, so without this check a failed encode would pass for the
  // refusal wanted below.
  ASSERT_FALSE(cover.empty());
  EXPECT_FALSE(VideoReader::Open(cover));
  auto unknown = VideoReader::Open(Make(Clip::UnknownAvi));
  ASSERT_TRUE(unknown);
  // The container can be read without a decoder: tag and frame count are still reported, and only
  // reading a frame fails.
  EXPECT_FALSE(unknown->Decodable());
  EXPECT_EQ(unknown->FourCc(), "ZZZZ");
  EXPECT_EQ(unknown->FrameCount(), 100);
  std::vector<uint8_t> pixels(8 * 8 * 4);
  EXPECT_FALSE(unknown->ReadFrame(0, 8, 8, pixels.data(), 32));
}

// Names and files that are no regular local video: each is refused with a debug line, at once.
TEST(VideoReader, RefusesHostileNamesAndFiles) {
  const std::string clip = Make(Clip::Mpeg4Avi);
  const std::string dir = vs::testing::TestPath("folder");
  ::mkdir(dir.c_str(), 0700);
  const std::string link = vs::testing::TestPath("link.avi");
  // The link leads to a good clip, so its refusal comes from being a link and not from its
  // content.
  ASSERT_EQ(::symlink(clip.c_str(), link.c_str()), 0);
  const std::string device = vs::testing::TestPath("device.avi");
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  const std::string fifo = vs::testing::TestPath("pipe.avi");
  // Nothing ever writes to this pipe; a plain blocking open for reading would wait here for good.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = vs::testing::TestPath("empty.avi");
  vs::testing::WriteFile(empty, "");
  const std::string text = vs::testing::TestPath("text.avi");
  vs::testing::WriteFile(text, "this is no video at all\n");
  const std::string playlist = vs::testing::TestPath("list.m3u8");
  vs::testing::WriteFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nhttp://127.0.0.1:9/clip.ts\n#EXT-X-ENDLIST\n");
  const std::string concat = vs::testing::TestPath("list.txt");
  vs::testing::WriteFile(concat, "ffconcat version 1.0\nfile http://127.0.0.1:9/clip.avi\n");

  int lines = 0;
  // The hook refers to a local counter, so it has to be replaced before the test returns. The loop
  // below uses EXPECT and not ASSERT, which lets control always reach that line.
  auto previous = vs::kernel::SetDebugOutputHook([&](std::string_view) { ++lines; });
  for (const std::string& path : {std::string("concat:") + clip + "|" + clip, std::string("http://127.0.0.1:9/clip.avi"), link,
                                  device, fifo, dir, empty, text, playlist, concat}) {
    const int before = lines;
    EXPECT_FALSE(VideoReader::Open(path)) << path;
    EXPECT_GT(lines, before) << path;
  }
  vs::kernel::SetDebugOutputHook(previous);
}

TEST(VideoReader, DamagedFilesGiveWhatTheyHold) {
  const std::string clip = Make(Clip::Mpeg4Avi);
  const std::string whole = vs::testing::ReadFile(clip);
  // Cut in the middle: the frames before the cut still decode, those after it fail.
  const std::string cut = vs::testing::TestPath("cut.avi");
  vs::testing::WriteFile(cut, whole.substr(0, whole.size() / 2 + 333));
  std::vector<uint8_t> pixels(16 * 12 * 4);
  // Refusing the cut file outright is accepted as well; the frames are checked only if it opens.
  if (auto reader = VideoReader::Open(cut)) {
    EXPECT_TRUE(reader->ReadFrame(5, 16, 12, pixels.data(), 64));
    EXPECT_FALSE(reader->ReadFrame(99, 16, 12, pixels.data(), 64));
  }
  // Bytes overwritten all through the data: reading any frame ends, one way or the other.
  std::string corrupt = whole;
  // The first 4096 bytes stay intact. XOR with a nonzero value changes each byte it touches.
  for (size_t i = 4096; i < corrupt.size(); i += 997) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  const std::string damaged = vs::testing::TestPath("damaged.avi");
  vs::testing::WriteFile(damaged, corrupt);
  if (auto reader = VideoReader::Open(damaged)) {
    // The results are dropped on purpose: what counts is that each call returns, for reads onward,
    // in sequence and back.
    for (int n : {0, 50, 51, 99, 10}) reader->ReadFrame(n, 16, 12, pixels.data(), 64);
  }
}

TEST(VideoReader, FramesCountFromTheFirstTimestampAndAnInterruptStops) {
  // Frames count from the stream's first timestamp.
  const std::string shifted = vs::testing::TestPath("shifted.mp4");
  // Two seconds at 25 fps make 50 frames, with timestamps moved by 3 s. Counted from time zero,
  // the first frame would be number 75 and lie past the end.
  ASSERT_EQ(Shell("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v mpeg4 "
                  "-output_ts_offset 3 '" + shifted + "'"),
            0);
  auto reader = VideoReader::Open(shifted);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->FrameCount(), 50);
  std::vector<uint8_t> pixels(64 * 48 * 4);
  EXPECT_TRUE(reader->ReadFrame(0, 64, 48, pixels.data(), 256));
  EXPECT_TRUE(reader->ReadFrame(49, 64, 48, pixels.data(), 256));
  // An interrupt stops a read.
  reader->SetInterrupt([] { return true; });
  EXPECT_FALSE(reader->ReadFrame(20, 64, 48, pixels.data(), 256));
}

}  // namespace
}  // namespace vs::media
