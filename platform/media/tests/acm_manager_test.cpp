// The manager itself: tags and formats enumerated, suggested and described, drivers opened, stream
// sizes, the PCM driver's pairs, and the platform's codes for bad arguments.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "media/tests/acm_test_support.h"

namespace vs::media::testing {
namespace {

// Builds a WAVEFORMATEXTENSIBLE as raw bytes, so it can be compared with and passed like the
// shorter formats. `bits` is the container size, from which the block and byte rates follow;
// `valid` is how many of those bits carry signal.
std::vector<BYTE> Extensible(WORD tag, DWORD rate, WORD channels, WORD bits, WORD valid, DWORD mask) {
  std::vector<BYTE> block(sizeof(WAVEFORMATEXTENSIBLE), 0);
  auto* x = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(block.data());
  x->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x->Format.nChannels = channels;
  x->Format.nSamplesPerSec = rate;
  x->Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  x->Format.nAvgBytesPerSec = rate * x->Format.nBlockAlign;
  x->Format.wBitsPerSample = bits;
  // The bytes that follow the 18-byte WAVEFORMATEX: 40 - 18.
  x->Format.cbSize = 22;
  x->Samples.wValidBitsPerSample = valid;
  x->dwChannelMask = mask;
  // The standard audio subtype GUID, whose first field holds the plain format tag.
  x->SubFormat = GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  return block;
}

// A copy of what the enumeration reported for one tag; the name is copied into a string, so it
// does not depend on the record handed to the callback.
struct TagSeen {
  HACMDRIVERID id;
  DWORD tag;
  std::string name;
  DWORD support;
};

// The instance value carries the address of the caller's vector. Returning TRUE keeps the
// enumeration going; FALSE would stop it at this tag.
BOOL CollectTag(HACMDRIVERID id, LPACMFORMATTAGDETAILSA d, DWORD_PTR instance, DWORD support) {
  reinterpret_cast<std::vector<TagSeen>*>(instance)->push_back({id, d->dwFormatTag, d->szFormatTag, support});
  return TRUE;
}

// Lists the tags of the whole manager in enumeration order, which the tests below rely on for
// their indexes.
std::vector<TagSeen> AllTags() {
  std::vector<TagSeen> tags;
  ACMFORMATTAGDETAILSA d{};
  d.cbStruct = sizeof(d);
  EXPECT_EQ(acmFormatTagEnumA(nullptr, &d, CollectTag, reinterpret_cast<DWORD_PTR>(&tags), 0), MMSYSERR_NOERROR);
  return tags;
}

TEST(AcmMetrics, LargestFormatIsTheAdpcmCoefficientRecord) {
  DWORD size = 0;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
  // 18 bytes of WAVEFORMATEX and the 32 extra bytes of the Microsoft ADPCM format.
  EXPECT_EQ(size, 50u);
  HACMDRIVERID mp3 = nullptr;
  for (const TagSeen& t : AllTags()) {
    if (t.tag == WAVE_FORMAT_MPEGLAYER3) mp3 = t.id;
  }
  // With a driver id instead of null the answer covers that driver alone: 18 + 12 bytes for MP3.
  // Had the tag not been found, the id would still be null and the size below would be 50 again.
  EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(mp3), ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
  EXPECT_EQ(size, 30u);
  EXPECT_EQ(acmMetrics(nullptr, 1, &size), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, nullptr), MMSYSERR_INVALPARAM);
  // An invented handle must be recognised as unknown, not followed as a pointer.
  EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(0x1234), ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_INVALHANDLE);
}

