// The Windows Media writer's codec catalogue and settings container: look-ups on a catalogue of
// test codecs, the stored media type and its checks, and the defaults.
#include "modules/testing/chain_support.h"
#include "modules/wr_wma/tests/test_codecs.h"
#include "modules/wr_wma/wma_catalogue.h"

namespace {

using namespace wave_test;
using namespace wma_test;

class WmaSettingsTest : public ::testing::Test {
 protected:
  // Resets the catalogue after each test. Tests that want the test codecs install them themselves;
  // the one about defaults starts on the machine's own.
  void TearDown() override { vs::media::SetWmCodecsForTest({}, false); }
};

TEST_F(WmaSettingsTest, ExactAndBestLookUps) {
  vs::media::SetWmCodecsForTest(TestCodecs());
  struct Case {
    LONG codec;
    DWORD rate;
    WORD channels, bits;
    bool vbr, twoPass;
    // Index of the expected format within its codec, or -1 for none.
    LONG best;
  };
  // Indexes follow the enumeration, not the order in test_codecs.h: the standard codec's VBR
  // format is written sixth there but comes after all one-pass CBR formats, so it is index 6 and
  // the mono 48 kbps format is 5. A request for 24000 Hz gives index 2, as 22050 Hz is the highest
  // stereo rate not above it. Codec 9 does not exist.
  const Case cases[] = {
      {0, 44100, 2, 16, false, false, 0},  // exact: the first of the rate, channels and bits
      {0, 48000, 2, 16, false, false, 0},  // richest at most 48000 Hz: 44100 at 128 kbit/s
      {0, 32000, 2, 16, false, false, 4},  // exact
      {0, 24000, 2, 16, false, false, 2},
      {0, 22050, 1, 16, false, false, 3},
      {0, 44100, 1, 24, false, false, 5},  // no 24-bit format: the deepest below
      {0, 8000, 2, 16, false, false, -1},  // nothing slow enough
      {0, 44100, 2, 16, true, false, 6},   // VBR formats only
      {1, 48000, 6, 24, false, false, 0},
      {1, 96000, 6, 24, true, true, 3},
      {1, 44100, 6, 16, false, false, -1},
      {9, 44100, 2, 16, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codec << " " << c.rate << " " << c.channels << " " << c.bits);
    EXPECT_EQ(wma_catalogue::Best(c.codec, c.rate, c.channels, c.bits, c.vbr, c.twoPass), c.best);
  }
  // The bitrate has to match to the last bit per second: 64016 finds the format, 64000 does not.
  EXPECT_EQ(wma_catalogue::Exact(0, 64016, 44100, 2, 16), 1);
  EXPECT_EQ(wma_catalogue::Exact(0, 64000, 44100, 2, 16), -1);
  // A bitrate of -1 asks for VBR, although the entry itself stores 0.
  EXPECT_EQ(wma_catalogue::Exact(0, -1, 44100, 2, 16), 6) << "one-pass VBR has no nominal rate";
  // Test Lossless is third in the catalogue and therefore index 2.
  EXPECT_EQ(wma_catalogue::FirstCodecWith(vs::media::WmSubtypeLossless()), 2);
}

// The container as the stream manager makes it, over the machine's catalogue.
struct Container {
  // Holds three references to one object, one from Create and one from each Query. A Container has
  // to be declared after its Streams, so that it is destroyed first.
  explicit Container(Streams& streams) : object(streams.Create<IStreamObject>("VNWMAWC ")) {
    settings = Query<IWriterSettings>(object, "VNWMAWC ");
    attributes = Query<IStreamAttributes>(object, "VNATTR  ");
  }
  ~Container() {
    attributes->Release();
    settings->Release();
    object->Release();
  }
  std::string Description() const {
    char text[256] = {};
    // The buffer starts as zeros and its last byte is not offered, so the text is terminated
    // whatever length is written.
    settings->GetDescription(text, sizeof(text) - 1);
    return text;
  }
  // The result code is dropped and the value starts at 0, so a 0 can also mean that the key was
  // not found.
  LONG Int(const char* key) const {
    LONG value = 0, size = 4;
    attributes->GetAttribute(key, kAttributeInt, &value, &size);
    return value;
  }
  IStreamObject* object;
  IWriterSettings* settings;
  IStreamAttributes* attributes;
};

TEST_F(WmaSettingsTest, TheDefaultsAreTheStandardCodecsOneHundredAndTwentyEightKilobitFormat) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  // This test runs on the machine's codecs, whose order is not known in advance, so both indexes
  // are looked up and not written as numbers.
  const LONG codec = wma_catalogue::FirstCodecWith(vs::media::WmSubtypeStandard());
  ASSERT_GE(codec, 0) << "the codec library encodes the standard codec";
  const LONG format = wma_catalogue::Exact(codec, 128016, 44100, 2, 16);
  ASSERT_GE(format, 0);
  Container c(streams);
  EXPECT_EQ(c.Int("wm_Samplerate"), 44100);
  EXPECT_EQ(c.Int("wm_Channels"), 2);
  EXPECT_EQ(c.Int("wm_Bitrate"), 128016);
  EXPECT_EQ(c.settings->GetBitRate(), 128016u);
  EXPECT_EQ(c.Description(), wma_catalogue::Codec(codec)->name + " " + wma_catalogue::Format(codec, format)->description);
  char extension[8] = {};
  // The returned 3 is the length of "wma" without its terminator.
  EXPECT_EQ(c.settings->GetDefaultExtension(extension, sizeof(extension)), 3);
  EXPECT_STREQ(extension, "wma");
  EXPECT_EQ(c.settings->GetWriterClassId(), StreamId("VNWMAW  ").Value());
  // Without a codec the description is built from the values.
  vs::media::SetWmCodecsForTest({});
  // A new container is made after the catalogue has been emptied, so its defaults come from no
  // codec at all. The bitrate 128016 is then shown in whole thousands, as 128kbps.
  Container bare(streams);
  EXPECT_EQ(bare.Description(), "Windows Media Audio 128kbps 44100Hz Stereo");
}

