// The tracks writer: its media types, seeking answers, file names, split mode and runs, fed by
// the graph source over a sox-made track.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "filters/common/tests/filter_test_support.h"
#include "filters/graph_source/graph_source_interface.h"
#include "filters/track_writer/tracks_writer_interface.h"

namespace filtertest {
namespace {

// Reads back the whole data file of one channel. A failed name lookup is recorded by EXPECT_GT
// without ending the test, so the caller's own size check still runs on whatever was read.
std::string ChannelData(ITracksWriter* writer, LONG channel) {
  char name[MAX_PATH + 1] = {};
  EXPECT_GT(writer->GetChannelDataFileName(channel, name, sizeof name), 0);
  return vs::testing::ReadFile(name);
}

// Each test gets a new writer seen through three interfaces of the same object. Nothing is
// connected until Connect is called, so tests of the unconnected state simply leave that call out.
class TracksWriterTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    filter = writerLib.Create(CLSID_TracksWriter);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter.As(&writer), S_OK);
    ASSERT_EQ(filter.As(&seeking), S_OK);
  }
  // The graph goes first, since it holds the connected filters, and the pointers into the
  // libraries are dropped after it.
  void TearDown() override {
    graph.reset();
    source = nullptr;
    seeking = nullptr;
    writer = nullptr;
    filter = nullptr;
    FilterTest::TearDown();
  }
  // Connects a graph source playing `song`'s selected track into the writer.
  void Connect(Song& song) {
    source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
    graph = std::make_unique<Graph>();
    ASSERT_EQ(graph->Chain({source.Get(), filter.Get()}), S_OK);
  }

  // The libraries are declared before the pointers to their filters: members are destroyed in
  // reverse order, so the library objects outlive every filter made from them.
  FilterLibrary sourceLib{"VsGraphSource"};
  FilterLibrary writerLib{"VsTrackWriter"};
  ComPtr<IBaseFilter> filter;
  ComPtr<ITracksWriter> writer;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IBaseFilter> source;
  std::unique_ptr<Graph> graph;
};

TEST_F(TracksWriterTest, AcceptsAudioByItsSubtypeAndFormatType) {
  struct Case {
    GUID major, subtype, formatType;
    bool accepted;
  };
  // Shares its tail with the PCM and float subtypes and differs in the first field alone, so a
  // match on part of the GUID would wrongly accept it.
  const GUID other = {0x12345678, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
  // The format type decides only where the subtype is GUID_NULL. A PCM subtype is taken even with
  // FORMAT_None, and a known subtype does not rescue a major type other than audio.
  const Case cases[] = {
      {MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, true},
      {MEDIATYPE_Audio, GUID_NULL, FORMAT_None, false},
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None, true},
      {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, FORMAT_WaveFormatEx, true},
      {MEDIATYPE_Audio, other, FORMAT_WaveFormatEx, false},
      {MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, false},
  };
  ComPtr<IPin> in = PinOf(filter.Get(), PINDIR_INPUT);
  for (const Case& c : cases) {
    CMediaType mt;
    mt.SetType(&c.major);
    mt.SetSubtype(&c.subtype);
    mt.SetFormatType(&c.formatType);
    EXPECT_EQ(in->QueryAccept(&mt) == S_OK, c.accepted);
  }
}

TEST_F(TracksWriterTest, SeekingAnswersOnlyPositionAndDuration) {
  // 0x28 is the current position bit 0x08 with the duration bit 0x20, the two things the writer
  // can answer.
  DWORD caps = 0x28;
  EXPECT_EQ(seeking->CheckCapabilities(&caps), S_OK);
  // One bit beyond those two is enough for S_FALSE, and the caller's mask comes back as it was
  // instead of being narrowed to the supported bits.
  caps = 0x29;
  EXPECT_EQ(seeking->CheckCapabilities(&caps), S_FALSE);
  EXPECT_EQ(caps, 0x29u);
  EXPECT_EQ(seeking->CheckCapabilities(nullptr), E_POINTER);
  EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 0x28u);
  EXPECT_EQ(seeking->SetRate(1.0), E_NOTIMPL);
  EXPECT_EQ(seeking->GetCurrentPosition(nullptr), E_POINTER);
  char name[MAX_PATH] = {};
  // The files are opened when streaming starts, so before a run there is no name to give, even
  // with a good buffer.
  EXPECT_EQ(writer->GetDataFileName(name, sizeof name), E_FAIL);
  EXPECT_EQ(writer->GetPeakFileName(name, sizeof name), E_FAIL);
}

