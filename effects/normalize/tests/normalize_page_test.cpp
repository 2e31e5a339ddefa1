// VsFxNormalize's page offscreen: typed levels limited and cut to two decimals, the decibels, the
// up-down's ends and the slider's tenths of a percent.
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/normalize_params.h"
#include "effects/normalize/normalize_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Every test gets a new filter with the page opened on it. params is an interface of that same
// filter, so Level() reads what the page stored, while shown reads what the page displays.
class NormalizePageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(plugin.Create(CLSID_NormalizeFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_NormalizePage, filter.Get(), IDC_NORMALIZE_EDIT));
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  double Level() const {
    double level = 0;
    params->GetLevel(&level);
    return level;
  }

  PluginLibrary plugin{"VsFxNormalize"};
  ComPtr<INormalizeParams> params;
  ShownPage shown;
};

// Nothing is set before the first two checks, so they pin the state a new filter gives the page:
// 100 percent and 0 dB. Each case then checks the stored level and both texts.
TEST_F(NormalizePageTest, TypedLevelsAreLimitedAndKeepTwoDecimals) {
  EXPECT_EQ(shown.Text(IDC_NORMALIZE_EDIT), "100.00");
  EXPECT_EQ(shown.Text(IDC_NORMALIZE_DECIBEL), "(0.0dB)");
  struct Case {
    const char* typed;
    double level;
    const char* shown;
    const char* decibels;
  } cases[] = {
      {"150", 100.0, "100.00", "(0.0dB)"}, {"33.333", 33.33, "33.33", "(-9.5dB)"}, {"50", 50.0, "50.00", "(-6.0dB)"},
      {"0", 0.0, "0.00", "(-inf.)"},       {"-7", 0.0, "0.00", "(-inf.)"},
  };
  for (const auto& c : cases) {
    shown.Type(IDC_NORMALIZE_EDIT, c.typed);
    EXPECT_DOUBLE_EQ(Level(), c.level) << c.typed;
    EXPECT_EQ(shown.Text(IDC_NORMALIZE_EDIT), c.shown) << c.typed;
    EXPECT_EQ(shown.Text(IDC_NORMALIZE_DECIBEL), c.decibels) << c.typed;
  }
}

TEST_F(NormalizePageTest, TheUpDownStopsAtItsEnds) {
  shown.Spin(IDC_NORMALIZE_SPIN, 1);
  EXPECT_EQ(Level(), 100.0);
  shown.Spin(IDC_NORMALIZE_SPIN, -1);
  EXPECT_EQ(Level(), 99.0);
  // Half a percent is less than one step, so the step down must land on 0 and not on -0.5; the
  // step after that starts at the end and changes nothing.
  shown.Type(IDC_NORMALIZE_EDIT, "0.5");
  shown.Spin(IDC_NORMALIZE_SPIN, -1);
  EXPECT_EQ(Level(), 0.0);
  shown.Spin(IDC_NORMALIZE_SPIN, -1);
  EXPECT_EQ(Level(), 0.0);
  EXPECT_EQ(shown.Text(IDC_NORMALIZE_EDIT), "0.00");
}

TEST_F(NormalizePageTest, TheSliderSetsTheLevelAndThePageFollowsTheParameters) {
  HWND slider = shown.Item(IDC_NORMALIZE_SLIDER);
  // Keys reach the slider through the dialog manager.
  SetFocus(slider);
  // One key step is 10 slider units, or 1 percent. The slider's level is 990 * 0.1 without
  // rounding to two decimals, hence the tolerance below.
  PostMessage(slider, WM_KEYDOWN, VK_DOWN, 1);
  // Posted messages only wait in the queue; pumping delivers them before the level is read.
  shown.Pump();
  EXPECT_NEAR(Level(), 99.0, 1e-9);
  EXPECT_EQ(shown.Text(IDC_NORMALIZE_EDIT), "99.00");
  EXPECT_EQ(shown.Text(IDC_NORMALIZE_DECIBEL), "(-0.1dB)");
  // The slider's maximum and its reset value are both 1000, so Home has to bring the level back to
  // 100.
  PostMessage(slider, WM_KEYDOWN, VK_HOME, 1);
  shown.Pump();
  EXPECT_EQ(Level(), 100.0) << "the mark";
}

}  // namespace
