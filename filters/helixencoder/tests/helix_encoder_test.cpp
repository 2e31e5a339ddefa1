// The RealMedia encoder filter in graphs of push sources: runs of audio, video or both in one or
// two passes and the files ffmpeg reads from them, the audio held back for the video, the ends of
// the streams, the refused types, the file name, the saved settings and the description text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "dshow/allocator.h"
#include "dshow/format_blocks.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/helixencoder/helix_encoder_filter.h"
#include "filters/helixencoder/helix_encoder_settings.h"
#include "filters/helixencoder/tests/helix_test_support.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"

namespace {

using filtertest::Graph;
using helixtest::RecordLines;
using mediatest::PushSample;
using mediatest::TestPushSource;
using vs::com::ComPtr;

// REFERENCE_TIME counts units of 100 ns, so a frame lasts 40 ms: 25 frames make one second, as
// long as ten of the audio buffers used here.
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 frames per second
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Turns each byte into one UTF-16 unit without decoding anything, so the text must be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Keeps the low byte of each unit, which is enough for the ASCII texts compared here; null gives
// an empty string.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text);
  return out;
}

// The filter made here, on the SDK beside the program.
struct HeldEncoder {
  // The initializer of result runs before this body, although the member is declared last, so a
  // failure that the filter's constructor stores through the pointer is still there for SetUp to
  // check.
  HeldEncoder() {
    p = new HelixEncoderFilter(nullptr, &result, vs::testing::ProgramDir() + "/VsHelixEncoder.so");
    // The holder's own reference, given back in the destructor. It keeps the filter alive after
    // the graph has dropped its references.
    p->NonDelegatingAddRef();
  }
  ~HeldEncoder() { p->NonDelegatingRelease(); }
  HelixEncoderFilter* operator->() const { return p; }
  IBaseFilter* Filter() const { return static_cast<IBaseFilter*>(p); }
  HelixEncoderFilter* p;
  HRESULT result = S_OK;
};

// Any bit count but 24 gets the RGB565 subtype. The count is also written into the header, so that
// subtype and format block agree for 16 bits.
CMediaType VideoType(WORD bits = 24) {
  CMediaType mt = mediatest::VideoInfoType(bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB565, kWidth, kHeight, kFrameTime);
  reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biBitCount = bits;
  return mt;
}

// Gives each test its own encoder, output name, graph and record. The record is text that
// RecordLines searches, and its "event" lines carry the codes of HelixEventSink: 1 complete, 3
// failed, 4 pass done.
class HelixEncoderTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    record = helixtest::StartRecord();
    encoder = std::make_unique<HeldEncoder>();
    ASSERT_EQ(encoder->result, S_OK);
    output = vs::testing::TestPath("out.rm");
    ASSERT_EQ(encoder->p->SetFileName(Wide(output).c_str(), nullptr), S_OK);
    graph = std::make_unique<Graph>();
    ASSERT_EQ(graph->Add(encoder->Filter(), u"encoder"), S_OK);
  }
  void TearDown() override {
    // The graph goes first, while the references held here still keep the sources and the encoder
    // alive. The two sources are cleared explicitly because one test calls TearDown and SetUp
    // again inside its own body.
    graph.reset();
    audio = nullptr;
    video = nullptr;
    encoder.reset();
    FilterTest::TearDown();
  }
  // An audio source of `buffers` buffers of 100 ms at 44.1 kHz stereo, connected.
  void AddAudio(int buffers, DWORD rate = 44100) {
    audio = TestPushSource::Create(mediatest::PcmType(rate, 2, 16));
    // At 44100 Hz a buffer of 100 ms has 4410 frames of 4 bytes (two channels of 16 bits), which
    // makes chunks of 17640 bytes.
    audio->AddChunks(helixtest::Tone(size_t(rate / 10) * buffers, 2), size_t(rate / 10) * 4);
    ASSERT_EQ(graph->Add(audio->Filter(), u"audio"), S_OK);
    // Pin 0 of the encoder takes audio and pin 1 video.
    ASSERT_EQ(graph->graph->ConnectDirect(audio->Pin(), encoder->p->GetPin(0), nullptr), S_OK);
  }
  void AddVideo(int frames) {
    video = TestPushSource::Create(VideoType());
    // A row is 64 * 3 = 192 bytes, already a multiple of 4, so the frames need no row padding and
    // each has 192 * 48 = 9216 bytes.
    video->AddFrames(mediatest::BgrFrames(kWidth, kHeight, frames), size_t(kWidth * 3) * kHeight, kFrameTime);
    ASSERT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(video->Pin(), encoder->p->GetPin(1), nullptr), S_OK);
  }
  // Runs the graph to its end; the number of EC_COMPLETE the filter sent.
  int Run() {
    EXPECT_TRUE(SUCCEEDED(graph->control->Run()));
    LONG code = 0;
    EXPECT_EQ(graph->events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    graph->control->Stop();
    // Counts completion events over the whole record, which starts in SetUp and not here. A second
    // call in the same test therefore includes what the first one left.
    return static_cast<int>(RecordLines(record, "event 1").size());
  }
  std::string Tag(const std::string& name) { return mediatest::Probe(output, "format_tags=" + name); }

  std::string record;
  std::string output;
  std::unique_ptr<HeldEncoder> encoder;
  std::unique_ptr<Graph> graph;
  ComPtr<TestPushSource> audio, video;
};

