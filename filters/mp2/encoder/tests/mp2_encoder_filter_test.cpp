// The encoder filter in graphs fed by the test push source: the files it writes at every rate and
// bit rate as outside tools read them, its refusals, its settings, persistence and page.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/common/tests/page_site.h"
#include "filters/media_common/tests/test_push_source.h"
#include "common/mp2/mp2_header.h"
#include "common/mp2/tests/mp2_test_support.h"
#include "filters/mp2/encoder/mp2_encoder_filter.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"
#include "ui/property_page.h"
#include "ui/ui_start.h"
#include "user/windows.h"

namespace filtertest {
namespace {

using namespace mp2test;
using vs::testing::TestPath;

// Widens byte by byte, which is right for ASCII text such as the paths used here.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Copies the samples as they lie in memory, two bytes each with channels interleaved, which is the
// layout the pin copies into its frame.
std::vector<BYTE> Bytes(const Pcm& pcm) {
  const auto* p = reinterpret_cast<const BYTE*>(pcm.samples.data());
  return std::vector<BYTE>(p, p + pcm.samples.size() * 2);
}

class Mp2EncoderTest : public FilterTest {
 protected:
  ComPtr<IBaseFilter> NewEncoder() { return library.Create(CLSID_Mp2Encoder); }

  // Runs `bytes` of PCM through a new encoder at `kbps` into `path`; the completion code.
  LONG Encode(const CMediaType& type, const std::vector<BYTE>& bytes, size_t chunk, int kbps, const std::string& path,
              ComPtr<IBaseFilter> encoder = nullptr) {
    // A caller passes its own encoder to run it a second time or to examine it after the run;
    // otherwise each call gets a fresh one.
    if (!encoder) encoder = NewEncoder();
    ComPtr<IFileSinkFilter> sink;
    ComPtr<IMp2EncoderSettings> settings;
    EXPECT_EQ(encoder.As(&sink), S_OK);
    EXPECT_EQ(encoder.As(&settings), S_OK);
    // The name and the bit rate must both be set before the graph runs, because the filter hands
    // them to the encoder when it opens the file.
    EXPECT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    *settings->GetBitRateVariable() = kbps;
    auto source = mediatest::TestPushSource::Create(type);
    source->AddChunks(bytes, chunk);
    // The graph lives for this call alone, so an encoder passed in can join a new graph, with
    // another input format, on the next call.
    Graph graph;
    EXPECT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
    const LONG code = graph.RunToEnd();
    // Checked apart from the completion code, so that a sample refused on the way is reported even
    // when the graph ends normally.
    EXPECT_EQ(source->DeliverResult(), S_OK) << std::hex << source->DeliverResult();
    return code;
  }