TEST(AcmFormatTags, EachTagOnceWithItsNameAndDriver) {
  const std::vector<std::pair<DWORD, std::string>> expected = {
      {WAVE_FORMAT_PCM, "PCM"},           {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM"}, {WAVE_FORMAT_ADPCM, "Microsoft ADPCM"},
      {WAVE_FORMAT_GSM610, "GSM 6.10"},   {WAVE_FORMAT_ALAW, "CCITT A-Law"},    {WAVE_FORMAT_MULAW, "CCITT u-Law"},
      {WAVE_FORMAT_G726_ADPCM, "G.726 ADPCM"}, {WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3"}};
  const auto tags = AllTags();
  // Stops here on a wrong count, since the loop indexes both lists together.
  ASSERT_EQ(tags.size(), expected.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(tags[i].tag, expected[i].first);
    EXPECT_EQ(tags[i].name, expected[i].second);
    // PCM comes first and is the one tag reported as a converter, PCM to PCM; the others are
    // codecs.
    EXPECT_EQ(tags[i].support, i == 0 ? DWORD{ACMDRIVERDETAILS_SUPPORTF_CONVERTER} : DWORD{ACMDRIVERDETAILS_SUPPORTF_CODEC});
  }
  // A-law and µ-law come from one driver.
  EXPECT_EQ(tags[4].id, tags[5].id);
  EXPECT_NE(tags[1].id, tags[2].id);
}

TEST(AcmFormatTags, DetailsByTagAndByIndex) {
  ACMFORMATTAGDETAILSA d{};
  d.cbStruct = sizeof(d);
  d.dwFormatTag = WAVE_FORMAT_ADPCM;
  ASSERT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR);
  EXPECT_STREQ(d.szFormatTag, "Microsoft ADPCM");
  EXPECT_EQ(d.cbFormatSize, 50u);
  EXPECT_EQ(d.cFormatTags, 8u);  // four rates, mono and stereo
  // The record is reused with the ADPCM tag still in it, so the check below also shows that a
  // query by index overwrites the tag. Index 1 is the second tag of the enumeration.
  d.dwFormatTagIndex = 1;
  ASSERT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_INDEX), MMSYSERR_NOERROR);
  EXPECT_EQ(d.dwFormatTag, DWORD{WAVE_FORMAT_IMA_ADPCM});
  d.dwFormatTag = 0x1234;
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);
  // One byte short. The tag is still the unknown one, so this error instead of ACMERR_NOTPOSSIBLE
  // shows that the structure size is checked first.
  d.cbStruct = sizeof(d) - 1;
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_INVALPARAM);
}

// One enumerated format, held as its complete bytes, including the codec's extra data.
struct FormatSeen {
  std::vector<BYTE> format;
  std::string name;
  DWORD support;
};

BOOL CollectFormat(HACMDRIVERID, LPACMFORMATDETAILSA d, DWORD_PTR instance, DWORD) {
  const auto* bytes = reinterpret_cast<const BYTE*>(d->pwfx);
  // The length is taken from the format itself, 18 bytes plus cbSize, and copied, because the
  // buffer behind pwfx belongs to the enumeration's caller.
  reinterpret_cast<std::vector<FormatSeen>*>(instance)->push_back(
      {std::vector<BYTE>(bytes, bytes + sizeof(WAVEFORMATEX) + d->pwfx->cbSize), d->szFormat, d->fdwSupport});
  return TRUE;
}

// What a writer's settings do to find the formats of a tag: the tag's driver, then the formats that
// 16-bit PCM converts to.
std::vector<FormatSeen> ConvertibleFromPcm(WORD tag, DWORD rate, WORD channels, DWORD flags = ACM_FORMATENUMF_CONVERT) {
  HACMDRIVERID id = nullptr;
  for (const TagSeen& t : AllTags()) {
    if (t.tag == tag) id = t.id;
  }
  EXPECT_NE(id, nullptr);
  HACMDRIVER driver = nullptr;
  EXPECT_EQ(acmDriverOpen(&driver, id, 0), MMSYSERR_NOERROR);
  std::vector<BYTE> source = Pcm16(rate, channels);
  // The enumeration writes formats into this buffer, so it must have room for the largest, 50
  // bytes, and some to spare. The resize comes before the pointer is stored below, since it may
  // move the bytes.
  source.resize(50 + 36, 0);
  ACMFORMATDETAILSA d{};
  d.cbStruct = sizeof(d);
  // Converting starts from the source format, so the tag must be PCM; for suggestions the wanted
  // tag is given instead.
  d.dwFormatTag = flags & ACM_FORMATENUMF_SUGGEST ? tag : WAVE_FORMAT_PCM;
  d.pwfx = Wfx(source);
  d.cbwfx = 50;
  std::vector<FormatSeen> formats;
  EXPECT_EQ(acmFormatEnumA(driver, &d, CollectFormat, reinterpret_cast<DWORD_PTR>(&formats), flags), MMSYSERR_NOERROR);
  EXPECT_EQ(Wfx(source)->wFormatTag, WAVE_FORMAT_PCM);  // the source is given back
  EXPECT_EQ(acmDriverClose(driver, 0), MMSYSERR_NOERROR);
  // A closed handle is no longer known, so a second close is refused and does not harm the
  // manager.
  EXPECT_EQ(acmDriverClose(driver, 0), MMSYSERR_INVALHANDLE);
  return formats;
}