TEST_F(TracksWriterTest, ReportsTheUpstreamDurationAndThePositionWritten) {
  Song song;
  song.Add(Tone("one.wav", 2, 1.0));
  Connect(song);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  // One second in units of 100 nanoseconds, as the connection walk read it from upstream.
  EXPECT_EQ(duration, UNITS);
  EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  LONGLONG position = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, UNITS) << "176,400 bytes of 44.1 kHz 16-bit stereo";
}

TEST_F(TracksWriterTest, SplitTagWritesOneMonoStreamPerChannel) {
  struct Case {
    DWORD low, high;
    bool split;
  };
  // Both halves must match in full: the second case changes one bit of the last character, the
  // third turns the leading 'V' into 'v', and zeros are what a new writer starts with.
  const Case cases[] = {
      {kSplitTagLow, kSplitTagHigh, true},
      {kSplitTagLow, kSplitTagHigh ^ 0x01000000u, false},
      {kSplitTagLow ^ 0x20u, kSplitTagHigh, false},
      {0, 0, false},
  };
  Song song;
  // A fade in: each block of peaks has its own extremes.
  song.Add(Tone("stereo.wav", 2, 1.0, 16, "sine 300 sine 500 fade t 1"));
  const WavData& wav = song.data[0];
  Connect(song);
  for (const Case& c : cases) {
    // The byte count runs on from run to run, so without the reset the second case would report
    // twice the frames. The tag has to be set before the run, because it is read when the files
    // are opened.
    ASSERT_EQ(writer->ResetLength(), S_OK);
    ASSERT_EQ(writer->SetSplitTag(c.low, c.high), S_OK);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(writer->GetLength(), wav.Frames());
    LONGLONG position = 0;
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, UNITS);
    WAVEFORMATEX format{};
    ASSERT_EQ(writer->GetFormat(&format), S_OK);
    // The format stays that of the connection: two channels, even when each file holds only one.
    EXPECT_EQ(format.nChannels, 2);
    char name[MAX_PATH + 1] = {};
    if (c.split) {
      for (int ch = 0; ch < 2; ++ch) {
        const std::string data = ChannelData(writer.Get(), ch);
        ASSERT_EQ(data.size(), static_cast<size_t>(wav.Frames() * 2));
        for (int64_t f = 0; f < wav.Frames(); ++f) {
          int16_t v;
          std::memcpy(&v, data.data() + f * 2, 2);
          ASSERT_EQ(v, wav.Sample16(f, ch)) << f;
        }
        EXPECT_GT(writer->GetChannelPeakFileName(ch, name, sizeof name), 0);
        // Each channel's peaks: one minimum and maximum per 1024 frames of that channel alone.
        const std::string peaks = vs::testing::ReadFile(name);
        // The block count is rounded up: 44,100 frames give 45,123 / 1024 = 44 blocks of two
        // 32-bit values, 352 bytes, with the last block covering only 68 frames.
        ASSERT_EQ(peaks.size(), static_cast<size_t>((wav.Frames() + 1023) / 1024 * 8));
        for (int64_t block = 0; block * 1024 < wav.Frames(); ++block) {
          int32_t low = INT32_MAX, high = INT32_MIN, stored[2];
          for (int64_t f = block * 1024; f < std::min<int64_t>(wav.Frames(), (block + 1) * 1024); ++f) {
            low = std::min<int32_t>(low, wav.Sample16(f, ch));
            high = std::max<int32_t>(high, wav.Sample16(f, ch));
          }
          std::memcpy(stored, peaks.data() + block * 8, 8);
          ASSERT_EQ(stored[0], low) << "channel " << ch << ", block " << block;
          ASSERT_EQ(stored[1], high) << "channel " << ch << ", block " << block;
        }
      }
    } else {
      // Interleaved data make a single stream, so channel 1 is already out of range.
      EXPECT_EQ(writer->GetChannelDataFileName(1, name, sizeof name), E_INVALIDARG);
      const std::string data = ChannelData(writer.Get(), 0);
      ASSERT_EQ(data.size(), wav.bytes.size());
      EXPECT_EQ(std::memcmp(data.data(), wav.bytes.data(), data.size()), 0);
    }
  }
}