TEST_F(WmaSettingsTest, TheMediaTypeRoundTripsAndDamagedValuesAreRefused) {
  vs::media::SetWmCodecsForTest(TestCodecs());
  Streams streams;
  Container first(streams);
  Profile profile;
  // Choose the 32 kHz format through the stored value, then save it and load it elsewhere.
  profile.binaries["WMWriter/MediaType"] = wma_catalogue::MediaTypeOf(*wma_catalogue::Format(0, 4));
  // Format 4 is a CBR format, so the stored VBR flag has to agree with it.
  profile.ints["WMWriter/VBR"] = 0;
  ASSERT_EQ(first.settings->Persist(&profile, 0), S_OK);
  EXPECT_EQ(first.Int("wm_Samplerate"), 32000);
  EXPECT_EQ(first.Int("wm_Bitrate"), 96016);
  Profile saved;
  ASSERT_EQ(first.settings->Persist(&saved, 1), S_OK);
  EXPECT_EQ(saved.strings["WMWriter/ProfileID"], "{00000000-0000-0000-0000-000000000000}");
  const std::vector<BYTE> value = saved.binaries["WMWriter/MediaType"];
  // The value is a 72-byte header followed directly by the 18 bytes of the wave format.
  ASSERT_EQ(value.size(), 72u + 18u);
  // Byte 68 is the low byte of the offset at which the format starts, here right behind the
  // header.
  EXPECT_EQ(value[68], 72);
  Container second(streams);
  ASSERT_EQ(second.settings->Persist(&saved, 0), S_OK);
  EXPECT_EQ(second.Int("wm_Samplerate"), 32000);
  EXPECT_EQ(second.settings->IsEqual(first.object), 1);
  EXPECT_EQ(first.settings->IsEqual(streams.Create<IStreamObject>("VNWAVWC ")), 0);
  // The clone arrives with a reference of its own, which is released below.
  IWriterSettings* clone = nullptr;
  ASSERT_EQ(first.settings->Clone(&clone), S_OK);
  EXPECT_EQ(clone->IsEqual(first.object), 1);
  clone->Release();

  // A format field out of range reads as 72; damaged values leave the defaults.
  struct Case {
    const char* name;
    std::function<void(std::vector<BYTE>&)> damage;
    LONG rate;
  };
  // Bytes 64 and 68 start the format's size and offset. An offset of 65535 lies past the 90 bytes,
  // is read as 72, and the 32000 Hz format survives. A size of 200 would end at 272, beyond the
  // value. Byte 88 is the format's count of extra bytes: 40 are claimed where none follow. The
  // refused cases show up as the default 44100.
  const Case cases[] = {
      {"format field out of range", [](std::vector<BYTE>& v) { v[68] = 0xFF; v[69] = 0xFF; }, 32000},
      {"cut", [](std::vector<BYTE>& v) { v.resize(60); }, 44100},
      {"format size beyond the value", [](std::vector<BYTE>& v) { v[64] = 200; }, 44100},
      {"extra bytes beyond the format", [](std::vector<BYTE>& v) { v[72 + 16] = 40; }, 44100},
      {"format offset inside the header", [](std::vector<BYTE>& v) { v[68] = 8; }, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile damaged;
    // Each case damages a fresh copy of the good value, so the damage does not add up from case to
    // case.
    damaged.binaries["WMWriter/MediaType"] = value;
    c.damage(damaged.binaries["WMWriter/MediaType"]);
    Container loaded(streams);
    // Loading reports success even when the value is refused, so only the sample rate tells the
    // two outcomes apart.
    ASSERT_EQ(loaded.settings->Persist(&damaged, 0), S_OK);
    EXPECT_EQ(loaded.Int("wm_Samplerate"), c.rate);
  }
  // Attributes: a profile id must be 16 bytes; the three numbers are the only keys.
  const BYTE id[17] = {};
  // The lengths just below and just above 16 are both refused. The array has 17 bytes so that the
  // longer call still points at real data.
  EXPECT_EQ(first.attributes->SetAttribute("wm_ProfileID", kAttributeBytes, id, 15), E_FAIL);
  EXPECT_EQ(first.attributes->SetAttribute("wm_ProfileID", kAttributeBytes, id, 17), E_FAIL);
  // Byte attributes are accepted under a name the container does not know, whereas an unknown
  // number key fails in the check after this one.
  EXPECT_EQ(first.attributes->SetAttribute("whatever", kAttributeBytes, id, 16), S_OK);
  const LONG rate = 8000;
  EXPECT_EQ(first.attributes->SetAttribute("wm_Other", kAttributeInt, &rate, 4), E_FAIL);
  // The key is right this time; the two-byte size is what makes it fail.
  EXPECT_EQ(first.attributes->SetAttribute("wm_Samplerate", kAttributeInt, &rate, 2), E_FAIL);
}

}  // namespace
