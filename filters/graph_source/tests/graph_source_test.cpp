// The graph source in real graphs over engine multitracks of sox-made WAV files: into the tracks
// writer and the capture renderer, per track and mixed, with context frames and sample types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "filters/graph_source/block_convert.h"

#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/graph_source/graph_source_interface.h"
#include "filters/track_writer/tracks_writer_interface.h"

namespace filtertest {
namespace {

// Copying by iterator range keeps zero bytes inside the file's content, which matters for raw
// sample data.
std::vector<BYTE> FileBytes(const std::string& path) {
  const std::string text = vs::testing::ReadFile(path);
  return std::vector<BYTE>(text.begin(), text.end());
}

// Takes the getter as a member pointer, so one helper serves both the data file name and the peak
// file name. The getter must return a value above zero, so a plain S_OK would fail the check. The
// buffer starts zeroed, so a getter that writes nothing gives an empty string.
std::string Name(HRESULT (ITracksWriter::*get)(char*, DWORD), ITracksWriter* writer) {
  char name[MAX_PATH + 1] = {};
  EXPECT_GT((writer->*get)(name, sizeof name), 0);
  return name;
}

// Gives each test a new source filter and two ready ways to run it, into the tracks writer or into
// the capture renderer. The libraries are declared before the interface pointers because members
// are destroyed in reverse order, so the code behind an interface stays loaded until that
// interface is released.
class GraphSourceTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    source = sourceLib.Create(CLSID_GraphSource);
    ASSERT_TRUE(source);
    ASSERT_EQ(source.As(&control), S_OK);
  }
  // The graph goes first because it still refers to the filters. The interfaces follow, and the
  // base class cleans up last.
  void TearDown() override {
    graph.reset();
    writer = nullptr;
    writerFilter = nullptr;
    control = nullptr;
    source = nullptr;
    FilterTest::TearDown();
  }
  // Source to tracks writer, run to the end.
  void WriteThrough(Song& song, LONG mix, WORD mode = 1) {
    // The tracks, the mix flag and the mode are set before the graph is built, because the type
    // the source offers when the pins connect depends on them.
    ASSERT_EQ(control->SetMultiTrack(song.multitrack.Get(), mix, 0), S_OK);
    control->SetMode(mode);
    writerFilter = writerLib.Create(CLSID_TracksWriter);
    ASSERT_TRUE(writerFilter);
    ASSERT_EQ(writerFilter.As(&writer), S_OK);
    graph = std::make_unique<Graph>();
    ASSERT_EQ(graph->Chain({source.Get(), writerFilter.Get()}), S_OK);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  }
  // Source to the capture renderer, run to the end.
  void Capture(Song& song, LONG mix, WORD mode = 1) {
    ASSERT_EQ(control->SetMultiTrack(song.multitrack.Get(), mix, 0), S_OK);
    control->SetMode(mode);
    graph = std::make_unique<Graph>();
    ASSERT_EQ(graph->Chain({source.Get(), capture.Filter()}), S_OK);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  }
  // Asks the writer for its data file, so it is only useful after WriteThrough has set the writer.
  std::vector<BYTE> Written() { return FileBytes(Name(&ITracksWriter::GetDataFileName, writer.Get())); }

  FilterLibrary sourceLib{"VsGraphSource"};
  FilterLibrary writerLib{"VsTrackWriter"};
  ComPtr<IBaseFilter> source;
  ComPtr<IGraphSource> control;
  ComPtr<IBaseFilter> writerFilter;
  ComPtr<ITracksWriter> writer;
  Held<CaptureRenderer> capture;
  std::unique_ptr<Graph> graph;
};

