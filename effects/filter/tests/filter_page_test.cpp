// The filter page offscreen over a real filter: the radios, the cutoff's typed text and its
// growing spin steps, the limit of the display rate, and the response graph's grid, labels and
// curve on a memory bitmap; one picture against its reference.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/filter/filter_resource.h"
#include "effects/filter/filter_response_graph.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/filter_params.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

class FilterPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_FilterEffect, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    params->SetSampleRate(44100);
    ASSERT_TRUE(shown.Open(plugin, CLSID_FilterPage, filter.Get(), IDC_FILTER_CUTOFF));
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  int Cutoff() const {
    int v = -1;
    params->GetCutoff(&v);
    return v;
  }
  // Connecting again refreshes the page, as the host does after a preset.
  void Reconnect() {
    IUnknown* object = filter.Get();
    ASSERT_EQ(shown.page->SetObjects(1, &object), S_OK);
    shown.Pump();
  }

  PluginLibrary plugin{"VsFxFilter"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IFilterParams> params;
  ShownPage shown;
};

TEST_F(FilterPageTest, TypedCutoffsAreLimitedToTwentyHertzAndHalfTheDisplayRate) {
  const struct {
    const char* typed;
    int value;
  } cases[] = {{"30000", 22050}, {"5", 20}, {"letters", 20}, {"nan", 20}, {"1e300", 22050}, {"-100", 20}, {"1234.9", 1234}, {"", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shown.Type(IDC_FILTER_CUTOFF, c.typed);
    EXPECT_EQ(Cutoff(), c.value);
    EXPECT_EQ(shown.Text(IDC_FILTER_CUTOFF), std::to_string(c.value));
  }
}

TEST_F(FilterPageTest, TheSpinsStepGrowsWithTheFrequency) {
  const struct {
    int from, delta, to;
  } steps[] = {{95, 1, 105},   {100, -1, 80},    {39, 1, 40},       {20, -1, 20},     {40, 1, 50},
               {999, 1, 1019}, {3999, 1, 4049},  {9999, -1, 9799},  {10000, 1, 10500}, {22000, 1, 22050}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.from);
    params->SetCutoff(s.from);
    shown.Spin(IDC_FILTER_CUTOFF_SPIN, s.delta);
    EXPECT_EQ(Cutoff(), s.to);
    EXPECT_EQ(shown.Text(IDC_FILTER_CUTOFF), std::to_string(s.to));
  }
}

TEST_F(FilterPageTest, RadiosSetTypeAndSlopeAndARefreshFollowsTheDisplayRate) {
  shown.Click(IDC_FILTER_HIGH_PASS);
  shown.Click(IDC_FILTER_SLOPE_12);
  int type = -1, slope = -1;
  params->GetType(&type);
  params->GetSlope(&slope);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(slope, 1);
  shown.Click(IDC_FILTER_LOW_PASS);
  params->GetType(&type);
  EXPECT_EQ(type, 0);

  params->SetCutoff(6000);
  params->SetSampleRate(8000);
  shown.Notify(0);
  EXPECT_EQ(Cutoff(), 6000) << "the page ignores the object's notifications";
  params->SetType(1);
  Reconnect();
  EXPECT_EQ(Cutoff(), 4000);
  EXPECT_EQ(shown.Text(IDC_FILTER_CUTOFF), "4000");
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_FILTER_HIGH_PASS), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_FILTER_LOW_PASS), BST_UNCHECKED);

  ASSERT_EQ(shown.page->SetObjects(0, nullptr), S_OK);
  shown.Type(IDC_FILTER_CUTOFF, "100");
  shown.Spin(IDC_FILTER_CUTOFF_SPIN, 1);
  shown.Click(IDC_FILTER_SLOPE_6);
  params->GetSlope(&slope);
  EXPECT_EQ(Cutoff(), 4000) << "without a filter nothing changes";
  EXPECT_EQ(slope, 1);
}

TEST_F(FilterPageTest, LooksLikeItsReferenceImage) {
  params->SetCutoff(2000);
  params->SetSlope(1);
  Reconnect();
  page_host::ExpectLooksLikeReference(shown, VS_FILTER_TEST_DIR, "filter_page", 400, 290);
}

