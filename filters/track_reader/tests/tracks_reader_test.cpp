// The tracks reader in real graphs over engine multitracks: routed and mixed outputs, the range
// each setting reads, its buffers, and into the tracks writer plain and split.
#include <gtest/gtest.h>

#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/track_reader/tracks_reader_interface.h"
#include "filters/track_writer/tracks_writer_interface.h"

namespace filtertest {
namespace {

// Gives each test a new reader filter with its ITracksReader interface; the graph is left for the
// tests to make, as some need a graph of their own.
class TracksReaderTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    filter = readerLib.Create(CLSID_TracksReader);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter.As(&reader), S_OK);
  }
  void TearDown() override {
    // The graph holds references to the filters and goes first, then the interfaces, all before
    // the base class tears down what they were built on.
    graph.reset();
    reader = nullptr;
    filter = nullptr;
    FilterTest::TearDown();
  }
  // Members are destroyed in reverse order, so the libraries, declared ahead of the pointers,
  // outlive the objects whose code they contain.
  FilterLibrary readerLib{"VsTrackReader"};
  FilterLibrary writerLib{"VsTrackWriter"};
  ComPtr<IBaseFilter> filter;
  ComPtr<ITracksReader> reader;
  Held<CaptureRenderer> capture;
  std::unique_ptr<Graph> graph;
};

TEST_F(TracksReaderTest, RoutedTracksReachTheWriterSideBySidePlainOrSplit) {
  Song song;
  song.Add(Tone("a.wav", 2, 0.5, 16, "sine 300 sine 400"));
  song.Add(Tone("b.wav", 2, 0.5, 16, "sine 500 sine 600"));
  ASSERT_EQ(reader->SetMultiTrack(song.multitrack.Get()), S_OK);
  // Zero keeps the tracks apart instead of mixing them: two stereo tracks come out as four
  // channels.
  reader->SetMixChannels(0);
  ComPtr<IBaseFilter> writerFilter = writerLib.Create(CLSID_TracksWriter);
  ComPtr<ITracksWriter> writer;
  ASSERT_EQ(writerFilter.As(&writer), S_OK);
  graph = std::make_unique<Graph>();
  ASSERT_EQ(graph->Chain({filter.Get(), writerFilter.Get()}), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(PinOf(writerFilter.Get(), PINDIR_INPUT)->ConnectionMediaType(&mt), S_OK);
  const WaveFormat format = WaveFormat::FromBytes(mt.pbFormat, mt.cbFormat);
  FreeMediaType(mt);
  EXPECT_EQ(format.FormatTag(), WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(format.Channels(), 4);
  // Four speaker bits, one for each channel: front left 1, front right 2, back left 16 and back
  // right 32 add up to 0x33.
  EXPECT_EQ(format.ChannelMask(), 0x33u);

  const int64_t frames = song.data[0].Frames();
  // Two output channels belong to each track: channel 3 is track 3 / 2 = 1, channel 3 % 2 = 1, the
  // second channel of b.wav.
  auto channelValue = [&](int channel, int64_t f) { return song.data[channel / 2].Sample16(f, channel % 2); };
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    // Both rounds use the same connected graph, so the length is reset before each and can be
    // compared with the frames of a single pass.
    ASSERT_EQ(writer->ResetLength(), S_OK);
    ASSERT_EQ(writer->SetSplitTag(split ? kSplitTagLow : 0, split ? kSplitTagHigh : 0), S_OK);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(writer->GetLength(), frames);
    char name[MAX_PATH + 1] = {};
    if (!split) {
      ASSERT_GT(writer->GetDataFileName(name, sizeof name), 0);
      const std::string data = vs::testing::ReadFile(name);
      // Four channels of two bytes make 8 bytes a frame. The value of channel 2 in frame 1 thus
      // lies at byte (1 * 4 + 2) * 2 = 12.
      ASSERT_EQ(data.size(), static_cast<size_t>(frames * 8));
      for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 4; ++c) {
          int16_t v;
          std::memcpy(&v, data.data() + (f * 4 + c) * 2, 2);
          ASSERT_EQ(v, channelValue(c, f)) << f << " " << c;
        }
      }
      continue;
    }
    for (int c = 0; c < 4; ++c) {
      ASSERT_GT(writer->GetChannelDataFileName(c, name, sizeof name), 0);
      char peak[MAX_PATH + 1] = {};
      ASSERT_GT(writer->GetChannelPeakFileName(c, peak, sizeof peak), 0);
      // When split, each channel has its own data and peak file, read back as mono with 16 bits,
      // hence two bytes a frame.
      const std::vector<BYTE> data = InstanceBytes(name, peak, 1, 16);
      ASSERT_EQ(data.size(), static_cast<size_t>(frames * 2));
      for (int64_t f = 0; f < frames; ++f) {
        int16_t v;
        std::memcpy(&v, &data[f * 2], 2);
        ASSERT_EQ(v, channelValue(c, f)) << f << " " << c;
      }
    }
  }
}

