// The channel effects' page offscreen, on both plug-ins: levels typed to a tenth of a percent, the
// decibel texts, the spins, the reverse check boxes and the sliders' reset values.
#include "effects/channelmix/channel_mix_resource.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Loads both plug-ins for each test. As fixture members the libraries outlive the filters,
// interfaces and pages local to a test body, whose code lives in them.
class ChannelMixPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use the libraries
    // without checking them again.
    ASSERT_TRUE(spread.Loaded()) << spread.Path();
    ASSERT_TRUE(mix.Loaded()) << mix.Path();
  }
  PluginLibrary spread{"VsFxMonoToStereo"};
  PluginLibrary mix{"VsFxStereoToMono"};
};

TEST_F(ChannelMixPageTest, TypedLevelsKeepATenthOfAPercentAndShowTheirDecibels) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(spread.Create(CLSID_MonoToStereoFilter, &filter), S_OK);
  ComPtr<IMonoToStereoParams> params;
  ASSERT_EQ(filter.As(&params), S_OK);
  ShownPage shown;
  ASSERT_TRUE(shown.Open(spread, CLSID_MonoToStereoPage, filter.Get(), IDC_MIX_LEFT_EDIT));
  // Nothing has been set yet, so this is the level of the effect's preset.
  EXPECT_EQ(shown.Text(IDC_MIX_LEFT_EDIT), "100.0");
  EXPECT_EQ(shown.Text(IDC_MIX_LEFT_TEXT), "% (0.0dB)");
  // The cases cover rounding (33.37 to 33.4, which is -9.5dB), a plain value, zero with its text
  // in place of a logarithm, and a value above the range, which the setter limits to 100.
  struct Case {
    const char* typed;
    float level;
    const char* edit;
    const char* text;
  } cases[] = {{"33.37", 33.4f, "33.4", "% (-9.5dB)"}, {"50", 50.0f, "50.0", "% (-6.0dB)"}, {"0", 0.0f, "0.0", "% (-inf.)"}, {"250", 100.0f, "100.0", "% (0.0dB)"}};
  for (const auto& c : cases) {
    shown.Type(IDC_MIX_LEFT_EDIT, c.typed);
    // No stored level can be -1, so a getter that writes nothing fails the comparison.
    float level = -1;
    params->GetLeftLevel(&level);
    EXPECT_FLOAT_EQ(level, c.level) << c.typed;
    EXPECT_EQ(shown.Text(IDC_MIX_LEFT_EDIT), c.edit) << c.typed;
    EXPECT_EQ(shown.Text(IDC_MIX_LEFT_TEXT), c.text) << c.typed;
  }
  // The right row: spin steps of 1 %, limited.
  shown.Spin(IDC_MIX_RIGHT_SPIN, 1);
  float right = 0;
  params->GetRightLevel(&right);
  // Committing the left edit also committed the right one, whose text was still 100.0, so the step
  // up starts at the limit and stays there.
  EXPECT_EQ(right, 100.0f);
  shown.Spin(IDC_MIX_RIGHT_SPIN, -1);
  params->GetRightLevel(&right);
  EXPECT_EQ(right, 99.0f);
  EXPECT_EQ(shown.Text(IDC_MIX_RIGHT_EDIT), "99.0");
  // The check boxes reverse the phase.
  shown.Click(IDC_MIX_RIGHT_REVERSE);
  int on = 0;
  params->GetReversePhaseRight(&on);
  EXPECT_EQ(on, 1);
  shown.Click(IDC_MIX_RIGHT_REVERSE);
  params->GetReversePhaseRight(&on);
  EXPECT_EQ(on, 0);
}

// Runs the same steps on both plug-ins, whose pages differ in the slider's reset value. The values
// here are in percent, while the page keeps them in tenths, as 1000 and 500.
TEST_F(ChannelMixPageTest, ARightClickSetsTheResetValueOfEachPlugIn) {
  struct Case {
    PluginLibrary* plugin;
    CLSID filterClsid, pageClsid;
    float reset;
  } cases[] = {{&spread, CLSID_MonoToStereoFilter, CLSID_MonoToStereoPage, 100.0f}, {&mix, CLSID_StereoToMonoFilter, CLSID_StereoToMonoPage, 50.0f}};
  for (const auto& c : cases) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(c.plugin->Create(c.filterClsid, &filter), S_OK);
    ComPtr<IMonoToStereoParams> spreadParams;
    ComPtr<IStereoToMonoParams> mixParams;
    // A filter offers just one of the two interfaces, so one of these queries is expected to fail;
    // the lambdas below go by whether spreadParams is set.
    filter.As(&spreadParams);
    filter.As(&mixParams);
    auto setLeft = [&](float v) { spreadParams ? spreadParams->SetLeftLevel(v) : mixParams->SetLeftLevel(v); };
    auto left = [&] {
      float v = 0;
      spreadParams ? spreadParams->GetLeftLevel(&v) : mixParams->GetLeftLevel(&v);
      return v;
    };
    // 12 differs from both reset values, so the later check can pass only if the click changed the
    // level. It is set before the page opens, which must then show it.
    setLeft(12.0f);
    ShownPage shown;
    ASSERT_TRUE(shown.Open(*c.plugin, c.pageClsid, filter.Get(), IDC_MIX_LEFT_EDIT));
    EXPECT_EQ(shown.Text(IDC_MIX_LEFT_EDIT), "12.0");
    HWND slider = shown.Item(IDC_MIX_LEFT_SLIDER);
    // Button down and up at the same point make up one right click, sent straight to the slider's
    // window.
    SendMessage(slider, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    SendMessage(slider, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    // Lets messages still in the queue be handled before the results are read.
    shown.Pump();
    EXPECT_FLOAT_EQ(left(), c.reset);
    EXPECT_EQ(shown.Text(IDC_MIX_LEFT_EDIT), c.reset == 50.0f ? "50.0" : "100.0");
  }
}

}  // namespace
