// The encoder filter's pins, media types, file name, settings interfaces, persistence and
// registration.
#include <gtest/gtest.h>

#include <cstring>

#include "com/guid.h"
#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "dshow/filter_mapper.h"
#include "filters/mpegencoder/mpeg_encoder_settings.h"
#include "filters/mpegencoder/tests/mpeg_encoder_test_support.h"
#include "kernel/registry.h"

namespace mpegenctest {
namespace {

using P = MpegEncoderParams;

class MpegEncoderFilterTest : public filtertest::FilterTest {
 protected:
  // Connects a push source of `type` to the encoder's video or audio pin.
  void Connect(EncoderGraph& g, const CMediaType& type, bool video) {
    (video ? g.video : g.audio) = TestPushSource::Create(type);
    if (video) g.ConnectVideo();
    else g.ConnectAudio();
  }
  // Builds an I420 type whose format block is a VIDEOINFOHEADER2. Only the size varies between
  // callers: 12 bits a pixel are fixed, and 333667 units of 100 ns make 29.97 frames per second
  // (10,000,000 / 333667).
  static CMediaType VideoInfo2(LONG width, LONG height) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&kI420.subtype);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    VIDEOINFOHEADER2 info{};
    info.AvgTimePerFrame = 333667;
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 12, kI420.compression, 0, 0, 0, 0, 0};
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return mt;
  }
};

TEST_F(MpegEncoderFilterTest, VideoTypesByWidthAndSubtype) {
  EncoderGraph g;
  MpegVideoInputPin& pin = g.encoder->VideoPin();
  struct Case {
    CMediaType type;
    HRESULT expected;
  };
  // Two refusals are told apart. VFW_E_TYPE_NOT_ACCEPTED answers a video type with a full format
  // block but a size the pin does not take; S_FALSE answers a type of another kind or one without
  // a format block. S_FALSE passes SUCCEEDED(), so the exact codes are compared.
  const Case cases[] = {
      {VideoType(kI420, 400, 300, 333667), VFW_E_TYPE_NOT_ACCEPTED},
      {VideoType(kI420, 384, 288, 333667), S_OK},
      {VideoType(kI420, 352, 288, 333667), S_OK},
      {VideoType(kRgb24, 720, 480, 333667), S_OK},
      {VideoType(kVyuy, 640, 480, 333667), S_OK},  // taken here; the encoder refuses it at Pause
      {VideoInfo2(720, 576), S_OK},
      {VideoInfo2(700, 576), VFW_E_TYPE_NOT_ACCEPTED},
      {mediatest::BareType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), S_FALSE},
      {mediatest::BareType(MEDIATYPE_Video, kI420.subtype), S_FALSE},  // no format block
      {mediatest::PcmType(44100, 2, 16), S_FALSE},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(pin.CheckMediaType(&cases[i].type), cases[i].expected) << i;

  // A video info 2 block's header is moved where the encoder reads it.
  Connect(g, VideoInfo2(720, 576), true);
  // The bitmap header starts at byte 72 of a VIDEOINFOHEADER2 but at byte 48 of a VIDEOINFOHEADER.
  // Reading the block at the older offset would give interlace and aspect fields instead of 720
  // and 576.
  ASSERT_NE(pin.Header(), nullptr);
  EXPECT_EQ(pin.Header()->biWidth, 720);
  EXPECT_EQ(pin.Header()->biHeight, 576);
  EXPECT_EQ(pin.Header()->biCompression, kI420.compression);
}

TEST_F(MpegEncoderFilterTest, AudioTypesAndTheCopyOfTheAcceptedOne) {
  EncoderGraph g;
  MpegAudioInputPin& pin = g.encoder->AudioPin();
  struct Case {
    DWORD rate;
    WORD channels, bits;
    HRESULT expected;
  };
  const Case cases[] = {
      {44100, 2, 24, S_FALSE}, {96000, 2, 16, S_FALSE}, {8000, 1, 16, S_FALSE},
      {11025, 1, 8, S_OK},     {48000, 2, 16, S_OK},    {32000, 1, 16, S_OK},
  };
  for (const Case& c : cases) {
    const CMediaType type = mediatest::PcmType(c.rate, c.channels, c.bits);
    EXPECT_EQ(pin.CheckMediaType(&type), c.expected) << c.rate << " " << c.bits;
  }
  const CMediaType notPcm = mediatest::BareType(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT);
  EXPECT_EQ(pin.CheckMediaType(&notPcm), S_FALSE);

  Connect(g, mediatest::PcmType(22050, 1, 16), false);
  const CMediaType refused = mediatest::PcmType(96000, 2, 16);
  // The question about a 96000 Hz type comes while 22050 Hz mono is connected. Format() must still
  // give the connected values afterwards, so checking a type must not write into the pin's copy.
  EXPECT_EQ(pin.QueryAccept(&refused), S_FALSE);
  EXPECT_EQ(pin.Format().nSamplesPerSec, 22050u);
  EXPECT_EQ(pin.Format().nChannels, 1);
}

