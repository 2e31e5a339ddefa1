// The RealMedia encoder's two pins delivering on their own threads, under the filter's receive
// lock, while the graph stops.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filters/common/tests/graph_test_support.h"
#include "filters/helixencoder/helix_encoder_filter.h"
#include "filters/helixencoder/tests/helix_test_support.h"
#include "filters/media_common/tests/test_push_source.h"

namespace {

using mediatest::TestPushSource;

// Runs on the shared filter fixture, which adds nothing here. The test drives both pins from
// separate push sources and stops the graph mid-stream.
class HelixThreadsTest : public filtertest::FilterTest {};

TEST_F(HelixThreadsTest, BothPinsDeliverWhileTheGraphStops) {
  helixtest::StartRecord();
  HRESULT hr = S_OK;
  auto* encoder = new HelixEncoderFilter(nullptr, &hr, vs::testing::ProgramDir() + "/VsHelixEncoder.so");
  // This reference is the test's own: it keeps the encoder alive after the inner block has
  // destroyed the graph, until the release at the end.
  encoder->NonDelegatingAddRef();
  ASSERT_EQ(hr, S_OK);
  encoder->SetTwoPass(0);
  const std::string output = vs::testing::TestPath("threads.rm");
  const std::u16string name(output.begin(), output.end());
  ASSERT_EQ(encoder->SetFileName(name.c_str(), nullptr), S_OK);
  {
    filtertest::Graph graph;
    auto audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    // 4410 * 200 frames at 44100 Hz are 20 seconds of sound. At 4 bytes a frame, a chunk of 4410 *
    // 4 bytes is a tenth of a second.
    audio->AddChunks(helixtest::Tone(4410 * 200, 2), 4410 * 4);
    auto video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, 64, 48, 400000));
    video->AddFrames(mediatest::BgrFrames(64, 48, 50), 64 * 3 * 48, 400000);
    video->SetRepeat(20, 50 * 400000);
    ASSERT_EQ(graph.Add(static_cast<IBaseFilter*>(encoder), u"encoder"), S_OK);
    ASSERT_EQ(graph.Add(audio->Filter(), u"audio"), S_OK);
    ASSERT_EQ(graph.Add(video->Filter(), u"video"), S_OK);
    ASSERT_EQ(graph.graph->ConnectDirect(audio->Pin(), encoder->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph.graph->ConnectDirect(video->Pin(), encoder->GetPin(1), nullptr), S_OK);
    // The same graph and encoder are started again after each stop, so a restart is covered as
    // well.
    for (int run = 0; run < 3; ++run) {
      ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
      // Samples must already be flowing, or the stop would meet idle pins.
      ASSERT_TRUE(video->WaitDelivered(5, 10000));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto started = std::chrono::steady_clock::now();
      EXPECT_TRUE(SUCCEEDED(graph.control->Stop()));
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
      // One source that has not reached its end is enough to pass.
      EXPECT_FALSE(audio->Ended() && video->Ended());  // stopped in the middle
    }
  }
  encoder->NonDelegatingRelease();
}

}  // namespace
