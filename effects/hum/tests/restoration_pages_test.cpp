// The crackle, hum and hiss pages offscreen over their filters: each slider's steps and ends
// against its parameter, the hum's mode radios, the notifications they ignore, the skin warning,
// and one picture of each page.
#include <gtest/gtest.h>

#include <functional>

#include "effects/crackle/crackle_resource.h"
#include "effects/framework/tests/page_host.h"
#include "effects/hiss/hiss_resource.h"
#include "effects/hum/hum_resource.h"
#include "effects/interfaces/crackle_params.h"
#include "effects/interfaces/hiss_params.h"
#include "effects/interfaces/hum_params.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Each filter is reached in two ways, through its page and through a parameter interface held
// here, so a test can act on one side and check the other. Members are destroyed in reverse order,
// so the pages and interfaces go before the libraries whose code they use.
class RestorationPagesTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    for (PluginLibrary* p : {&crackle, &hum, &hiss}) ASSERT_TRUE(p->Loaded()) << p->Path();
    // One pointer serves for the three filters in turn; each parameter interface obtained from it
    // holds its own reference and keeps its filter alive.
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(crackle.Create(CLSID_CrackleReductionFilter, &f), S_OK);
    ASSERT_EQ(f.As(&crackleParams), S_OK);
    ASSERT_TRUE(cracklePage.Open(crackle, CLSID_CrackleReductionPage, f.Get(), IDC_CRACKLE_SENSITIVITY));
    ASSERT_EQ(hum.Create(CLSID_HumReductionFilter, &f), S_OK);
    ASSERT_EQ(f.As(&humParams), S_OK);
    ASSERT_TRUE(humPage.Open(hum, CLSID_HumReductionPage, f.Get(), IDC_HUM_STRENGTH));
    ASSERT_EQ(hiss.Create(CLSID_HissReductionFilter, &f), S_OK);
    ASSERT_EQ(f.As(&hissParams), S_OK);
    ASSERT_TRUE(hissPage.Open(hiss, CLSID_HissReductionPage, f.Get(), IDC_HISS_STRENGTH));
  }
  void TearDown() override {
    // The pages are closed before the base class tears down what it set up for them.
    for (ShownPage* p : {&cracklePage, &humPage, &hissPage}) p->Close();
    PageTest::TearDown();
  }
  // Connecting the page again refreshes it, as the host does after a preset.
  void Reconnect(ShownPage& shown) {
    IUnknown* object = shown.filter.Get();
    ASSERT_EQ(shown.page->SetObjects(1, &object), S_OK);
    shown.Pump();
  }
  double Sensitivity() const {
    double v = 0;
    crackleParams->GetSensitivity(&v);
    return v;
  }
  int HumStrength() const {
    int v = 0;
    humParams->GetStrength(&v);
    return v;
  }
  int HissStrength() const {
    int v = 0;
    hissParams->GetStrength(&v);
    return v;
  }

  PluginLibrary crackle{"VsFxCrackle"}, hum{"VsFxHum"}, hiss{"VsFxHiss"};
  ComPtr<ICrackleReductionParams> crackleParams;
  ComPtr<IHumReductionParams> humParams;
  ComPtr<IHissReductionParams> hissParams;
  ShownPage cracklePage, humPage, hissPage;
};

// Every slider gets the same walk: Home, one step right, then each end of the range with a push
// outward and a step back.
TEST_F(RestorationPagesTest, EachSliderStepsWithinItsRange) {
  const struct {
    ShownPage* page;
    int id;
    // Home is the value the Home key restores, which need not be the low end: the crackle slider
    // returns to 7.0 in a range of 5.0 to 9.0.
    double low, high, home, step;
    std::function<void(double)> set;
    std::function<double()> get;
  } sliders[] = {
      {&cracklePage, IDC_CRACKLE_SENSITIVITY, 5.0, 9.0, 7.0, 0.1, [&](double v) { crackleParams->SetSensitivity(v); },
       [&] { return Sensitivity(); }},
      {&humPage, IDC_HUM_STRENGTH, 5, 1000, 5, 1, [&](double v) { humParams->SetStrength(static_cast<int>(v)); },
       [&] { return static_cast<double>(HumStrength()); }},
      {&hissPage, IDC_HISS_STRENGTH, 1, 100, 1, 1, [&](double v) { hissParams->SetStrength(static_cast<int>(v)); },
       [&] { return static_cast<double>(HissStrength()); }},
  };
  for (const auto& s : sliders) {
    SCOPED_TRACE(s.id);
    page_host::SliderKey(*s.page, s.id, VK_HOME);
    EXPECT_NEAR(s.get(), s.home, 1e-9);
    // One step from home takes crackle to 7.1, hum to 6 and hiss to 2.
    page_host::SliderKey(*s.page, s.id, VK_RIGHT);
    EXPECT_NEAR(s.get(), s.home + s.step, 1e-9);
    // Each end, set elsewhere and shown once the page is connected again.
    for (double end : {s.low, s.high}) {
      s.set(end);
      // Setting the parameter directly does not move the slider; without reconnecting, the key
      // below would step from the old position.
      Reconnect(*s.page);
      // The key pushes outward, left at the low end and right at the high one, and the value must
      // stay put.
      page_host::SliderKey(*s.page, s.id, end == s.low ? VK_LEFT : VK_RIGHT);
      EXPECT_NEAR(s.get(), end, 1e-9) << "the slider stops at its end";
      // A step inward must count at once, hum going from 1000 to 999, which shows that the outward
      // push left no hidden overshoot.
      page_host::SliderKey(*s.page, s.id, end == s.low ? VK_RIGHT : VK_LEFT);
      EXPECT_NEAR(s.get(), end == s.low ? end + s.step : end - s.step, 1e-9);
    }
  }
}

