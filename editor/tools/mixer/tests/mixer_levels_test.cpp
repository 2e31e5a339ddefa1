// The strips' level texts and meters: fader decibels, typed decibels, the meters' fall-off, the
// bar's columns on a memory context and the peak-hold texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "editor/kit/skin_images.h"
#include "editor/kit/skin_parts.h"
#include "editor/tools/mixer/mixer_levels.h"
#include "testing/test_support.h"
#include "ui/gdiplus.h"
#include "ui/tests/ui_test_support.h"

namespace {

// Gain 10000 is unity, so the text is 20*log10(gain/10000): 5000 gives -6.02 and shows "-6.0".
// Gain 9985 (-0.013 dB) keeps its minus sign while 9989 (-0.0096 dB) shows as a plain zero. At the
// bottom, 2 still gives "-74.0", but 1, zero and negative gains read "-inf.".
TEST(MixerLevelsTest, FaderDecibelTexts) {
  struct Case {
    LONG gain;
    const char* text;
  } cases[] = {{10000, " 0.0"}, {5000, "-6.0"}, {15000, " 3.5"}, {0, "-inf."}, {-5, "-inf."},
               {9985, "-0.0"},  {9955, "-0.0"}, {9989, " 0.0"}, {12000, " 1.6"}, {2, "-74.0"}, {1, "-inf."}};
  for (const auto& c : cases) EXPECT_EQ(FormatFaderDb(c.gain), c.text) << c.gain;
}

// Text with no leading number counts as 0 dB, hence 10000, and that includes the "-inf." the fader
// itself shows. Numbers convert by 10^(dB/20) with the fraction dropped: "-6" gives 5011.87 and so
// 5011. Text after the number is ignored, and results stay within 0 to 15000. "3.5" gives the full
// 15000 although the formula yields 14962, so the label shown at the top of the fader leads back
// to the top.
TEST(MixerLevelsTest, TypedDecibels) {
  struct Case {
    const char* text;
    LONG gain;
  } cases[] = {{"-inf.", 10000}, {"abc", 10000}, {"", 10000},  {" dB 3", 10000}, {"1e99", 15000},
               {"-100", 0},      {"0", 10000},   {"-6", 5011}, {"3.5", 15000},   {"-6.0dB", 5011},
               {"+2", 12589},    {"-1e99", 0},   {".5", 10592}, {"-.", 10000}};
  for (const auto& c : cases) EXPECT_EQ(ParseTypedDb(c.text), c.gain) << '"' << c.text << '"';
}

TEST(MixerLevelsTest, MetersFallAndTakeMagnitudes) {
  LONG held = DecayMeter(0, 32767);
  EXPECT_EQ(held, 32767);
  int ticks = 0;
  while (held > 0) held = DecayMeter(held, 0), ++ticks;
  // A tick takes off 2000: sixteen leave 767 of 32767, and the seventeenth stops at zero instead
  // of going negative.
  EXPECT_EQ(ticks, 17);
  // The magnitude of -32768 does not fit 16 bits, so a held level can be one above 32767.
  EXPECT_EQ(DecayMeter(0, -32768), 32768);
  EXPECT_EQ(DecayMeter(10000, -3000), 8000);
  // The new level wins here because 9000 is above the decayed 8000.
  EXPECT_EQ(DecayMeter(10000, 9000), 9000);
  EXPECT_EQ(DecayMeter(1500, 0), 0);
  // Negating INT32_MIN would overflow, so its magnitude saturates.
  EXPECT_EQ(DecayMeter(0, INT32_MIN), INT32_MAX);
}

class MixerMeterDrawTest : public vs::ui::testing::UiTest {
 protected:
  static constexpr int kWidth = 40, kHeight = 200;
  void SetUp() override {
    UiTest::SetUp();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    ASSERT_TRUE(skins_.Load(vs::testing::ProgramDir() + "/../images/"));
    bar_ = Surface();
    source_ = Surface();
  }
  // Each bitmap is deselected before it is deleted, because GDI does not delete one still selected
  // in a device context. The skins go before GDI+ shuts down.
  void TearDown() override {
    for (auto& s : surfaces_) {
      SelectObject(s.dc, s.old);
      DeleteObject(s.bitmap);
      DeleteDC(s.dc);
    }
    skins_.Unload();
    GdiplusShutdown(token_);
    UiTest::TearDown();
  }
  struct Dib {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    uint32_t* bits;
    uint32_t At(int x, int y) const { return bits[y * kWidth + x] & 0xFFFFFF; }
  };
  const Dib& Surface() {
    Dib d{};
    d.dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    // A negative height makes the rows run top down, which the indexing in At relies on.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* raw = nullptr;
    d.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    d.bits = static_cast<uint32_t*>(raw);
    d.old = SelectObject(d.dc, d.bitmap);
    // Magenta marks pixels that no drawing has touched.
    for (int i = 0; i < kWidth * kHeight; ++i) d.bits[i] = 0x00FF00FF;
    surfaces_.push_back(d);
    return surfaces_.back();
  }
  std::vector<Dib> surfaces_;
  Dib bar_{}, source_{};
  ULONG_PTR token_ = 0;
  SkinImageSet skins_;
};

TEST_F(MixerMeterDrawTest, BarTakesUnlitRowsAboveAndLitRowsBelow) {
  struct Case {
    int image;
    LONG held;
    bool gap;  // the master and input meter leaves its last column
  } cases[] = {{76, 16384, true}, {76, 0, true}, {76, 40000, true}, {75, 8000, false}, {78, 32767, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image << " " << c.held);
    const SIZE size = GetSkinImageSize(c.image);
    ASSERT_GT(size.cy, 0);
    ASSERT_LE(size.cx + 2, kWidth);
    ASSERT_LE(size.cy + 2, kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) bar_.bits[i] = source_.bits[i] = 0x00FF00FF;
    DrawSkinImage(source_.dc, c.image, 0, 0);
    DrawMeterBar(bar_.dc, c.image, 1, 1, c.held);
    // The image holds two bars side by side, lit on the left and unlit on the right, so a bar is
    // half its width.
    const int w = size.cx / 2, h = size.cy;
    // For a height of 100, a level of 16384 lights 50 rows, and 40000 is capped at 100.
    const int lit = std::min<int>(h, static_cast<int>(h * (c.held / 32767.0)));
    const int drawn = c.gap ? w - 1 : w;
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < drawn; ++col) {
        const uint32_t want = row < h - lit ? source_.At(w + col, row) : source_.At(col, row);
        ASSERT_EQ(bar_.At(1 + col, 1 + row), want) << "row " << row << " col " << col;
      }
      EXPECT_EQ(bar_.At(1 + w, 1 + row), 0xFF00FFu);
      if (c.gap) {
        EXPECT_EQ(bar_.At(w, 1 + row), 0xFF00FFu);
      }
    }
  }
}

