// A DV AVI file past the first RIFF list's real limit: it goes on in "AVIX" lists and reads back.
#include <gtest/gtest.h>

#include <filesystem>

#include "filters/common/tests/graph_test_support.h"
#include "filters/dvmux/dv_mux_filter.h"
#include "filters/dvmux/tests/avi_chunks.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"

namespace {

using mediatest::TestPushSource;
using vs::com::ComPtr;

TEST(DvMuxLargeTest, WritesPastTheFirstRiffList) {
  // 3 GiB leaves room for the roughly 1.2 GB this test writes. The check comes before
  // CoInitialize, so a skip leaves nothing to undo.
  constexpr uint64_t kNeeded = 3ull << 30;
  const auto space = std::filesystem::space(vs::testing::TestRoot());
  if (space.available < kNeeded) GTEST_SKIP() << "needs 3 GB free in " << vs::testing::TestRoot();
  // The inner block closes before CoUninitialize, so the ComPtrs and the graph declared in it let
  // go of their objects while COM is still initialized.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    const std::string dv = mediatest::Ffmpeg(
        "pal.dv", "-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -pix_fmt yuv420p -c:v dvvideo -f dv");
    const std::string pcm =
        mediatest::Ffmpeg("pcm.raw", "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 1 -f s16le -c:a pcm_s16le");
    ASSERT_FALSE(dv.empty() || pcm.empty());
    HRESULT hr = S_OK;
    ComPtr<DvMuxFilter> mux(new DvMuxFilter(nullptr, &hr));
    // 1.15 GB of video: one second of frames, repeated.
    constexpr size_t kRepeat = 320;
    ComPtr<TestPushSource> video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_dvsd, 720, 576, 400000));
    video->AddFrames(mediatest::ReadBytes(dv), 144000, 400000);
    // One pass lasts one second, UNITS in 100 ns steps; 320 passes of 25 frames at 144000 bytes
    // make 1152000000 bytes.
    video->SetRepeat(kRepeat, UNITS);
    ComPtr<TestPushSource> audio = TestPushSource::Create(mediatest::PcmType(48000, 2, 16));
    // 19200 bytes are 4800 stereo 16-bit frames, which is 100 ms at 48 kHz.
    audio->AddFrames(mediatest::ReadBytes(pcm), 19200, UNITS / 10);
    audio->SetRepeat(kRepeat, UNITS);
    const std::string out = vs::testing::TestPath("large.avi");
    const std::u16string name(out.begin(), out.end());
    ASSERT_EQ(mux->SetFileName(name.c_str(), nullptr), S_OK);
    filtertest::Graph graph;
    ASSERT_EQ(graph.Add(mux.Get(), u"mux"), S_OK);
    ASSERT_EQ(graph.Add(video->Filter(), u"video"), S_OK);
    ASSERT_EQ(graph.Add(audio->Filter(), u"audio"), S_OK);
    ASSERT_EQ(graph.graph->ConnectDirect(video->Pin(), &mux->VideoPin(), nullptr), S_OK);
    ASSERT_EQ(graph.graph->ConnectDirect(audio->Pin(), &mux->AudioPin(), nullptr), S_OK);
    const LONG code = graph.RunToEnd(100000);
    // The parameter serves the failure message, in hex because an abort carries an HRESULT there.
    LONG_PTR parameter = 0;
    graph.FindEvent(code, &parameter);
    ASSERT_EQ(code, EC_COMPLETE) << std::hex << parameter;

    const auto size = std::filesystem::file_size(out);
    // The video payload alone exceeds this bound, so a smaller file has lost frames.
    EXPECT_GT(size, 1069158304u);
    EXPECT_EQ(mediatest::Probe(out, "stream=codec_name"), "dvvideo\npcm_s16le");
    // Stream copy reads the packets without decoding them; errors go to stdout, so empty output
    // means ffmpeg reported none.
    EXPECT_EQ(mediatest::Shell("ffmpeg -nostdin -v error -i " + out + " -c copy -f null - 2>&1"), "");
    const std::string frames = mediatest::Shell("ffprobe -v error -select_streams v -count_packets -show_entries "
                                                "stream=nb_read_packets -of csv=p=0 " + out + " 2>/dev/null");
    // 320 passes of 25 frames give 8000 packets, counted by reading the file and not taken from
    // its header.
    EXPECT_EQ(frames, std::to_string(25 * kRepeat));
    // grep -c counts matching lines, not occurrences, so the number of lists cannot be read from
    // it, just that it is not 0.
    const std::string lists = mediatest::Shell("grep -c AVIX " + out + " 2>/dev/null");
    EXPECT_NE(lists, "0");
    std::filesystem::remove(out);
  }
  CoUninitialize();
}

}  // namespace