TEST_F(RestorationPagesTest, TheCrackleSliderShowsTenthsTruncated) {
  // 6.25 stands at 62: one step right sends 6.3; 7.3 from 73.
  crackleParams->SetSensitivity(6.25);
  ShownPage again;
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(crackleParams.As(&filter), S_OK);
  ASSERT_TRUE(again.Open(crackle, CLSID_CrackleReductionPage, filter.Get(), IDC_CRACKLE_SENSITIVITY));
  page_host::SliderKey(again, IDC_CRACKLE_SENSITIVITY, VK_RIGHT);
  EXPECT_NEAR(Sensitivity(), 6.3, 1e-9);
  // 7.2 is already a whole number of tenths, 72, and one step gives 73.
  crackleParams->SetSensitivity(7.2);
  IUnknown* object = filter.Get();
  ASSERT_EQ(again.page->SetObjects(1, &object), S_OK);
  page_host::SliderKey(again, IDC_CRACKLE_SENSITIVITY, VK_RIGHT);
  EXPECT_NEAR(Sensitivity(), 7.3, 1e-9);
}

TEST_F(RestorationPagesTest, TheHumRadiosSetAndShowTheModes) {
  const std::pair<int, int> radios[] = {{IDC_HUM_50HZ, kHumMode50}, {IDC_HUM_60HZ, kHumMode60}, {IDC_HUM_DETECT, kHumModeDetect}};
  // Detect comes last in the list, so it is the checked button when the notification is tried
  // below.
  for (auto [id, mode] : radios) {
    humPage.Click(id);
    int stored = -1;
    humParams->GetMode(&stored);
    EXPECT_EQ(stored, mode) << id;
    // All three buttons are read after each click, so a button left checked beside the new one
    // would fail.
    for (auto [other, unused] : radios) EXPECT_EQ(IsDlgButtonChecked(humPage.dialog, other), other == id ? BST_CHECKED : BST_UNCHECKED);
  }
  // The mode set elsewhere shows once the page is connected again, not on a notification.
  humParams->SetMode(kHumMode60);
  // The filter now holds 60 Hz while the page still shows Detect; the notification must not bring
  // them together.
  humPage.Notify(100);
  EXPECT_EQ(IsDlgButtonChecked(humPage.dialog, IDC_HUM_DETECT), BST_CHECKED);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(humParams.As(&filter), S_OK);
  IUnknown* object = filter.Get();
  ASSERT_EQ(humPage.page->SetObjects(1, &object), S_OK);
  humPage.Pump();
  EXPECT_EQ(IsDlgButtonChecked(humPage.dialog, IDC_HUM_60HZ), BST_CHECKED);
}

TEST_F(RestorationPagesTest, WithoutAFilterNothingChanges) {
  // An empty object list disconnects the pages but leaves them open, so keys and clicks still
  // reach their controls.
  for (ShownPage* p : {&cracklePage, &humPage, &hissPage}) ASSERT_EQ(p->page->SetObjects(0, nullptr), S_OK);
  page_host::SliderKey(cracklePage, IDC_CRACKLE_SENSITIVITY, VK_END);
  page_host::SliderKey(humPage, IDC_HUM_STRENGTH, VK_END);
  humPage.Click(IDC_HUM_50HZ);
  page_host::SliderKey(hissPage, IDC_HISS_STRENGTH, VK_END);
  // The values are read through the fixture's own interfaces, which outlive the disconnection, and
  // must still be the defaults.
  EXPECT_NEAR(Sensitivity(), 7.0, 1e-9);
  EXPECT_EQ(HissStrength(), 1);
  int mode = -1;
  humParams->GetMode(&mode);
  EXPECT_EQ(mode, kHumModeDetect);
}

TEST_F(RestorationPagesTest, EachPageLooksLikeItsReferenceImage) {
  // A skin warning would have been recorded as a message box, and pages drawn without the skin
  // could not match the pictures.
  EXPECT_TRUE(boxes().empty()) << "the skin library was found";
  page_host::ExpectLooksLikeReference(cracklePage, VS_RESTORATION_TEST_DIR, "crackle_page", 350, 110);
  page_host::ExpectLooksLikeReference(humPage, VS_RESTORATION_TEST_DIR, "hum_page", 350, 170);
  page_host::ExpectLooksLikeReference(hissPage, VS_RESTORATION_TEST_DIR, "hiss_page", 340, 110);
}

}  // namespace