  FilterLibrary library{"VsMp2Encoder"};
};

struct RateCase {
  int rate, channels;
};

// Joins the encoder fixture to a rate and channel count, so each pair runs as a test of its own
// with its own name.
class Mp2EncoderRates : public Mp2EncoderTest, public ::testing::WithParamInterface<RateCase> {};

// Every allowed bit rate of the rate and channel count: the stream is what outside tools expect.
TEST_P(Mp2EncoderRates, WritesStreamsOutsideToolsRead) {
  const RateCase c = GetParam();
  const Pcm in = MakeSound("in.wav", c.rate, c.channels, "synth 0.3 pinknoise gain -10 : synth 0.1 sine 700");
  ASSERT_GT(in.frames(), 0u);
  // Rounds up, since the last partial frame is padded and written: 1500 samples per channel give
  // (1500 + 1151) / 1152 = 2 frames.
  const size_t expectedFrames = (in.frames() + 1151) / 1152;
  int count = 0;
  const int* rates = AllowedBitRates(c.rate, c.channels, &count);
  // Without this an empty list would skip the loop and the test would pass having checked nothing.
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    const int kbps = rates[i];
    SCOPED_TRACE(kbps);
    const std::string path = TestPath("out" + std::to_string(kbps) + ".mp2");
    // Chunks of 4410 bytes match neither the mono frame of 2304 bytes nor the stereo one of 4608,
    // so frames have to fill across samples. In stereo 4410 is not a multiple of 4, so a chunk can
    // also end between the left and right values.
    ASSERT_EQ(Encode(mediatest::PcmType(c.rate, static_cast<WORD>(c.channels), 16), Bytes(in), 4410, kbps, path),
              EC_COMPLETE);
    const auto stream = ReadBytes(path);
    const auto frames = WalkFrames(stream);
    ASSERT_EQ(frames.size(), expectedFrames);
    // The last frame's end must be the file's end, which shows that no cut-off frame or stray
    // bytes follow it.
    EXPECT_EQ(frames.back().offset + frames.back().length, stream.size()) << "whole frames only";
    const std::string info = TestPath("probe.txt");
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of "
                    "default=nw=1 '" + path + "' > '" + info + "'"),
              0);
    const std::string probe = vs::testing::ReadFile(info);
    EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(c.channels)), std::string::npos) << probe;
    // ffprobe reports bits per second, while the settings use kbit/s.
    EXPECT_NE(probe.find("bit_rate=" + std::to_string(kbps * 1000)), std::string::npos) << probe;
    // The command passes when ffmpeg prints nothing at error level. Its exit code alone would not
    // do, as it can decode past damaged frames and still return 0.
    EXPECT_EQ(Shell("test -z \"$(ffmpeg -v error -i '" + path + "' -f null - 2>&1)\""), 0) << "ffmpeg";
    // grep succeeds when it finds a complaint, so the final test turns the result round: the
    // command returns 0 when no line mentions an error or a warning.
    EXPECT_EQ(Shell("mpg123 -q -t '" + path + "' 2>&1 | grep -qi -e error -e warn; test $? -ne 0"), 0) << "mpg123";
  }
}