// The selection's end is exclusive: 1000 to 30000 gives 29000 frames, and at 4 bytes for a 16-bit
// stereo frame that is 116000 bytes.
TEST_F(GraphSourceTest, OneTrackOverTheSelectionIsWrittenBitForBitWithItsPeaks) {
  Song song;
  song.Add(Tone("tone.wav", 2, 1.0, 16, "sine 440 sine 660"));
  ASSERT_EQ(song.selection->SetSelection(1000, 30000), S_OK);
  WriteThrough(song, 0);

  const WavData& wav = song.data[0];
  const std::vector<BYTE> written = Written();
  ASSERT_EQ(written.size(), 29000u * 4);
  // Frame 1000 of the source begins at byte 4000. The comparison starts there, so output that
  // ignored the selection start would fail.
  EXPECT_TRUE(std::equal(written.begin(), written.end(), wav.bytes.begin() + 1000 * 4));
  EXPECT_EQ(writer->GetLength(), 29000);
  WAVEFORMATEX format{};
  ASSERT_EQ(writer->GetFormat(&format), S_OK);
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);

  // One minimum and maximum per channel for every 1024 frames, the last block partial.
  const std::string peakName = Name(&ITracksWriter::GetPeakFileName, writer.Get());
  const std::vector<BYTE> peaks = FileBytes(peakName);
  // Rounds up: (29000 + 1023) / 1024 is 29. 28 full blocks hold 28672 frames, and the last one
  // holds the remaining 328.
  const size_t blocks = (29000 + 1023) / 1024;
  // Each block has two channels, each channel a minimum and a maximum, and each value 4 bytes: 29
  // * 16 = 464 bytes.
  ASSERT_EQ(peaks.size(), blocks * 2 * 2 * 4);
  for (size_t b = 0; b < blocks; ++b) {
    for (int c = 0; c < 2; ++c) {
      int lo = 32767, hi = -32768;
      // Blocks are counted from the start of the selection, not of the file. The last one starts
      // at frame 29672 and is cut off at 30000.
      for (int64_t f = 1000 + b * 1024; f < std::min<int64_t>(1000 + (b + 1) * 1024, 30000); ++f) {
        lo = std::min<int>(lo, wav.Sample16(f, c));
        hi = std::max<int>(hi, wav.Sample16(f, c));
      }
      // The minimum comes first and the maximum 4 bytes later. Block 1, channel 1 has its pair at
      // byte (1 * 2 + 1) * 8 = 24, with the maximum at 28. The values are 32 bits wide although
      // the samples are 16.
      EXPECT_EQ(static_cast<int32_t>(Le32(&peaks[(b * 2 + c) * 8])), lo) << b << " " << c;
      EXPECT_EQ(static_cast<int32_t>(Le32(&peaks[(b * 2 + c) * 8 + 4])), hi) << b << " " << c;
    }
  }
  // The files become a stream instance with the same samples.
  const std::string dataName = Name(&ITracksWriter::GetDataFileName, writer.Get());
  EXPECT_EQ(InstanceBytes(dataName.c_str(), peakName.c_str(), 2, 16), written);
}

// At volume 0.4 each, the two tones add up to at most about 0.8 of full scale. No sum reaches the
// 16-bit limit, so plain addition is the exact expected result.
TEST_F(GraphSourceTest, TwoStereoTracksAtUnityMixToTheirExactSum) {
  Song song;
  song.Add(Tone("a.wav", 2, 0.5, 16, "sine 440 vol 0.4"));
  song.Add(Tone("b.wav", 2, 0.75, 16, "sine 1000 vol 0.4"));
  WriteThrough(song, 1);
  const std::vector<BYTE> written = Written();
  // The mix is as long as the longer track, which is the second one: 0.75 seconds or 33075 frames,
  // against 22050 for the first.
  const int64_t frames = song.data[1].Frames();
  ASSERT_EQ(written.size(), static_cast<size_t>(frames * 4));
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      // Past its end the shorter track counts as silence, so the tail of the mix must equal the
      // second track alone.
      const int a = f < song.data[0].Frames() ? song.data[0].Sample16(f, c) : 0;
      const int expected = a + song.data[1].Sample16(f, c);
      int16_t got;
      std::memcpy(&got, &written[(f * 2 + c) * 2], 2);
      ASSERT_EQ(got, expected) << "frame " << f << " channel " << c;
    }
  }
}

