// The decoder filter: what Load reports of a file, the PCM a graph delivers from it, and its
// seeking, persistence and file-name rules.
#include <gtest/gtest.h>

#include <cstring>

#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/graph_test_support.h"
#include "common/mp2/tests/mp2_test_support.h"
#include "filters/mp2/decoder/mp2_decoder_interface.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"

namespace filtertest {
namespace {

using namespace mp2test;
using vs::testing::TestPath;

// Turns each byte into one UTF-16 unit, which is correct for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Each test makes its own decoder from the library. As a fixture member, the library outlives the
// interface pointers local to a test body.
class Mp2DecoderTest : public FilterTest {
 protected:
  ComPtr<IBaseFilter> NewDecoder() { return library.Create(CLSID_Mp2Decoder); }
  // Makes noise of the given length, encodes it with the project's own encoder and returns the
  // path of the result. An encoding failure is recorded here, but the path is returned all the
  // same.
  std::string Encoded(const std::string& name, int rate, int channels, int kbps, double seconds) {
    const Pcm in = MakeSound(name + ".wav", rate, channels, "synth " + std::to_string(seconds) + " pinknoise gain -8");
    const std::string path = TestPath(name + ".mp2");
    EXPECT_FALSE(EncodeWithOurs(in, kbps, path).empty());
    return path;
  }
  FilterLibrary library{"VsMp2Decoder"};
};

// Uses 22050 Hz, one of the low sampling rates, so that the frame size and the duration are also
// checked away from the common 44100 Hz case.
TEST_F(Mp2DecoderTest, LoadReportsFormatAndDuration) {
  const std::string path = Encoded("lsf", 22050, 2, 64, 1);
  ComPtr<IBaseFilter> decoder = NewDecoder();
  ComPtr<IFileSourceFilter> source;
  ComPtr<IMp2DecoderInfo> info;
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(decoder.As(&source), S_OK);
  ASSERT_EQ(decoder.As(&info), S_OK);
  ASSERT_EQ(decoder.As(&seeking), S_OK);
  // Starts at -1 so that the 0 expected before a load must have come from the call.
  LONGLONG duration = -1;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 0);
  ASSERT_EQ(source->Load(Wide(path).c_str(), nullptr), S_OK);

  Mp2StreamInfo record{};
  ASSERT_EQ(info->GetStreamInfo(&record), S_OK);
  EXPECT_EQ(record.channels, 2);
  EXPECT_EQ(record.sampleRate, 22050u);
  EXPECT_EQ(record.bitRate, 64u);
  EXPECT_EQ(info->GetStreamInfo(nullptr), E_FAIL);

  ComPtr<IPin> out = PinOf(decoder.Get(), PINDIR_OUTPUT);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  // Asks for two types so that a second one, if offered, would show up in the count.
  AM_MEDIA_TYPE* mt[2] = {};
  ULONG fetched = 0;
  types->Next(2, mt, &fetched);
  ASSERT_EQ(fetched, 1u) << "one type";
  WAVEFORMATEX format{};
  std::memcpy(&format, mt[0]->pbFormat, sizeof format);
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, 4);
  // 22050 samples per second at 4 bytes each, two channels of 16 bits.
  EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
  DeleteMediaType(mt[0]);

  const uint64_t size = ReadBytes(path).size();
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // The duration is estimated from the file size. At 64 kbit/s and 22050 Hz a frame has 144 x
  // 64000 / 22050 = 417 whole bytes, without the padding byte that a frame may carry. It lasts
  // 1152000 / 22050 = 52.245 ms, and the factor 10000 turns that into 100-nanosecond units. A file
  // of 8340 bytes would count as 20 frames, or 10448979 units.
  EXPECT_EQ(duration, static_cast<LONGLONG>(size * 10000.0 / 417 * (1152000.0 / 22050)));
  LPWSTR name = nullptr;
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), Wide(path));
  CoTaskMemFree(name);
}

