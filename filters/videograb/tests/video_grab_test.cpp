// The video pass-through filter between a push source and a null renderer: the positions it reports
// in its three counting modes, its capabilities, and the connection to an upstream without seeking.
#include <gtest/gtest.h>

#include "dshow/null_renderer.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/videograb/video_grab_interface.h"

namespace {

using filtertest::FilterLibrary;
using filtertest::Graph;
using mediatest::PushSample;
using mediatest::TestPushSource;
using vs::com::ComPtr;

// A video type of `formatType` whose block begins with a VIDEOINFOHEADER.
CMediaType VideoType(const GUID& formatType, REFERENCE_TIME frameTime, DWORD bitRate) {
  // The helper's block already suits FORMAT_VideoInfo. The two MPEG formats get their own longer
  // block below, while another format type, such as video info 2, keeps this one and differs only
  // in its GUID.
  CMediaType mt = mediatest::VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, frameTime, bitRate);
  mt.SetFormatType(&formatType);
  if (formatType == FORMAT_MPEG2Video) {
    MPEG2VIDEOINFO info{};
    info.hdr.dwBitRate = bitRate;
    info.hdr.AvgTimePerFrame = frameTime;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), Mpeg2VideoInfoSize(0));
  } else if (formatType == FORMAT_MPEGVideo) {
    MPEG1VIDEOINFO info{};
    info.hdr.dwBitRate = bitRate;
    info.hdr.AvgTimePerFrame = frameTime;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), Mpeg1VideoInfoSize(0));
  }
  return mt;
}

// Holds one grab filter, its seeking interface and a null renderer for each test. Play builds the
// chain around them, and a test that needs another upstream connects it by hand.
class VideoGrabTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    grab = library.Create(CLSID_VideoGrab);
    ASSERT_TRUE(grab);
    ASSERT_EQ(grab.As(&seeking), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.ReleaseAndGetVoidAddressOf()),
              S_OK);
    graph = std::make_unique<Graph>();
  }
  void TearDown() override {
    // The graph is taken down first, while the filters in it are still referenced here; the
    // pointers follow, before the base class cleans up.
    graph.reset();
    seeking = nullptr;
    grab = nullptr;
    renderer = nullptr;
    source = nullptr;
    FilterTest::TearDown();
  }
  // Plays `samples` of `type` through the filter; its position afterwards.
  LONGLONG Play(const CMediaType& type, const std::vector<PushSample>& samples) {
    source = TestPushSource::Create(type);
    // Must come before the connection: the filter reads the upstream duration once, as its input
    // pin connects, and later answers from that copy.
    source->SetSeekingDuration(77 * UNITS);
    for (const PushSample& s : samples) source->Add(s);
    EXPECT_EQ(graph->Chain({source->Filter(), grab.Get(), renderer.Get()}), S_OK);
    EXPECT_EQ(graph->RunToEnd(10000), EC_COMPLETE);
    // Starts at -1, which no test expects, so a call that stores nothing is noticed.
    LONGLONG position = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    return position;
  }

  // Declared first so that it is destroyed last, after the pointers to objects whose code lies in
  // the library.
  FilterLibrary library{"VsVideoGrab"};
  ComPtr<IBaseFilter> grab;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IBaseFilter> renderer;
  ComPtr<TestPushSource> source;
  std::unique_ptr<Graph> graph;
};

// The filter looks only at the length and the start time, so the byte value and the stop time one
// unit later are arbitrary.
PushSample Sample(size_t bytes, bool timed = false, REFERENCE_TIME start = 0) {
  PushSample s;
  s.bytes.assign(bytes, 0x5A);
  s.timed = timed;
  s.start = start;
  s.stop = start + 1;
  return s;
}

TEST_F(VideoGrabTest, CountsFramesOfAVideoInfoStream) {
  const std::vector<PushSample> samples(300, Sample(16, true, 0));
  // The samples are all stamped 0, but for this format stamps are ignored and frames counted: 300
  // * 333667 = 100100100.
  EXPECT_EQ(Play(VideoType(FORMAT_VideoInfo, 333667, 0), samples), 100100100);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 77 * UNITS);
  // A second start counts afresh.
  EXPECT_EQ(graph->RunToEnd(10000), EC_COMPLETE);
  LONGLONG position = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  // Had the first run's count been kept, this would be 200200200.
  EXPECT_EQ(position, 100100100);
}

