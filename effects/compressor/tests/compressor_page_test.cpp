// The compressor page offscreen over a real filter: typed text, spins and slider keys against the
// parameters and the fields, the curve following only threshold, ratio and gain, and the
// transfer curve's pixels on a memory bitmap; one picture of the page against its reference.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/compressor/compressor_graph.h"
#include "effects/compressor/compressor_resource.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/compressor_params.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

struct Field {
  int edit, slider, spin;
  HRESULT (STDMETHODCALLTYPE ICompressorParams::*get)(double*);
  HRESULT (STDMETHODCALLTYPE ICompressorParams::*set)(double);
  double scale;
};
const Field kThreshold{IDC_COMP_THRESHOLD_EDIT, IDC_COMP_THRESHOLD, IDC_COMP_THRESHOLD_SPIN, &ICompressorParams::GetThreshold,
                       &ICompressorParams::SetThreshold, 100};
const Field kRatio{IDC_COMP_RATIO_EDIT, IDC_COMP_RATIO, IDC_COMP_RATIO_SPIN, &ICompressorParams::GetRatio, &ICompressorParams::SetRatio, 10};
const Field kGain{IDC_COMP_GAIN_EDIT, IDC_COMP_GAIN, IDC_COMP_GAIN_SPIN, &ICompressorParams::GetGain, &ICompressorParams::SetGain, 100};
const Field kAttack{IDC_COMP_ATTACK_EDIT, IDC_COMP_ATTACK, IDC_COMP_ATTACK_SPIN, &ICompressorParams::GetAttack, &ICompressorParams::SetAttack, 1};
const Field kRelease{IDC_COMP_RELEASE_EDIT, IDC_COMP_RELEASE, IDC_COMP_RELEASE_SPIN, &ICompressorParams::GetRelease,
                     &ICompressorParams::SetRelease, 1};

class CompressorPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_CompressorFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_CompressorPage, filter.Get(), IDC_COMP_CURVE));
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  double Value(const Field& f) const {
    double v = -1;
    (params.Get()->*f.get)(&v);
    return v;
  }

  PluginLibrary plugin{"VsFxCompressor"};
  ComPtr<IBaseFilter> filter;
  ComPtr<ICompressorParams> params;
  ShownPage shown;
};