// Six sample rates, each in mono and stereo. The three from 24000 Hz down use the
// low-sampling-rate extension of MPEG-2, which has bit rates and headers of its own.
INSTANTIATE_TEST_SUITE_P(AllRates, Mp2EncoderRates,
                         ::testing::Values(RateCase{48000, 1}, RateCase{48000, 2}, RateCase{44100, 1},
                                           RateCase{44100, 2}, RateCase{32000, 1}, RateCase{32000, 2},
                                           RateCase{24000, 1}, RateCase{24000, 2}, RateCase{22050, 1},
                                           RateCase{22050, 2}, RateCase{16000, 1}, RateCase{16000, 2}),
                         [](const auto& info) {
                           // Gives names such as 44100Mono. Test names must be unique and made of
                           // letters, digits and underscores, so no separator is put between the
                           // parts.
                           return std::to_string(info.param.rate) + (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

// Samples of 3000 bytes of mono: the first completes one frame and leaves 348 samples, which the end
// of the stream pads with 804 zeros into a second frame; the file ends with that frame.
TEST_F(Mp2EncoderTest, EndOfStreamPadsTheLastFrame) {
  // 3000 bytes are 1500 mono samples, which is 1152 for the first frame and 348 over.
  std::vector<BYTE> bytes(3000);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    std::memcpy(&bytes[2 * i], &v, 2);
  }
  const std::string path = TestPath("pad.mp2");
  ASSERT_EQ(Encode(mediatest::PcmType(44100, 1, 16), bytes, 3000, 128, path), EC_COMPLETE);
  const auto stream = ReadBytes(path);
  const auto frames = WalkFrames(stream);
  ASSERT_EQ(frames.size(), 2u);
  // A frame lasts 1152 samples, so its length is 144 * 128000 / 44100 = 417.96 bytes. Frames are
  // thus 417 bytes, or 418 with the padding byte, and the first one is expected to carry it.
  EXPECT_EQ(frames[0].length, 418u);
  EXPECT_EQ(stream.size(), frames[0].length + frames[1].length);
  const Pcm decoded = DecodeWithFfmpeg(path);
  // Two frames of 1152 samples; the decoder returns the padding along with the sound.
  ASSERT_EQ(decoded.frames(), 2304u);
  // The padding is silence: after the filterbank's delay the tail of the second frame is quiet.
  double tail = 0;
  // The sound ends at sample 1500 and this range starts at 2048. The 548 samples between exceed
  // the delay of about 480 that analysis and synthesis add together, so the sine has died away by
  // then.
  for (size_t i = 2304 - 256; i < 2304; ++i) tail = std::max(tail, std::fabs(double(decoded.samples[i])));
  // The bound is not zero because quantizing leaves some noise. 200 against the sine's amplitude
  // of 8000 is about 32 dB down.
  EXPECT_LT(tail, 200);
}

TEST_F(Mp2EncoderTest, RefusesWhatItCannotEncode) {
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IPin> input = PinOf(encoder.Get(), PINDIR_INPUT);
  ASSERT_TRUE(input);
  // The source lends its pin as the other end of each attempt; the type under test is passed to
  // ReceiveConnection separately.
  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
  WAVEFORMATEX floatFormat{};
  // The format tag is examined before the sample size, so this case expects E_INVALIDARG although
  // 32 bits would also be refused, with another code.
  floatFormat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  floatFormat.nChannels = 2;
  floatFormat.nSamplesPerSec = 44100;
  floatFormat.wBitsPerSample = 32;
  floatFormat.nBlockAlign = 8;
  floatFormat.nAvgBytesPerSec = 44100 * 8;
  CMediaType floatType;
  // TRUE stores the format block in the type. Without the block CheckMediaType would also return
  // E_INVALIDARG, but for the missing block and not for the float tag.
  CreateAudioMediaType(&floatFormat, &floatType, TRUE);
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT expected;
  } cases[] = {
      {"8-bit", mediatest::PcmType(44100, 2, 8), VFW_E_TYPE_NOT_ACCEPTED},
      {"24-bit", mediatest::PcmType(44100, 2, 24), VFW_E_TYPE_NOT_ACCEPTED},
      {"float", floatType, E_INVALIDARG},
      {"11025 Hz", mediatest::PcmType(11025, 2, 16), static_cast<HRESULT>(0x83E8044E)},
      {"three channels", mediatest::PcmType(44100, 3, 16), VFW_E_TYPE_NOT_ACCEPTED},
      {"video", mediatest::BareType(MEDIATYPE_Video, GUID_NULL), VFW_E_TYPE_NOT_ACCEPTED},
  };
  // The pin's own check gives each refusal its code; a connection reports them all as not accepted.
  HRESULT created = S_OK;
  // Made directly rather than through the library, because CheckMediaType is a method of the pin
  // class and cannot be reached through IPin.
  CUnknown* object = Mp2EncoderFilter::CreateInstance(nullptr, &created);
  ASSERT_EQ(created, S_OK);
  // A new object starts with no references, so the test takes one here and gives it back after the
  // loop, which destroys the filter.
  object->NonDelegatingAddRef();
  auto* filter = static_cast<Mp2EncoderFilter*>(object);
  auto* pin = static_cast<Mp2EncoderInputPin*>(filter->GetPin(0));
  for (const Case& c : cases) {
    EXPECT_EQ(pin->CheckMediaType(&c.type), c.expected) << c.what;
    EXPECT_EQ(input->ReceiveConnection(source->Pin(), &c.type), VFW_E_TYPE_NOT_ACCEPTED) << c.what;
  }
  object->NonDelegatingRelease();
  const CMediaType good = mediatest::PcmType(22050, 1, 16);
  // The same pin that refused every type above still connects, so a refusal leaves nothing behind
  // that blocks a good type.
  EXPECT_EQ(input->ReceiveConnection(source->Pin(), &good), S_OK);
  input->Disconnect();
}

TEST_F(Mp2EncoderTest, PauseFailsWithoutAWritableFileOrAnOfferedBitRate) {
  // 4608 bytes are two whole mono frames, so nothing about the data itself stands in the way of
  // encoding.
  const std::vector<BYTE> bytes(4608);
  struct Case {
    const char* what;
    std::string path;
    int kbps;
  } cases[] = {{"empty name", "", 128},
               {"missing folder", TestPath("no/such/folder/out.mp2"), 128},
               {"stereo rate for mono", TestPath("x.mp2"), 384},
               {"no such rate", TestPath("y.mp2"), 130}};
  for (const Case& c : cases) {
    ComPtr<IBaseFilter> encoder = NewEncoder();
    ComPtr<IFileSinkFilter> sink;
    ComPtr<IMp2EncoderSettings> settings;
    ASSERT_EQ(encoder.As(&sink), S_OK);
    ASSERT_EQ(encoder.As(&settings), S_OK);
    ASSERT_EQ(sink->SetFileName(Wide(c.path).c_str(), nullptr), S_OK);
    *settings->GetBitRateVariable() = c.kbps;
    auto source = mediatest::TestPushSource::Create(mediatest::PcmType(44100, 1, 16));
    source->AddChunks(bytes, 4608);
    Graph graph;
    ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
    // The first two cases have a valid rate and fail on the path; the last two have a usable path
    // and fail on the rate. This line confirms which cause is at work.
    EXPECT_EQ(settings->IsBitRateSupported(), c.kbps == 128 ? 1 : 0) << c.what;
    // The failure must show at Pause, before streaming starts, so that an application learns of it
    // from the call and not from a missing file later.
    EXPECT_TRUE(FAILED(graph.control->Pause())) << c.what;
    graph.control->Stop();
    // A refused bit rate must not leave an empty file. The path cases are left out, as they name
    // no place where a file could appear.
    if (c.kbps != 128) EXPECT_NE(Shell("test -e '" + c.path + "'"), 0) << "no file for " << c.what;
  }
}

TEST_F(Mp2EncoderTest, FileNamesSettingsAndDescription) {
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IFileSinkFilter> sink;
  ComPtr<IMp2EncoderSettings> settings;
  ASSERT_EQ(encoder.As(&sink), S_OK);
  ASSERT_EQ(encoder.As(&settings), S_OK);
  // Starts as a non-null value, so the check below proves that GetCurFile wrote null and did not
  // merely leave the variable alone.
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(sink->SetFileName(u"/tmp/first.mp2", nullptr), S_OK);
  // The code is Win32 error 206, file name too long, as an HRESULT. The refused name must not
  // replace /tmp/first.mp2, which GetCurFile is asked for below.
  EXPECT_EQ(sink->SetFileName(std::u16string(261, u'a').c_str(), nullptr), static_cast<HRESULT>(0x800700CE));
  // 130 characters of two bytes each do not fit 260 bytes.
  EXPECT_EQ(sink->SetFileName(std::u16string(130, u'\u00e9').c_str(), nullptr), static_cast<HRESULT>(0x8007007B));
  AM_MEDIA_TYPE mt;
  // Filled with a pattern so that GUID_NULL afterwards can come from GetCurFile alone.
  std::memset(&mt, 0xAB, sizeof mt);
  ASSERT_EQ(sink->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::u16string(name), u"/tmp/first.mp2");
  EXPECT_EQ(mt.majortype, GUID_NULL);
  CoTaskMemFree(name);

  EXPECT_EQ(*settings->GetBitRateVariable(), 128);
  EXPECT_EQ(settings->GetInputFormat(), nullptr);
  LPWSTR text = nullptr;
  EXPECT_EQ(settings->GetDescription(&text), E_FAIL);
  // The null pointer is reported even with no input connected, because it is checked before the
  // format.
  EXPECT_EQ(settings->GetDescription(nullptr), E_POINTER);

  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(48000, 1, 16));
  Graph graph;
  ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
  ASSERT_NE(settings->GetInputFormat(), nullptr);
  EXPECT_EQ(settings->GetInputFormat()->nSamplesPerSec, 48000u);
  ASSERT_EQ(settings->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text), u"MPEG Audio Layer-2 128 kbit/s Mono");
  CoTaskMemFree(text);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(encoder.As(&pages), S_OK);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_Mp2EncoderPropertyPage);
  CoTaskMemFree(list.pElems);
  ComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(encoder.As(&seeking), S_OK);
}