TEST_F(GraphSourceTest, OutputChannelsFollowTheTracksAndTheOutputMode) {
  struct Case {
    std::vector<int> channels;
    float pan;
    WORD outputChannels;
    LONG mix;
    WORD wantChannels;
    WORD wantTag;
    DWORD wantMask;
  };
  // Two centred mono tracks stay mono, but one mono track panned to 0.5 needs stereo. A mix
  // follows the six-channel output mode, while a single unmixed track keeps its own six channels
  // even when the output mode is 2. The mask 0x3F has six bits set, one for each channel.
  const Case cases[] = {
      {{1, 1}, 0.0f, 2, 1, 1, WAVE_FORMAT_PCM, 0},
      {{1}, 0.5f, 2, 1, 2, WAVE_FORMAT_PCM, 0},
      {{1, 2}, 0.0f, 2, 1, 2, WAVE_FORMAT_PCM, 0},
      {{2}, 0.0f, 6, 1, 6, WAVE_FORMAT_EXTENSIBLE, 0x3F},
      {{6}, 0.0f, 2, 0, 6, WAVE_FORMAT_EXTENSIBLE, 0x3F},
      {{2}, 0.0f, 2, 0, 2, WAVE_FORMAT_PCM, 0},
  };
  // This counts files, not cases, so that no two tracks share a file name. The trace therefore
  // shows the number of a case's first file: 0, 2, 3, 5, 6 and 7.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Song song(16, c.outputChannels);
    for (int ch : c.channels) {
      ITrack* track = song.Add(Tone("t" + std::to_string(n++) + ".wav", ch, 0.1));
      track->SetPan(c.pan);
    }
    Held<CaptureRenderer> sink;
    // The ComPtr holds its own reference, so the filter outlives the temporary it is taken from.
    ComPtr<IBaseFilter> filter = PlayingSource(sourceLib, song.multitrack.Get(), c.mix).filter;
    Graph g;
    // Connecting is enough here, because the format is settled when the pins agree on a type. The
    // graph is never run.
    ASSERT_EQ(g.Chain({filter.Get(), sink.Filter()}), S_OK);
    EXPECT_EQ(sink->format.Channels(), c.wantChannels);
    EXPECT_EQ(sink->format.FormatTag(), c.wantTag);
    // The zero masks in the table are not compared, since a plain PCM format has no channel mask.
    if (c.wantTag == WAVE_FORMAT_EXTENSIBLE) {
      EXPECT_EQ(sink->format.ChannelMask(), c.wantMask);
    }
  }
}

