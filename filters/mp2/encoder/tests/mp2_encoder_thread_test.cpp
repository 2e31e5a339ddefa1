// The encoder filter across threads: a stop while the upstream thread delivers, and the bit rate
// written from another thread while runs start.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "common/mp2/mp2_header.h"
#include "common/mp2/tests/mp2_test_support.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"

namespace filtertest {
namespace {

using namespace mp2test;
using vs::testing::TestPath;

// Each byte becomes one UTF-16 unit, so this holds for plain ASCII paths only; a multi-byte UTF-8
// character would come out as several wrong units.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class Mp2EncoderThreads : public FilterTest {
 protected:
  FilterLibrary library{"VsMp2Encoder"};
};

TEST_F(Mp2EncoderThreads, StopWhileUpstreamDelivers) {
  // Two seconds of 16-bit stereo at 44100 Hz, 352800 bytes. Even the last round, which waits for
  // 50 chunks of 3100 bytes (155000), is then far from the end when the stop comes.
  std::vector<BYTE> bytes(4 * 44100 * 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  for (int round = 0; round < 4; ++round) {
    ComPtr<IBaseFilter> encoder = library.Create(CLSID_Mp2Encoder);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(encoder.As(&sink), S_OK);
    const std::string path = TestPath("stop" + std::to_string(round) + ".mp2");
    ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    auto source = mediatest::TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    // The chunks are 1000, 1700, 2400 and 3100 bytes, none of them a whole 4608-byte frame, so the
    // stop tends to find a partly filled frame in the encoder.
    source->AddChunks(bytes, 1000 + 700 * static_cast<size_t>(round));
    Graph graph;
    ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    source->WaitDelivered(20 + 10 * static_cast<size_t>(round), 10000);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    const auto stream = ReadBytes(path);
    const auto frames = WalkFrames(stream);
    ASSERT_FALSE(frames.empty());
    // The last frame must end exactly where the file does: a frame cut short or stray bytes after
    // it would break the equality.
    EXPECT_EQ(frames.back().offset + frames.back().length, stream.size()) << round;
  }
}

TEST_F(Mp2EncoderThreads, BitRateWrittenWhileRunsStart) {
  ComPtr<IBaseFilter> encoder = library.Create(CLSID_Mp2Encoder);
  ComPtr<IFileSinkFilter> sink;
  ComPtr<IMp2EncoderSettings> settings;
  ASSERT_EQ(encoder.As(&sink), S_OK);
  ASSERT_EQ(encoder.As(&settings), S_OK);
  const std::string path = TestPath("rates.mp2");
  ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
  int* variable = settings->GetBitRateVariable();
  std::atomic<bool> done{false};
  // What the page's Apply does, from its own thread.
  std::thread page([&] {
    const int rates[] = {128, 192, 256, 320};
    // The loop never sleeps, so that writes fall at as many points of a starting run as possible.
    for (int i = 0; !done; ++i) std::atomic_ref<int>(*variable).store(rates[i % 4]);
  });
  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
  // 1152 samples of 4 bytes make 4608 bytes, one Layer II frame; 46080 bytes therefore give the 10
  // frames expected of each run below.
  source->AddChunks(std::vector<BYTE>(46080), 4608);
  Graph graph;
  ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
  for (int run = 0; run < 5; ++run) {
    ASSERT_EQ(graph.RunToEnd(), EC_COMPLETE) << run;
    const auto frames = WalkFrames(ReadBytes(path));
    ASSERT_EQ(frames.size(), 10u);
    Mp2FrameHeader h;
    UnpackFrameHeader(frames[0].header, &h);
    // The shift keeps the header's top 20 bits, from the sync word to the bit rate index. The
    // padding bit lies below them and may differ between frames at 44100 Hz.
    for (const FrameSpan& f : frames) EXPECT_EQ(f.header >> 12, frames[0].header >> 12) << "one rate a run";
    EXPECT_TRUE(IsAllowedBitRate(44100, 2, HeaderBitRate(h)));
  }
  // The flag has to be set before the join, since the thread loops until it sees it.
  done = true;
  page.join();
}

}  // namespace
}  // namespace filtertest