TEST_F(MpegEncoderFilterTest, InputPinsProposeTheirMajorTypeOnly) {
  EncoderGraph g;
  for (CBasePin* pin : {static_cast<CBasePin*>(&g.encoder->VideoPin()), static_cast<CBasePin*>(&g.encoder->AudioPin())}) {
    CMediaType mt;
    ASSERT_EQ(pin->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.majortype, pin == &g.encoder->VideoPin() ? MEDIATYPE_Video : MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, GUID_NULL);
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller that enumerates types has to compare with
    // S_OK to notice the end. A negative position is an error and not an end.
    EXPECT_EQ(pin->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
  }
  EXPECT_EQ(g.encoder->GetPinCount(), 3);
  EXPECT_EQ(g.encoder->GetPin(3), nullptr);
  EXPECT_EQ(std::u16string(g.encoder->GetPin(0)->Name()), u"MPEG Video In");
  EXPECT_EQ(std::u16string(g.encoder->GetPin(1)->Name()), u"MPEG Audio In");
  EXPECT_EQ(std::u16string(g.encoder->GetPin(2)->Name()), u"Output");
}

// The output's types follow the inputs connected.
TEST_F(MpegEncoderFilterTest, OutputTypesPerConnection) {
  EncoderGraph g;
  MpegOutputPin& out = g.encoder->OutputPin();
  CMediaType mt;
  EXPECT_EQ(out.GetMediaType(0, &mt), E_INVALIDARG);  // no input

  Connect(g, VideoType(kI420, 352, 288, 333667), true);
  ASSERT_EQ(out.GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, GUID_NULL);
  EXPECT_EQ(out.GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(out.GetMediaType(-1, &mt), E_INVALIDARG);

  Connect(g, mediatest::PcmType(48000, 2, 16), false);
  for (int position : {0, 1}) {
    ASSERT_EQ(out.GetMediaType(position, &mt), S_OK);
    EXPECT_EQ(mt.majortype, position == 0 ? MEDIATYPE_MPEG2_PES : MEDIATYPE_Stream);
    EXPECT_EQ(mt.subtype, position == 0 ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG2_PROGRAM);
    EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
    // The 136 bytes are a VIDEOINFOHEADER2 of 112 bytes and six further fields of four bytes, the
    // last one a sequence header array of one element.
    ASSERT_EQ(mt.cbFormat, 136u);
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_TRUE(mt.IsTemporalCompressed());
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    EXPECT_EQ(info->hdr.dwBitRate, 1677721u);
    EXPECT_EQ(info->hdr.AvgTimePerFrame, 333667);
    // The picture size is 720 by 480 although the source delivers 352 by 288, so the description
    // does not follow the input here. The image size is 720 * 480 * 3 = 1036800 bytes.
    EXPECT_EQ(info->hdr.bmiHeader.biWidth, 720);
    EXPECT_EQ(info->hdr.bmiHeader.biHeight, 480);
    EXPECT_EQ(info->hdr.bmiHeader.biSizeImage, 1036800u);
    EXPECT_EQ(info->dwProfile, 2u);
    EXPECT_EQ(info->dwLevel, 2u);
  }
  EXPECT_EQ(out.GetMediaType(2, &mt), VFW_S_NO_MORE_ITEMS);
  // The settings change while both inputs stay connected, and the next GetMediaType already shows
  // them. The frame time is 10,000,000 divided by the rate and cut to a whole number: 23.97 gives
  // 417188 for code 1, as 29.97 gave 333667 before.
  g.SetParam(P::kFrameRateCode, 1);
  g.SetParam(P::kAverageBitRate, 6000000);
  ASSERT_EQ(out.GetMediaType(1, &mt), S_OK);
  EXPECT_EQ(reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat)->hdr.AvgTimePerFrame, 417188);
  EXPECT_EQ(reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat)->hdr.dwBitRate, 6000000u);

  // Audio alone: layer II audio described by the input's wave format.
  EncoderGraph audioOnly;
  Connect(audioOnly, mediatest::PcmType(44100, 1, 8), false);
  ASSERT_EQ(audioOnly.encoder->OutputPin().GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_AUDIO);
  EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
  ASSERT_EQ(mt.cbFormat, 18u);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave->nChannels, 1);
  EXPECT_EQ(wave->nSamplesPerSec, 44100u);
  EXPECT_EQ(wave->nBlockAlign, 1);
  EXPECT_EQ(wave->wBitsPerSample, 16);
  EXPECT_FALSE(mt.IsTemporalCompressed());
  EXPECT_EQ(audioOnly.encoder->OutputPin().GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
}