TEST_F(GraphSourceTest, AMixThatTheSelectionDoesNotFitOffersNoType) {
  Song song;
  song.Add(Tone("a.wav", 2, 0.1));
  song.Add(Tone("b.wav", 2, 0.1));
  EXPECT_EQ(control->SetMultiTrack(nullptr, 1, 0), E_INVALIDARG);
  // Per track with two selected, then mixed with none.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) song.selection->SelectAll(0);
    // The pass number doubles as the mix flag: pass 0 is per track, pass 1 is mixed. Setting the
    // tracks succeeds in both, and the mismatch only shows in the types on offer.
    ASSERT_EQ(control->SetMultiTrack(song.multitrack.Get(), pass, 0), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(PinOf(source.Get(), PINDIR_OUTPUT)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    // S_FALSE with nothing fetched means that the enumerator itself works but its list is empty.
    EXPECT_EQ(types->Next(1, &mt, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    Graph g;
    // With no type to agree on, the connection has to fail. A new graph for each pass keeps the
    // failed attempt out of the next one.
    EXPECT_TRUE(FAILED(g.Chain({source.Get(), capture.Filter()})));
  }
}

TEST_F(GraphSourceTest, SampleTypesFollowTheModeAndTheOutputBits) {
  {
    Song song(32);
    song.Add(Tone("float.wav", 2, 0.2, 32, "sine 440 vol 0.9"));
    // Mode 1 gives 16-bit output even though both the file and the song are 32-bit.
    Capture(song, 0, 1);
    EXPECT_EQ(capture->format.BitsPerSample(), 16);
    const WavData& wav = song.data[0];
    ASSERT_EQ(capture->bytes.size(), static_cast<size_t>(wav.Frames() * 4));
    for (int64_t i = 0; i < wav.Frames() * 2; ++i) {
      const float x = wav.SampleFloat(i / 2, static_cast<int>(i % 2));
      // Scales by 32768, clamps, and lets the cast drop the fraction: 0.9 becomes 29491.2 and then
      // 29491. Only the positive side can overflow at full scale, since 1.0 would give 32768.
      const int16_t want = static_cast<int16_t>(x >= 0 ? std::min(x * 32768.0f, 32767.0f) : std::max(x * 32768.0f, -32768.0f));
      int16_t got;
      std::memcpy(&got, &capture->bytes[i * 2], 2);
      ASSERT_EQ(got, want) << i;
    }
  }
  // Both halves use the same renderer, so the bytes of the first run must go before the second is
  // measured.
  capture->bytes.clear();
  {
    Song song(16);
    song.Add(Tone("pcm.wav", 2, 0.2));
    ASSERT_EQ(control->SetOutputBits(8), S_OK);
    Capture(song, 0, 1);
    EXPECT_EQ(capture->format.BitsPerSample(), 8);
    const WavData& wav = song.data[0];
    ASSERT_EQ(capture->bytes.size(), static_cast<size_t>(wav.Frames() * 2));
    for (int64_t i = 0; i < wav.Frames() * 2; ++i) {
      const int s = wav.Sample16(i / 2, static_cast<int>(i % 2));
      // 8-bit PCM is unsigned with silence at 128. The two halves scale differently so that both
      // ends are reached: 32767 gives 255, 0 gives 128 and -32768 gives 0. The cast truncates, so
      // -1 gives 127.
      const auto want = static_cast<uint8_t>(s >= 0 ? s / 32767.0 * 127 + 128 : s / 32768.0 * 128 + 128);
      ASSERT_EQ(capture->bytes[i], want) << i;
    }
  }
}

TEST_F(GraphSourceTest, FloatModeGivesFloatOfTheTrackSamples) {
  Song song(16);
  song.Add(Tone("pcm.wav", 1, 0.1));
  Capture(song, 0, kGraphSourceFloatMode);
  EXPECT_EQ(capture->format.FormatTag(), WAVE_FORMAT_IEEE_FLOAT);
  const WavData& wav = song.data[0];
  ASSERT_EQ(capture->bytes.size(), static_cast<size_t>(wav.Frames() * 4));
  for (int64_t f = 0; f < wav.Frames(); ++f) {
    const int s = wav.Sample16(f, 0);
    // Dividing a 16-bit integer by a power of two is exact in a float, so the comparison needs no
    // tolerance. -32768 gives exactly -1.
    const float want = static_cast<float>(s) / 32768.0f;
    float got;
    std::memcpy(&got, &capture->bytes[f * 4], 4);
    ASSERT_EQ(got, want) << f;
  }
}

TEST_F(GraphSourceTest, ContextFramesFillTheEndsTheDataCannotGive) {
  struct Case {
    int64_t selectionStart, selectionEnd;
    int lead;           // copies of the first frame read
    int64_t from, to;   // the frames read
    int tail;           // copies of the last frame
  };
  // The output is the selection plus 10 frames on each side, real ones where the track has them
  // and copies of the edge frame elsewhere. For 5 to 995 that is 5 copies, all 1000 frames and 5
  // more copies: 1010, or 990 + 20.
  const Case cases[] = {
      {0, 500, 10, 0, 510, 0},       // mode 1: before the start
      {500, 1000, 0, 490, 1000, 10}, // mode 2: after the end
      {5, 995, 5, 0, 1000, 5},       // mode 3: the whole track
      {0, 1000, 10, 0, 1000, 10},    // mode 3: the selection is the whole track
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Song song;
    // A sawtooth changes from frame to frame, so a shift by one frame or a wrong edge copy shows
    // in the bytes. The length is given in samples to get exactly 1000 frames, and -R keeps sox's
    // dither repeatable.
    song.Add(Sox("ramp" + std::to_string(n++) + ".wav",
                 {"-R", "-r", "44100", "-n", "-b", "16", "-c", "2", "OUT", "synth", "1000s", "sawtooth", "50"}));
    ASSERT_EQ(song.data[0].Frames(), 1000);
    ASSERT_EQ(song.selection->SetSelection(c.selectionStart, c.selectionEnd), S_OK);
    Held<CaptureRenderer> sink;
    PlayingSource playing(sourceLib, song.multitrack.Get());
    ComPtr<IBaseFilter> filter = playing.filter;
    ComPtr<IGraphSource> gs = playing.control;
    // Set before connecting and running, so that it applies to the whole delivery.
    ASSERT_EQ(gs->SetContextFrames(10), S_OK);
    Graph g;
    ASSERT_EQ(g.Chain({filter.Get(), sink.Filter()}), S_OK);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    const WavData& wav = song.data[0];
    std::vector<BYTE> want;
    // Appends one 16-bit stereo frame, 4 bytes, to the expected output.
    auto frame = [&](int64_t f) { want.insert(want.end(), &wav.bytes[f * 4], &wav.bytes[f * 4 + 4]); };
    for (int i = 0; i < c.lead; ++i) frame(c.from);
    for (int64_t f = c.from; f < c.to; ++f) frame(f);
    for (int i = 0; i < c.tail; ++i) frame(c.to - 1);
    EXPECT_EQ(sink->bytes.size(), want.size());
    // Compared as a single truth value, so that a mismatch does not print thousands of bytes. The
    // size check above gives the first hint.
    EXPECT_TRUE(sink->bytes == want);
  }
}

TEST_F(GraphSourceTest, TimeStampsCountWholeSecondsAndTheBufferFollowsTheLength) {
  Song song;
  song.Add(Tone("three.wav", 2, 3.0));
  Capture(song, 0);
  // One second of 16-bit stereo at 44100 Hz: 44100 * 4 = 176400 bytes. Three seconds therefore
  // arrive as three samples.
  EXPECT_EQ(capture->Allocator().cbBuffer, 176400);
  ASSERT_EQ(capture->times.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // UNITS is one second in 100-nanosecond steps. Each sample starts where the previous one
    // ended, and only the first is marked as a discontinuity.
    EXPECT_EQ(capture->times[i].first, i * UNITS);
    EXPECT_EQ(capture->times[i].second, (i + 1) * UNITS);
    EXPECT_EQ(capture->discontinuities[i], i == 0);
  }
}

TEST_F(GraphSourceTest, BufferLengthSetsTheDeliveryBuffer) {
  for (bool set : {true, false}) {
    Song song;
    song.Add(Tone(set ? "m1.wav" : "m2.wav", 1, 0.3));
    Held<CaptureRenderer> sink;
    PlayingSource playing(sourceLib, song.multitrack.Get());
    ComPtr<IBaseFilter> filter = playing.filter;
    ComPtr<IGraphSource> gs = playing.control;
    if (set) {
      ASSERT_EQ(gs->SetBufferLength(100), S_OK);
    }
    Graph g;
    ASSERT_EQ(g.Chain({filter.Get(), sink.Filter()}), S_OK);
    // A length of 100 gives 8820 bytes, which is 4410 mono frames or a tenth of a second. Without
    // the call the buffer holds a full second, 88200 bytes.
    EXPECT_EQ(sink->Allocator().cbBuffer, set ? 8820 : 88200);
    EXPECT_EQ(sink->Allocator().cBuffers, 1);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    // The 0.3-second track has 26460 bytes, three small buffers or part of one large buffer. The
    // total must not depend on how it is divided.
    EXPECT_EQ(sink->bytes.size(), song.data[0].bytes.size());
  }
}

TEST_F(GraphSourceTest, ARateAboveZeroScalesTheTimeStamps) {
  Song song;
  song.Add(Tone("two.wav", 2, 2.0));
  // Connects by hand rather than through Capture, because Capture also runs the graph and the rate
  // has to be set between the two steps.
  ASSERT_EQ(control->SetMultiTrack(song.multitrack.Get(), 0, 0), S_OK);
  control->SetMode(1);
  Graph g;
  ASSERT_EQ(g.Chain({source.Get(), capture.Filter()}), S_OK);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(PinOf(source.Get(), PINDIR_OUTPUT).As(&seeking), S_OK);
  EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(seeking->SetRate(1.0), S_OK);
  EXPECT_EQ(seeking->SetRate(2.0), S_OK);
  DWORD caps = 0;
  EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
  // Both bits of the mask must be set, and other capabilities are ignored.
  EXPECT_EQ(caps & 0x28u, 0x28u);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  // The duration is in media time, so it stays at two seconds although the rate is already 2.
  EXPECT_EQ(duration, 2 * UNITS);
  ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
  ASSERT_EQ(capture->times.size(), 2u);
  // The second sample covers media time from 1 to 2 seconds. At rate 2 its stamps are halved, to
  // 0.5 and 1 second.
  EXPECT_EQ(capture->times[1].first, UNITS / 2);
  EXPECT_EQ(capture->times[1].second, UNITS);
  LONGLONG position = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  // The position counts media time too and ends at the full two seconds, while the last time stamp
  // is one second.
  EXPECT_EQ(position, 2 * UNITS);
}

}  // namespace
}  // namespace filtertest

// Floats to 16 bits: samples scale by 32768, clamp and truncate toward zero, and a NaN gives 0;
// every position of a block, whatever its length.
TEST(BlockConvertTest, FloatsBecome16BitSamplesByOneRuleAtEveryPosition) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Some entries tell truncation from rounding: 0.99996 * 32768 is about 32766.7 and must give
  // 32766, and -0.999999 must give -32767. The huge and infinite values must clamp instead of
  // overflowing the integer conversion.
  const std::vector<std::pair<float, int16_t>> cases = {
      {0.0f, 0},        {-0.0f, 0},        {1.0f, 32767},        {-1.0f, -32768},     {2.5f, 32767},
      {-7.0f, -32768},  {inf, 32767},      {-inf, -32768},       {nan, 0},            {-nan, 0},
      {0.5f, 16384},    {-0.5f, -16384},   {1.0f / 32768, 1},    {-1.0f / 32768, -1}, {0.99996f, 32766},
      {1e-9f, 0},       {-1e-9f, 0},       {-0.999999f, -32767}, {3e38f, 32767},      {-3e38f, -32768},
  };
  // Lengths below, at and just above 8 exercise whole groups as well as leftovers. The longest,
  // 60, goes through the 20 cases three times.
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{23}, cases.size() * 3}) {
    // Each shift starts the block at another case, so a value meets different positions. Steps of
    // 3 give seven shifts, 0 to 18.
    for (size_t shift = 0; shift < cases.size(); shift += 3) {
      std::vector<float> in(length);
      std::vector<int16_t> expected(length);
      for (size_t i = 0; i < length; ++i) {
        in[i] = cases[(i + shift) % cases.size()].first;
        expected[i] = cases[(i + shift) % cases.size()].second;
      }
      // The extra byte makes room for starting the data at offset 1.
      std::vector<BYTE> source(length * 4 + 1), target(length * 2 + 1);
      // Unaligned on both sides, as a packet's bytes may be.
      std::memcpy(source.data() + 1, in.data(), length * 4);
      // The target's format comes first in the call, then the source with its bits and byte count.
      // The result is the number of bytes written, half the input here.
      ASSERT_EQ(ConvertBlock(target.data() + 1, false, 16, source.data() + 1, 32, static_cast<DWORD>(length * 4)), length * 2);
      std::vector<int16_t> out(length);
      std::memcpy(out.data(), target.data() + 1, length * 2);
      EXPECT_EQ(out, expected) << "length " << length << ", shift " << shift;
    }
  }
}