TEST_F(Mp2EncoderTest, PersistsTheBitRate) {
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IPersistStream> persist;
  ComPtr<IMp2EncoderSettings> settings;
  ASSERT_EQ(encoder.As(&persist), S_OK);
  ASSERT_EQ(encoder.As(&settings), S_OK);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Mp2PersistClass);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  // The size announced here must equal what Save writes, which is measured on the stream below.
  EXPECT_EQ(size.QuadPart, 28u);

  *settings->GetBitRateVariable() = 224;
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 28u);

  // A second filter, still at the default of 128, so that 224 after loading must have come from
  // the stream.
  ComPtr<IBaseFilter> other = NewEncoder();
  ComPtr<IPersistStream> otherPersist;
  ComPtr<IMp2EncoderSettings> otherSettings;
  ASSERT_EQ(other.As(&otherPersist), S_OK);
  ASSERT_EQ(other.As(&otherSettings), S_OK);
  LARGE_INTEGER zero{};
  // Save leaves the position at the end of the data, so the stream is rewound before loading.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
  EXPECT_EQ(*otherSettings->GetBitRateVariable(), 224);

  // Saved bit rates no input is offered at are refused, and the old one stays.
  for (int bad : {0, 1000}) {
    *settings->GetBitRateVariable() = bad;
    ComPtr<IStream> badStream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, badStream.ReleaseAndGetAddressOf()), S_OK);
    // Saving does not judge the value; the check is made on loading, where the data may come from
    // anywhere.
    ASSERT_EQ(persist->Save(badStream.Get(), TRUE), S_OK);
    badStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(otherPersist->Load(badStream.Get()), E_FAIL) << bad;
    EXPECT_EQ(*otherSettings->GetBitRateVariable(), 224);
  }
}