class FilterGraph : public page_host::PageTest {
 protected:
  void Draw() {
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
  COLORREF Pixel(int x, int y) const { return pixels[y][x]; }

  static constexpr int kWidth = 300, kHeight = 160;
  FilterResponseGraph graph;
  std::vector<std::vector<COLORREF>> pixels;
};

TEST_F(FilterGraph, TheGridHasALineAtEveryStepOfEachDecadeAndLabelsTheDecades) {
  graph.type = 1;
  graph.cutoff = 20;  // a high-pass so low that the curve stays clear of the plot's bottom rows
  Draw();
  std::vector<double> hz;
  std::vector<std::string> labels;
  for (const auto& line : graph.FrequencyGrid()) {
    hz.push_back(line.hz);
    if (!line.label.empty()) labels.push_back(line.label);
  }
  std::vector<double> expected;
  for (double decade : {10.0, 100.0, 1000.0})
    for (int i = 1; i <= 9; ++i) expected.push_back(decade * i);
  expected.push_back(10000);
  expected.push_back(20000);
  EXPECT_EQ(hz, expected);
  EXPECT_EQ(labels, (std::vector<std::string>{"10", "100", "1k", "10k"}));
  // On the bitmap: a grey column at each line and nowhere else along a row near the bottom.
  const RECT& p = graph.Plot();
  std::vector<int> columns;
  for (int x = p.left + 1; x < p.right - 1; ++x) {  // inside the frame
    const COLORREF c = Pixel(x, p.bottom - 3);
    if (c == RGB(204, 204, 204)) columns.push_back(x);
    EXPECT_NE(c, 0u) << "the curve stays clear of this row, at " << x;
  }
  std::vector<int> lines;
  for (const auto& line : graph.FrequencyGrid())
    if (line.x > p.left && line.x < p.right - 1) lines.push_back(line.x);
  EXPECT_EQ(columns, lines);
  // Each label is drawn under its line.
  for (const auto& line : graph.FrequencyGrid()) {
    if (line.label.empty()) continue;
    int ink = 0;
    for (int y = p.bottom + 5; y < kHeight; ++y)
      for (int x = line.x - 3; x <= line.x + 3; ++x) ink += x >= 0 && x < kWidth && Pixel(x, y) != RGB(255, 255, 255);
    EXPECT_GT(ink, 2) << line.label;
  }
  // At 8000 Hz the axis ends at 4 kHz.
  graph.sampleRate = 8000;
  EXPECT_EQ(graph.FrequencyGrid().back().hz, 4000);
}

TEST_F(FilterGraph, ALowPassAtOneKilohertzCrossesMinusThreeDecibelsAtTheOneKilohertzLine) {
  for (int slope : {0, 1}) {
    SCOPED_TRACE(slope);
    graph.type = 0;
    graph.slope = slope;
    graph.cutoff = 1000;
    Draw();
    int x1k = -1;
    for (const auto& line : graph.FrequencyGrid())
      if (line.hz == 1000) x1k = line.x;
    ASSERT_GT(x1k, 0);
    const int row = graph.Row(-3);
    // The curve is black within a row of the -3 dB line where the 1k line stands.
    bool crossed = false;
    for (int y = row - 1; y <= row + 1; ++y) crossed = crossed || Pixel(x1k, y) == 0;
    EXPECT_TRUE(crossed);
    EXPECT_NEAR(graph.ResponseAt(1000), -3.01, 0.01);
    // The pass band runs along the top; the stop band leaves through the bottom.
    EXPECT_NEAR(graph.Response()[0], 0, 0.01);
    EXPECT_LT(graph.Response()[static_cast<size_t>(graph.Plot().right - graph.Plot().left - 1)], -9);
  }
  // A display rate too low for an axis draws the frame alone and never a curve.
  graph.sampleRate = 0;
  Draw();
  EXPECT_TRUE(graph.FrequencyGrid().empty());
}

}  // namespace