TEST_F(TracksReaderTest, MixedOutputFollowsPanAndSampleType) {
  struct Case {
    WORD bits;
    std::vector<int> channels;
    float pan;
    WORD wantChannels;
    WORD wantTag;
  };
  // Centred mono tracks stay mono, a pan widens them to stereo, and one stereo track is enough to
  // make the mix stereo. The last row shows that 32 bits mean float.
  const Case cases[] = {
      {16, {1, 1}, 0.0f, 1, WAVE_FORMAT_PCM},
      {16, {1, 1}, -0.5f, 2, WAVE_FORMAT_PCM},
      {16, {2, 1}, 0.0f, 2, WAVE_FORMAT_PCM},
      {32, {2}, 0.0f, 2, WAVE_FORMAT_IEEE_FLOAT},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Song song(c.bits);
    // The counter moves on with each track, not each case, so no two files share a name.
    for (int ch : c.channels) song.Add(Tone("m" + std::to_string(n++) + ".wav", ch, 0.1, c.bits))->SetPan(c.pan);
    ComPtr<IBaseFilter> f = readerLib.Create(CLSID_TracksReader);
    ComPtr<ITracksReader> r;
    ASSERT_EQ(f.As(&r), S_OK);
    ASSERT_EQ(r->SetMultiTrack(song.multitrack.Get()), S_OK);
    r->SetMixChannels(2);
    // Option 0 has the pan judged by the value SetPan gave the track, not by its envelope. It must
    // follow SetMultiTrack, which loads the option from the multitrack.
    r->SetMixOption(0);
    Held<CaptureRenderer> sink;
    Graph g;
    ASSERT_EQ(g.Chain({f.Get(), sink.Filter()}), S_OK);
    EXPECT_EQ(sink->format.Channels(), c.wantChannels);
    EXPECT_EQ(sink->format.FormatTag(), c.wantTag);
    EXPECT_EQ(sink->format.BitsPerSample(), c.bits);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
  }
}

