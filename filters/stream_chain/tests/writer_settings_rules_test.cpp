// The writers' settings as the writing filters fit them to the material, over an attribute set
// that keeps what it is given; and the AIFF channel order.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filters/stream_chain/channel_plan.h"
#include "filters/stream_chain/writer_settings_rules.h"

namespace {

using namespace writer_settings;

// Keeps each attribute as raw bytes under its key, so a test can store a value, run the rules and
// read back what they left. The objects live on the test's stack, so the reference count is fixed
// and Release deletes nothing.
class Attributes final : public IStreamAttributes {
 public:
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return 0; }
  void Destroy(DWORD) override {}
  HRESULT SetAttribute(const char* key, DWORD, const void* value, LONG size) override {
    const BYTE* bytes = static_cast<const BYTE*>(value);
    values[key].assign(bytes, bytes + size);
    return S_OK;
  }
  HRESULT GetAttribute(const char* key, DWORD, void* value, LONG* size) override {
    auto found = values.find(key);
    // A missing key is a failure and not a zero, which lets the tests tell "nothing stored" from
    // "0 stored".
    if (found == values.end()) return E_FAIL;
    // Copies no more than the caller has room for and reports through size how much that was.
    const LONG n = std::min<LONG>(*size, static_cast<LONG>(found->second.size()));
    std::memcpy(value, found->second.data(), static_cast<size_t>(n));
    *size = n;
    return S_OK;
  }
  LONG Int(const char* key) {
    // A key nobody set reads as -1, which no test expects, so a rule that stored nothing fails the
    // comparison.
    LONG v = -1;
    if (values.count(key)) std::memcpy(&v, values[key].data(), 4);
    return v;
  }
  WaveFormat Format(const char* key) { return WaveFormat::FromBytes(values[key].data(), values[key].size()); }
  void SetInt(const char* key, LONG v) { SetAttribute(key, kAttributeInt, &v, 4); }
  void SetFormat(const char* key, const WaveFormat& f) {
    SetAttribute(key, kAttributeBytes, f.Bytes(), static_cast<LONG>(f.GetSize()));
  }

  std::map<std::string, std::vector<BYTE>> values;
};

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

TEST(WriterSettingsRulesTest, RecorderFormsFollowRateAndChannels) {
  struct Case {
    const StreamId* settings;
    const char* key;
    LONG stored;  // -1: nothing stored
    DWORD rate;
    WORD channels;
    LONG expected;
  };
  // For rpx_Form a stored 0 or a missing value is filled from the material: 44 for 8000 Hz mono,
  // 42 for 22050 Hz mono, 36 for 8000 Hz stereo. A stored 40 stays. For DSS_Format a 7 at 11025 Hz
  // becomes 2, while a 2 at 16000 Hz is kept where a 0 would become 1.
  const Case cases[] = {
      {&kRpxSettings, "rpx_Form", 0, 8000, 1, 44},    {&kRpxSettings, "rpx_Form", 0, 22050, 1, 42},
      {&kRpxSettings, "rpx_Form", 0, 8000, 2, 36},    {&kRpxSettings, "rpx_Form", 40, 8000, 1, 40},
      {&kRpxSettings, "rpx_Form", -1, 16000, 1, 42},  {&kDssSettings, "DSS_Format", 7, 11025, 1, 2},
      {&kDssSettings, "DSS_Format", 0, 16000, 1, 1},  {&kDssSettings, "DSS_Format", 2, 16000, 1, 2},
      {&kDssSettings, "DSS_Format", -1, 12000, 1, 1},
  };
  for (const Case& c : cases) {
    Attributes attributes;
    if (c.stored >= 0) attributes.SetInt(c.key, c.stored);
    ASSERT_EQ(FitLoaded(*c.settings, &attributes, Pcm(c.rate, 16, c.channels)), S_OK);
    EXPECT_EQ(attributes.Int(c.key), c.expected) << c.key << " " << c.stored << " " << c.rate << " " << c.channels;
  }
}

TEST(WriterSettingsRulesTest, FormatsFollowTheMaterial) {
  const WaveFormat material = Pcm(48000, 24, 2);
  {
    Attributes a;
    a.SetFormat("AIFF_Format", Pcm(44100, 16, 1));
    ASSERT_EQ(FitLoaded(kAiffSettings, &a, material), S_OK);
    // Compare gives 0 for equal formats, so rate, depth and channels were all taken from the
    // material.
    EXPECT_EQ(a.Format("AIFF_Format").Compare(material), 0);
    // A float form stored earlier takes 16 bits as integer samples.
    WaveFormat stored;
    stored.SetFloat32(44100, 2);
    a.SetFormat("AIFF_Format", stored);
    ASSERT_EQ(FitLoaded(kAiffSettings, &a, Pcm(44100, 16, 2)), S_OK);
    EXPECT_EQ(a.Format("AIFF_Format").Compare(Pcm(44100, 16, 2)), 0);
  }
  {
    // RAW keeps its own depth and takes rate and channels.
    Attributes a;
    a.SetFormat("RAW_Format", Pcm(8000, 8, 1));
    ASSERT_EQ(FitLoaded(kRawSettings, &a, material), S_OK);
    const WaveFormat raw = a.Format("RAW_Format");
    EXPECT_EQ(raw.SamplesPerSec(), 48000u);
    EXPECT_EQ(raw.Channels(), 2);
    EXPECT_EQ(raw.BitsPerSample(), 8);
  }
  {
    Attributes a;
    a.SetInt("ogg_Samplerate", 44100);
    ASSERT_EQ(FitLoaded(kOggSettings, &a, material), S_OK);
    EXPECT_EQ(a.Int("ogg_Samplerate"), 48000);
    // Only the rate was stored before, so the rule has to add the channel count and not just
    // correct values it finds.
    EXPECT_EQ(a.Int("ogg_Channels"), 2);
  }
}