// The text part itself carries the held peak, so setting "-inf." is all a clear takes.
TEST_F(MixerMeterDrawTest, PeakTextsOnlyRiseUntilCleared) {
  SkinTextPart text;
  text.Layout(nullptr, 0, 0, 0, 0, 36, 14);
  text.SetText("-inf.");
  UpdatePeakText(bar_.dc, &text, 0);
  EXPECT_EQ(text.Text(), "-inf.");
  UpdatePeakText(bar_.dc, &text, 8230);  // -12.0 dB below full scale
  EXPECT_EQ(text.Text(), "-12.0");
  UpdatePeakText(bar_.dc, &text, 16422);  // -6.0 dB
  EXPECT_EQ(text.Text(), "-6.0");
  UpdatePeakText(bar_.dc, &text, 8230);
  EXPECT_EQ(text.Text(), "-6.0");
  UpdatePeakText(bar_.dc, &text, 0);
  EXPECT_EQ(text.Text(), "-6.0");
  UpdatePeakText(bar_.dc, &text, 32768);
  EXPECT_EQ(text.Text(), "0.0");
  // After a clear the next peak shows, however low.
  text.SetText("-inf.");
  UpdatePeakText(bar_.dc, &text, 1);  // below -80 dB: silence
  EXPECT_EQ(text.Text(), "-inf.");
  UpdatePeakText(bar_.dc, &text, 100);
  EXPECT_EQ(text.Text(), "-50.3");
  text.SetText("-inf.");
  UpdatePeakText(bar_.dc, &text, DecayMeter(0, -32768));
  EXPECT_EQ(text.Text(), "0.0");
  // A null text part has to be accepted.
  UpdatePeakText(bar_.dc, nullptr, 100);
}

}  // namespace
