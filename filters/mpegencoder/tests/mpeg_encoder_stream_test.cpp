// The encoder in graphs over the real encoder library: the streams it writes to files, as ffprobe
// and ffmpeg read them, the inputs it cannot take and the files it cannot write.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "com/task_memory.h"
#include "filters/mpegencoder/tests/mpeg_encoder_test_support.h"

namespace mpegenctest {
namespace {

using P = MpegEncoderParams;

constexpr LONG kWidth = 352;
constexpr LONG kHeight = 288;
constexpr REFERENCE_TIME kNtscFrame = 333667;  // 29.97 fps
constexpr REFERENCE_TIME kPalFrame = 400000;   // 25 fps

double Seconds(const std::string& text) { return text.empty() ? -1 : std::atof(text.c_str()); }

// ffprobe's values of `what`, joined with commas; the empty entries of side data are left out.
std::string Values(const std::string& path, const std::string& what, const std::string& options = "") {
  const std::string text = mediatest::Probe(path, what, options);
  std::string out, item;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == ',') {
      if (!item.empty()) out += (out.empty() ? "" : ",") + item;
      item.clear();
    } else {
      item += text[i];
    }
  }
  return out;
}

struct StreamCase {
  const char* name;
  const Layout* layout;  // null: no video
  bool audio;
  int mpegType;  // -1 the default (MPEG-2)
  const char* format;
  const char* codecs;  // as ffprobe lists them, video first
};

class MpegEncoderStreams : public filtertest::FilterTest, public ::testing::WithParamInterface<StreamCase> {};

