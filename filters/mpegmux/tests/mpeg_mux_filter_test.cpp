// The MPEG muxer as a filter: its output types, seeking, completion events, appending, the
// split of large writes over delivery samples, bad file names and ranges, and a long stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "dshow/renderer.h"
#include "filters/mpegmux/tests/mpeg_mux_test_support.h"

namespace mpegtest {
namespace {

// Drives the muxer as a filter inside whole graphs and checks what comes out of it: media types,
// graph events, delivered samples or the bytes of the written file. Each test builds its own
// MuxGraph, so no filter state passes from one to the next. Sources push into the audio and video
// pins, and the result goes to a file or to a sink that keeps every sample. The tests that read a
// file back first release the graph, then inspect the file through ffprobe or by parsing its pack
// headers directly. Events are read from the graph's queue, so a test that counts them depends on
// when it looks.
class MpegMuxFilterTest : public filtertest::FilterTest {};

constexpr CLSID CLSID_StreamSink = {0x6F1C0009, 0x2211, 0x4A22, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x09}};

// A renderer of byte streams that keeps every sample's bytes.
class StreamSink final : public CBaseRenderer {
 public:
  explicit StreamSink(HRESULT* hr) : CBaseRenderer(CLSID_StreamSink, "stream sink", nullptr, hr) {}
  // Only the major type is tested, so the sink connects with whatever subtype the muxer settles on
  // for a byte stream or PES.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Stream || mt->majortype == MEDIATYPE_MPEG2_PES ? S_OK : E_FAIL;
  }
  // With no clock the base renderer draws each sample on arrival instead of waiting for its time
  // stamp.
  HRESULT OnStartStreaming() override { return SetSyncSource(nullptr); }
  // Copies the actual data length, not the buffer's capacity, because the buffer may be reused
  // once this returns. The lock is needed because samples arrive on another thread than the
  // test's.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard guard(lock);
    samples.emplace_back(data, data + sample->GetActualDataLength());
    return S_OK;
  }
  std::mutex lock;
  std::vector<std::vector<BYTE>> samples;
};

