// VsFxSmoothing's page offscreen: the slider stands on the strength's tick and sets the strength.
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/smoothing_params.h"
#include "effects/smoothing/smoothing_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Loads the plug-in for each test and stops the test in SetUp when the library is not there.
class SmoothingPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  }
  PluginLibrary plugin{"VsFxSmoothing"};
};

TEST_F(SmoothingPageTest, PresetTwoStandsOnTheFifthTickAndTheSliderSetsTheStrength) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(plugin.Create(CLSID_SmoothingFilter, &filter), S_OK);
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  // Applied before the page opens, so the page has to pick up strength 5 from the filter by
  // itself.
  ASSERT_EQ(presets->ApplyPreset(2), S_OK);
  ComPtr<ISmoothingParams> params;
  ASSERT_EQ(filter.As(&params), S_OK);
  ShownPage shown;
  ASSERT_TRUE(shown.Open(plugin, CLSID_SmoothingPage, filter.Get(), IDC_SMOOTHING_SLIDER));
  HWND slider = shown.Item(IDC_SMOOTHING_SLIDER);
  // The arrow keys act on the slider that has the focus.
  SetFocus(slider);
  // One step each way from the fifth tick.
  PostMessage(slider, WM_KEYDOWN, VK_RIGHT, 1);
  // The key is only posted, so the strength cannot change until the messages are pumped.
  shown.Pump();
  int k = 0;
  params->GetStrength(&k);
  EXPECT_EQ(k, 6);
  // Two steps down from 6 must end on 4, which shows that each key press moves exactly one
  // strength.
  PostMessage(slider, WM_KEYDOWN, VK_LEFT, 1);
  PostMessage(slider, WM_KEYDOWN, VK_LEFT, 1);
  shown.Pump();
  params->GetStrength(&k);
  EXPECT_EQ(k, 4);
  // Home is the reset value, strength 1.
  PostMessage(slider, WM_KEYDOWN, VK_HOME, 1);
  shown.Pump();
  // The strength is read from the filter, not from the slider, so the whole path from key to
  // effect is covered.
  params->GetStrength(&k);
  EXPECT_EQ(k, 1);
}

}  // namespace