// After the end of the stream the pin refuses samples until the next run; Stop before the end
// finishes the file with whole frames and reports no completion.
TEST_F(Mp2EncoderTest, EndAndStopCloseTheFile) {
  const Pcm in = MakeSound("in.wav", 44100, 2, "synth 1 sine 440 gain -6");
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(encoder.As(&sink), S_OK);
  const std::string path = TestPath("stop.mp2");
  ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
  source->AddChunks(Bytes(in), 10000);
  // With no end of stream from the source, Stop is the one thing that can finish the file.
  source->SetEndOfStream(false);
  Graph graph;
  ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
  ASSERT_EQ(graph.control->Run(), S_OK);
  ASSERT_TRUE(source->WaitDelivered(5, 10000));
  ASSERT_EQ(graph.control->Stop(), S_OK);
  EXPECT_FALSE(graph.FindEvent(EC_COMPLETE, nullptr));
  const auto stream = ReadBytes(path);
  const auto frames = WalkFrames(stream);
  // Five samples of 10000 bytes hold 50000 / 4608 = 10 whole stereo frames in integer division.
  // More may arrive before Stop, so this is a lower bound.
  ASSERT_GE(frames.size(), 5u * 10000 / 4608);
  EXPECT_EQ(frames.back().offset + frames.back().length, stream.size());

  // A run to the end, then Receive is refused with S_FALSE.
  ComPtr<IBaseFilter> second = NewEncoder();
  ASSERT_EQ(Encode(mediatest::PcmType(44100, 2, 16), Bytes(in), 8820, 192, TestPath("end.mp2"), second), EC_COMPLETE);
  ComPtr<IMemInputPin> memInput;
  ASSERT_EQ(PinOf(second.Get(), PINDIR_INPUT).As(&memInput), S_OK);
  // A null sample is enough, because the end flag is tested before the sample. Were the flag lost,
  // the closed encoder would give VFW_E_WRONG_STATE instead.
  EXPECT_EQ(memInput->Receive(nullptr), S_FALSE);
}