// The expected figures belong together: a stereo block of 2048 bytes has an 8-byte header holding
// one frame, and its other 2040 bytes hold one frame each, hence 2041 frames per block.
TEST(AcmFormatEnum, ConvertFromPcmGivesTheCodecFormatsOfThatRate) {
  auto ima = ConvertibleFromPcm(WAVE_FORMAT_IMA_ADPCM, 44100, 2);
  ASSERT_EQ(ima.size(), 1u);
  const auto* f = Wfx(ima[0].format);
  EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_IMA_ADPCM);
  EXPECT_EQ(f->nSamplesPerSec, 44100u);
  EXPECT_EQ(f->nChannels, 2);
  EXPECT_EQ(f->nBlockAlign, 2048);
  EXPECT_EQ(f->wBitsPerSample, 4);
  EXPECT_EQ(f->cbSize, 2);
  // Samples per block, the little-endian word right after the 18-byte WAVEFORMATEX.
  EXPECT_EQ(ima[0].format[18] | (ima[0].format[19] << 8), 2041);
  // Integer division, as the format stores it: 44100 * 2048 / 2041 is 44251.
  EXPECT_EQ(f->nAvgBytesPerSec, 44100u * 2048 / 2041);
  EXPECT_EQ(ima[0].name, "44100 Hz, 4 Bit, Stereo");
  EXPECT_EQ(ima[0].support, DWORD{ACMDRIVERDETAILS_SUPPORTF_CODEC});

  const auto g726 = ConvertibleFromPcm(WAVE_FORMAT_G726_ADPCM, 8000, 1);
  ASSERT_EQ(g726.size(), 4u);
  EXPECT_EQ(g726[0].name, "32 kBit/s, 8000 Hz, 4 Bit, Mono");
  // Finding no format is not an error: the helper still expects the enumeration to succeed, and
  // the list is just empty.
  EXPECT_TRUE(ConvertibleFromPcm(WAVE_FORMAT_G726_ADPCM, 44100, 1).empty());
  EXPECT_TRUE(ConvertibleFromPcm(WAVE_FORMAT_GSM610, 8000, 2).empty());

  // Every format enumerated opens as an encoder.
  for (WORD tag : {WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_ADPCM, WAVE_FORMAT_GSM610, WAVE_FORMAT_ALAW, WAVE_FORMAT_G726_ADPCM}) {
    for (auto& seen : ConvertibleFromPcm(tag, 8000, 1)) {
      // The query flag asks whether the pair could be opened and creates no stream, so there is
      // nothing to close.
      std::vector<BYTE> pcm = Pcm16(8000, 1);
      EXPECT_EQ(acmStreamOpen(nullptr, nullptr, Wfx(pcm), Wfx(seen.format), nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
                MMSYSERR_NOERROR)
          << seen.name;
    }
  }
}

