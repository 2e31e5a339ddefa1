// The encoder's threads: both inputs ending together, again and again, and Stop while both
// inputs deliver.
#include <gtest/gtest.h>

#include <chrono>

#include "filters/mpegencoder/tests/fake_encoder_library.h"
#include "filters/mpegencoder/tests/mpeg_encoder_test_support.h"

namespace mpegenctest {
namespace {

using P = MpegEncoderParams;
using Clock = std::chrono::steady_clock;

constexpr REFERENCE_TIME kNtscFrame = 333667;

// Both streams end at once, 200 runs in a row: each run completes once, none hangs.
TEST(MpegEncoderThreads, BothEndsTogether) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    FakeEncoderLibrary fake;
    EncoderGraph g(FakeEncoderLibrary::Table());
    g.video = TestPushSource::Create(VideoType(kI420, 48, 16, kNtscFrame));
    g.video->AddFrames(std::vector<BYTE>(48 * 16 * 3 / 2, 0x80), 48 * 16 * 3 / 2, kNtscFrame);
    g.audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    g.audio->AddFrames(std::vector<BYTE>(4410 * 4, 0), 4410 * 4, UNITS / 10);
    g.ConnectVideo();
    g.ConnectAudio();
    const auto started = Clock::now();
    for (int run = 0; run < 200; ++run) {
      LONG code = 0;
      ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
      ASSERT_EQ(g.graph->events->WaitForCompletion(10000, &code), S_OK) << "run " << run;
      ASSERT_EQ(code, EC_COMPLETE) << "run " << run;
      ASSERT_TRUE(SUCCEEDED(g.graph->control->Stop()));
      ASSERT_EQ(fake.Closes(), run + 1);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(100));
    EXPECT_EQ(fake.Opens(), 200);
  }
  CoUninitialize();
}

// Stop in the middle of both streams returns soon, sends no completion, and leaves a file that
// ends cleanly; the filter then runs again from the start.
TEST(MpegEncoderThreads, StopWhileBothInputsDeliver) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    const std::vector<BYTE> frames = RawVideo(kI420, 352, 288, "30000/1001", 4.0);
    const std::vector<BYTE> pcm = RawPcm(44100, 2, 4.0);
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(pcm.empty());
    EncoderGraph g;
    g.AddVideo(VideoType(kI420, 352, 288, kNtscFrame), frames, FrameBytes(kI420, 352, 288), kNtscFrame);
    g.AddAudio(mediatest::PcmType(44100, 2, 16), pcm);
    // Long enough that every stop comes in the middle.
    g.video->SetRepeat(10, 4 * UNITS);
    g.audio->SetRepeat(10, 4 * UNITS);
    for (int round = 0; round < 4; ++round) {
      const std::string path = g.Output("stopped" + std::to_string(round) + ".mpg");
      ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
      ASSERT_TRUE(g.video->WaitDelivered(static_cast<size_t>(5 + 10 * round), 20000));
      const auto stopping = Clock::now();
      ASSERT_TRUE(SUCCEEDED(g.graph->control->Stop()));
      EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(10));
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      while (g.graph->events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        EXPECT_NE(code, EC_COMPLETE);
        EXPECT_NE(code, EC_ERRORABORT);
        g.graph->events->FreeEventParams(code, p1, p2);
      }
      EXPECT_EQ(mediatest::DecodeErrors(path), "") << round;
    }
  }
  CoUninitialize();
}

}  // namespace
}  // namespace mpegenctest