TEST(WriterSettingsRulesTest, WaveCreateFormatByStoredForm) {
  WaveFormat extensibleStereo;
  extensibleStereo.SetExtensiblePcm(44100, 16, 2, 16, 3);
  WaveFormat compressed;
  compressed.SetPcm(8000, 4, 1);
  // SetPcm fills in the fields first and only the tag is then replaced, which is enough to make
  // the stored form count as compressed.
  compressed.SetFormatTag(0x11);
  WaveFormat create;
  // A plain stored form and extensible stereo material: its plain equivalent.
  ASSERT_TRUE(WaveCreateFormat(Pcm(44100, 16, 2), extensibleStereo, &create));
  EXPECT_EQ(create.FormatTag(), kWaveFormatPcm);
  // A compressed stored form keeps stereo material out.
  EXPECT_FALSE(WaveCreateFormat(compressed, Pcm(44100, 16, 2), &create));
  // An extensible stored form makes wide material extensible.
  WaveFormat storedExtensible;
  storedExtensible.SetExtensiblePcm(44100, 16, 2, 16, 3);
  ASSERT_TRUE(WaveCreateFormat(storedExtensible, Pcm(96000, 24, 2), &create));
  EXPECT_EQ(create.FormatTag(), kWaveFormatExtensible);
  // The stored form is the same as above, but 16-bit stereo at 44100 Hz gives a plain format. The
  // extensible one therefore needs both an extensible stored form and material that calls for it.
  ASSERT_TRUE(WaveCreateFormat(storedExtensible, Pcm(44100, 16, 2), &create));
  EXPECT_EQ(create.FormatTag(), kWaveFormatPcm);
}

TEST(ChannelPlanTest, AiffReorderOnlyForAPermutationOfTheRealCount) {
  // 0x37 is 110111 in binary, five set bits. In 0xFFC0 the set bits all lie above bit 5, so none
  // counts.
  EXPECT_EQ(CountMaskChannels(0x37), 5);
  EXPECT_EQ(CountMaskChannels(0xFFC0), 0);
  EXPECT_EQ(FirstChannelsMask(5), 0x1Fu);
  EXPECT_EQ(FirstChannelsMask(8), 0x3Fu);
  const BYTE swapped[6] = {1, 0, 2, 3, 4, 5};
  const BYTE identity[6] = {0, 1, 2, 3, 4, 5};
  const BYTE six[6] = {5, 4, 3, 2, 1, 0};
  EXPECT_EQ(CreateAiffWriteReorder(16, 6, identity), nullptr);
  EXPECT_EQ(CreateAiffWriteReorder(16, 2, six), nullptr) << "5 and 4 name no stereo channel";
  // The first entry is 1, but a single channel can only be number 0.
  EXPECT_EQ(CreateAiffWriteReorder(16, 1, swapped), nullptr);
  // Stereo 16-bit frames swapped: file channel i carries channel assign[i].
  auto stereo = CreateAiffWriteReorder(16, 2, swapped);
  ASSERT_NE(stereo, nullptr);
  int16_t frames[4] = {1, 2, 3, 4};
  // Reordering works in place and changes no sizes, so the byte count returned is the one passed
  // in.
  EXPECT_EQ(stereo->Convert(reinterpret_cast<BYTE*>(frames), sizeof frames), sizeof frames);
  EXPECT_EQ(frames[0], 2);
  EXPECT_EQ(frames[1], 1);
  // A swap is its own inverse and can't show a wrong direction, but a rotation can: {1, 2, 0} must
  // turn 10, 11, 12 into 11, 12, 10, while its inverse would give 12, 10, 11.
  const BYTE rotate[6] = {1, 2, 0, 3, 4, 5};
  auto three = CreateAiffWriteReorder(16, 3, rotate);
  ASSERT_NE(three, nullptr);
  int16_t frame[3] = {10, 11, 12};
  three->Convert(reinterpret_cast<BYTE*>(frame), sizeof frame);
  EXPECT_EQ(frame[0], 11);
  EXPECT_EQ(frame[1], 12);
  EXPECT_EQ(frame[2], 10);
}

}  // namespace
