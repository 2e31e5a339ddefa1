// The Windows Media writer's codec catalogue, settings container and settings page: look-ups on a
// catalogue of test codecs, the stored media type and its checks, the defaults, and dialog 702's
// rules against the test catalogue, with one reference picture.
#include "modules/testing/dialog_support.h"
#include "modules/wr_wma/wma_catalogue.h"

namespace {

using namespace wave_test;
using namespace dialog_test;
using vs::media::WmCodec;
using vs::media::WmCodecFormat;

constexpr int kFormatList = 711, kCodecList = 712, kVbr = 713, kTwoPass = 714, kDrm = 715;

WmCodecFormat Entry(const WmGuid& subtype, DWORD rate, WORD channels, WORD bits, DWORD bitrate, bool vbr = false,
                    bool twoPass = false, const char* text = nullptr) {
  WmCodecFormat f;
  WaveFormat w;
  w.SetPcm(rate, bits, channels);
  f.waveFormat.assign(w.Bytes(), w.Bytes() + 18);
  f.waveFormat[0] = subtype[0];
  f.waveFormat[1] = subtype[1];
  f.waveFormat[12] = 4;  // block align: never 1, which the catalogue drops
  f.bitrate = bitrate;
  f.vbr = vbr;
  f.twoPass = twoPass;
  f.subtype = subtype;
  f.formatType = vs::media::WmFormatWaveFormatEx();
  char description[128];
  std::snprintf(description, sizeof(description), "%u kbps, %u Hz, %u channels, %u bit%s", bitrate / 1000, rate,
                channels, bits, vbr ? " VBR" : "");
  f.description = text ? text : description;
  return f;
}

// Standard, Professional, Lossless and Voice, each with a few formats.
std::vector<WmCodec> TestCodecs() {
  using namespace vs::media;
  WmCodec standard{"Test Standard",
                   {Entry(WmSubtypeStandard(), 44100, 2, 16, 128016), Entry(WmSubtypeStandard(), 44100, 2, 16, 64016),
                    Entry(WmSubtypeStandard(), 22050, 2, 16, 32016), Entry(WmSubtypeStandard(), 22050, 1, 16, 20016),
                    Entry(WmSubtypeStandard(), 32000, 2, 16, 96016), Entry(WmSubtypeStandard(), 44100, 2, 16, 0, true),
                    Entry(WmSubtypeStandard(), 44100, 1, 16, 48016)}};
  WmCodec professional{"Test Professional",
                       {Entry(WmSubtypeProfessional(), 48000, 6, 24, 384000), Entry(WmSubtypeProfessional(), 96000, 6, 24, 768000),
                        Entry(WmSubtypeProfessional(), 44100, 2, 16, 192000),
                        Entry(WmSubtypeProfessional(), 48000, 6, 24, 440000, true, true)}};
  WmCodec lossless{"Test Lossless", {Entry(WmSubtypeLossless(), 44100, 2, 16, 0, true), Entry(WmSubtypeLossless(), 48000, 6, 24, 0, true)}};
  WmCodec voice{"Test Voice",
                {Entry(WmSubtypeVoice(), 8000, 1, 16, 5000, false, false,
                       "A voice format whose description is long enough to need a wider drop-down list")}};
  return {standard, professional, lossless, voice};
}

class WmaSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { vs::media::SetWmCodecsForTest({}, false); }
};

TEST_F(WmaSettingsTest, ExactAndBestLookUps) {
  vs::media::SetWmCodecsForTest(TestCodecs());
  struct Case {
    LONG codec;
    DWORD rate;
    WORD channels, bits;
    bool vbr, twoPass;
    LONG best;
  };
  const Case cases[] = {
      {0, 44100, 2, 16, false, false, 0},  // exact: the first of the rate, channels and bits
      {0, 48000, 2, 16, false, false, 0},  // richest at most 48000 Hz: 44100 at 128 kbit/s
      {0, 32000, 2, 16, false, false, 4},  // exact
      {0, 24000, 2, 16, false, false, 2},
      {0, 22050, 1, 16, false, false, 3},
      {0, 44100, 1, 24, false, false, 6},  // no 24-bit format: the deepest below
      {0, 8000, 2, 16, false, false, -1},  // nothing slow enough
      {0, 44100, 2, 16, true, false, 5},   // VBR formats only
      {1, 48000, 6, 24, false, false, 0},
      {1, 96000, 6, 24, true, true, 3},
      {1, 44100, 6, 16, false, false, -1},
      {9, 44100, 2, 16, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codec << " " << c.rate << " " << c.channels << " " << c.bits);
    EXPECT_EQ(wma_catalogue::Best(c.codec, c.rate, c.channels, c.bits, c.vbr, c.twoPass), c.best);
  }
  EXPECT_EQ(wma_catalogue::Exact(0, 64016, 44100, 2, 16), 1);
  EXPECT_EQ(wma_catalogue::Exact(0, 64000, 44100, 2, 16), -1);
  EXPECT_EQ(wma_catalogue::Exact(0, -1, 44100, 2, 16), 5) << "one-pass VBR has no nominal rate";
  EXPECT_EQ(wma_catalogue::FirstCodecWith(vs::media::WmSubtypeLossless()), 2);
}