// Starting a run opens new files but leaves the byte count alone, which is why the length covers
// both runs while each file holds one.
TEST_F(TracksWriterTest, ASecondRunWithoutResetCountsBothRunsButWritesNewFiles) {
  Song song;
  song.Add(Tone("run.wav", 1, 0.5));
  Connect(song);
  ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  char first[MAX_PATH + 1] = {};
  ASSERT_GT(writer->GetDataFileName(first, sizeof first), 0);
  ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  char second[MAX_PATH + 1] = {};
  ASSERT_GT(writer->GetDataFileName(second, sizeof second), 0);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(writer->GetLength(), 2 * song.data[0].Frames());
  EXPECT_EQ(vs::testing::ReadFile(second).size(), song.data[0].bytes.size());
  EXPECT_EQ(vs::testing::ReadFile(first).size(), song.data[0].bytes.size()) << "the first run's file stays";
}

TEST_F(TracksWriterTest, ANameIsHandedOutWholeWithItsTerminatorOrNotAtAll) {
  Song song;
  song.Add(Tone("name.wav", 1, 0.1));
  Connect(song);
  ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  char name[MAX_PATH + 1];
  std::memset(name, 'x', sizeof name);
  // The result is a length, not a plain status: the characters copied without the terminator, so
  // name[length] must be the zero.
  const HRESULT length = writer->GetDataFileName(name, sizeof name);
  ASSERT_GT(length, 0);
  EXPECT_EQ(name[length], '\0');
  std::memset(name, 'x', sizeof name);
  // A buffer of exactly the name's length lacks room for the terminator. The call fails and leaves
  // the buffer untouched, while one byte more is enough.
  EXPECT_EQ(writer->GetDataFileName(name, static_cast<DWORD>(length)), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(writer->GetDataFileName(name, static_cast<DWORD>(length) + 1), length);
  // The null check comes before the size check, so a short size does not hide the missing buffer.
  EXPECT_EQ(writer->GetPeakFileName(nullptr, 10), E_POINTER);
}

TEST_F(TracksWriterTest, ATemporaryFolderThatCannotBeWrittenAbortsTheRunWithTheSystemError) {
  Song song;
  song.Add(Tone("abort.wav", 2, 0.2));
  Connect(song);
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  // No folder can be made there, whoever runs the test.
  setenv("TMPDIR", "/proc", 1);
  // The writer makes its files while the graph starts, so the changed folder has to last only for
  // this call. It is put back before the first assertion.
  const HRESULT run = graph->control->Run();
  setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_TRUE(FAILED(run));
  LONG_PTR param = 0;
  ASSERT_TRUE(graph->FindEvent(EC_ERRORABORT, &param));
  // The upper half marks a Win32 error carried in an HRESULT; the lower 16 bits, the system's own
  // code, are left open. The cast drops the sign extension that a 64-bit parameter may carry.
  EXPECT_EQ(static_cast<uint32_t>(param) & 0xFFFF0000u, 0x80070000u) << std::hex << param;
  char name[MAX_PATH] = {};
  EXPECT_EQ(writer->GetDataFileName(name, sizeof name), E_FAIL) << "no file was made";
  EXPECT_EQ(writer->GetLength(), 0);
}

}  // namespace
}  // namespace filtertest