// Each run starts afresh: a second run at another rate writes what a first run at that rate writes.
TEST_F(Mp2EncoderTest, SecondRunEqualsAFirstRun) {
  const Pcm a = MakeSound("a.wav", 44100, 2, "synth 0.5 pinknoise gain -10");
  const Pcm b = MakeSound("b.wav", 22050, 1, "synth 0.5 sine 300:3000 gain -6");
  ComPtr<IBaseFilter> encoder = NewEncoder();
  // The first run differs from the second in rate, channels and bit rate, so samples, filter
  // history or tables kept from it would change the second file.
  ASSERT_EQ(Encode(mediatest::PcmType(44100, 2, 16), Bytes(a), 8192, 256, TestPath("run1.mp2"), encoder), EC_COMPLETE);
  ASSERT_EQ(Encode(mediatest::PcmType(22050, 1, 16), Bytes(b), 4000, 64, TestPath("run2.mp2"), encoder), EC_COMPLETE);
  ASSERT_EQ(Encode(mediatest::PcmType(22050, 1, 16), Bytes(b), 4000, 64, TestPath("fresh.mp2")), EC_COMPLETE);
  const auto second = ReadBytes(TestPath("run2.mp2"));
  // Two files that were never written would also compare equal, so an empty result is ruled out
  // first.
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(second == ReadBytes(TestPath("fresh.mp2")));
}

using Site = PageSite;

// The page lists the bit rates of the input and selects the current one; Apply writes the choice.
TEST_F(Mp2EncoderTest, PageListsTheInputsBitRates) {
  ASSERT_TRUE(vs::ui::StartUi());
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IMp2EncoderSettings> settings;
  ASSERT_EQ(encoder.As(&settings), S_OK);
  *settings->GetBitRateVariable() = 16;
  // This format offers both 16 and 160, with 160 in row 0. With the rate set to 16, a match on
  // leading text would select the wrong row.
  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(22050, 2, 16));
  Graph graph;
  ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);

  ComPtr<IPropertyPage> page = library.Create<IPropertyPage>(CLSID_Mp2EncoderPropertyPage);
  ASSERT_TRUE(page);
  Site site;
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  IUnknown* objects[1] = {encoder.Get()};
  // The object must be set before Activate, because the list is filled while the dialog
  // initializes and needs the filter's input format by then.
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"VelnorSound mp2 Encoder");
  CoTaskMemFree(info.pszTitle);
  HWND parent = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const RECT rect{0, 0, info.size.cx, info.size.cy};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND dialog = GetWindow(parent, GW_CHILD);
  ASSERT_NE(dialog, nullptr);
  HWND combo = GetDlgItem(dialog, 1000);
  ASSERT_NE(combo, nullptr);
  const int expected[] = {160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
  ASSERT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 14);
  for (int i = 0; i < 14; ++i) {
    char text[64] = {};
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::string(text), std::to_string(expected[i]) + " kbit/s Stereo");
  }
  // Row 12 of the expected list is 16.
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 12) << "16, not 160";
  SendMessage(combo, CB_SETCURSEL, 2, 0);
  // CB_SETCURSEL does not notify the dialog as a user's choice would, so the message is sent by
  // hand to mark the page dirty.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(page->Apply(), S_OK);
  // Row 2 reads "128 kbit/s Stereo", and Apply stores the number at its start.
  EXPECT_EQ(*settings->GetBitRateVariable(), 128);
  EXPECT_EQ(page->Deactivate(), S_OK);
  // The page lets go of the filter and then of the site, which is a local object and must not be
  // used after this test returns.
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
  ASSERT_EQ(page->SetPageSite(nullptr), S_OK);
  DestroyWindow(parent);
}

}  // namespace
}  // namespace filtertest