// The container as the stream manager makes it, over the machine's catalogue.
struct Container {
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
    settings->GetDescription(text, sizeof(text) - 1);
    return text;
  }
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
  EXPECT_EQ(c.settings->GetDefaultExtension(extension, sizeof(extension)), 3);
  EXPECT_STREQ(extension, "wma");
  EXPECT_EQ(c.settings->GetWriterClassId(), StreamId("VNWMAW  ").Value());
  // Without a codec the description is built from the values.
  vs::media::SetWmCodecsForTest({});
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
  profile.ints["WMWriter/VBR"] = 0;
  ASSERT_EQ(first.settings->Persist(&profile, 0), S_OK);
  EXPECT_EQ(first.Int("wm_Samplerate"), 32000);
  EXPECT_EQ(first.Int("wm_Bitrate"), 96016);
  Profile saved;
  ASSERT_EQ(first.settings->Persist(&saved, 1), S_OK);
  EXPECT_EQ(saved.strings["WMWriter/ProfileID"], "{00000000-0000-0000-0000-000000000000}");
  const std::vector<BYTE> value = saved.binaries["WMWriter/MediaType"];
  ASSERT_EQ(value.size(), 72u + 18u);
  EXPECT_EQ(value[68], 72);
  Container second(streams);
  ASSERT_EQ(second.settings->Persist(&saved, 0), S_OK);
  EXPECT_EQ(second.Int("wm_Samplerate"), 32000);
  EXPECT_EQ(second.settings->IsEqual(first.object), 1);
  EXPECT_EQ(first.settings->IsEqual(streams.Create<IStreamObject>("VNWAVWC ")), 0);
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
    damaged.binaries["WMWriter/MediaType"] = value;
    c.damage(damaged.binaries["WMWriter/MediaType"]);
    Container loaded(streams);
    ASSERT_EQ(loaded.settings->Persist(&damaged, 0), S_OK);
    EXPECT_EQ(loaded.Int("wm_Samplerate"), c.rate);
  }
  // Attributes: a profile id must be 16 bytes; the three numbers are the only keys.
  const BYTE id[17] = {};
  EXPECT_EQ(first.attributes->SetAttribute("wm_ProfileID", kAttributeBytes, id, 15), E_FAIL);
  EXPECT_EQ(first.attributes->SetAttribute("wm_ProfileID", kAttributeBytes, id, 17), E_FAIL);
  EXPECT_EQ(first.attributes->SetAttribute("whatever", kAttributeBytes, id, 16), S_OK);
  const LONG rate = 8000;
  EXPECT_EQ(first.attributes->SetAttribute("wm_Other", kAttributeInt, &rate, 4), E_FAIL);
  EXPECT_EQ(first.attributes->SetAttribute("wm_Samplerate", kAttributeInt, &rate, 2), E_FAIL);
}

