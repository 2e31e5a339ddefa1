// VsFxFmTone's page offscreen: the three frequencies' clamps and steps, the amplitude's clamp,
// Apply and closing without it.
#include "com/task_memory.h"
#include "effects/fmtone/fm_tone_resource.h"
#include "effects/framework/tests/page_host.h"
#include "effects/generator/tests/page_site.h"
#include "effects/interfaces/fm_tone_params.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Each test gets a new filter and a live page over it. params reaches the same filter, so a test
// can work a control and check the filter, or set the filter and then work the control.
class FmTonePageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_FmToneGenerator, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_FmTonePropertyPage, filter.Get(), IDC_FM_CARRIER));
    ASSERT_EQ(shown.page->SetPageSite(&site), S_OK);
  }
  void TearDown() override {
    // Some tests have closed the page by now, so Close has to accept a second call.
    shown.Close();
    PageTest::TearDown();
  }
  double Get(HRESULT (STDMETHODCALLTYPE IFmToneParams::*get)(double*)) {
    double v = 0;
    (params.Get()->*get)(&v);
    return v;
  }

  // Members are destroyed in reverse order, so the library object outlives the filter and the page
  // made from it, and the site outlives the page that was given it.
  PluginLibrary plugin{"VsFxFmTone"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IFmToneParams> params;
  generator_runs::CountingPageSite site;
  ShownPage shown;
};

TEST_F(FmTonePageTest, ShowsTheDefaults) {
  EXPECT_EQ(shown.Text(IDC_FM_CARRIER), "440.0");
  EXPECT_EQ(shown.Text(IDC_FM_MODULATOR), "5.0");
  EXPECT_EQ(shown.Text(IDC_FM_DEVIATION), "40.0");
  EXPECT_EQ(shown.Text(IDC_FM_AMPLITUDE), "100.00");
  PROPPAGEINFO info{};
  ASSERT_EQ(shown.page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"FM Tone Generator");
  EXPECT_EQ(std::u16string(info.pszHelpFile), u"404");
  EXPECT_EQ(info.dwHelpContext, 1u);
  // The page allocates both strings with the COM task allocator, and the caller has to free them.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
}

TEST_F(FmTonePageTest, EachFrequencyIsClampedAndStepped) {
  struct Field {
    int edit, spin;
    HRESULT (STDMETHODCALLTYPE IFmToneParams::*get)(double*);
    HRESULT (STDMETHODCALLTYPE IFmToneParams::*set)(double);
  } fields[] = {{IDC_FM_CARRIER, IDC_FM_CARRIER_SPIN, &IFmToneParams::GetCarrierFrequency, &IFmToneParams::SetCarrierFrequency},
                {IDC_FM_MODULATOR, IDC_FM_MODULATOR_SPIN, &IFmToneParams::GetModulatorFrequency, &IFmToneParams::SetModulatorFrequency},
                {IDC_FM_DEVIATION, IDC_FM_DEVIATION_SPIN, &IFmToneParams::GetDeviation, &IFmToneParams::SetDeviation}};
  // 30000 is cut to half the 44100 Hz rate, and 0.01 is raised to the floor of 0.1.
  for (const Field& f : fields) {
    shown.Type(f.edit, "30000");
    EXPECT_EQ(shown.Text(f.edit), "22050.0");
    EXPECT_DOUBLE_EQ(Get(f.get), 22050);
    shown.Type(f.edit, "0.01");
    EXPECT_EQ(shown.Text(f.edit), "0.1");
    // The step grows with the value: 39 gains 1, 40 gains 10, 9999 gains 200 and 10000 loses 500.
    // The last row would reach 0 and stops at the floor.
    struct Step {
      double from;
      int delta;
      double to;
    } steps[] = {{39, 1, 40}, {40, 1, 50}, {9999, 1, 10199}, {10000, -1, 9500}, {1.0, -1, 0.1}};
    for (const Step& s : steps) {
      (params.Get()->*f.set)(s.from);
      // The start value went straight into the filter, so the spin has to step from the filter's
      // value and not from the text in the edit.
      shown.Spin(f.spin, s.delta);
      EXPECT_DOUBLE_EQ(Get(f.get), s.to) << f.edit << " from " << s.from;
    }
  }
  // Changing the rate while the page is open shows that the limit is worked out at commit: 8000 /
  // 2 = 4000.
  params->SetSampleRate(8000);
  shown.Type(IDC_FM_CARRIER, "5000");
  EXPECT_EQ(shown.Text(IDC_FM_CARRIER), "4000.0") << "half the rate the filter has now";
}

TEST_F(FmTonePageTest, AmplitudeIsClampedAndClosingWithoutApplyRestoresTheValues) {
  shown.Type(IDC_FM_AMPLITUDE, "150");
  EXPECT_EQ(shown.Text(IDC_FM_AMPLITUDE), "100.00");
  shown.Type(IDC_FM_AMPLITUDE, "12.5");
  shown.Type(IDC_FM_CARRIER, "1000");
  // Apply makes 12.5 and 1000 the values to return to, with the deviation still at 40. The two
  // changes after it are the ones that closing must undo.
  ASSERT_EQ(shown.page->Apply(), S_OK);
  shown.Type(IDC_FM_DEVIATION, "300");
  shown.Spin(IDC_FM_AMPLITUDE_SPIN, -1);
  EXPECT_DOUBLE_EQ(Get(&IFmToneParams::GetAmplitude), 11.5);
  shown.Close();
  EXPECT_DOUBLE_EQ(Get(&IFmToneParams::GetAmplitude), 12.5);
  EXPECT_DOUBLE_EQ(Get(&IFmToneParams::GetCarrierFrequency), 1000);
  EXPECT_DOUBLE_EQ(Get(&IFmToneParams::GetDeviation), 40);
}

}  // namespace
