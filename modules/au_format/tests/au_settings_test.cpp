/*
 * Checks the description text and the settings page without a real dialog, working directly on the
 * page's list object. Descriptions are tried for several types and widths and for a buffer too
 * small for them; the page is opened, then each listed encoding is selected and stored in turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/au_format/au_settings.h"

namespace {

std::string Description(const au::Settings& s) {
  char text[128];
  std::memset(text, 'x', sizeof(text));
  const unsigned n = au::Describe(s, text, sizeof(text));
  // Builds the string from the returned count, so a wrong count shows up in the text even if a
  // terminator was written.
  return n == 0 ? std::string() : std::string(text, n);
}

TEST(AuSettings, Descriptions) {
  au::Settings s;
  s.format.SetPcm(8000, 8, 1);
  EXPECT_EQ(Description(s), "Au(Au(Linear)) 8000Hz 8bit Mono");
  s.auType = 3;
  EXPECT_EQ(Description(s), "Au(Au(Linear)) 8000Hz 8bit Mono");
  s.format.SetPcm(44100, 24, 2);
  EXPECT_EQ(Description(s), "Au(Au(Linear)) 44100Hz 24bit Stereo");
  s.auType = 23;
  // The format still says 24 bits; for this encoding the text gives a fixed 16.
  EXPECT_EQ(Description(s), "Au(ADPCM(G.721)) 44100Hz 16bit Stereo");
  s.auType = 7;
  EXPECT_EQ(Description(s), "Au(64bitIEEEfloatingPoint) 44100Hz 32bit Stereo");
  s.auType = 99;
  char untouched[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(au::Describe(s, untouched, 4), 0u);
  EXPECT_EQ(untouched[0], 'a');
  s.auType = 1;
  char shortBuffer[6];
  // The buffer is exactly filled and has no terminator, so the next check passes the length
  // explicitly.
  EXPECT_EQ(au::Describe(s, shortBuffer, 6), 6u);
  EXPECT_EQ(std::string(shortBuffer, 6), "Au(mu-");
}

TEST(AuSettings, PageListsTheEncodingsAndStoresTheChoice) {
  au::Settings s;
  s.auType = 3;
  WaveFormat source;
  source.SetPcm(22050, 16, 1);
  au::SettingsPage page(&s, source);
  page.Open();
  ASSERT_EQ(page.Encodings().items.size(), 6u);
  EXPECT_EQ(page.Encodings().items[3].text, "ADPCM(G.721)");
  EXPECT_EQ(page.Encodings().SelectedData(-1), 2);  // type 3 shows as "Au(Linear)"

  struct Case {
    int code;
    WORD tag;
    WORD bits;
  };
  for (const Case c : {Case{1, 1, 16}, Case{2, 1, 8}, Case{27, 1, 16}, Case{23, 1, 16}, Case{6, 3, 32}, Case{7, 3, 32}}) {
    page.Encodings().SelectData(c.code);
    ASSERT_EQ(page.Exchange(1), S_OK);
    EXPECT_EQ(s.auType, c.code);
    EXPECT_EQ(s.format.FormatTag(), c.tag) << c.code;
    EXPECT_EQ(s.format.BitsPerSample(), c.bits) << c.code;
    // The settings began at 44100 Hz stereo, so these values show that rate and channels come from
    // the source.
    EXPECT_EQ(s.format.SamplesPerSec(), 22050u);
    EXPECT_EQ(s.format.Channels(), 1);
  }
  au::SettingsPage empty(nullptr, source);
  EXPECT_EQ(empty.Exchange(0), E_FAIL);
}

}  // namespace