// 16 bits to floats over 32768, and back unchanged; every 16-bit value, in unaligned blocks of
// lengths around the vector widths.
TEST(BlockConvertTest, Every16BitSampleBecomesOneFloatAtEveryPosition) {
  const auto want = [](int s) { return static_cast<float>(s) / 32768.0f; };
  // Only the length 65536 covers every 16-bit value in one block. The short ones test leftovers
  // around the group sizes.
  for (size_t length : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{8}, size_t{15}, size_t{17}, size_t{65536}}) {
    for (size_t first : {size_t{0}, size_t{1}, size_t{32767}, size_t{65533}}) {
      std::vector<int16_t> in(length);
      // Counts upward and wraps from the highest value to the lowest. With first at 65533 the
      // block starts at 32765, and its fourth sample is -32768.
      for (size_t i = 0; i < length; ++i) in[i] = static_cast<int16_t>(static_cast<int>((first + i) % 65536) - 32768);
      std::vector<BYTE> source(length * 2 + 1), target(length * 4 + 1);
      std::memcpy(source.data() + 1, in.data(), length * 2);
      ASSERT_EQ(ConvertBlock(target.data() + 1, true, 32, source.data() + 1, 16, static_cast<DWORD>(length * 2)), length * 4);
      for (size_t i = 0; i < length; ++i) {
        float got;
        std::memcpy(&got, target.data() + 1 + i * 4, 4);
        ASSERT_EQ(got, want(in[i])) << "length " << length << ", sample " << in[i];
      }
      std::vector<BYTE> back(length * 2 + 1);
      // The way back multiplies by the same 32768, which restores each integer exactly, so
      // truncation loses nothing and the bytes must match.
      ASSERT_EQ(ConvertBlock(back.data() + 1, false, 16, target.data() + 1, 32, static_cast<DWORD>(length * 4)), length * 2);
      EXPECT_EQ(std::memcmp(back.data() + 1, source.data() + 1, length * 2), 0) << "length " << length;
    }
  }
}