class WmaPageTest : public WriterPageTest {
 protected:
  void SetUp() override {
    vs::media::SetWmCodecsForTest(TestCodecs());
    ASSERT_NO_FATAL_FAILURE(SetUpPage("VNWMAW  "));
  }
  void TearDown() override {
    WriterPageTest::TearDown();
    vs::media::SetWmCodecsForTest({}, false);
  }
  // Connects a source of `format` so that the page learns it.
  void Source(const WaveFormat& format) {
    source_ = std::make_unique<TestSource>(streams_, format);
    IStreamWriter* writer = Query<IStreamWriter>(writer_, "VNWRTE  ");
    ASSERT_EQ(source_->ConnectTo(writer), S_OK);
    Query<IWriterSettingsPage>(writer_, "VNSTNG  ")->Release();
    writer->Release();
  }
  std::vector<std::string> Items(int id) {
    std::vector<std::string> items;
    const int count = static_cast<int>(SendDlgItemMessage(dialog_, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      SendDlgItemMessage(dialog_, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  void ChooseCodec(const std::string& name) {
    const std::vector<std::string> codecs = Items(kCodecList);
    const auto at = std::find(codecs.begin(), codecs.end(), name);
    ASSERT_NE(at, codecs.end()) << name;
    Choose(dialog_, kCodecList, static_cast<int>(at - codecs.begin()));
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
  bool Checked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
  void Open() { OpenAt({10, 14, 400, 300}); }
  std::unique_ptr<TestSource> source_;
};

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

TEST_F(WmaPageTest, TheCodecOfferAndTheFormatsFollowTheSource) {
  Source(Pcm(44100, 16, 2));
  Open();
  EXPECT_EQ(Items(kCodecList),
            (std::vector<std::string>{"Test Standard", "Test Professional", "Test Lossless", "Test Voice"}));
  EXPECT_EQ(SelectedText(dialog_, kCodecList), "Test Standard");
  // The editor lists exactly the source's channel count, one-pass CBR.
  EXPECT_EQ(Items(kFormatList).size(), 4u);
  for (const std::string& item : Items(kFormatList)) EXPECT_NE(item.find("2 channels"), std::string::npos) << item;
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, kTwoPass)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, kDrm)));
  EXPECT_TRUE(Enabled(kVbr));
  Click(dialog_, kVbr);
  EXPECT_EQ(Items(kFormatList), (std::vector<std::string>{"0 kbps, 44100 Hz, 2 channels, 16 bit VBR"}));
  // Lossless forces VBR on, Voice both boxes off; each disables them.
  ChooseCodec("Test Lossless");
  EXPECT_TRUE(Checked(kVbr));
  EXPECT_FALSE(Enabled(kVbr));
  EXPECT_FALSE(Checked(kTwoPass));
  ChooseCodec("Test Voice");
  EXPECT_FALSE(Checked(kVbr));
  EXPECT_FALSE(Enabled(kVbr));
  EXPECT_TRUE(Items(kFormatList).empty()) << "no stereo voice format";
  EXPECT_FALSE(Enabled(kFormatList));
  EXPECT_EQ(page_->Exchange(1), E_FAIL) << "nothing selected";
  ChooseCodec("Test Standard");
  Choose(dialog_, kFormatList, 1);
  ASSERT_EQ(page_->Exchange(1), S_OK);
  LONG bitrate = 0, size = 4;
  container_->GetAttribute("wm_Bitrate", kAttributeInt, &bitrate, &size);
  EXPECT_EQ(bitrate, 64016);
  EXPECT_EQ(page_->CanApply(), 1);
}

TEST_F(WmaPageTest, SurroundSourcesGetTheSurroundCodecsAndFormatsOnly) {
  WaveFormat surround;
  surround.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  Source(surround);
  // The editor's host chooses again for a source the settings don't fit: Professional, 6 channels.
  LONG channels = 0, size = 4;
  container_->GetAttribute("wm_Channels", kAttributeInt, &channels, &size);
  EXPECT_EQ(channels, 6);
  Open();
  EXPECT_EQ(Items(kCodecList), (std::vector<std::string>{"Test Professional", "Test Lossless"}));
  EXPECT_EQ(Items(kFormatList), (std::vector<std::string>{"384 kbps, 48000 Hz, 6 channels, 24 bit",
                                                          "768 kbps, 96000 Hz, 6 channels, 24 bit"}));
  EXPECT_EQ(page_->CanApply(), 1);
}

TEST_F(WmaPageTest, AnUnacceptableSourceDisablesEveryControl) {
  WaveFormat seven;
  seven.SetExtensiblePcm(48000, 16, 7, 16, 0x13F);
  Source(seven);
  Open();
  for (int id : {kCodecList, kFormatList, kVbr}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_EQ(page_->Exchange(1), E_FAIL);
  EXPECT_EQ(page_->CanApply(), 0);
}

TEST_F(WmaPageTest, TheDropDownIsAsWideAsItsWidestFormat) {
  Source(Pcm(8000, 16, 1));
  Open();
  ChooseCodec("Test Voice");
  ASSERT_EQ(Items(kFormatList).size(), 1u);
  RECT box{};
  GetWindowRect(GetDlgItem(dialog_, kFormatList), &box);
  EXPECT_GT(SendDlgItemMessage(dialog_, kFormatList, CB_GETDROPPEDWIDTH, 0, 0), box.right - box.left);
}

TEST_F(WmaPageTest, LooksLikeItsReferenceImage) {
  Source(Pcm(44100, 16, 2));
  Open();
  CompareWithReference(Picture(dialog_), VS_DIALOG_TEST_DIR, "wma_page_702");
}

}  // namespace