// Holds a sink made here with one reference.
struct HeldSink {
  // The reference taken here keeps the sink alive independently of the graph, so its samples can
  // still be read after the graph has stopped.
  HeldSink() : p(new StreamSink(&result)) { p->NonDelegatingAddRef(); }
  ~HeldSink() { p->NonDelegatingRelease(); }
  StreamSink* operator->() const { return p; }
  IBaseFilter* Filter() const { return p; }
  // Must stay declared before p: members are initialised in declaration order, and the sink's
  // constructor receives this address. Declared after p, it would be set to S_OK over whatever the
  // constructor had stored.
  HRESULT result = S_OK;
  StreamSink* p;
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(MpegMuxFilterTest, OutputTypesFollowTheConnectedVideo) {
  const std::pair<const GUID*, const GUID*> offered[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
                                                         {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
                                                         {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_VIDEO}};
  struct Case {
    const char* name;
    int video;  // 0: audio alone
    // Verdicts in the order of the offered table: MPEG-1 system, MPEG-2 program, MPEG-2 video PES.
    HRESULT accepted[3];
  };
  // A type that does not suit the connected input is refused with VFW_E_NOT_CONNECTED, the same
  // code as when nothing is connected at all.
  const Case cases[] = {
      {"MPEG-2 video", 2, {VFW_E_NOT_CONNECTED, S_OK, S_OK}},
      {"MPEG-1 video", 1, {S_OK, VFW_E_NOT_CONNECTED, VFW_E_NOT_CONNECTED}},
      {"no video", 0, {S_OK, VFW_E_NOT_CONNECTED, VFW_E_NOT_CONNECTED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MuxGraph g;
    MpegMuxOutputPin& out = g.mux->OutputPin();
    CMediaType mt;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(out.GetMediaType(i, &mt), S_OK);
      EXPECT_EQ(*mt.Type(), *offered[i].first);
      EXPECT_EQ(*mt.Subtype(), *offered[i].second);
      // Nothing is accepted before an input is connected.
      EXPECT_EQ(out.CheckMediaType(&mt), VFW_E_NOT_CONNECTED);
    }
    // Three types are offered, at positions 0 to 2, so 3 is the first position past the end.
    EXPECT_EQ(out.GetMediaType(3, &mt), VFW_S_NO_MORE_ITEMS);
    if (c.video) {
      g.video = TestPushSource::Create(VideoType(c.video, 400000, 2000000));
      ASSERT_EQ(g.graph->Add(g.video->Filter(), u"video"), S_OK);
      ASSERT_EQ(g.graph->graph->ConnectDirect(g.video->Pin(), &g.mux->VideoPin(), nullptr), S_OK);
    } else {
      g.audio = TestPushSource::Create(Mp2Type(192000));
      ASSERT_EQ(g.graph->Add(g.audio->Filter(), u"audio"), S_OK);
      ASSERT_EQ(g.graph->graph->ConnectDirect(g.audio->Pin(), &g.mux->AudioPin(), nullptr), S_OK);
    }
    // The offered list does not depend on the input; what changes with the connection is the
    // answer of CheckMediaType.
    for (int i = 0; i < 3; ++i) {
      out.GetMediaType(i, &mt);
      EXPECT_EQ(out.CheckMediaType(&mt), c.accepted[i]) << i;
    }
  }
}

TEST_F(MpegMuxFilterTest, TwoSeekingRequestsGetOneObject) {
  MuxGraph g;
  // Both references are held during the comparison, so equal addresses cannot come from a freed
  // object whose memory was used again.
  ComPtr<IMediaSeeking> first, second;
  ASSERT_EQ(g.mux->QueryInterface(IID_IMediaSeeking, first.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(g.mux->QueryInterface(IID_IMediaSeeking, second.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
}

TEST_F(MpegMuxFilterTest, CompletionIsSentOnceAndOnlyWhileRunning) {
  const std::string a = Audio("events.mp2", "mp2", 1);
  MuxGraph g;
  g.AddAudio(Mp2Type(192000), a);
  g.Output("events.mpg");
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Pause()));
  // Gives the source at most 500 × 20 ms = 10 s to send everything while the graph is still
  // paused.
  for (int i = 0; i < 500 && !g.audio->Ended(); ++i) Sleep(20);
  ASSERT_TRUE(g.audio->Ended());
  // Absence of an event can only be shown by waiting, so an early completion gets 300 ms to turn
  // up before the count.
  Sleep(300);
  EXPECT_EQ(g.CountEvents(EC_COMPLETE), 0);
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
  Sleep(500);
  EXPECT_EQ(g.CountEvents(EC_COMPLETE), 1);
  // Paused and run again without new data: no second event.
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Pause()));
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
  Sleep(300);
  // Zero is right here only because the count above already took the first event off the queue.
  EXPECT_EQ(g.CountEvents(EC_COMPLETE), 0);
}

TEST_F(MpegMuxFilterTest, AppendingStartsAtTheEndOfTheFile) {
  const std::string a = Audio("append.mp2", "mp2", 1);
  const std::string out = vs::testing::TestPath("append.mpg");
  const std::string head(1000, 'x');
  vs::testing::WriteFile(out, head);
  MuxGraph g;
  g.AddAudio(Mp2Type(192000), a);
  g.Output("append.mpg");
  g.mux->SetAppend(1);
  ASSERT_EQ(g.Run(10000), EC_COMPLETE);
  g.graph.reset();
  const std::string file = vs::testing::ReadFile(out);
  // More than one packet of the default 2048 bytes must follow the old content. Being an
  // assertion, it also stops the test before substr could be asked for a position past the end.
  ASSERT_GT(file.size(), 1000u + 2048);
  EXPECT_EQ(file.substr(0, 1000), head);
  // The explicit length 4 is needed because the literal begins with zero bytes and would otherwise
  // give an empty string. 00 00 01 BA is the pack start code.
  EXPECT_EQ(file.substr(1000, 4), std::string("\x00\x00\x01\xBA", 4));
}

TEST_F(MpegMuxFilterTest, AWriteLargerThanTheDeliveryBufferIsSplitOverSamples) {
  MuxGraph g;
  HeldSink sink;
  g.audio = TestPushSource::Create(Mp2Type(192000));
  g.audio->SetEndOfStream(false);
  ASSERT_EQ(g.graph->Add(g.audio->Filter(), u"audio"), S_OK);
  ASSERT_EQ(g.graph->graph->ConnectDirect(g.audio->Pin(), &g.mux->AudioPin(), nullptr), S_OK);
  ASSERT_EQ(g.graph->Add(sink.Filter(), u"sink"), S_OK);
  ASSERT_EQ(g.graph->Connect(g.mux.Get(), sink.Filter()), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
  Sleep(100);
  std::vector<BYTE> bytes(250000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 13);
  ASSERT_EQ(g.mux->OutputPin().WriteData(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
  g.graph->control->Stop();
  std::lock_guard guard(sink->lock);
  // 250000 bytes make two full samples of 102400 and a last one of 45200; the comparison of the
  // joined bytes covers that last size.
  ASSERT_EQ(sink->samples.size(), 3u);
  EXPECT_EQ(sink->samples[0].size(), 102400u);
  EXPECT_EQ(sink->samples[1].size(), 102400u);
  std::vector<BYTE> joined;
  for (const auto& s : sink->samples) joined.insert(joined.end(), s.begin(), s.end());
  EXPECT_EQ(joined, bytes);
}

TEST_F(MpegMuxFilterTest, AFileThatCannotBeWrittenFailsOrAbortsTheRun) {
  const std::string a = Audio("nofolder.mp2", "mp2", 1);
  {
    MuxGraph g;
    g.AddAudio(Mp2Type(192000), a);
    const std::u16string name = u"/nonexistent-folder/out.mpg";
    // Setting the name succeeds even though the folder does not exist; the error appears when the
    // graph is paused.
    ASSERT_EQ(g.mux->SetFileName(name.c_str(), nullptr), S_OK);
    EXPECT_EQ(g.graph->control->Pause(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  }
  // Writes to /dev/full fail with "no space left". The check skips this part on systems without
  // the device.
  if (access("/dev/full", W_OK) == 0) {
    // A full disk ends the run with EC_ERRORABORT.
    MuxGraph g;
    g.AddAudio(Mp2Type(192000), a);
    const std::u16string name = u"/dev/full";
    ASSERT_EQ(g.mux->SetFileName(name.c_str(), nullptr), S_OK);
    EXPECT_EQ(g.Run(10000), EC_ERRORABORT);
  }
  if (access("/dev/full", W_OK) == 0) {
    // The data all came and failed to write while paused: the run that follows aborts, once, and
    // never completes.
    MuxGraph g;
    g.AddAudio(Mp2Type(192000), a);
    const std::u16string name = u"/dev/full";
    ASSERT_EQ(g.mux->SetFileName(name.c_str(), nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.graph->control->Pause()));
    for (int i = 0; i < 500 && !g.audio->Ended(); ++i) Sleep(20);
    ASSERT_TRUE(g.audio->Ended());
    Sleep(300);
    EXPECT_EQ(g.CountEvents(EC_ERRORABORT), 0);
    ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
    Sleep(300);
    int aborts = 0, completions = 0;
    LONG code;
    LONG_PTR p1, p2;
    // Reading an event removes it, so both codes are counted in one pass; counting them one after
    // the other could lose the second kind. The timeout of 0 ends the loop as soon as the queue is
    // empty.
    while (g.graph->events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      aborts += code == EC_ERRORABORT;
      completions += code == EC_COMPLETE;
      g.graph->events->FreeEventParams(code, p1, p2);
    }
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(completions, 0);
  }
}

// Packets (frames) of one stream.
int Frames(const std::string& path, const char* stream) {
  const std::string text = mediatest::Shell("ffprobe -v error -select_streams " + std::string(stream) +
                                            " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path);
  // Empty output gives -1, since stoi would throw on it, and -1 cannot match a real count.
  return text.empty() ? -1 : std::stoi(text);
}

// Packet stamps of one stream: (pts, dts) in 90 kHz ticks, as ffprobe lists them.
std::vector<std::pair<long long, long long>> Stamps(const std::string& path, const char* stream) {
  std::istringstream lines(mediatest::Probe(path, "packet=pts,dts", std::string("-select_streams ") + stream));
  std::vector<std::pair<long long, long long>> stamps;
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    // Packets that lack either stamp are left out, so neighbours in the result need not be
    // neighbours in the file. A line "126000,122400" gives the pair (126000, 122400).
    if (comma == std::string::npos || line.find("N/A") != std::string::npos) continue;
    stamps.push_back({std::stoll(line.substr(0, comma)), std::stoll(line.substr(comma + 1))});
  }
  return stamps;
}

TEST_F(MpegMuxFilterTest, RangesAreCutAtGroupsAndJoined) {
  const std::string v = Video("ranges.m2v", 2, 6);
  const std::string a = Audio("ranges.mp2", "mp2", 6);
  constexpr int64_t s = 10000000;
  struct Case {
    const char* name;
    MuxRangeList ranges;
    double seconds;  // of video written, about
  };
  // The expected lengths show that ranges are taken in list order during a single pass. After 3 s
  // to 4 s, the range 1 s to 2 s has gone by and adds nothing, leaving 1 s. With 1 s to 3 s
  // followed by 2 s to 4 s, the result is 2 s and not the 3 s of their union.
  const Case cases[] = {
      {"none", {}, 6},
      {"two", {{1 * s, 2 * s}, {3 * s, 4 * s}}, 2},
      {"from_2s", {{2 * s, kOpenTime}}, 4},
      {"out_of_order", {{3 * s, 4 * s}, {1 * s, 2 * s}}, 1},
      {"overlapping", {{1 * s, 3 * s}, {2 * s, 4 * s}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MuxGraph g;
    g.AddVideo(VideoType(2, 400000, 2000000), v);
    g.AddAudio(Mp2Type(192000), a);
    const std::string out = g.Output(std::string("ranges_") + c.name + ".mpg");
    g.mux->SetRanges(&c.ranges);
    ASSERT_EQ(g.Run(20000), EC_COMPLETE);
    g.graph.reset();
    EXPECT_EQ(mediatest::DecodeErrors(out), "");
    const auto stamps = Stamps(out, "v");
    ASSERT_FALSE(stamps.empty());
    // Cuts are at groups of 12 pictures: within half a second of the asked length.
    EXPECT_NEAR(Frames(out, "v") * 0.04, c.seconds, 0.5);
    // Decode stamps must keep rising across a join too, where the source time jumps.
    for (size_t i = 1; i < stamps.size(); ++i) ASSERT_GT(stamps[i].second, stamps[i - 1].second) << i;
  }
}

// The system clock references of every pack header, in 27 MHz ticks.
std::vector<uint64_t> ClockReferences(const std::string& file) {
  std::vector<uint64_t> clocks;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  for (size_t i = 0; i + 10 <= file.size(); i += 2048) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0xBA) continue;
    const unsigned char* b = p + i + 4;
    const uint64_t base = (uint64_t{b[0]} >> 3 & 7) << 30 | (uint64_t{b[0]} & 3) << 28 | uint64_t{b[1]} << 20 |
                          (uint64_t{b[2]} >> 3) << 15 | (uint64_t{b[2]} & 3) << 13 | uint64_t{b[3]} << 5 | b[4] >> 3;
    const uint64_t extension = (uint64_t{b[4]} & 3) << 7 | b[5] >> 1;
    clocks.push_back(base * 300 + extension);
  }
  return clocks;
}

TEST_F(MpegMuxFilterTest, StampsStayMonotonicPastTheClockWrapOfThirtyTwoBits) {
  // 230 s, with the clock past 2^32 ticks of 27 MHz (159 s) by its end.
  const std::string v =
      mediatest::Ffmpeg("long.m2v", "-f lavfi -i testsrc=size=64x64:rate=25 -t 230 -c:v mpeg2video -g 25 -b:v 200k -minrate 200k "
                          "-maxrate 200k -bufsize 100k -f mpeg2video");
  ASSERT_FALSE(v.empty());
  MuxGraph g;
  g.AddVideo(VideoType(2, 400000, 50000), v, 16384);
  const std::string out = g.Output("long.mpg");
  ASSERT_EQ(g.Run(120000), EC_COMPLETE);
  g.graph.reset();
  const auto stamps = Stamps(out, "v");
  EXPECT_EQ(Frames(out, "v"), 230 * 25);
  for (size_t i = 1; i < stamps.size(); ++i) ASSERT_GT(stamps[i].second, stamps[i - 1].second) << i;
  // Shows that the stream really went beyond 160 s, later than the 159 s at which 32 bits run out.
  EXPECT_GT(stamps.back().second, 160LL * 90000);
  const auto clocks = ClockReferences(vs::testing::ReadFile(out));
  ASSERT_GT(clocks.size(), 2u);
  for (size_t i = 1; i < clocks.size(); ++i) ASSERT_GT(clocks[i], clocks[i - 1]) << i;
  // Without this the loop above could pass on clocks that never reached 2^32, and the wrap would
  // go untested.
  EXPECT_GT(clocks.back(), uint64_t{1} << 32);
}

}  // namespace
}  // namespace mpegtest