TEST_F(HelixEncoderTest, AudioAndVideoBecomeARealMediaFileWithItsClipInformation) {
  // Two passes are the default, and the first of them ends without a completion event; with one
  // pass a single run finishes the file.
  encoder->p->SetTwoPass(0);
  encoder->p->SetTitle("Harbour at dawn");
  encoder->p->SetAuthor("A. Sailor");
  encoder->p->SetCopyright("2026 Harbour Films");
  // 20 buffers of 100 ms and 50 frames of 40 ms both last 2 s, the duration expected below.
  AddAudio(20);
  AddVideo(50);
  EXPECT_EQ(Run(), 1);
  // The video stream comes first in the file although audio is the encoder's first pin.
  EXPECT_EQ(mediatest::Probe(output, "stream=codec_name"), "rv20\nac3");
  EXPECT_EQ(mediatest::Probe(output, "stream=width,height", "-select_streams v"), "64,48");
  const double duration = std::stod(mediatest::Probe(output, "format=duration"));
  EXPECT_NEAR(duration, 2.0, 0.15);
  EXPECT_EQ(Tag("title"), "Harbour at dawn");
  EXPECT_EQ(Tag("author"), "A. Sailor");
  EXPECT_EQ(Tag("copyright"), "2026 Harbour Films");
  EXPECT_EQ(mediatest::DecodeErrors(output), "");
}

TEST_F(HelixEncoderTest, AnAudioOrVideoAloneCompletesOnce) {
  for (bool withVideo : {false, true}) {
    SCOPED_TRACE(withVideo);
    // Every round needs its own encoder and record, otherwise the second would count the
    // completion of the first as well. The first round replaces what the framework has just set
    // up, and the framework's closing TearDown handles the last.
    TearDown();
    SetUp();
    encoder->p->SetTwoPass(0);
    if (withVideo) {
      AddVideo(10);
    } else {
      AddAudio(5);
    }
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(mediatest::Probe(output, "stream=codec_name"), withVideo ? "rv20" : "ac3");
  }
}

TEST_F(HelixEncoderTest, TwoPassesNeedTwoRuns) {
  AddAudio(10);
  AddVideo(25);
  // Neither side is a multiple of 4, and both are rounded down: 34 becomes 32 and 26 becomes 24.
  encoder->p->SetOutputSize(34, 26);  // coded at multiples of 4
  ASSERT_EQ(encoder->p->IsTwoPassActive(), 1);
  // The graph reports its end after the first pass too, so Run succeeds here; only the record
  // tells a finished pass (code 4) from a finished file (code 1).
  Run();
  EXPECT_EQ(RecordLines(record, "event 4").size(), 1u);
  EXPECT_EQ(RecordLines(record, "event 1").size(), 0u);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(mediatest::Probe(output, "stream=codec_name"), "rv20\nac3");
  EXPECT_EQ(mediatest::Probe(output, "stream=width,height", "-select_streams v"), "32,24");
  EXPECT_EQ(mediatest::DecodeErrors(output), "");
}

