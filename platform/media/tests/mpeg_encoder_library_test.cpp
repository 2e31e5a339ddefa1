// The MPEG encoder library: the frame layouts it reads in place, the audio it holds back for the
// video, what it refuses to open, and a full disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "media/mpegencoder/mpeg_encoder_library.h"
#include "testing/test_support.h"

namespace {

constexpr DWORD FourCc(const char (&c)[5]) {
  return static_cast<DWORD>(static_cast<uint8_t>(c[0])) | static_cast<DWORD>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<DWORD>(static_cast<uint8_t>(c[2])) << 16 | static_cast<DWORD>(static_cast<uint8_t>(c[3])) << 24;
}

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD compression) {
  return {sizeof(BITMAPINFOHEADER), width, height, 1, bits, compression, 0, 0, 0, 0, 0};
}

// The default settings of the filter for MPEG-2 at 29.97 fps.
EncoderOpenParams Params(int type = 0) {
  EncoderOpenParams p{};
  p.field[EncoderOpenParams::kGopLength] = 12;
  p.field[EncoderOpenParams::kReferenceDistance] = 3;
  p.field[EncoderOpenParams::kMpegType] = type;
  p.field[EncoderOpenParams::kFrameRateCode] = 4;
  p.field[EncoderOpenParams::kVideoBitRate] = 4000000;
  p.field[EncoderOpenParams::kTwoChannels] = 1;
  p.field[EncoderOpenParams::kAudioBitRateCode] = 5;
  p.field[EncoderOpenParams::kAudioRate] = 44100;
  p.field[EncoderOpenParams::kRateMode] = 1;
  p.field[EncoderOpenParams::kMaxVideoBitRate] = 8000000;
  p.field[EncoderOpenParams::kFrameLimit] = 0x7FFFFFFF;
  return p;
}

struct Sink {
  static int32_t Write(const void* data, int32_t bytes, void* context) {
    auto* self = static_cast<Sink*>(context);
    const auto* p = static_cast<const BYTE*>(data);
    self->bytes.insert(self->bytes.end(), p, p + bytes);
    return 0;
  }
  std::vector<BYTE> bytes;
};

// A context that is deleted with the test.
struct Context {
  Context() : id(GoMotionCreateContext()) {}
  ~Context() { GoMotionDeleteContext(id); }
  int32_t id;
};

struct LayoutCase {
  const char* name;
  BITMAPINFOHEADER header;
  int64_t bytes;  // 0: no conversion
};