// Each row lays out the same three tracks and changes only settings, selection and flags; the
// number of frames captured shows which range was read. In the third row the tracks with bit 1
// cover [0, 1000) and [2000, 3000), so the range runs from 0 to 3000 and the silent gap counts. In
// the fifth, bit 2 is needed as well, which leaves 3000 - 2000 = 1000 frames.
TEST_F(TracksReaderTest, TheSettingsChooseTheRangeRead) {
  struct Case {
    LONG whole, useSelection, trackTest;
    int64_t selectionStart, selectionEnd;
    LONG flags0, flags1, flags2;  // state bits of the three tracks (1 selected, 2 muted)
    int64_t frames;
  };
  // Tracks: [0, 1000), [2000, 3000), [5000, 5500).
  const Case cases[] = {
      {1, 0, 1, 100, 300, 1, 3, 0, 5500},  // whole tracks
      {0, 1, 0, 100, 300, 1, 3, 0, 200},   // the selected range
      {0, 1, 0, 0, 0, 1, 3, 0, 3000},      // no range: the extent of the tracks with bit 1
      {0, 0, 0, 100, 300, 1, 3, 0, 3000},  // likewise, the selection unused
      {0, 0, 1, 100, 300, 1, 3, 0, 1000},  // bits 1 and 2: the second track only
      {0, 0, 0, 0, 0, 0, 0, 0, 5500},      // no track counts: each track to its end
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Song song;
    const int64_t starts[3] = {0, 2000, 5000};
    const char* lengths[3] = {"1000s", "1000s", "500s"};
    const LONG flags[3] = {c.flags0, c.flags1, c.flags2};
    for (int t = 0; t < 3; ++t) {
      ITrack* track = song.Add(Sox("r" + std::to_string(n) + std::to_string(t) + ".wav",
                                   {"-r", "44100", "-n", "-b", "16", "-c", "1", "OUT", "synth", lengths[t], "sine", "300"}),
                               starts[t]);
      // Both bits are cleared before the wanted ones are set, so the row does not depend on the
      // state in which a track starts.
      ASSERT_EQ(track->SetFlag(3, 0), S_OK);
      ASSERT_EQ(track->SetFlag(flags[t], 1), S_OK);
    }
    ++n;
    ASSERT_EQ(song.selection->SetSelection(c.selectionStart, c.selectionEnd), S_OK);
    ComPtr<IBaseFilter> f = readerLib.Create(CLSID_TracksReader);
    ComPtr<ITracksReader> r;
    ASSERT_EQ(f.As(&r), S_OK);
    ASSERT_EQ(r->SetMultiTrack(song.multitrack.Get()), S_OK);
    r->SetMixChannels(2);
    r->SetWholeTracks(c.whole);
    r->SetUseSelection(c.useSelection);
    r->SetTrackTest(c.trackTest);
    Held<CaptureRenderer> sink;
    // The range is measured from the captured bytes, so they have to be kept.
    sink->keep = true;
    Graph g;
    ASSERT_EQ(g.Chain({f.Get(), sink.Filter()}), S_OK);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    // Dividing by the frame size gives frames whatever channel count the mix settled on.
    const DWORD block = sink->format.BlockAlign();
    ASSERT_GT(block, 0u);
    EXPECT_EQ(static_cast<int64_t>(sink->bytes.size() / block), c.frames);
  }
}

TEST_F(TracksReaderTest, AsksForTenBuffersOfOneSecond) {
  Song song;
  song.Add(Tone("s.wav", 2, 0.2));
  ASSERT_EQ(reader->SetMultiTrack(song.multitrack.Get()), S_OK);
  reader->SetMixChannels(2);
  graph = std::make_unique<Graph>();
  ASSERT_EQ(graph->Chain({filter.Get(), capture.Filter()}), S_OK);
  EXPECT_EQ(capture->Allocator().cBuffers, 10);
  // One second of 16-bit stereo at 44100 Hz is 44100 * 2 * 2 = 176400 bytes, although the track
  // itself lasts only 0.2 s.
  EXPECT_EQ(capture->Allocator().cbBuffer, 176400);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(PinOf(filter.Get(), PINDIR_OUTPUT).As(&seeking), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  // UNITS is one second in steps of 100 ns, so a fifth of it is the 0.2 s of the track.
  EXPECT_EQ(duration, UNITS / 5);
}

TEST_F(TracksReaderTest, RefusesWhatItCannotRead) {
  EXPECT_EQ(reader->SetMultiTrack(nullptr), S_FALSE);
  ComPtr<IMultiTrack> none;
  EXPECT_EQ(reader->GetMultiTrack(none.ReleaseAndGetAddressOf()), E_POINTER);
  // Not a multitrack.
  EXPECT_EQ(reader->SetMultiTrack(capture.Filter()), E_NOINTERFACE);
  // A multitrack without tracks is accepted by the setter. The refusal comes later, when the pin
  // finds no track to list: it offers no media type, and the connection fails.
  Song empty;
  ASSERT_EQ(reader->SetMultiTrack(empty.multitrack.Get()), S_OK);
  CMediaType mt;
  ComPtr<IPin> out = PinOf(filter.Get(), PINDIR_OUTPUT);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* got = nullptr;
  EXPECT_EQ(types->Next(1, &got, nullptr), S_FALSE);
  Graph g;
  EXPECT_TRUE(FAILED(g.Chain({filter.Get(), capture.Filter()})));
}

}  // namespace
}  // namespace filtertest