// 44100 Hz has 14 constant bit rates and 8000 Hz has 8; 96000 Hz is not an MP3 rate and gives
// none. The first entry is 128 kBit/s.
TEST(AcmFormatEnum, Mp3OffersEveryConstantBitRateOfTheRate) {
  const auto mp3 = ConvertibleFromPcm(WAVE_FORMAT_MPEGLAYER3, 44100, 2);
  ASSERT_EQ(mp3.size(), 14u);
  EXPECT_EQ(mp3[0].name, "128 kBit/s, 44100 Hz, Stereo");
  const auto* m = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(mp3[0].format.data());
  EXPECT_EQ(m->wfx.cbSize, MPEGLAYER3_WFX_EXTRA_BYTES);
  // 128000 bits per second divided by 8.
  EXPECT_EQ(m->wfx.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(m->wfx.nBlockAlign, 1);
  EXPECT_EQ(m->wfx.wBitsPerSample, 0);
  EXPECT_EQ(m->wID, MPEGLAYER3_ID_MPEG);
  // The frame length without its padding byte: 144 * 128000 / 44100 is 417.96, cut to 417.
  EXPECT_EQ(m->nBlockSize, 417);
  EXPECT_EQ(m->nFramesPerBlock, 1);
  EXPECT_EQ(ConvertibleFromPcm(WAVE_FORMAT_MPEGLAYER3, 8000, 1).size(), 8u);
  EXPECT_TRUE(ConvertibleFromPcm(WAVE_FORMAT_MPEGLAYER3, 96000, 2).empty());
}

TEST(AcmFormatEnum, SuggestGivesOneFormatPerTagAndRestrictionsFilter) {
  const auto suggested = ConvertibleFromPcm(WAVE_FORMAT_ALAW, 22050, 2, ACM_FORMATENUMF_SUGGEST);
  ASSERT_EQ(suggested.size(), 2u);  // A-law and µ-law from the one driver
  EXPECT_EQ(Wfx(const_cast<std::vector<BYTE>&>(suggested[0].format))->wFormatTag, WAVE_FORMAT_ALAW);
  EXPECT_EQ(Wfx(const_cast<std::vector<BYTE>&>(suggested[1].format))->wFormatTag, WAVE_FORMAT_MULAW);

  // The standard list of a tag, cut to one channel count.
  std::vector<BYTE> wanted(50, 0);
  // Just the channel count is filled in, because the flags below name only the tag and the
  // channels as restrictions; the rate stays open.
  Wfx(wanted)->nChannels = 1;
  ACMFORMATDETAILSA d{};
  d.cbStruct = sizeof(d);
  d.dwFormatTag = WAVE_FORMAT_ADPCM;
  d.pwfx = Wfx(wanted);
  d.cbwfx = 50;
  std::vector<FormatSeen> formats;
  ASSERT_EQ(acmFormatEnumA(nullptr, &d, CollectFormat, reinterpret_cast<DWORD_PTR>(&formats),
                           ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS),
            MMSYSERR_NOERROR);
  // Half of the eight standard ADPCM formats: four rates, mono only.
  ASSERT_EQ(formats.size(), 4u);
  for (auto& f : formats) {
    EXPECT_EQ(Wfx(f.format)->wFormatTag, WAVE_FORMAT_ADPCM);
    EXPECT_EQ(Wfx(f.format)->nChannels, 1);
  }
  // Conversion and suggestion are two different enumerations, so asking for both at once is a flag
  // error.
  EXPECT_EQ(acmFormatEnumA(nullptr, &d, CollectFormat, reinterpret_cast<DWORD_PTR>(&formats),
                           ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST),
            MMSYSERR_INVALFLAG);
  d.cbStruct = 152;  // the 32-bit record's size is too short for this one
  // The instance is 0, which the callback would use as a vector, so the refusal has to come before
  // the first call to it.
  EXPECT_EQ(acmFormatEnumA(nullptr, &d, CollectFormat, 0, 0), MMSYSERR_INVALPARAM);
}

// A source format, the restrictions to apply and the exact bytes of the format that should be
// suggested.
struct SuggestCase {
  const char* name;
  std::vector<BYTE> source;
  DWORD flags;
  WORD restrictTag;
  std::vector<BYTE> expected;  // empty: ACMERR_NOTPOSSIBLE
};

class AcmSuggest : public ::testing::TestWithParam<SuggestCase> {};

TEST_P(AcmSuggest, GivesTheFormatOfOurChoice) {
  const SuggestCase& c = GetParam();
  std::vector<BYTE> source = c.source;
  std::vector<BYTE> dst(100, 0);
  // Tag, channels and rate are filled in for each case, but they count as restrictions only where
  // the case's flags say so.
  Wfx(dst)->wFormatTag = c.restrictTag;
  Wfx(dst)->nChannels = Wfx(source)->nChannels;
  Wfx(dst)->nSamplesPerSec = Wfx(source)->nSamplesPerSec;
  const MMRESULT r = acmFormatSuggest(nullptr, Wfx(source), Wfx(dst), static_cast<DWORD>(dst.size()), c.flags);
  if (c.expected.empty()) {
    EXPECT_EQ(r, ACMERR_NOTPOSSIBLE);
    return;
  }
  ASSERT_EQ(r, MMSYSERR_NOERROR);
  // The buffer is larger than any expected format, so it is cut to the expected length before the
  // bytes are compared.
  dst.resize(c.expected.size());
  EXPECT_EQ(dst, c.expected);
}

// Builds the 20-byte IMA ADPCM format. `samples` must fit `align`: 1024 bytes in stereo hold 1024
// - 8 + 1 = 1017 frames, in mono (1024 - 4) * 2 + 1 = 2041.
std::vector<BYTE> ImaFormat(DWORD rate, WORD channels, WORD align, WORD samples) {
  std::vector<BYTE> f = PcmFormat(WAVE_FORMAT_IMA_ADPCM, rate, channels, 4, 0);
  Wfx(f)->nBlockAlign = align;
  Wfx(f)->nAvgBytesPerSec = rate * align / samples;
  Wfx(f)->cbSize = 2;
  // Low byte first: 1017 is 0x03F9, stored as F9 03. The bytes are appended last, as growing the
  // vector may move it and the pointer from Wfx is fetched anew for each use.
  f.push_back(static_cast<BYTE>(samples));
  f.push_back(static_cast<BYTE>(samples >> 8));
  return f;
}

// The 50-byte Microsoft ADPCM format for this rate. A block of 512 bytes has a 7-byte header
// holding two samples and 505 bytes of two samples each, 1012 together.
std::vector<BYTE> MsAdpcm22050Mono() {
  std::vector<BYTE> f = PcmFormat(WAVE_FORMAT_ADPCM, 22050, 1, 4, 0);
  Wfx(f)->nBlockAlign = 512;
  Wfx(f)->nAvgBytesPerSec = 22050 * 512 / 1012;
  Wfx(f)->cbSize = 32;
  // Samples per block, the number of coefficient pairs, then the seven standard pairs: 16 words,
  // matching the cbSize of 32.
  const int16_t words[] = {1012, 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  for (int16_t w : words) {
    f.push_back(static_cast<BYTE>(w));
    // The cast makes the shift work on the unsigned pattern: -256 is 0xFF00 and is stored as 00
    // FF.
    f.push_back(static_cast<BYTE>(static_cast<uint16_t>(w) >> 8));
  }
  return f;
}

// Without restrictions the PCM driver narrows wide samples, integers to packed 24-bit and doubles
// to 32-bit floats, and gives plain multichannel PCM an extensible format: six channels get the
// mask 0x3F, one bit each. A mask already present is kept, as 0x33 shows.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AcmSuggest,
    ::testing::Values(
        SuggestCase{"ImaDecodesTo16BitPcm", ImaFormat(22050, 2, 1024, 1017), 0, 0, Pcm16(22050, 2)},
        SuggestCase{"PcmToMsAdpcmAsTheSynthAsks", Pcm16(22050, 1),
                    ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC,
                    WAVE_FORMAT_ADPCM, MsAdpcm22050Mono()},
        SuggestCase{"PcmToIma", Pcm16(44100, 1), ACM_FORMATSUGGESTF_WFORMATTAG, WAVE_FORMAT_IMA_ADPCM,
                    ImaFormat(44100, 1, 1024, 2041)},
        SuggestCase{"Int32ToPacked24", PcmFormat(WAVE_FORMAT_PCM, 48000, 2, 32, 4), 0, 0,
                    PcmFormat(WAVE_FORMAT_PCM, 48000, 2, 24, 3)},
        SuggestCase{"Int24In4ToPacked24", PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 24, 4), 0, 0,
                    PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 24, 3)},
        SuggestCase{"Float64ToFloat32", PcmFormat(WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 64, 8), 0, 0,
                    PcmFormat(WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 32, 4)},
        SuggestCase{"SixPlainChannelsToExtensible", PcmFormat(WAVE_FORMAT_PCM, 48000, 6, 16, 2), 0, 0,
                    Extensible(WAVE_FORMAT_PCM, 48000, 6, 16, 16, 0x3F)},
        SuggestCase{"ExtensibleInt32KeepsItsMask", Extensible(WAVE_FORMAT_PCM, 96000, 4, 32, 32, 0x33), 0, 0,
                    Extensible(WAVE_FORMAT_PCM, 96000, 4, 24, 24, 0x33)},
        SuggestCase{"ExtensibleFloat64ToFloat32", Extensible(WAVE_FORMAT_IEEE_FLOAT, 48000, 3, 64, 64, 0x7), 0, 0,
                    Extensible(WAVE_FORMAT_IEEE_FLOAT, 48000, 3, 32, 32, 0x7)},
        SuggestCase{"DirectPcmIsItsOwnSuggestion", Pcm16(44100, 2), 0, 0, Pcm16(44100, 2)},
        SuggestCase{"UnknownTag", PcmFormat(0x1234, 44100, 2, 16, 2), 0, 0, {}},
        SuggestCase{"NoCodecForThatTagAndRate", Pcm16(44100, 1), ACM_FORMATSUGGESTF_WFORMATTAG, WAVE_FORMAT_G726_ADPCM,
                    {}},
        SuggestCase{"GsmIsMonoOnly", Pcm16(8000, 2), ACM_FORMATSUGGESTF_WFORMATTAG, WAVE_FORMAT_GSM610, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcmFormatDetails, NamesTheFormatOrRefusesIt) {
  std::vector<BYTE> ima = ImaFormat(22050, 2, 1024, 1017);
  ACMFORMATDETAILSA d{};
  d.cbStruct = sizeof(d);
  d.dwFormatTag = WAVE_FORMAT_IMA_ADPCM;
  d.pwfx = Wfx(ima);
  d.cbwfx = static_cast<DWORD>(ima.size());
  ASSERT_EQ(acmFormatDetailsA(nullptr, &d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);
  EXPECT_STREQ(d.szFormat, "22050 Hz, 4 Bit, Stereo");
  // Clears the low byte, so 1017 (0x03F9) reads as 768 (0x0300).
  ima[18] = 0;  // samples per block no longer matches the block
  EXPECT_EQ(acmFormatDetailsA(nullptr, &d, ACM_FORMATDETAILSF_FORMAT), ACMERR_NOTPOSSIBLE);
  // 18 bytes leave out the two extra bytes the format announces. The format is still inconsistent,
  // so this result shows that the size is checked before the contents.
  d.cbwfx = 18;
  EXPECT_EQ(acmFormatDetailsA(nullptr, &d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmFormatDetailsA(nullptr, &d, 0), MMSYSERR_INVALFLAG);
}

// One acmStreamSize question: `input` is a source size or a destination size depending on `flags`,
// and `output` is the matching size on the other side.
struct SizeCase {
  const char* name;
  std::vector<BYTE> source;
  std::vector<BYTE> destination;
  DWORD input;
  DWORD flags;
  MMRESULT result;
  DWORD output;
};

class AcmStreamSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AcmStreamSize, BothDirections) {
  const SizeCase& c = GetParam();
  std::vector<BYTE> source = c.source;
  std::vector<BYTE> destination = c.destination;
  HACMSTREAM stream = nullptr;
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, Wfx(source), Wfx(destination), nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD output = 0;
  // Given a source, an encoder rounds up: 4069 bytes are one more than a 4068-byte block, so two
  // blocks, 2048 bytes. Given a destination it rounds down: 2047 bytes hold one block, and 1023
  // hold none, which is ACMERR_NOTPOSSIBLE. The PCM pair counts frames: 3005 / 6 is 500, times 8
  // is 4000.
  EXPECT_EQ(acmStreamSize(stream, c.input, &output, c.flags), c.result);
  // On failure the output size is not part of what is tested.
  if (c.result == MMSYSERR_NOERROR) {
    EXPECT_EQ(output, c.output);
  }
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
}

// IMA 22050 stereo: 1017 frames (4068 bytes of PCM) per 1024-byte block.
INSTANTIATE_TEST_SUITE_P(
    Streams, AcmStreamSize,
    ::testing::Values(
        SizeCase{"EncoderCountsAPaddedLastBlock", Pcm16(22050, 2), ImaFormat(22050, 2, 1024, 1017), 4069,
                 ACM_STREAMSIZEF_SOURCE, MMSYSERR_NOERROR, 2048},
        SizeCase{"EncoderSourceForWholeBlocks", Pcm16(22050, 2), ImaFormat(22050, 2, 1024, 1017), 2047,
                 ACM_STREAMSIZEF_DESTINATION, MMSYSERR_NOERROR, 4068},
        SizeCase{"EncoderDestinationBelowABlock", Pcm16(22050, 2), ImaFormat(22050, 2, 1024, 1017), 1023,
                 ACM_STREAMSIZEF_DESTINATION, ACMERR_NOTPOSSIBLE, 0},
        SizeCase{"DecoderOfOneSourceBlock", ImaFormat(22050, 2, 1024, 1017), Pcm16(22050, 2), 16384,
                 ACM_STREAMSIZEF_SOURCE, MMSYSERR_NOERROR, 16 * 4068},
        SizeCase{"DecoderSourceForPcm", ImaFormat(22050, 2, 1024, 1017), Pcm16(22050, 2), 3 * 4068,
                 ACM_STREAMSIZEF_DESTINATION, MMSYSERR_NOERROR, 3 * 1024},
        SizeCase{"PcmDriverPerFrame", PcmFormat(WAVE_FORMAT_PCM, 48000, 2, 32, 4), PcmFormat(WAVE_FORMAT_PCM, 48000, 2, 24, 3),
                 4000, ACM_STREAMSIZEF_SOURCE, MMSYSERR_NOERROR, 3000},
        SizeCase{"PcmDriverBack", PcmFormat(WAVE_FORMAT_PCM, 48000, 2, 32, 4), PcmFormat(WAVE_FORMAT_PCM, 48000, 2, 24, 3),
                 3005, ACM_STREAMSIZEF_DESTINATION, MMSYSERR_NOERROR, 4000},
        SizeCase{"NoInput", Pcm16(8000, 1), PcmFormat(WAVE_FORMAT_ALAW, 8000, 1, 8, 1), 0, ACM_STREAMSIZEF_SOURCE,
                 MMSYSERR_INVALPARAM, 0},
        SizeCase{"UnknownFlag", Pcm16(8000, 1), PcmFormat(WAVE_FORMAT_ALAW, 8000, 1, 8, 1), 10, 2, MMSYSERR_INVALFLAG, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Formats on both sides, with the input bytes and the exact bytes they must convert to.
struct PcmPair {
  const char* name;
  std::vector<BYTE> source;
  std::vector<BYTE> destination;
  std::vector<BYTE> input;
  std::vector<BYTE> output;
};

// Copies the values in the machine's own byte layout, eight bytes each, without needing the byte
// buffer to be aligned for doubles.
std::vector<BYTE> DoubleBytes(std::initializer_list<double> values) {
  std::vector<BYTE> b(values.size() * 8);
  size_t i = 0;
  for (double v : values) std::memcpy(b.data() + 8 * i++, &v, 8);
  return b;
}

std::vector<BYTE> FloatBytes(std::initializer_list<float> values) {
  std::vector<BYTE> b(values.size() * 4);
  size_t i = 0;
  for (float v : values) std::memcpy(b.data() + 4 * i++, &v, 4);
  return b;
}

class PcmDriverPairs : public ::testing::TestWithParam<PcmPair> {};

// No tolerance is given, since these conversions move bytes or round a float and involve no lossy
// coding.
TEST_P(PcmDriverPairs, ConvertBitExact) {
  const PcmPair& c = GetParam();
  TestStream stream(c.source, c.destination, 64);
  ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
  EXPECT_EQ(stream.Run(c.input), c.output);
}

// Samples are little-endian, so narrowing 32 bits to 24 drops the first byte of each: 11 22 33 44
// becomes 22 33 44. Among the doubles, 0.5 and -1.0 convert exactly, while 0.1 has to be rounded
// to the nearest float.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PcmDriverPairs,
    ::testing::Values(
        // Integers keep their top 24 bits; a broken last frame is dropped.
        PcmPair{"Int32ToInt24", PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 32, 4), PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 24, 3),
                {0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF, 0x80, 0x01, 0x02},
                {0x22, 0x33, 0x44, 0xFF, 0xFF, 0x80}},
        PcmPair{"Int24In4ToInt24", PcmFormat(WAVE_FORMAT_PCM, 44100, 2, 24, 4), PcmFormat(WAVE_FORMAT_PCM, 44100, 2, 24, 3),
                {0x00, 0xAA, 0xBB, 0xCC, 0x00, 0x01, 0x02, 0x03}, {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}},
        PcmPair{"Float64ToFloat32", PcmFormat(WAVE_FORMAT_IEEE_FLOAT, 8000, 1, 64, 8),
                PcmFormat(WAVE_FORMAT_IEEE_FLOAT, 8000, 1, 32, 4), DoubleBytes({0.5, -1.0, 0.1}),
                FloatBytes({0.5f, -1.0f, 0.1f})},
        PcmPair{"EightBitThreeChannelsAsIs", PcmFormat(WAVE_FORMAT_PCM, 8000, 3, 8, 1),
                Extensible(WAVE_FORMAT_PCM, 8000, 3, 8, 8, 0x7), {0x00, 0x80, 0xFF, 0x7F, 0x81, 0x01},
                {0x00, 0x80, 0xFF, 0x7F, 0x81, 0x01}},
        PcmPair{"ExtensibleInt32ToInt24", Extensible(WAVE_FORMAT_PCM, 96000, 3, 32, 24, 0x7),
                Extensible(WAVE_FORMAT_PCM, 96000, 3, 24, 24, 0x7),
                {0x00, 1, 2, 3, 0x00, 4, 5, 6, 0x00, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        PcmPair{"IdentityOfAWideFormat", PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 32, 4),
                PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 32, 4), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two formats that no driver may join in one stream.
struct RefusedPair {
  const char* name;
  std::vector<BYTE> source;
  std::vector<BYTE> destination;
};

class AcmRefusedPairs : public ::testing::TestWithParam<RefusedPair> {};

TEST_P(AcmRefusedPairs, AreNotPossible) {
  std::vector<BYTE> source = GetParam().source;
  std::vector<BYTE> destination = GetParam().destination;
  // Starts out non-null, so that the null check below proves that the failed open cleared it.
  HACMSTREAM stream = reinterpret_cast<HACMSTREAM>(0x1);
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, Wfx(source), Wfx(destination), nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(stream, nullptr);
  // The query must reach the same verdict as the real open, although it has no place to put a
  // stream.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, Wfx(source), Wfx(destination), nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
            ACMERR_NOTPOSSIBLE);
}

// The refusals cover widening PCM, changing the rate, going from one codec straight to another,
// feeding a codec 8-bit PCM, and a tag that no driver knows.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AcmRefusedPairs,
    ::testing::Values(
        RefusedPair{"Pcm16To24", Pcm16(44100, 2), PcmFormat(WAVE_FORMAT_PCM, 44100, 2, 24, 3)},
        RefusedPair{"RateChange", PcmFormat(WAVE_FORMAT_PCM, 44100, 1, 32, 4), PcmFormat(WAVE_FORMAT_PCM, 22050, 1, 24, 3)},
        RefusedPair{"CodecToCodec", ImaFormat(22050, 2, 1024, 1017), PcmFormat(WAVE_FORMAT_ALAW, 22050, 2, 8, 1)},
        RefusedPair{"CodecRateChange", Pcm16(44100, 2), ImaFormat(22050, 2, 1024, 1017)},
        RefusedPair{"CodecFrom8BitPcm", PcmFormat(WAVE_FORMAT_PCM, 8000, 1, 8, 1), PcmFormat(WAVE_FORMAT_ALAW, 8000, 1, 8, 1)},
        RefusedPair{"UnknownTag", PcmFormat(0x1234, 8000, 1, 16, 2), Pcm16(8000, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks one stream through its life: refused opens, a real open, use of the header before, while
// and after it is prepared, and closing. The steps depend on each other, as the header and the
// stream carry their state along.
TEST(AcmStream, BadHandlesHeadersAndFlags) {
  std::vector<BYTE> pcm = Pcm16(8000, 1);
  std::vector<BYTE> alaw = PcmFormat(WAVE_FORMAT_ALAW, 8000, 1, 8, 1);
  HACMSTREAM stream = nullptr;
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, Wfx(pcm), Wfx(alaw), nullptr, 0, 0, 0x100), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, Wfx(pcm), Wfx(alaw), nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, nullptr, Wfx(alaw), nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  // The bytes are not a real filter; a filter being given at all is enough to make the pair
  // impossible.
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, Wfx(pcm), Wfx(alaw), reinterpret_cast<LPWAVEFILTER>(pcm.data()), 0, 0, 0),
            ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamOpen(&stream, reinterpret_cast<HACMDRIVER>(0x99), Wfx(pcm), Wfx(alaw), nullptr, 0, 0, 0),
            MMSYSERR_INVALHANDLE);
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, Wfx(pcm), Wfx(alaw), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);

  BYTE src[64] = {};
  BYTE dst[32] = {};
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof(h);
  h.pbSrc = src;
  h.cbSrcLength = sizeof(src);
  h.pbDst = dst;
  h.cbDstLength = sizeof(dst);
  // The header is complete but not prepared yet, so converting and unpreparing are both refused
  // with the same code.
  EXPECT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &h, 0), ACMERR_UNPREPARED);
  h.cbStruct = 84;  // the 32-bit header's size
  EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_INVALPARAM);
  // The right size is restored first, so that each of the next refusals has a single cause.
  h.cbStruct = sizeof(h);
  EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 1), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamPrepareHeader(nullptr, &h, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamPrepareHeader(stream, nullptr, 0), MMSYSERR_INVALPARAM);
  ASSERT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);

  EXPECT_EQ(acmStreamConvert(stream, &h, 0x40), MMSYSERR_INVALFLAG);
  // The prepared length is an upper limit. The call is refused, so the byte past the array is not
  // read.
  h.cbSrcLength = sizeof(src) + 1;  // longer than prepared
  EXPECT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_INVALPARAM);
  // Less than the prepared length is allowed: 20 bytes are 10 samples, and A-law gives one byte
  // for each.
  h.cbSrcLength = 20;
  ASSERT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_EQ(h.cbSrcLengthUsed, 20u);
  EXPECT_EQ(h.cbDstLengthUsed, 10u);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
  // The destination bounds the source taken.
  h.cbSrcLength = sizeof(src);
  // Eight bytes of room take eight samples, 16 bytes of the 64 offered. The end flag does not
  // change that; the caller has to offer the rest again.
  h.cbDstLength = 8;
  ASSERT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
  EXPECT_EQ(h.cbSrcLengthUsed, 16u);
  EXPECT_EQ(h.cbDstLengthUsed, 8u);
  // Both lengths are now back to their prepared values, as ACM requires when a header is
  // unprepared.
  h.cbDstLength = sizeof(dst);

  DWORD size = 0;
  EXPECT_EQ(acmStreamSize(stream, 10, nullptr, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamSize(nullptr, 10, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
  // The handle is genuine but names a stream, so the answer is that the metric is not supported,
  // not that the handle is invalid.
  EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(stream), ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOTSUPPORTED);
  // A refused close leaves the stream open: the unprepare and the proper close below still
  // succeed.
  EXPECT_EQ(acmStreamClose(stream, 1), MMSYSERR_INVALFLAG);
  ASSERT_EQ(acmStreamUnprepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
  EXPECT_FALSE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  ASSERT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE);
  // The closed handle is refused by the other stream calls too.
  EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmSuggest, BadArguments) {
  std::vector<BYTE> ima = ImaFormat(22050, 2, 1024, 1017);
  std::vector<BYTE> dst(100, 0);
  EXPECT_EQ(acmFormatSuggest(nullptr, nullptr, Wfx(dst), 100, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(ima), nullptr, 100, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(ima), Wfx(dst), 100, 0x1), MMSYSERR_INVALFLAG);
  // One byte less than a bare WAVEFORMATEX of 18 bytes.
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(ima), Wfx(dst), 17, 0), MMSYSERR_INVALPARAM);
  std::vector<BYTE> pcm = Pcm16(22050, 1);
  Wfx(dst)->wFormatTag = WAVE_FORMAT_ADPCM;
  // One byte less than the 50 that the ADPCM format needs, although the header itself would fit.
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(pcm), Wfx(dst), 49, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmFormatSuggest(reinterpret_cast<HACMDRIVER>(0x77), Wfx(ima), Wfx(dst), 100, 0), MMSYSERR_INVALHANDLE);
  // Non-null at first, so the check after the failed open shows that the output was cleared.
  HACMDRIVER driver = reinterpret_cast<HACMDRIVER>(0x1);
  EXPECT_EQ(acmDriverOpen(&driver, nullptr, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(driver, nullptr);
  // The driver id is null here as well, so this code shows that the missing output pointer is
  // noticed before the bad id.
  EXPECT_EQ(acmDriverOpen(nullptr, nullptr, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
}  // namespace vs::media::testing