// Each layout's frame size, and frames of exactly that size encoded from the heap, so that a read
// past the picture is caught.
TEST(MpegEncoderLibrary, FrameLayoutsAreReadInPlace) {
  const LayoutCase cases[] = {
      {"I420", Header(48, 30, 12, FourCc("I420")), 48 * 30 * 3 / 2},
      {"IYUV", Header(48, 30, 12, FourCc("IYUV")), 48 * 30 * 3 / 2},
      {"YV12 odd", Header(50, 31, 12, FourCc("YV12")), 50 * 31 + 2 * 25 * 16},
      {"YVU9", Header(52, 30, 9, FourCc("YVU9")), 52 * 30 + 2 * 13 * 8},
      {"YUY2", Header(50, 30, 16, FourCc("YUY2")), 100 * 30},
      {"YVYU", Header(48, 30, 16, FourCc("YVYU")), 96 * 30},
      {"UYVY", Header(48, 30, 16, FourCc("UYVY")), 96 * 30},
      {"Y411", Header(48, 30, 12, FourCc("Y411")), 72 * 30},
      {"RGB24 padded rows", Header(50, 30, 24, 0), 152 * 30},
      {"RGB24 top-down", Header(48, -30, 24, 0), 144 * 30},
      {"RGB32", Header(48, 30, 32, 0), 192 * 30},
      {"RGB555", Header(50, 30, 16, 0), 100 * 30},
      {"RGB565", Header(48, 30, 16, 3), 96 * 30},
      {"VYUY", Header(48, 30, 16, FourCc("VYUY")), 0},
      {"cyuv", Header(48, 30, 16, FourCc("cyuv")), 0},
      {"RGB8", Header(48, 30, 8, 0), 0},
      {"too wide", Header(4097, 30, 12, FourCc("I420")), 0},
      {"no width", Header(0, 30, 12, FourCc("I420")), 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncoderFrameBytes(c.header), c.bytes);
    Context context;
    Sink sink;
    EncoderStreamSetup setup{};
    setup.videoHeader = &c.header;
    setup.videoConnected = 1;
    setup.videoWrite = &Sink::Write;
    setup.videoContext = &sink;
    EncoderOpenParams params = Params();
    SetLastError(0);
    const int32_t opened = OpenGoMotionEncoderEx(context.id, &setup, &params);
    if (c.bytes == 0) {
      EXPECT_NE(opened, 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
      continue;
    }
    ASSERT_EQ(opened, 0);
    bool came = false;
    for (int n = 0; n < 6; ++n) {
      auto frame = std::make_unique<BYTE[]>(static_cast<size_t>(c.bytes));
      std::fill_n(frame.get(), c.bytes, static_cast<BYTE>(40 * n));
      int32_t status = -1;
      const int32_t result = CompressVideoFrame(context.id, frame.get(), n == 2, &status);
      EXPECT_TRUE(result == 0 || result == kEncoderNoOutputYet) << result;
      EXPECT_GE(status, 0);
      came = came || result == 0;
    }
    EXPECT_TRUE(came);
    CloseGoMotionEncoder(context.id);
    // The sequence header of MPEG-2 video (an elementary stream: video alone).
    ASSERT_GE(sink.bytes.size(), 4u);
    EXPECT_EQ(sink.bytes[3], 0xB3);
  }
}

// Audio more than a second ahead of the video waits; a null frame ends the video and the wait.
TEST(MpegEncoderLibrary, AudioWaitsForTheVideo) {
  Context context;
  Sink sink;
  const BITMAPINFOHEADER header = Header(48, 32, 12, FourCc("I420"));
  WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  EncoderStreamSetup setup{};
  setup.videoHeader = &header;
  setup.audioFormat = &wave;
  setup.videoConnected = setup.audioConnected = 1;
  setup.muxWrite = &Sink::Write;
  setup.muxContext = &sink;
  EncoderOpenParams params = Params();
  ASSERT_EQ(OpenGoMotionEncoderEx(context.id, &setup, &params), 0);
  EncoderOpenParams inEffect{};
  ASSERT_EQ(GetGoMotionParamsEx(context.id, &inEffect), 0);
  EXPECT_EQ(inEffect.field[EncoderOpenParams::kAudioRate], 44100);

  std::vector<BYTE> tenth(17640, 0);  // 100 ms
  const AudioFrameRecord record{tenth.data(), 0, static_cast<int32_t>(tenth.size())};
  int32_t status = 0;
  int taken = 0;
  while (CompressAudioFrame(context.id, &record, &status) == 0 && taken < 50) ++taken;
  EXPECT_EQ(taken, 11);  // up to a second ahead, and the buffer that reaches past it
  EXPECT_EQ(CompressAudioFrame(context.id, &record, &status), kEncoderAudioNotNow);
  std::vector<BYTE> frame(static_cast<size_t>(EncoderFrameBytes(header)), 0x80);
  for (int i = 0; i < 3; ++i) CompressVideoFrame(context.id, frame.data(), 0, &status);
  EXPECT_EQ(CompressAudioFrame(context.id, &record, &status), 0);
  EXPECT_EQ(CompressAudioFrame(context.id, &record, &status), kEncoderAudioNotNow);
  EXPECT_EQ(CompressVideoFrame(context.id, nullptr, 0, &status), 0);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(CompressAudioFrame(context.id, &record, &status), 0);
  // Partial sample frames are dropped; bad records are refused.
  const AudioFrameRecord odd{tenth.data(), 0, 3};
  EXPECT_EQ(CompressAudioFrame(context.id, &odd, &status), 0);
  const AudioFrameRecord negative{tenth.data(), 0, -4};
  EXPECT_EQ(CompressAudioFrame(context.id, &negative, &status), -1);
  const AudioFrameRecord missing{nullptr, 0, 4};
  EXPECT_EQ(CompressAudioFrame(context.id, &missing, &status), -1);
  EXPECT_EQ(CompressAudioFrame(context.id, nullptr, &status), -1);
  CloseGoMotionEncoder(context.id);
  // A program stream: the pack header first.
  ASSERT_GE(sink.bytes.size(), 4u);
  EXPECT_EQ(sink.bytes[3], 0xBA);
  // Closed: nothing is taken.
  EXPECT_EQ(CompressVideoFrame(context.id, frame.data(), 0, &status), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MpegEncoderLibrary, RefusesWhatItCannotOpen) {
  const BITMAPINFOHEADER header = Header(48, 32, 12, FourCc("I420"));
  WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  struct Case {
    const char* name;
    int field;
    int32_t value;
    bool audio;
    DWORD error;
  };
  const Case cases[] = {
      {"frame rate code 9", EncoderOpenParams::kFrameRateCode, 9, false, ERROR_INVALID_PARAMETER},
      {"MPEG type 6", EncoderOpenParams::kMpegType, 6, false, ERROR_INVALID_PARAMETER},
      {"bit rate 100", EncoderOpenParams::kVideoBitRate, 100, false, ERROR_INVALID_PARAMETER},
      {"audio code 10", EncoderOpenParams::kAudioBitRateCode, 10, true, ERROR_INVALID_PARAMETER},
      {"audio rate 96000", EncoderOpenParams::kAudioRate, 96000, true, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context context;
    Sink sink;
    EncoderStreamSetup setup{};
    setup.videoHeader = &header;
    setup.videoConnected = 1;
    setup.audioFormat = c.audio ? &wave : nullptr;
    setup.audioConnected = c.audio ? 1 : 0;
    setup.videoWrite = setup.muxWrite = &Sink::Write;
    setup.videoContext = setup.muxContext = &sink;
    EncoderOpenParams params = Params();
    params.field[c.field] = c.value;
    SetLastError(0);
    EXPECT_EQ(OpenGoMotionEncoderEx(context.id, &setup, &params), -1);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(sink.bytes.empty());
  }
  Context context;
  EncoderStreamSetup setup{};
  setup.videoHeader = &header;
  setup.videoConnected = 1;
  const std::string missing = vs::testing::TestPath("no/such/folder.mpg");
  setup.fileName = missing.c_str();
  EncoderOpenParams params = Params();
  EXPECT_EQ(OpenGoMotionEncoderEx(context.id, &setup, &params), -1);
  EXPECT_TRUE(GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_FILE_NOT_FOUND) << GetLastError();
  setup.fileName = nullptr;  // and no callback either
  EXPECT_EQ(OpenGoMotionEncoderEx(context.id, &setup, &params), -1);
  EXPECT_EQ(OpenGoMotionEncoderEx(context.id, nullptr, &params), -1);
  EXPECT_EQ(OpenGoMotionEncoderEx(-5, &setup, &params), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetGoMotionParamsEx(context.id, &params), -1);
}

// Writes that fail with a full disk fail the call with the disk's error, and every call after.
TEST(MpegEncoderLibrary, FullDisk) {
  Context context;
  const BITMAPINFOHEADER header = Header(320, 240, 12, FourCc("I420"));
  EncoderStreamSetup setup{};
  setup.videoHeader = &header;
  setup.videoConnected = 1;
  setup.fileName = "/dev/full";
  EncoderOpenParams params = Params();
  params.field[EncoderOpenParams::kVideoBitRate] = 20000000;
  // The header may already fail to go out; otherwise the first buffers that fill do.
  int32_t result = OpenGoMotionEncoderEx(context.id, &setup, &params);
  std::vector<BYTE> frame(static_cast<size_t>(EncoderFrameBytes(header)));
  int32_t status = 0;
  for (int n = 0; n < 200 && result != -1; ++n) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 31 + n * 17);
    result = CompressVideoFrame(context.id, frame.data(), 0, &status);
  }
  ASSERT_EQ(result, -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  SetLastError(0);
  EXPECT_EQ(CompressVideoFrame(context.id, frame.data(), 0, &status), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  CloseGoMotionEncoder(context.id);
}

}  // namespace
