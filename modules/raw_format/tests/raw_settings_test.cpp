/*
 * Checks the description and rate texts, then the logic of both RAW dialogs without opening a
 * window. The dialog tests set LayoutControls fields as a user would and then store them with
 * Exchange(1) or Ok. Exchange(0) and Open go the other way and fill the controls. The page and the
 * dialog work directly on the test's own settings, layout and tag, so stored results are read from
 * those variables.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/stream/host_info.h"
#include "modules/raw_format/raw_settings.h"

namespace {

std::string Description(const raw::Settings& s) {
  char text[128];
  // Describe returns the number of characters copied, which sets the string's length without
  // relying on a terminator.
  return std::string(text, raw::Describe(s, {}, text, sizeof(text)));
}

TEST(RawSettings, Descriptions) {
  raw::Settings s;
  EXPECT_EQ(Description(s), "Raw(PCM) 16bits stereo \r\nUnsigned Little endian");
  s.format.SetPcm(8000, 8, 1);
  s.dataType = 1;
  // The second line names only what applies to the width: signedness at 8 bits, byte order at 24,
  // both at 16. Companded and float formats get no second line, even with dataType and orderType
  // still set to 1.
  EXPECT_EQ(Description(s), "Raw(PCM) 8bits mono \r\nSigned");
  s.format.SetFormatTag(raw::kTagAlaw);
  s.format.SetBitsPerSample(16);
  EXPECT_EQ(Description(s), "Raw(G.711 A-Law) 16bits mono");
  s.format.SetPcm(48000, 24, 6);
  s.orderType = 1;
  EXPECT_EQ(Description(s), "Raw(PCM) 24bits 5.1ch \r\nBig endian");
  s.format.SetFloat32(48000, 2);
  EXPECT_EQ(Description(s), "Raw(PCM) 32bits stereo");
}

TEST(RawSettings, RateTexts) {
  EXPECT_EQ(raw::RateText(44100), "44,100Hz");
  EXPECT_EQ(raw::RateText(192000), "192,000Hz");
  EXPECT_EQ(raw::RateText(500), "500Hz");
  EXPECT_EQ(raw::ParseRate("48,000Hz"), 48000u);
  EXPECT_EQ(raw::ParseRate("1000"), 1000u);
  EXPECT_EQ(raw::ParseRate("Hz"), 0u);
  EXPECT_EQ(raw::RateCount(false), 15);
  EXPECT_EQ(raw::RateAt(14), 96000u);
}

TEST(RawSettings, WriterPageShowsTheSettingsAndKeepsAnUnlistedRate) {
  raw::Settings s;
  // 37800 Hz is not in the rate list, so the box falls back to the first entry, 2,000Hz, while the
  // settings must keep the real rate. With host flags 0 the wide buttons are disabled, yet the
  // 24-bit one still shows as chosen.
  s.format.SetPcm(37800, 24, 2);
  s.dataType = 1;
  s.orderType = 1;
  s.headerSize = 100;
  raw::WriterPage page(&s, 0);
  page.Open();
  raw::LayoutControls& c = page.Controls();
  EXPECT_FALSE(c.wideFormatsEnabled);
  EXPECT_EQ(c.rates.items.size(), 15u);
  EXPECT_EQ(c.format, raw::kButton24);
  EXPECT_TRUE(c.byteOrderEnabled);
  EXPECT_FALSE(c.dataTypeEnabled);
  EXPECT_EQ(c.rates.selection, 0);
  EXPECT_EQ(c.rateText, "2,000Hz");
  EXPECT_EQ(c.channels.selection, 1);
  EXPECT_TRUE(c.isSigned);
  EXPECT_EQ(c.headerText, "100");

  c.ChooseFormat(raw::kButton8);
  EXPECT_FALSE(c.byteOrderEnabled);
  EXPECT_TRUE(c.dataTypeEnabled);
  c.isSigned = false;
  ASSERT_EQ(page.Exchange(1), S_OK);
  EXPECT_EQ(s.format.SamplesPerSec(), 37800u);  // not the 2000 Hz the box shows
  EXPECT_EQ(s.format.BitsPerSample(), 8);
  EXPECT_EQ(s.format.BlockAlign(), 2);
  EXPECT_EQ(s.dataType, 0);
  EXPECT_EQ(s.headerSize, 0u);

  // A listed rate is read from the box; six channels of 16-bit PCM are extensible, of µ-law not.
  s.format.SetPcm(48000, 16, 6);
  page.Exchange(0);
  EXPECT_EQ(c.rateText, "48,000Hz");
  EXPECT_EQ(c.channels.selection, 2);
  page.Exchange(1);
  EXPECT_EQ(s.format.FormatTag(), raw::kTagExtensible);
  EXPECT_EQ(s.format.SamplesPerSec(), 48000u);
  c.ChooseFormat(raw::kButtonMulaw);
  page.Exchange(1);
  EXPECT_EQ(s.format.FormatTag(), raw::kTagMulaw);
  EXPECT_EQ(s.format.Channels(), 6);
  // A µ-law sample takes one byte, so six channels make a block of 6.
  EXPECT_EQ(s.format.BlockAlign(), 6);
  page.Exchange(0);
  EXPECT_EQ(c.format, raw::kButtonMulaw);
  EXPECT_FALSE(c.byteOrderEnabled);
  EXPECT_FALSE(c.dataTypeEnabled);
}

TEST(RawSettings, LayoutDialog) {
  raw::RawLayout layout;
  layout.rate = 22050;
  layout.bits = 24;
  uint16_t tag = raw::kTagPcm;
  raw::LayoutDialog dialog(layout, tag, 0);
  dialog.Open();
  raw::LayoutControls& c = dialog.Controls();
  EXPECT_EQ(c.rateText, "22,050Hz");
  EXPECT_EQ(c.format, raw::kButton16);  // 24 bits count as 16 without the host's deep flag
  EXPECT_EQ(c.channels.items.size(), 2u);

  const struct {
    const char* typed;
    const char* shown;
  } rates[] = {{"48000", "48,000Hz"}, {"300000", "192,000Hz"}, {"500", "2,000Hz"}};
  // Leaving the box parses the text, clamps the rate to 2000 … 192000 and writes it back in list
  // form, but the layout stays untouched until Ok.
  for (const auto& r : rates) {
    c.rateText = r.typed;
    dialog.RateBoxLeft();
    EXPECT_EQ(c.rateText, r.shown);
  }
  EXPECT_EQ(dialog.Cancel(), 2);
  EXPECT_EQ(layout.rate, 22050u);

  c.rateText = "1000";  // confirmed without leaving the box
  c.ChooseFormat(raw::kButtonAlaw);
  c.headerText = "44";
  c.footerText = "x";
  EXPECT_EQ(dialog.Ok(), 1);
  // Ok does not clamp, so 1000 is stored although RateBoxLeft would have raised it to 2000.
  EXPECT_EQ(layout.rate, 1000u);
  EXPECT_EQ(tag, raw::kTagAlaw);
  EXPECT_EQ(layout.bits, 16);
  EXPECT_EQ(layout.headerSize, 44u);
  EXPECT_EQ(layout.footerSize, 0u);

  // This dialog opens on the layout and tag the first one stored, hence A-law. The two host flags
  // offer 24 bits and a third channel entry, 5.1, at index 2.
  raw::LayoutDialog surround(layout, tag, VLS_HOST_READ_DEEP | VLS_HOST_READ_CHANNELS);
  surround.Open();
  EXPECT_EQ(surround.Controls().format, raw::kButtonAlaw);
  surround.Controls().channels.selection = 2;
  surround.Controls().ChooseFormat(raw::kButton24);
  surround.Ok();
  EXPECT_EQ(tag, raw::kTagExtensible);
  EXPECT_EQ(layout.channels, 6);
  EXPECT_EQ(layout.bits, 24);
}

}  // namespace