// Files that are not layer II with a fixed rate fail to load, and the name stays; names too long
// for a path are refused.
TEST_F(Mp2DecoderTest, LoadRefusesOtherFiles) {
  const Pcm in = MakeSound("in.wav", 44100, 2, "synth 0.3 sine 440");
  const std::string l3 = TestPath("l3.mp3");
  Shell("ffmpeg -v error -y -i '" + TestPath("in.wav") + "' -c:a libmp3lame -b:a 128k '" + l3 + "'");
  WriteBytes(TestPath("empty.mp2"), {});
  Shell("mkdir -p '" + TestPath("folder.mp2") + "'");
  struct Case {
    std::string path;
    HRESULT expected;
  } cases[] = {{l3, E_FAIL},
               {TestPath("empty.mp2"), E_FAIL},
               {TestPath("folder.mp2"), E_FAIL},
               {TestPath("missing.mp2"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}};
  for (const Case& c : cases) {
    // A new decoder for each case, so the name read back can't be left over from the case before.
    ComPtr<IBaseFilter> decoder = NewDecoder();
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(decoder.As(&source), S_OK);
    const HRESULT hr = source->Load(Wide(c.path).c_str(), nullptr);
    EXPECT_TRUE(FAILED(hr)) << c.path;
    // For a folder only the failure itself is required, not a particular code.
    if (c.path != TestPath("folder.mp2")) {
      EXPECT_EQ(hr, c.expected) << c.path;
    }
    LPWSTR name = nullptr;
    ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
    ASSERT_NE(name, nullptr);
    // Load stores the name before it probes the file, so the name is reported although the load
    // failed.
    EXPECT_EQ(std::u16string(name), Wide(c.path));
    CoTaskMemFree(name);
  }
  ComPtr<IBaseFilter> decoder = NewDecoder();
  ComPtr<IFileSourceFilter> source;
  ASSERT_EQ(decoder.As(&source), S_OK);
  EXPECT_EQ(source->Load(nullptr, nullptr), E_POINTER);
  // One unit above the limit of 260, so it is refused on its length before any file is looked for.
  EXPECT_EQ(source->Load(std::u16string(261, u'a').c_str(), nullptr), E_INVALIDARG);
  // A value that isn't null shows that GetCurFile clears the pointer itself. Both refused loads
  // returned before storing a name, so there is none to report.
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(name, nullptr);
}

TEST_F(Mp2DecoderTest, SeekingReportsTheDurationOnly) {
  ComPtr<IBaseFilter> decoder = NewDecoder();
  ComPtr<IMediaSeeking> s;
  ASSERT_EQ(decoder.As(&s), S_OK);
  DWORD caps = 0;
  EXPECT_EQ(s->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanGetDuration));
  EXPECT_EQ(s->GetCapabilities(nullptr), E_POINTER);
  caps = AM_SEEKING_CanGetDuration;
  EXPECT_EQ(s->CheckCapabilities(&caps), S_OK);
  // A capability that the filter lacks gives S_FALSE, and the caller's mask comes back as it was.
  caps = AM_SEEKING_CanSeekAbsolute;
  EXPECT_EQ(s->CheckCapabilities(&caps), S_FALSE);
  EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute));
  EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_SAMPLE), S_FALSE);
  GUID format{};
  EXPECT_EQ(s->QueryPreferredFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  EXPECT_EQ(s->GetTimeFormat(&format), E_NOTIMPL);
  EXPECT_EQ(s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(s->IsUsingTimeFormat(&TIME_FORMAT_SAMPLE), E_INVALIDARG);
  EXPECT_EQ(s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
  LONGLONG value = 0, other = 0;
  EXPECT_EQ(s->GetStopPosition(&value), E_NOTIMPL);
  EXPECT_EQ(s->GetCurrentPosition(&value), E_NOTIMPL);
  // A null target format is taken as media time, so the value is copied unchanged.
  EXPECT_EQ(s->ConvertTimeFormat(&value, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(s->ConvertTimeFormat(&value, &TIME_FORMAT_SAMPLE, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->ConvertTimeFormat(nullptr, nullptr, 1, nullptr), E_POINTER);
  EXPECT_EQ(s->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(s->GetPositions(&value, &other), E_NOTIMPL);
  EXPECT_EQ(s->GetAvailable(&value, &other), E_NOTIMPL);
  EXPECT_EQ(s->SetRate(2.0), E_NOTIMPL);
  double rate = 0;
  EXPECT_EQ(s->GetRate(&rate), E_NOTIMPL);
  // Set to something other than 0 so that the 0 below must have come from the call.
  value = 5;
  EXPECT_EQ(s->GetPreroll(&value), S_OK);
  EXPECT_EQ(value, 0);
}

// Save writes the stamp and the bit rate; Load reads the stamp only.
TEST_F(Mp2DecoderTest, PersistsTheBitRateButLoadsOnlyTheStamp) {
  const std::string path = Encoded("p", 44100, 1, 96, 0.2);
  ComPtr<IBaseFilter> decoder = NewDecoder();
  ComPtr<IFileSourceFilter> source;
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(decoder.As(&source), S_OK);
  ASSERT_EQ(decoder.As(&persist), S_OK);
  ASSERT_EQ(source->Load(Wide(path).c_str(), nullptr), S_OK);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  // The class reported for persistence is a different one from the class the decoder was created
  // with.
  EXPECT_EQ(clsid, CLSID_Mp2PersistClass);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  // 24 bytes of version stamp from the base class and 4 bytes of bit rate.
  EXPECT_EQ(size.QuadPart, 28u);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  // Moving by zero from the current position only reports it, which tells how much Save has
  // written.
  stream->Seek(zero, STREAM_SEEK_CUR, &end);
  EXPECT_EQ(end.QuadPart, 28u);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  BYTE bytes[28] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(bytes, 28, &read), S_OK);
  // The first byte after the stamp is the low byte of the bit rate; 96 kbit/s fits in it.
  EXPECT_EQ(bytes[24], 96);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // Loads into a second decoder, which has no file, to show that the stamp alone is enough.
  ComPtr<IBaseFilter> other = NewDecoder();
  ComPtr<IPersistStream> otherPersist;
  ASSERT_EQ(other.As(&otherPersist), S_OK);
  ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
  ULARGE_INTEGER at{};
  stream->Seek(zero, STREAM_SEEK_CUR, &at);
  EXPECT_EQ(at.QuadPart, 24u) << "the bit rate is left unread";
}

// A graph delivers the whole file as PCM, equal to what the outside float decoder gives within 1 LSB.
TEST_F(Mp2DecoderTest, GraphDeliversTheDecodedFile) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP();
  // Mono and stereo differ in block size and interleaving, so each gets a full run through a
  // graph.
  for (int channels : {1, 2}) {
    const std::string path = Encoded("g" + std::to_string(channels), 44100, channels, 128, 1.5);
    ComPtr<IBaseFilter> decoder = NewDecoder();
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(decoder.As(&source), S_OK);
    ASSERT_EQ(source->Load(Wide(path).c_str(), nullptr), S_OK);
    Held<CaptureRenderer> sink;
    Graph graph;
    ASSERT_EQ(graph.Chain({decoder.Get(), sink.Filter()}), S_OK);
    // The size that the pin requires in DecideBufferSize, as the connection settled it.
    EXPECT_EQ(sink->Allocator().cbBuffer, 32768);
    ASSERT_EQ(graph.RunToEnd(), EC_COMPLETE);
    const Pcm reference = DecodeWithFfmpeg(path);
    // The renderer's buffer is shared with the thread that delivers to it, so it is read under the
    // renderer's lock.
    std::lock_guard guard(sink->lock);
    // Has to stop the test on a mismatch, because the loop below indexes the captured bytes by the
    // reference's length. Each reference sample takes two bytes.
    ASSERT_EQ(sink->bytes.size(), reference.samples.size() * 2);
    int worst = 0;
    const auto* got = reinterpret_cast<const int16_t*>(sink->bytes.data());
    for (size_t i = 0; i < reference.samples.size(); ++i) worst = std::max(worst, std::abs(got[i] - reference.samples[i]));
    EXPECT_LE(worst, 1);
    // Shows that the negotiated format, not just the data, carries the file's channel count.
    EXPECT_EQ(sink->format.Channels(), channels);
  }
}

}  // namespace
}  // namespace filtertest
