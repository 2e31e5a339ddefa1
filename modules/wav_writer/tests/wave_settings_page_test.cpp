// The logic of the WAV writer's settings page: what it offers for a source and a host, and what it
// writes into its container for the choices made.
#include <gtest/gtest.h>

#include "modules/skeleton/module_state.h"
#include "modules/wav_writer/wave_settings_page.h"

namespace {

// Owns a settings page and its simulated host. Host kind and flags live in module-wide state that
// is not restored afterwards, so each instance sets both before it creates the page.
class Page {
 public:
  Page(DWORD kind, DWORD flags, const WaveFormat& source) {
    ModuleState().hostKind = kind;
    ModuleState().hostFlags = flags;
    page = new WaveSettingsPage();
    page->SetSourceFormat(source);
  }
  ~Page() { page->Release(); }
  WaveSettings& Settings() { return *static_cast<WaveSettings*>(page->Container()); }
  WaveFormat Format() { return Settings().Format(); }
  // Only moves the selection, as a user's click would before any notification. The test must call
  // the matching change method itself, or run Exchange(1), for the choice to reach the container.
  void Choose(PageList& list, DWORD value) {
    list.selected = list.Find(value);
    ASSERT_GE(list.selected, 0) << value;
  }

  WaveSettingsPage* page;
};

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

// Walks through the combinations that decide the box: 96000 Hz with 24 bits enables it, 44100 with
// 24 still does, 44100 with 16 disables it, and 96000 with 16 enables it again.
TEST(WaveSettingsPageTest, ExtensibleBoxFollowsRateAndDepthAndKeepsTheUsersChoice) {
  Page p(0, 0x22, Pcm(44100, 16, 2));
  // Stored before the page is filled, this is the choice that must survive while the box is
  // disabled and unchecked.
  p.Settings().SetExtensibleChoice(1);
  ASSERT_EQ(p.page->Exchange(0), S_OK);
  EXPECT_FALSE(p.page->formats.shown) << "no codecs without \"EnableCodec\" for this host";
  EXPECT_TRUE(p.page->pcmLabel.shown);
  EXPECT_TRUE(p.page->checkBox.shown);
  EXPECT_FALSE(p.page->checkBox.enabled);
  EXPECT_EQ(p.page->rates.texts.size(), 15u);
  EXPECT_EQ(p.page->depths.texts.back(), "32bit (float)");
  EXPECT_EQ(p.page->channels.texts, (std::vector<std::string>{"mono", "stereo"}));

  p.Choose(p.page->rates, 96000);
  p.page->RateOrDepthChanged();
  p.Choose(p.page->depths, 24);
  p.page->RateOrDepthChanged();
  EXPECT_TRUE(p.page->checkBox.enabled);
  EXPECT_TRUE(p.page->checked);
  WaveFormat format = p.Format();
  EXPECT_EQ(format.FormatTag(), kWaveFormatExtensible);
  EXPECT_EQ(format.GetSubFormatTag(), kWaveFormatPcm);
  EXPECT_EQ(format.ValidBitsField(), 24);
  // Mask 0x3 names two speakers, front left and front right, matching the two channels.
  EXPECT_EQ(format.ChannelMask(), 0x3u);
  EXPECT_EQ(format.SamplesPerSec(), 96000u);

  p.Choose(p.page->rates, 44100);
  p.page->RateOrDepthChanged();
  EXPECT_TRUE(p.page->checkBox.enabled) << "24 bits still need the box";
  p.Choose(p.page->depths, 16);
  p.page->RateOrDepthChanged();
  EXPECT_FALSE(p.page->checkBox.enabled);
  EXPECT_FALSE(p.page->checked);
  // With the box off, the container must fall back to a plain PCM header, not an extensible one
  // holding the same values.
  EXPECT_EQ(p.Format().Compare(Pcm(44100, 16, 2)), 0);

  p.Choose(p.page->rates, 96000);
  p.page->RateOrDepthChanged();
  EXPECT_TRUE(p.page->checked) << "the remembered check comes back";
  EXPECT_EQ(p.Format().FormatTag(), kWaveFormatExtensible);
}

TEST(WaveSettingsPageTest, ChannelChoicesFollowTheSource) {
  {
    WaveFormat three;
    // Three channels with mask 0x7: left, right and centre. Such a source is offered its own count
    // and six, but neither mono nor stereo.
    three.SetExtensiblePcm(48000, 24, 3, 24, 0x7);
    Page p(0, 0x222, three);
    ASSERT_EQ(p.page->Exchange(0), S_OK);
    EXPECT_EQ(p.page->channels.texts, (std::vector<std::string>{"3ch", "6ch"}));
    p.Choose(p.page->channels, 6);
    p.Choose(p.page->rates, 48000);
    p.Choose(p.page->depths, 24);
    ASSERT_EQ(p.page->Exchange(1), S_OK);
    const WaveFormat format = p.Format();
    EXPECT_EQ(format.FormatTag(), kWaveFormatExtensible);
    EXPECT_EQ(format.Channels(), 6);
    // Going from three to six channels must widen the mask as well: 0x3F has six bits set, one for
    // each channel.
    EXPECT_EQ(format.ChannelMask(), 0x3Fu);
    EXPECT_EQ(format.BitsPerSample(), 24);
  }
  {
    WaveFormat eight;
    eight.SetExtensiblePcm(48000, 16, 8, 16, 0);
    Page p(0, 0x222, eight);
    // Taken before the page is filled, so the comparison at the end shows that neither filling it
    // nor the failed apply touched the container.
    const WaveFormat before = p.Format();
    ASSERT_EQ(p.page->Exchange(0), S_OK);
    EXPECT_FALSE(p.page->rates.enabled);
    EXPECT_FALSE(p.page->channels.enabled);
    EXPECT_FALSE(p.page->checkBox.enabled);
    EXPECT_EQ(p.page->Exchange(1), E_FAIL);
    EXPECT_EQ(p.Format().Compare(before), 0);
  }
}

TEST(WaveSettingsPageTest, CodedFormatsComeFromTheManager) {
  Page p(400, 0x333, Pcm(44100, 16, 2));
  ASSERT_EQ(p.page->Exchange(0), S_OK);
  ASSERT_TRUE(p.page->formats.shown);
  EXPECT_EQ(p.page->formats.Selected(), kWaveFormatPcm);
  // Tag 0x11 is IMA ADPCM. Choosing it swaps the rate list for the subtypes, and the test expects
  // the container to hold a subtype right after the notification, without an Exchange(1).
  p.Choose(p.page->formats, 0x11);
  p.page->FormatChanged();
  EXPECT_TRUE(p.page->subtypes.enabled);
  EXPECT_FALSE(p.page->rates.shown);
  ASSERT_FALSE(p.page->subtypes.texts.empty());
  ASSERT_TRUE(p.page->subtypes.HasSelection());
  const WaveFormat format = p.Format();
  EXPECT_EQ(format.FormatTag(), 0x11);
  EXPECT_EQ(format.SamplesPerSec(), 44100u) << "the subtype closest to the source";
  EXPECT_EQ(format.Channels(), 2);
  char text[200] = {};
  ASSERT_GT(p.Settings().GetDescription(text, sizeof(text)), 0);
  EXPECT_EQ(std::string(text).rfind("WAVE ", 0), 0u) << text;

  // Filling the page again selects the stored subtype.
  ASSERT_EQ(p.page->Exchange(0), S_OK);
  EXPECT_EQ(p.page->formats.Selected(), 0x11u);
  ASSERT_TRUE(p.page->subtypes.HasSelection());
  // Formats are stored as little-endian bytes, so byte 0 is the low half of the tag: 0x0011 is
  // stored as 11 00.
  EXPECT_EQ(p.page->subtypeFormats[p.page->subtypes.selected][0], 0x11);
}

TEST(WaveSettingsPageTest, PageAnswersAndCanApply) {
  WaveFormat six;
  six.SetExtensiblePcm(48000, 16, 6, 16, 0x3F);
  Page p(400, 0x333, six);
  EXPECT_EQ(p.page->CanApply(), 0) << "a stereo container can't take six channels";
  WaveFormat sixOut = six;
  // An extensible header takes 40 bytes: 18 for the basic format with its size field and 22 of
  // extension. Once the container has six channels as well, the page can apply.
  p.Settings().SetFormatBytes(sixOut.Bytes(), 40);
  EXPECT_EQ(p.page->CanApply(), 1);
  void* out = nullptr;
  EXPECT_EQ(p.page->QueryInterface(0x12345678, 0x12345678, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  const LONG colour = 0x123456;
  EXPECT_EQ(p.page->SetAttribute("DlgBackColor", kAttributeInt, &colour, 4), S_OK);
  LONG read = 0;
  LONG size = 4;
  EXPECT_EQ(p.page->GetAttribute("DlgBackColor", kAttributeInt, &read, &size), S_OK);
  EXPECT_EQ(read, colour);
  LONG textColour = 0;
  // A colour that was not set still reads successfully and gives the marker value, so callers must
  // compare with it before using the result.
  EXPECT_EQ(p.page->GetAttribute("CtrlTextColor", kAttributeInt, &textColour, &size), S_OK);
  EXPECT_EQ(static_cast<DWORD>(textColour), WriterSettingsPage::kNoColour);
}

}  // namespace