TEST_F(MpegEncoderFilterTest, FileNameAndInternalConnections) {
  EncoderGraph g;
  LPWSTR name = nullptr;
  AM_MEDIA_TYPE mt;
  // The record is filled with garbage first, so a field that GetCurFile left alone would show:
  // pbFormat would not be null and the subtype would not be GUID_NULL.
  std::memset(&mt, 0xAB, sizeof mt);
  ASSERT_EQ(g.encoder->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::u16string(name), u"");
  CoTaskMemFree(name);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, GUID_NULL);
  EXPECT_EQ(mt.pbFormat, nullptr);
  EXPECT_EQ(g.encoder->GetCurFile(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(g.encoder->SetFileName(nullptr, nullptr), E_POINTER);
  // The length is limited twice, with different errors. Here 261 characters are too many as they
  // stand; in the next case 131 characters are few enough, but they take 1 + 130 * 2 = 261 bytes
  // in UTF-8.
  EXPECT_EQ(g.encoder->SetFileName(std::u16string(261, u'a').c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  // 130 characters of two bytes each are 260 bytes: too long for the path.
  EXPECT_EQ(g.encoder->SetFileName((u"/" + std::u16string(130, u'\u00e9')).c_str(), nullptr),
            HRESULT_FROM_WIN32(ERROR_INVALID_NAME));

  ULONG count = 7;
  EXPECT_EQ(g.encoder->VideoPin().QueryInternalConnections(nullptr, &count), E_NOTIMPL);
  // Setting a file name changes the answer from E_NOTIMPL, which in DirectShow means that each
  // input leads to every output, to S_OK with no pins, which means that the input leads to none.
  const std::string path = g.Output("named \u00e9.mpg");
  EXPECT_EQ(g.encoder->VideoPin().QueryInternalConnections(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  count = 7;
  EXPECT_EQ(g.encoder->AudioPin().QueryInternalConnections(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(g.encoder->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(vs::kernel::Utf16ToUtf8(name), path);
  CoTaskMemFree(name);
}

// One row of settings and the text they must give. The pairs in `set` are an index and its value;
// an index not named keeps -1, which stands for the default.
struct DescriptionCase {
  std::vector<std::pair<int, int32_t>> set;
  bool video;
  LONG noRecompression;
  const char* text;
};

TEST_F(MpegEncoderFilterTest, DescriptionText) {
  // In these rows the video lines need `video`, and the maximum appears only in variable mode. Bit
  // rates are divided by 1000, so 1150000 reads 1150. Unknown values differ by field: an audio
  // code of 42 falls back to 192 kbps, MPEG type 4 and mode 7 lose their lines, and frame rate
  // code 9 gives 0.00, padded to five places, hence the two spaces.
  const DescriptionCase cases[] = {
      {{}, true, 0,
       "Audio Bit Rate: 192 kbps\r\nMPEG Type: MPEG-2\r\nFrame Rate: 29.97 fps\r\nBit Rate: Constant\r\nAverage: 4000 kbps"},
      {{}, false, 0, "Audio Bit Rate: 192 kbps"},
      {{}, false, 1, "Audio Bit Rate: 192 kbps\r\nNo Recompression: ON"},
      {{{P::kAudioTable, 0}, {P::kAudioBitRateCode, 2}}, false, 0, "Audio Bit Rate: 56 kbps"},
      {{{P::kAudioTable, 1}, {P::kAudioBitRateCode, 9}}, false, 0, "Audio Bit Rate: 384 kbps"},
      {{{P::kAudioBitRateCode, 42}}, false, 0, "Audio Bit Rate: 192 kbps"},
      {{{P::kMpegType, 1}, {P::kFrameRateCode, 3}, {P::kRateMode, 2}, {P::kAverageBitRateShown, 1150000}},
       true, 0,
       "Audio Bit Rate: 192 kbps\r\nMPEG Type: MPEG-1\r\nFrame Rate: 25.00 fps\r\nBit Rate: Variable\r\n"
       "Average: 1150 kbps\r\nMaximum: 8000 kbps"},
      {{{P::kMpegType, 4}, {P::kFrameRateCode, 9}, {P::kRateMode, 7}, {P::kAverageBitRateShown, 2500000}}, true, 0,
       "Audio Bit Rate: 192 kbps\r\nFrame Rate:  0.00 fps\r\nAverage: 2500 kbps"},
  };
  for (const DescriptionCase& c : cases) {
    MpegEncoderParams params{};
    std::fill(std::begin(params.value), std::end(params.value), -1);
    for (const auto& [index, value] : c.set) params.value[index] = value;
    EXPECT_EQ(MpegEncoderDescription(params, c.video, c.noRecompression != 0), c.text);
  }
  // Through the interface: the video pin's connection and the options count.
  EncoderGraph g;
  Connect(g, VideoType(kI420, 352, 288, 333667), true);
  ComPtr<IMpegEncoderOptions> options;
  ASSERT_EQ(ComPtr<IBaseFilter>(g.encoder.Get()).As(&options), S_OK);
  LPWSTR text = nullptr;
  ASSERT_EQ(options->GetDescriptionText(&text), S_OK);
  EXPECT_EQ(vs::kernel::Utf16ToUtf8(text), cases[0].text);
  CoTaskMemFree(text);
  EXPECT_EQ(options->GetDescriptionText(nullptr), E_POINTER);
  ASSERT_EQ(options->SetOptions(1, 1), S_OK);
  LONG offer = 0, no = 0;
  ASSERT_EQ(options->GetOptions(&offer, &no), S_OK);
  EXPECT_EQ(offer, 1);
  EXPECT_EQ(no, 1);
  ASSERT_EQ(options->GetDescriptionText(&text), S_OK);
  // The video pin is still connected, yet the text is that of the row without video: the no
  // recompression option takes the video lines out.
  EXPECT_EQ(vs::kernel::Utf16ToUtf8(text), cases[2].text);
  CoTaskMemFree(text);
}

TEST_F(MpegEncoderFilterTest, ParamsAndPersistence) {
  EncoderGraph g;
  ComPtr<IBaseFilter> filter(g.encoder.Get());
  ComPtr<IMpegEncoderParams> params;
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&params), S_OK);
  ASSERT_EQ(filter.As(&persist), S_OK);
  EXPECT_EQ(params->IsVideoConnected(), 0);
  EXPECT_EQ(params->IsAudioConnected(), 0);
  MpegEncoderParams p{};
  ASSERT_EQ(params->GetParams(&p), S_OK);
  for (int32_t v : p.value) EXPECT_EQ(v, -1);
  EXPECT_EQ(params->GetParams(nullptr), -1);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(params->SetParams(nullptr), -1);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  ASSERT_EQ(params->GetParams(&p), S_OK);
  for (int32_t v : p.value) EXPECT_EQ(v, -1);

  for (int i = 0; i < P::kCount; ++i) p.value[i] = -1;
  p.value[P::kMpegType] = 1;
  p.value[P::kFrameRateCode] = 3;
  p.value[P::kAverageBitRate] = 1150000;
  p.value[P::kAudioBitRateCode] = 9;
  p.value[P::kFrameLimit] = 100;
  p.value[25] = 0x12345678;  // the library's own
  ASSERT_EQ(params->SetParams(&p), S_OK);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_MpegEncoder);
  ULARGE_INTEGER size{};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  // 24 bytes come before the values, and the values take the other 108, room for 27 of four bytes.
  // The maximum announced here is also exactly what Save writes, as the Stat below checks.
  EXPECT_EQ(size.QuadPart, 132u);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 132u);

  EncoderGraph other;
  ComPtr<IPersistStream> otherPersist;
  ASSERT_EQ(ComPtr<IBaseFilter>(other.encoder.Get()).As(&otherPersist), S_OK);
  const LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
  MpegEncoderParams loaded{};
  ASSERT_EQ(other.encoder->GetParams(&loaded), S_OK);
  EXPECT_EQ(std::memcmp(&loaded, &p, sizeof p), 0);

  // Values outside their range come back as the default; a cut block changes nothing.
  HGLOBAL block = nullptr;
  // GetHGlobalFromStream hands out the stream's own memory and no copy, so the writes below change
  // what the next Load reads. The block still belongs to the stream and is not freed here.
  ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &block), S_OK);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  // Writes one value at its place in the block, behind the 24 bytes; index 25, for one, lies at 24
  // + 4 * 25 = 124.
  const auto put = [&](int index, int32_t value) { std::memcpy(bytes + 24 + 4 * index, &value, 4); };
  put(P::kAudioBitRateCode, 40);
  put(P::kMpegType, -7);
  put(P::kRateMode, 3);
  GlobalUnlock(block);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // A value out of range does not fail the load. This filter held audio code 9 and MPEG type 1
  // from the load before, so the -1 expected for both can only come from the replacement.
  ASSERT_EQ(otherPersist->Load(stream.Get()), S_OK);
  ASSERT_EQ(other.encoder->GetParams(&loaded), S_OK);
  EXPECT_EQ(loaded.value[P::kAudioBitRateCode], -1);
  EXPECT_EQ(loaded.value[P::kMpegType], -1);
  EXPECT_EQ(loaded.value[P::kRateMode], -1);
  // Only the values out of range are replaced: the frame rate code keeps 3, and index 25, for
  // which no range is known, keeps its value.
  EXPECT_EQ(loaded.value[P::kFrameRateCode], 3);
  EXPECT_EQ(loaded.value[25], 0x12345678);

  ComPtr<IStream> cut;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, cut.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(cut.Get(), TRUE), S_OK);
  ULARGE_INTEGER shorter{};
  // One byte less than the 108 that the values need.
  shorter.QuadPart = 24 + 107;
  ASSERT_EQ(cut->SetSize(shorter), S_OK);
  cut->Seek(zero, STREAM_SEEK_SET, nullptr);
  // A filter that has loaded nothing yet is used, so that a value taken from the cut block would
  // stand out against -1.
  EncoderGraph fresh;
  ComPtr<IPersistStream> freshPersist;
  ASSERT_EQ(ComPtr<IBaseFilter>(fresh.encoder.Get()).As(&freshPersist), S_OK);
  EXPECT_EQ(freshPersist->Load(cut.Get()), E_FAIL);
  ASSERT_EQ(fresh.encoder->GetParams(&loaded), S_OK);
  for (int32_t v : loaded.value) EXPECT_EQ(v, -1);
}

// The class table: the filter and its page come from the library, which registers the filter as
// a filter and in the video compressor category, and removes both.
TEST_F(MpegEncoderFilterTest, RegistrationInBothPlaces) {
  filtertest::FilterLibrary library("VsMpegEncoder");
  using Entry = HRESULT (*)();
  auto entry = [&](const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library.Module(), name)));
  };
  ASSERT_NE(entry("DllRegisterServer"), nullptr);
  ASSERT_NE(entry("DllUnregisterServer"), nullptr);
  const std::string filter = vs::com::GuidToString(CLSID_MpegEncoder);
  // Both keys sit under the Instance key of a category, but the first is named by the filter's
  // CLSID and the second by its friendly name.
  const std::string legacy = "CLSID\\" + vs::com::GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + filter;
  const std::string compressor =
      "CLSID\\" + vs::com::GuidToString(kVideoCompressorCategory) + "\\Instance\\Velnor MPEG Encode For VelnorSound";
  // Reads one string under HKEY_CLASSES_ROOT, or "-" when the key or the value is missing, so
  // presence and absence compare as text. One byte of the zeroed buffer is held back, which keeps
  // the string terminated even if the stored value is not.
  auto text = [](const std::string& key, const char* value) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return std::string("-");
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueEx(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::string(buffer) : std::string("-");
  };
  ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
  // Only EXPECT checks stand between registering and unregistering, so a failed one still reaches
  // DllUnregisterServer and the keys do not stay behind.
  EXPECT_EQ(text("CLSID\\" + filter + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(text(legacy, "FriendlyName"), "Velnor MPEG Encoder");
  EXPECT_EQ(text(compressor, "FriendlyName"), "Velnor MPEG Encode For VelnorSound");
  EXPECT_EQ(text(compressor, "CLSID"), filter);
  EXPECT_NE(text("CLSID\\" + vs::com::GuidToString(CLSID_MpegEncoderPage) + "\\InprocServer32", nullptr), "-");
  ASSERT_EQ(entry("DllUnregisterServer")(), S_OK);
  EXPECT_EQ(text(legacy, "FriendlyName"), "-");
  EXPECT_EQ(text(compressor, "FriendlyName"), "-");
  EXPECT_EQ(text("CLSID\\" + filter + "\\InprocServer32", "ThreadingModel"), "-");

  // The keys are gone by now, so making the filter here must not depend on its registration.
  ComPtr<IBaseFilter> made = library.Create(CLSID_MpegEncoder);
  ASSERT_TRUE(made);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(made.As(&pages), S_OK);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_MpegEncoderPage);
  CoTaskMemFree(list.pElems);
  ComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(made.As(&seeking), E_NOINTERFACE);
}

}  // namespace
}  // namespace mpegenctest