TEST_F(HelixEncoderTest, AudioAheadOfTheVideoWaits) {
  encoder->p->SetTwoPass(0);
  AddAudio(10);
  AddVideo(25);
  video->StallAt(2);  // the video reaches 80 ms, the first audio buffer 100 ms
  ASSERT_TRUE(SUCCEEDED(graph->control->Run()));
  // Gives the audio thread time to run ahead if nothing held it. With a much shorter pause the
  // check below could pass just because the thread had not got far.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_LE(audio->Delivered(), 2u);
  video->Resume();
  LONG code = 0;
  EXPECT_EQ(graph->events->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // All ten buffers arrive once the video moves again, so the audio was delayed and not dropped.
  EXPECT_EQ(audio->Delivered(), 10u);
  graph->control->Stop();
}

TEST_F(HelixEncoderTest, AStopReleasesTheWaitingAudio) {
  encoder->p->SetTwoPass(0);
  AddAudio(10);
  AddVideo(25);
  video->StallAt(2);
  ASSERT_TRUE(SUCCEEDED(graph->control->Run()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto started = std::chrono::steady_clock::now();
  // The video is still stalled, so nothing but the stop itself can end the audio's wait.
  graph->control->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(HelixEncoderTest, TheEndOfTheVideoReleasesTheWaitingAudio) {
  encoder->p->SetTwoPass(0);
  AddAudio(10);
  // Two frames reach 80 ms while the audio runs to 1 s. If the end of the video did not lift the
  // wait, the audio would be held for frames that never come and Run would time out.
  AddVideo(2);
  EXPECT_EQ(Run(), 1);
  // Ten buffers and the closing sample that marks the end of the stream.
  EXPECT_EQ(RecordLines(record, "sample audio").size(), 11u);
}

TEST_F(HelixEncoderTest, ASecondEndOfStreamChangesNothing) {
  encoder->p->SetTwoPass(0);
  AddAudio(2);
  ASSERT_TRUE(SUCCEEDED(graph->control->Run()));
  LONG code = 0;
  ASSERT_EQ(graph->events->WaitForCompletion(20000, &code), S_OK);
  // Called straight on the pin after the source has already ended the stream; S_FALSE shows that
  // the repeat was ignored.
  EXPECT_EQ(encoder->p->GetPin(0)->EndOfStream(), S_FALSE);
  // A sample after the end is dropped.
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(CreateMemoryAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
  // One buffer the size of a normal 100 ms chunk, so the sample is refused for coming late and not
  // for its size.
  ALLOCATOR_PROPERTIES want{1, 17640, 1, 0}, got{};
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ComPtr<IMediaSample> late;
  ASSERT_EQ(allocator->GetBuffer(late.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  late->SetActualDataLength(17640);
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(encoder->p->GetPin(0)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(input->Receive(late.Get()), S_FALSE);
  // Hands the only buffer back before its allocator is decommitted.
  late = nullptr;
  allocator->Decommit();
  graph->control->Stop();
  // Two buffers and one closing sample; neither the late sample nor the second end has added a
  // line.
  EXPECT_EQ(RecordLines(record, "sample audio").size(), 3u);
  // Two buffers of 100 ms end at 200 ms, so the closing sample both starts and ends there.
  EXPECT_EQ(RecordLines(record, "sample audio 200 200 4 0").size(), 1u);
  EXPECT_EQ(RecordLines(record, "event 1").size(), 1u);
}

TEST_F(HelixEncoderTest, RefusedTypes) {
  const CMediaType sixteen = VideoType(16);
  const CMediaType rgb = VideoType(24);
  const CMediaType noFormat = mediatest::BareType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
  CMediaType floats = mediatest::PcmType(44100, 2, 32);
  // Format tag 3 is IEEE float, so this block differs from the accepted PCM in its tag as well as
  // in its 32 bits.
  reinterpret_cast<WAVEFORMATEX*>(floats.Format())->wFormatTag = 3;
  const CMediaType pcm = mediatest::PcmType(44100, 2, 16);
  struct Case {
    int pin;
    const CMediaType* type;
    HRESULT result;
  };
  // The audio pin answers in two ways: a wave format it cannot take gives E_INVALIDARG, a wrong
  // major type gives VFW_E_TYPE_NOT_ACCEPTED. The type without a format block has an accepted
  // subtype and is refused for the missing block.
  const Case cases[] = {{1, &sixteen, VFW_E_TYPE_NOT_ACCEPTED}, {1, &noFormat, VFW_E_TYPE_NOT_ACCEPTED},
                        {1, &pcm, VFW_E_TYPE_NOT_ACCEPTED},     {1, &rgb, S_OK},
                        {0, &floats, E_INVALIDARG},             {0, &rgb, VFW_E_TYPE_NOT_ACCEPTED},
                        {0, &pcm, S_OK}};
  for (const Case& c : cases) EXPECT_EQ(encoder->p->GetPin(c.pin)->CheckMediaType(c.type), c.result);
}

TEST_F(HelixEncoderTest, AnOutputInAMissingFolderFailsThePause) {
  const std::string bad = vs::testing::TestPath("missing/out.rm");
  // Setting the name does not look at the folder; the failure shows only when the graph pauses.
  ASSERT_EQ(encoder->p->SetFileName(Wide(bad).c_str(), nullptr), S_OK);
  AddAudio(2);
  EXPECT_TRUE(FAILED(graph->control->Pause()));
  EXPECT_EQ(RecordLines(record, "event 3").size(), 1u);
}

TEST_F(HelixEncoderTest, FileNames) {
  // One character more than MAX_PATH, which is 260.
  const std::u16string tooLong(261, u'a');
  EXPECT_EQ(encoder->p->SetFileName(tooLong.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  LPWSTR name = nullptr;
  AM_MEDIA_TYPE mt;
  // Filled with a pattern so that the zero fields checked below must have been written by the
  // call.
  std::memset(&mt, 0x55, sizeof mt);
  ASSERT_EQ(encoder->p->GetCurFile(&name, &mt), S_OK);
  // The refused long name has left the earlier one in place.
  EXPECT_EQ(Narrow(name), output);
  CoTaskMemFree(name);
  EXPECT_EQ(mt.majortype, GUID_NULL);
  EXPECT_EQ(mt.cbFormat, 0u);
  EXPECT_EQ(encoder->p->SetFileName(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(encoder->p->GetCurFile(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(encoder->p->SetFileName(u"", nullptr), S_OK);
  // An empty name can be set but not read back. The pointer still holds the address freed above,
  // so the null check proves that the failing call clears it.
  EXPECT_EQ(encoder->p->GetCurFile(&name, nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_EQ(name, nullptr);
}

class HelixSettingsBlockTest : public HelixEncoderTest {
 protected:
  // The filter's saved bytes, after the header.
  std::vector<BYTE> Saved() {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(encoder->p->Save(stream.Get(), TRUE), S_OK);
    std::vector<BYTE> bytes(4096);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    // Cuts the buffer to what was saved. The 24 bytes in front of the settings block are still
    // included, which is why PutInt and the tests add 24 to their offsets.
    bytes.resize(got);
    return bytes;
  }
  HRESULT Load(const std::vector<BYTE>& bytes) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, where Load would find nothing to read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return encoder->p->Load(stream.Get());
  }
  // Takes an offset within the settings block and writes the value with its low byte first: 500
  // becomes F4 01 00 00. The cast to unsigned makes -1 come out as four FF bytes.
  static void PutInt(std::vector<BYTE>& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[24 + offset + i] = static_cast<BYTE>(static_cast<uint32_t>(value) >> (8 * i));
  }
  std::vector<int> Selection() {
    std::vector<int> out;
    // Asks for position after position until the filter answers with a negative number, which
    // marks the end of the selection.
    for (int i = 0, index; (index = encoder->p->GetSelectedAudience(i)) >= 0; ++i) out.push_back(index);
    return out;
  }
};

TEST_F(HelixSettingsBlockTest, SavedAsLaidOutBehindTheVersion) {
  encoder->p->SetVideoMode(2);
  encoder->p->SetAudioMode(1);
  encoder->p->SetContentRating(5);
  // Longer than the field holds: 255 characters are kept, leaving room for the terminating zero.
  encoder->p->SetTitle(std::string(300, 't').c_str());
  ULARGE_INTEGER size{};
  ASSERT_EQ(encoder->p->GetSizeMax(&size), S_OK);
  // 24 bytes in front and a settings block of 1404.
  EXPECT_EQ(size.QuadPart, 1428u);
  const std::vector<BYTE> bytes = Saved();
  ASSERT_EQ(bytes.size(), 1428u);
  // The data opens with the digit 0 as a UTF-16 unit. The length is given because the second byte
  // is zero and would otherwise end the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 2), std::string("0\0", 2));
  HelixEncoderSettings block;
  ASSERT_TRUE(ReadSettings(std::span<const BYTE>(bytes.data() + 24, 1404), &block));
  EXPECT_EQ(block.videoMode, 2);
  EXPECT_EQ(block.audioMode, 1);
  EXPECT_EQ(block.twoPass, 1);
  EXPECT_EQ(block.videoCodec, 2);
  EXPECT_EQ(block.contentRating, 5);
  EXPECT_EQ(block.keepAspectRatio, 1);
  // The five default audiences, then -1 in the first unused entry.
  EXPECT_EQ(std::vector<int>(block.audiences, block.audiences + 6), (std::vector<int>{0, 4, 6, 8, 13, -1}));
  EXPECT_EQ(std::string(block.title), std::string(255, 't'));
}

TEST_F(HelixSettingsBlockTest, LoadingChecksTheBlock) {
  std::vector<BYTE> good = Saved();
  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
    HRESULT result;
  };
  const Case cases[] = {
      {"video mode 4", 0, 4, E_FAIL},   {"audio mode -1", 4, -1, E_FAIL}, {"codec 3", 12, 3, E_FAIL},
      {"rating 7", 20, 7, E_FAIL},      {"slide show", 0, 3, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bytes = good;
    PutInt(bytes, c.offset, c.value);
    // A value that neither the saved block nor any case contains, so a 1 afterwards can only mean
    // that the load left the setting alone.
    encoder->p->SetVideoMode(1);
    EXPECT_EQ(Load(bytes), c.result);
    EXPECT_EQ(encoder->p->GetVideoMode(), c.result == S_OK ? 3 : 1);  // a refused block changes nothing
  }
  std::vector<BYTE> unterminated = good;
  // Fills a text field of 256 bytes to its last byte, leaving no terminating zero.
  std::memset(unterminated.data() + 24 + 636, 'c', 256);
  EXPECT_EQ(Load(unterminated), E_FAIL);
  // A block one byte short is refused as a whole.
  EXPECT_EQ(Load(std::vector<BYTE>(good.begin(), good.end() - 1)), E_FAIL);
}

TEST_F(HelixSettingsBlockTest, TheAudienceEntriesOfALoadedBlock) {
  std::vector<BYTE> bytes = Saved();
  // The 20 audience entries start at offset 44 and take 4 bytes each. With all of them at -1 the
  // block names no audience, and loading then selects the defaults.
  for (int i = 0; i < 20; ++i) PutInt(bytes, 44 + 4 * i, -1);
  encoder->p->ClearAudiences();
  // Selects something outside the defaults, so the result shows that loading replaces the
  // selection instead of adding to it.
  encoder->p->SelectAudience(2);
  ASSERT_EQ(Load(bytes), S_OK);
  EXPECT_EQ(Selection(), (std::vector<int>{0, 4, 6, 8, 13}));
  PutInt(bytes, 44, 3);
  // The SDK offers 16 audiences, so 500 is out of range. The entry behind it is still read, and
  // the load succeeds.
  PutInt(bytes, 48, 500);  // not offered: dropped
  PutInt(bytes, 52, 9);
  ASSERT_EQ(Load(bytes), S_OK);
  EXPECT_EQ(Selection(), (std::vector<int>{3, 9}));
}

TEST_F(HelixEncoderTest, DescriptionText) {
  // Hides the fixture's audio source of the same name. These lines are in the text even with no
  // pin connected, while the video lines appear between them and the rest only once the video pin
  // is connected.
  const std::string audio =
      "Audio mode: Music\r\nUse high quality resampler: OFF\r\n";
  const std::string rest =
      "VBR: OFF\r\nTarget Audience: \r\n    Slow dial-up (20 kbit/s)\r\n    Basic broadband (150 kbit/s)\r\n"
      "    Fast broadband (450 kbit/s)\r\nTitle: \r\nAuthor: \r\nCopyright: \r\nKeyword: \r\nDescription: \r\n"
      "Rating: Not Rated";
  LPWSTR text = nullptr;
  ASSERT_EQ(encoder->p->GetDescriptionText(&text), S_OK);
  EXPECT_EQ(Narrow(text), audio + rest);
  CoTaskMemFree(text);
  AddVideo(1);
  ASSERT_EQ(encoder->p->GetDescriptionText(&text), S_OK);
  EXPECT_EQ(Narrow(text), audio +
                              "Video mode: Normal Motion Video\r\nVideo codec: RealVideo 8\r\n2-pass encoding: OFF\r\n"
                              "Resize video to: OFF\r\n" +
                              rest);
  CoTaskMemFree(text);
  EXPECT_EQ(encoder->p->GetDescriptionText(nullptr), E_POINTER);
  // Matches the three audiences listed in the text, although the default selection has five
  // entries; this count is not the length of the selection.
  EXPECT_EQ(encoder->p->CountSelectedAudiences(), 3);
}

TEST(HelixEncoderLibraryTest, TheClassObjectMakesTheFilterWithItsInterfaces) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    // The inner block lets every interface pointer and the library go before CoUninitialize.
    filtertest::FilterLibrary library("VsHelixEncoder");
    ComPtr<IBaseFilter> filter = library.Create(CLSID_HelixEncoder);
    ASSERT_TRUE(filter);
    ComPtr<IHelixEncoderSettings> settings;
    ASSERT_EQ(filter.As(&settings), S_OK);
    EXPECT_EQ(settings->GetAudienceCount(), 16);
    EXPECT_EQ(settings->GetSelectedAudience(4), 13);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter.As(&pages), S_OK);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_EQ(ids.pElems[0], CLSID_HelixEncoderPage);
    // The caller owns the array that GetPages allocates.
    CoTaskMemFree(ids.pElems);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_HelixEncoder);
  }
  CoUninitialize();
}

}  // namespace