TEST_F(CompressorPageTest, TypedTextIsClampedShownInItsFormatAndMovesTheSlider) {
  const struct {
    const Field* field;
    const char* typed;
    const char* shown;
    double value;
  } cases[] = {
      {&kGain, "7.5", "6.00", 6},         {&kGain, "-2.345", "-2.35", -2.35}, {&kGain, "letters", "0.00", 0},
      {&kAttack, "12.9", "12", 12},       {&kAttack, "1e300", "1000", 1000},  {&kAttack, "-5", "0", 0},
      {&kAttack, "nan", "0", 0},          {&kRelease, "", "0", 0},            {&kRelease, "4000", "3000", 3000},
      {&kThreshold, "-75", "-60.00", -60}, {&kThreshold, "nan", "0.00", 0},    {&kThreshold, "-12.5", "-12.50", -12.5},
      {&kRatio, "0.5", "1.0", 1},         {&kRatio, "1e300", "20.0", 20},      {&kRatio, "3.45", "3.5", 3.5},     {&kRatio, "", "1.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.field->edit));
    shown.Type(c.field->edit, c.typed);
    EXPECT_EQ(shown.Text(c.field->edit), c.shown);
    EXPECT_DOUBLE_EQ(Value(*c.field), c.value);
  }
  // The slider stands where the value is: one arrow step from 6 dB up stays at the top.
  shown.Type(kGain.edit, "7.5");
  page_host::SliderKey(shown, kGain.slider, VK_LEFT);
  EXPECT_DOUBLE_EQ(Value(kGain), 5.0) << "from 600, one step of 100 down";
}

TEST_F(CompressorPageTest, SpinsStepWithinTheRangeAndSlidersKeysGiveTheirValues) {
  const struct {
    const Field* field;
    double from;
    int delta;
    double to;
    const char* shown;
  } spins[] = {
      {&kRatio, 20, 1, 20, "20.0"},      {&kRatio, 1, -1, 1, "1.0"},     {&kRatio, 2.5, 1, 3.5, "3.5"},
      {&kThreshold, 0, 1, 0, "0.00"},    {&kThreshold, -60, -3, -60, "-60.00"}, {&kAttack, 998, 1, 1000, "1000"},
      {&kRelease, 3, -1, 0, "0"},        {&kGain, -5.5, -1, -6, "-6.00"},
  };
  for (const auto& s : spins) {
    SCOPED_TRACE(s.field->spin);
    (params.Get()->*s.field->set)(s.from);
    shown.Spin(s.field->spin, s.delta);
    EXPECT_DOUBLE_EQ(Value(*s.field), s.to);
    EXPECT_EQ(shown.Text(s.field->edit), s.shown);
  }
  const struct {
    const Field* field;
    WPARAM key;
    double value;
    const char* shown;
  } keys[] = {
      {&kThreshold, VK_HOME, 0, "0.00"}, {&kThreshold, VK_LEFT, -1, "-1.00"}, {&kRatio, VK_HOME, 1, "1.0"},
      {&kRatio, VK_RIGHT, 2, "2.0"},     {&kAttack, VK_HOME, 0, "0"},         {&kAttack, VK_RIGHT, 5, "5"},
      {&kAttack, VK_LEFT, 0, "0"},       {&kAttack, VK_LEFT, 0, "0"},         {&kGain, VK_HOME, 0, "0.00"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.field->slider);
    page_host::SliderKey(shown, k.field->slider, k.key);
    EXPECT_DOUBLE_EQ(Value(*k.field), k.value);
    EXPECT_EQ(shown.Text(k.field->edit), k.shown);
  }
}

TEST_F(CompressorPageTest, TheCurveRepaintsForThresholdRatioAndGainButNotForTheTimes) {
  const auto curve = [&] { return page_host::GrabItem(shown, IDC_COMP_CURVE); };
  const QImage before = curve();
  // Set behind the page's back: the page ignores the object's notifications.
  params->SetThreshold(-30);
  params->SetRatio(4);
  shown.Notify(100);
  shown.Type(kAttack.edit, "12.9");
  shown.Type(kRelease.edit, "300");
  EXPECT_EQ(curve(), before) << "the times leave the curve's copies alone";
  shown.Type(kGain.edit, "1");
  const QImage after = curve();

  EXPECT_NE(after, before) << "the gain's commit took the new threshold and ratio";
  shown.Type(kThreshold.edit, "-30");
  EXPECT_EQ(curve(), after);
}

TEST_F(CompressorPageTest, WithoutAFilterTheControlsChangeNothing) {
  ASSERT_EQ(shown.page->SetObjects(0, nullptr), S_OK);
  shown.Type(kGain.edit, "3");
  shown.Spin(kRatio.spin, 1);
  page_host::SliderKey(shown, kThreshold.slider, VK_LEFT);
  EXPECT_DOUBLE_EQ(Value(kGain), 0);
  EXPECT_DOUBLE_EQ(Value(kRatio), 1) << "the default preset";
  EXPECT_DOUBLE_EQ(Value(kThreshold), 0);
}

TEST_F(CompressorPageTest, LooksLikeItsReferenceImage) {
  params->SetThreshold(-24);
  params->SetRatio(3);
  shown.Notify(100);
  ASSERT_EQ(shown.page->SetObjects(0, nullptr), S_OK);
  IUnknown* object = filter.Get();
  ASSERT_EQ(shown.page->SetObjects(1, &object), S_OK);
  page_host::ExpectLooksLikeReference(shown, VS_COMPRESSOR_TEST_DIR, "compressor_page", 380, 540);
}

// The curve on a memory bitmap of the page's graph size.
class CompressorCurve : public page_host::PageTest {
 protected:
  void Draw(double threshold, double ratio) {
    graph.threshold = threshold;
    graph.ratio = ratio;
    graph.SetClient(RECT{0, 0, kWidth, kHeight});
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, kWidth, kHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    graph.Draw(memory);
    pixels.assign(kHeight, std::vector<COLORREF>(kWidth));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels[y][x] = GetPixel(memory, x, y) & 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  // The plot pixel at input and output levels in dB.
  POINT At(double in, double out) const {
    const RECT& p = graph.Plot();
    return POINT{p.left + static_cast<int>((in + 60) * (p.right - p.left) / 60.0),
                 p.top + static_cast<int>(-out * (p.bottom - p.top - 1) / 60.0)};
  }
  // Black within a pixel of `p`.
  bool CurveNear(POINT p) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (pixels[p.y + dy][p.x + dx] == 0) return true;
    return false;
  }
  COLORREF Pixel(POINT p) const { return pixels[p.y][p.x]; }

  static constexpr int kWidth = 220, kHeight = 200;
  CompressorGraph graph;
  std::vector<std::vector<COLORREF>> pixels;
};

TEST_F(CompressorCurve, KneeAtTheThresholdThenTheRatiosSlopeOverTheDottedUnityLine) {
  Draw(-30, 2);
  const RECT& p = graph.Plot();
  EXPECT_EQ(p.left, 40);
  EXPECT_EQ(p.bottom, kHeight - 20);
  // Below the threshold the output follows the input; above, it rises at half the rate.
  for (double in : {-60.0, -45.0, -30.0}) EXPECT_TRUE(CurveNear(At(in, in))) << in;
  for (double in : {-20.0, -10.0}) EXPECT_TRUE(CurveNear(At(in, -30 + (in + 30) / 2))) << in;
  EXPECT_TRUE(CurveNear(POINT{p.right - 1, At(0, -15).y})) << "the right end at -15 dB";
  // The unity line beyond the knee is dotted in the grid's grey: some of its pixels are grey,
  // some white, none black.
  const POINT knee = graph.Knee();
  int grey = 0, white = 0;
  for (int x = knee.x + 8; x < p.right - 2; ++x) {  // clear of the curve near the knee
    if (Pixel(POINT{x, p.bottom - 3}) != RGB(255, 255, 255)) continue;  // a grid column
    const int y = knee.y + (x - knee.x) * (p.top - knee.y) / (p.right - knee.x);
    bool onGrey = false, allWhite = true;
    for (int dy = -1; dy <= 1; ++dy) {
      if (Pixel(POINT{p.left + 3, y + dy}) != RGB(255, 255, 255)) continue;  // a grid row
      const COLORREF c = Pixel(POINT{x, y + dy});
      EXPECT_NE(c, 0u) << x;
      onGrey = onGrey || c == RGB(204, 204, 204);
      allWhite = allWhite && c == RGB(255, 255, 255);
    }
    grey += onGrey;
    white += allWhite;
  }
  EXPECT_GT(grey, 5);
  EXPECT_GT(white, 5);
  // The curve does not leave the plot, and the frame is black.
  EXPECT_EQ(Pixel(POINT{p.left, p.top + 5}), 0u);
  EXPECT_EQ(Pixel(POINT{p.right + 3, At(0, -15).y}), RGB(255, 255, 255));
}

TEST_F(CompressorCurve, AThresholdOfZeroIsTheDiagonalAndTheGridHasItsLabelsRows) {
  Draw(0, 20);
  for (double in = -58; in < -2; in += 4) EXPECT_TRUE(CurveNear(At(in, in))) << in;
  const RECT& p = graph.Plot();
  // Grid lines every 10 dB inside the plot, grey where the curve is not.
  for (int d = -50; d < 0; d += 10) {
    EXPECT_EQ(Pixel(POINT{At(d, 0).x, p.bottom - 3}), RGB(204, 204, 204)) << d;
    EXPECT_EQ(Pixel(POINT{p.left + 3, At(0, d).y}), RGB(204, 204, 204)) << d;
  }
  // Labels left of the plot and under it.
  int ink = 0;
  for (int y = p.bottom + 5; y < kHeight; ++y)
    for (int x = p.left - 10; x < p.left + 10; ++x) ink += Pixel(POINT{x, y}) != RGB(255, 255, 255);
  EXPECT_GT(ink, 3) << "-60 under the left edge";
}

}  // namespace
