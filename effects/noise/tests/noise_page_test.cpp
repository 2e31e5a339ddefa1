// VsFxNoise's page offscreen: the amplitude's clamps from the edit, the up-down and the slider,
// and closing without Apply.
#include "com/task_memory.h"
#include "effects/framework/tests/page_host.h"
#include "effects/generator/tests/page_site.h"
#include "effects/interfaces/noise_generator_params.h"
#include "effects/noise/noise_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Opens the noise page on a new filter and gives it a page site, so the tests can work the
// controls and compare the page's text with the filter's value.
class NoisePageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_NoiseGenerator, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_NoisePropertyPage, filter.Get(), IDC_NOISE_AMPLITUDE));
    ASSERT_EQ(shown.page->SetPageSite(&site), S_OK);
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  double Amplitude() {
    double a = 0;
    params->GetAmplitude(&a);
    return a;
  }

  PluginLibrary plugin{"VsFxNoise"};
  ComPtr<IBaseFilter> filter;
  ComPtr<INoiseGeneratorParams> params;
  // Declared before the page holder, so it is destroyed after it.
  generator_runs::CountingPageSite site;
  ShownPage shown;
};

TEST_F(NoisePageTest, TheAmplitudeIsClampedWhereverItComesFrom) {
  EXPECT_EQ(shown.Text(IDC_NOISE_AMPLITUDE), "100.00");
  // Each row is typed text, text shown afterwards and value stored. Text that is no number counts
  // as 0, and 33.333 is cut to two decimals in the filter as well as in the box.
  struct Case {
    const char* typed;
    const char* shown;
    double value;
  } cases[] = {{"-5", "0.00", 0}, {"250", "100.00", 100}, {"none", "0.00", 0}, {"33.333", "33.33", 33.33}};
  for (const Case& c : cases) {
    shown.Type(IDC_NOISE_AMPLITUDE, c.typed);
    EXPECT_EQ(shown.Text(IDC_NOISE_AMPLITUDE), c.shown) << c.typed;
    EXPECT_DOUBLE_EQ(Amplitude(), c.value) << c.typed;
  }
  // Half a unit from the top, so the step up has to stop at 100; 0.5 does the same at the bottom.
  params->SetAmplitude(99.5);
  shown.Spin(IDC_NOISE_AMPLITUDE_SPIN, 1);
  EXPECT_DOUBLE_EQ(Amplitude(), 100.0);
  params->SetAmplitude(0.5);
  shown.Spin(IDC_NOISE_AMPLITUDE_SPIN, -1);
  EXPECT_DOUBLE_EQ(Amplitude(), 0.0);
  EXPECT_EQ(shown.Text(IDC_NOISE_AMPLITUDE), "0.00");
  HWND slider = shown.Item(IDC_NOISE_AMPLITUDE_SLIDER);
  SetFocus(slider);
  // The key is only posted, so the message queue must be pumped before the result is read. Up from
  // 0 gives 1.
  PostMessage(slider, WM_KEYDOWN, VK_UP, 1);
  shown.Pump();
  EXPECT_DOUBLE_EQ(Amplitude(), 1.0);
  EXPECT_EQ(shown.Text(IDC_NOISE_AMPLITUDE), "1.00");
  EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(shown.page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Noise Generator");
  EXPECT_EQ(std::u16string(info.pszHelpFile), u"407");
  // GetPageInfo hands its strings to the caller, who frees them with the COM task allocator.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
}

TEST_F(NoisePageTest, ClosingWithoutApplyRestoresTheAmplitude) {
  shown.Type(IDC_NOISE_AMPLITUDE, "40");
  // Apply makes 40 the value to return to. The 70 typed next is never applied, so closing goes
  // back to 40 and not to the 100 the page opened with.
  ASSERT_EQ(shown.page->Apply(), S_OK);
  shown.Type(IDC_NOISE_AMPLITUDE, "70");
  shown.Close();
  EXPECT_DOUBLE_EQ(Amplitude(), 40.0);
}

}  // namespace