// Two seconds of 29.97 fps video and 44.1 kHz stereo: the container, the codecs and the durations
// (within a frame) that ffprobe finds, and a clean decode.
TEST_P(MpegEncoderStreams, WritesWhatOutsideToolsRead) {
  const StreamCase& c = GetParam();
  EncoderGraph g;
  const double seconds = 2.0;
  if (c.layout) {
    const std::vector<BYTE> frames = RawVideo(*c.layout, kWidth, kHeight, "30000/1001", seconds);
    ASSERT_FALSE(frames.empty());
    g.AddVideo(VideoType(*c.layout, kWidth, kHeight, kNtscFrame), frames, FrameBytes(*c.layout, kWidth, kHeight),
               kNtscFrame);
  }
  if (c.audio) {
    const std::vector<BYTE> pcm = RawPcm(44100, 2, seconds);
    ASSERT_FALSE(pcm.empty());
    g.AddAudio(mediatest::PcmType(44100, 2, 16), pcm);
  }
  if (c.mpegType >= 0) g.SetParam(P::kMpegType, c.mpegType);
  const std::string path = g.Output(std::string(c.name) + ".mpg");
  ASSERT_EQ(g.Run(), EC_COMPLETE);

  EXPECT_EQ(mediatest::Probe(path, "format=format_name"), c.format);
  EXPECT_EQ(Values(path, "stream=codec_name"), c.codecs);
  EXPECT_EQ(mediatest::DecodeErrors(path), "");
  if (c.layout) {
    // Counted frames: container durations of elementary streams are estimates.
    const std::string counted = Values(path, "stream=nb_read_frames", "-select_streams v -count_frames");
    EXPECT_NEAR(std::atof(counted.c_str()), seconds * 29.97, 1.0) << counted;
  }
  if (c.audio) {
    const std::string packets = Values(path, "stream=nb_read_packets", "-select_streams a -count_packets");
    EXPECT_NEAR(std::atof(packets.c_str()) * 1152 / 44100, seconds, 1.0 / 29.97 + 1152.0 / 44100) << packets;
  }
  if (c.layout && c.audio) {
    EXPECT_NEAR(Seconds(mediatest::Probe(path, "format=duration")), seconds, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MpegEncoderStreams,
    ::testing::Values(StreamCase{"i420_mpeg2", &kI420, true, -1, "mpeg", "mpeg2video,mp2"},
                      StreamCase{"yuy2_mpeg2", &kYuy2, true, 0, "mpeg", "mpeg2video,mp2"},
                      StreamCase{"rgb24_mpeg2", &kRgb24, true, 0, "mpeg", "mpeg2video,mp2"},
                      StreamCase{"i420_mpeg1", &kI420, true, 1, "mpeg", "mpeg1video,mp2"},
                      StreamCase{"video_only", &kI420, false, 0, "mpegvideo", "mpeg2video"},
                      StreamCase{"audio_only", nullptr, true, 0, "mp3", "mp2"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// With its default parameters the encoder starts on every frame rate its video pin takes, with the
// pictures and sound of either television system.
TEST(MpegEncoderDefaults, EveryRateAndSizeThePinTakesStarts) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  struct Case {
    const char* rate;
    REFERENCE_TIME frame;
    LONG width, height;
    DWORD audioRate;
  };
  const Case cases[] = {{"24000/1001", 417083, 352, 240, 44100},
                        {"25", 400000, 352, 288, 44100},
                        {"25", 400000, 720, 576, 48000},
                        {"50", 200000, 384, 288, 32000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " fps " + std::to_string(c.width) + "x" + std::to_string(c.height));
    EncoderGraph g;
    const std::vector<BYTE> frames = RawVideo(kI420, c.width, c.height, c.rate, 0.12);
    ASSERT_FALSE(frames.empty());
    g.AddVideo(VideoType(kI420, c.width, c.height, c.frame), frames, FrameBytes(kI420, c.width, c.height), c.frame);
    g.AddAudio(mediatest::PcmType(c.audioRate, 2, 16), RawPcm(c.audioRate, 2, 0.12));
    const std::string path = g.Output("defaults.mpg");
    EXPECT_EQ(g.Run(), EC_COMPLETE);
    EXPECT_EQ(Values(path, "stream=codec_name"), "mpeg2video,mp2");
  }
  CoUninitialize();
}

// The program stream's video keeps the encoder's rate and the picture's colours: the first frame
// of RGB input decodes to the picture ffmpeg drew, right way up.
TEST(MpegEncoderPicture, BottomUpRgbComesOutUpright) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    EncoderGraph g;
    const std::vector<BYTE> frames = RawVideo(kRgb24, kWidth, kHeight, "25", 1.0);
    ASSERT_FALSE(frames.empty());
    g.AddVideo(VideoType(kRgb24, kWidth, kHeight, kPalFrame), frames, FrameBytes(kRgb24, kWidth, kHeight), kPalFrame);
    g.SetParam(P::kFrameRateCode, 3);
    g.SetParam(P::kAverageBitRate, 8000000);
    const std::string path = g.Output("upright.m2v");
    ASSERT_EQ(g.Run(), EC_COMPLETE);
    EXPECT_EQ(Values(path, "stream=r_frame_rate"), "25/1");
    // The encoded first frame against ffmpeg's own picture: a high PSNR only when it is upright.
    const std::string reference = mediatest::Ffmpeg("reference.png", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 1");
    ASSERT_FALSE(reference.empty());
    const std::string psnr = mediatest::Shell("ffmpeg -nostdin -v info -i " + path + " -i " + reference +
                                              " -frames:v 1 -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.]*'");
    ASSERT_FALSE(psnr.empty());
    EXPECT_GT(std::atof(psnr.c_str() + 8), 25.0) << psnr;
  }
  CoUninitialize();
}

// Without a file name the program stream leaves through the output pin: samples of at most
// 102400 bytes stamped with their byte positions, which joined are a stream ffmpeg reads.
TEST(MpegEncoderOutput, ProgramStreamThroughTheOutputPin) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    EncoderGraph g;
    const std::vector<BYTE> frames = RawVideo(kYuy2, kWidth, kHeight, "30000/1001", 2.0);
    const std::vector<BYTE> pcm = RawPcm(48000, 2, 2.0);
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(pcm.empty());
    g.AddVideo(VideoType(kYuy2, kWidth, kHeight, kNtscFrame), frames, FrameBytes(kYuy2, kWidth, kHeight), kNtscFrame);
    g.AddAudio(mediatest::PcmType(48000, 2, 16), pcm);
    g.SetParam(P::kAudioRate, 48000);
    filtertest::Held<ByteRenderer> renderer;
    ASSERT_EQ(g.graph->Add(renderer.Filter(), u"renderer"), S_OK);
    ASSERT_EQ(g.graph->Connect(g.encoder.Get(), renderer.Filter()), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(g.encoder->OutputPin().ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_MPEG2_PES);
    FreeMediaType(mt);
    ASSERT_EQ(g.Run(), EC_COMPLETE);
    std::lock_guard guard(renderer->lock);
    ASSERT_FALSE(renderer->times.empty());
    REFERENCE_TIME position = 0;
    for (const auto& [start, stop] : renderer->times) {
      EXPECT_EQ(start, position);
      EXPECT_GT(stop, start);
      EXPECT_LE(stop - start, MpegOutputPin::kBufferBytes);
      position = stop;
    }
    EXPECT_EQ(position, static_cast<REFERENCE_TIME>(renderer->bytes.size()));
    const std::string path = vs::testing::TestPath("through_pin.mpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(renderer->bytes.data(), 1, renderer->bytes.size(), file);
    std::fclose(file);
    EXPECT_EQ(Values(path, "stream=codec_name"), "mpeg2video,mp2");
    EXPECT_EQ(Values(path, "stream=sample_rate", "-select_streams a"), "48000");
    EXPECT_EQ(mediatest::DecodeErrors(path), "");
  }
  CoUninitialize();
}

class MpegEncoderRefusals : public filtertest::FilterTest {};

// Inputs without a conversion and files that cannot be written: Pause or the run fails, with an
// HRESULT or EC_ERRORABORT, and nothing more is written.
// Pictures without a conversion and settings outside what the encoder takes: Pause fails with
// E_FAIL and the filter stays stopped.
TEST_F(MpegEncoderRefusals, PauseFailsForWhatCannotBeEncoded) {
  const Layout kCyuv{"cyuv", VS_FOURCC_GUID(FourCc("cyuv")), 16, FourCc("cyuv"), nullptr, false};
  struct Case {
    const char* name;
    const Layout* layout;
    int index;
    int32_t value;
  };
  const Case cases[] = {
      {"VYUY", &kVyuy, -1, 0},
      {"cyuv", &kCyuv, -1, 0},
      {"frame rate code 9", &kI420, P::kFrameRateCode, 9},
      {"audio bit-rate code 12", &kI420, P::kAudioBitRateCode, 12},
      {"MPEG type 6", &kI420, P::kMpegType, 6},
      {"average 1 bit/s", &kI420, P::kAverageBitRate, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderGraph g;
    g.video = TestPushSource::Create(VideoType(*c.layout, kWidth, kHeight, kNtscFrame));
    g.video->AddFrames(std::vector<BYTE>(FrameBytes(*c.layout, kWidth, kHeight) * 2), FrameBytes(*c.layout, kWidth, kHeight),
                       kNtscFrame);
    g.ConnectVideo();
    g.audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    g.audio->AddFrames(std::vector<BYTE>(17640), 17640, UNITS / 10);
    g.ConnectAudio();
    if (c.index >= 0) g.SetParam(c.index, c.value);
    g.Output("refused.mpg");
    EXPECT_EQ(g.encoder->Pause(), E_FAIL);
    FILTER_STATE state = State_Running;
    EXPECT_EQ(g.encoder->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(g.encoder->Stop(), S_OK);
  }
}

TEST_F(MpegEncoderRefusals, FullDiskAbortsTheRun) {
  EncoderGraph g;
  const std::vector<BYTE> frames = RawVideo(kI420, kWidth, kHeight, "30000/1001", 4.0);
  ASSERT_FALSE(frames.empty());
  g.AddVideo(VideoType(kI420, kWidth, kHeight, kNtscFrame), frames, FrameBytes(kI420, kWidth, kHeight), kNtscFrame);
  // The name is taken as a file, then made to lead to a device that is always full.
  const std::string path = g.Output("full.mpg");
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  ASSERT_EQ(g.Run(), EC_ERRORABORT);
  LONG_PTR hr = 0;
  // The abort's error is the disk's.
  EXPECT_TRUE(g.graph->FindEvent(EC_ERRORABORT, &hr));
  EXPECT_EQ(static_cast<HRESULT>(hr), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_LT(g.video->Delivered(), frames.size() / FrameBytes(kI420, kWidth, kHeight));
}

TEST_F(MpegEncoderRefusals, NameInAMissingFolderIsRefused) {
  EncoderGraph g;
  const std::string path = vs::testing::TestPath("no_such_folder/out.mpg");
  EXPECT_EQ(g.encoder->SetFileName(Wide(path).c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  LPWSTR name = nullptr;
  ASSERT_EQ(g.encoder->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"");
  CoTaskMemFree(name);
}

}  // namespace
}  // namespace mpegenctest