TEST_F(VideoGrabTest, MpegStreamsReportTheLatestStamp) {
  // The last sample is stamped earlier than the one before it, as reordered pictures can be; the
  // position stays at the highest start, 400000, and does not fall back to 200000.
  EXPECT_EQ(Play(VideoType(FORMAT_MPEG2Video, 400000, 0),
                 {Sample(10, true, 0), Sample(10, true, 400000), Sample(10, true, 200000)}),
            400000);
}

TEST_F(VideoGrabTest, UntimedMpegCountsBytesAtTheBitRate) {
  const std::vector<PushSample> samples(10, Sample(100000));
  // 10 * 100000 bytes are 8000000 bits, one second at this rate, so 10000000 units. Counting
  // frames would give 10 * 400000 = 4000000, so the two modes cannot be confused.
  EXPECT_EQ(Play(VideoType(FORMAT_MPEGVideo, 400000, 8000000), samples), 10000000);
}

TEST_F(VideoGrabTest, CapabilitiesAndUnansweredSeeking) {
  DWORD caps = 0;
  EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
  // 0x20 and 0x8 are the DirectShow flags for reading the duration and the current position.
  EXPECT_EQ(caps, 0x28u);
  struct Case {
    DWORD asked;
    HRESULT result;
  };
  // One bit outside 0x28 is enough for S_FALSE: 0x9 has the supported 0x8 but also 0x1. The
  // caller's mask must come back unchanged either way.
  for (const Case& c : {Case{0x8, S_OK}, Case{0x28, S_OK}, Case{0x9, S_FALSE}, Case{0x1, S_FALSE}}) {
    DWORD asked = c.asked;
    EXPECT_EQ(seeking->CheckCapabilities(&asked), c.result) << c.asked;
    EXPECT_EQ(asked, c.asked);
  }
  EXPECT_EQ(seeking->CheckCapabilities(nullptr), E_POINTER);
  LONGLONG stop = 0;
  EXPECT_EQ(seeking->GetStopPosition(&stop), E_NOINTERFACE);
  EXPECT_EQ(seeking->SetRate(2.0), E_NOINTERFACE);
}

TEST_F(VideoGrabTest, RefusesTypesAndAnUpstreamWithoutSeeking) {
  struct Case {
    const char* name;
    CMediaType type;
  };
  CMediaType noFormat = mediatest::BareType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  noFormat.SetFormatType(&FORMAT_VideoInfo);
  CMediaType audio = mediatest::PcmType(48000, 2, 16);
  CMediaType otherFormat = VideoType(FORMAT_VideoInfo2, 400000, 0);
  for (const Case& c : {Case{"no format", noFormat}, Case{"audio", audio}, Case{"video info 2", otherFormat}}) {
    SCOPED_TRACE(c.name);
    ComPtr<TestPushSource> s = TestPushSource::Create(c.type);
    // The upstream can seek here, so a refusal must come from the type and not from a missing
    // duration.
    s->SetSeekingDuration(UNITS);
    // A graph for each case lets the same grab filter be added again in the next one.
    Graph g;
    ASSERT_EQ(g.Add(s->Filter(), u"source"), S_OK);
    ASSERT_EQ(g.Add(grab.Get(), u"grab"), S_OK);
    EXPECT_TRUE(FAILED(g.Connect(s->Filter(), grab.Get())));
  }
  // Neither the pin nor the filter upstream has IMediaSeeking: the filter's own answer fails it.
  source = TestPushSource::Create(VideoType(FORMAT_VideoInfo, 400000, 0));
  ASSERT_EQ(graph->Add(source->Filter(), u"source"), S_OK);
  ASSERT_EQ(graph->Add(grab.Get(), u"grab"), S_OK);
  EXPECT_EQ(graph->Connect(source->Filter(), grab.Get()), E_NOINTERFACE);
}

}  // namespace
