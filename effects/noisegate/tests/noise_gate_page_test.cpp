// The noise gate page offscreen over a real filter: typed text, spins and slider keys against the
// parameters, the fields and the share-of-full-scale label; one picture against its reference.
#include <gtest/gtest.h>

#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/noise_gate_params.h"
#include "effects/noisegate/noise_gate_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Every test gets a filter of its own and a page opened on it, while params reaches the same
// filter directly. A test can so change a value without the page's knowledge, or read what the
// page has stored.
class NoiseGatePageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_NoiseGateFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    // The page is handed the filter and therefore opens last. A failed assertion above returns
    // before this, the test body is skipped and TearDown still runs.
    ASSERT_TRUE(shown.Open(plugin, CLSID_NoiseGatePage, filter.Get(), IDC_GATE_THRESHOLD_EDIT));
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  double Threshold() const {
    // The gate's thresholds end at 0, so a getter that wrote nothing would return 1 and match no
    // expected value; -1 does the same for the two times.
    double v = 1;
    params->GetThreshold(&v);
    return v;
  }
  int Attack() const {
    int v = -1;
    params->GetAttack(&v);
    return v;
  }
  int Release() const {
    int v = -1;
    params->GetRelease(&v);
    return v;
  }

  // Members are destroyed in reverse order, so the interface pointers are released before the
  // library object goes.
  PluginLibrary plugin{"VsFxNoiseGate"};
  ComPtr<IBaseFilter> filter;
  ComPtr<INoiseGateParams> params;
  ShownPage shown;
};

TEST_F(NoiseGatePageTest, TypedThresholdsAreClampedAndShownWithTheirShareOfFullScale) {
  // The label is 100 * 10^(dB / 20) to one decimal: -6 gives 50.1 and -20 gives 10.0. It follows
  // the stored value and not the typed text: -12.34 is stored as -12.3, which gives 24.3, where
  // -12.34 itself would give 24.2.
  const struct {
    const char* typed;
    const char* shown;
    double value;
    const char* label;
  } cases[] = {
      {"-95", "-90.0", -90, "&dB (0.0%)"},   {"-6", "-6.0", -6, "&dB (50.1%)"},   {"-20", "-20.0", -20, "&dB (10.0%)"},
      {"3", "0.0", 0, "&dB (100.0%)"},       {"abc", "0.0", 0, "&dB (100.0%)"},   {"nan", "0.0", 0, "&dB (100.0%)"},
      {"-1e300", "-90.0", -90, "&dB (0.0%)"}, {"-12.34", "-12.3", -12.3, "&dB (24.3%)"}, {"", "0.0", 0, "&dB (100.0%)"},
  };
  // The rows share one page, so the empty text of the last row finds -12.3 in place and has to
  // bring it to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shown.Type(IDC_GATE_THRESHOLD_EDIT, c.typed);
    EXPECT_EQ(shown.Text(IDC_GATE_THRESHOLD_EDIT), c.shown);
    EXPECT_DOUBLE_EQ(Threshold(), c.value);
    EXPECT_EQ(shown.Text(IDC_GATE_PERCENT), c.label);
  }
}

TEST_F(NoiseGatePageTest, TypedTimesAreWholeMillisecondsWithinTheirRanges) {
  // A fraction is cut and not rounded, 42.9 to 42, and text without a number ends at the lower
  // limit of 1.
  const struct {
    int edit;
    const char* typed;
    const char* shown;
    int value;
  } cases[] = {
      {IDC_GATE_ATTACK_EDIT, "0", "1", 1},         {IDC_GATE_ATTACK_EDIT, "600", "500", 500},
      {IDC_GATE_ATTACK_EDIT, "-7", "1", 1},        {IDC_GATE_ATTACK_EDIT, "42.9", "42", 42},
      {IDC_GATE_ATTACK_EDIT, "", "1", 1},          {IDC_GATE_RELEASE_EDIT, "9999", "5000", 5000},
      {IDC_GATE_RELEASE_EDIT, "letters", "1", 1},  {IDC_GATE_RELEASE_EDIT, "250", "250", 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shown.Type(c.edit, c.typed);
    EXPECT_EQ(shown.Text(c.edit), c.shown);
    EXPECT_EQ(c.edit == IDC_GATE_ATTACK_EDIT ? Attack() : Release(), c.value);
  }
}

TEST_F(NoiseGatePageTest, SpinsAndSliderKeysStepWithinTheRanges) {
  // One spin step is 100 ms for the release and 5 ms for the attack, clamped after the addition:
  // 4950 + 100 ends at 5000 and 498 + 2 * 5 at 500.
  const struct {
    int spin, from, delta, to;
  } spins[] = {
      {IDC_GATE_RELEASE_SPIN, 50, -1, 1},    {IDC_GATE_RELEASE_SPIN, 4950, 1, 5000}, {IDC_GATE_RELEASE_SPIN, 1, 1, 101},
      {IDC_GATE_ATTACK_SPIN, 5, -1, 1},      {IDC_GATE_ATTACK_SPIN, 498, 2, 500},    {IDC_GATE_ATTACK_SPIN, 1, 1, 6},
  };
  for (const auto& s : spins) {
    SCOPED_TRACE(s.spin);
    // The starting value bypasses the page, so a spin has to count from the parameter and not from
    // the text in the field.
    if (s.spin == IDC_GATE_RELEASE_SPIN) params->SetRelease(s.from);
    else params->SetAttack(s.from);
    shown.Spin(s.spin, s.delta);
    EXPECT_EQ(s.spin == IDC_GATE_RELEASE_SPIN ? Release() : Attack(), s.to);
  }
  EXPECT_EQ(shown.Text(IDC_GATE_ATTACK_EDIT), "6");
  params->SetThreshold(-89.5);
  shown.Spin(IDC_GATE_THRESHOLD_SPIN, -1);
  EXPECT_DOUBLE_EQ(Threshold(), -90);
  EXPECT_EQ(shown.Text(IDC_GATE_PERCENT), "&dB (0.0%)");

  // Home puts the threshold slider at -20, although the field and the spin go down to -90; one key
  // to the right adds 1 dB.
  page_host::SliderKey(shown, IDC_GATE_THRESHOLD, VK_HOME);
  EXPECT_DOUBLE_EQ(Threshold(), -20);
  EXPECT_EQ(shown.Text(IDC_GATE_THRESHOLD_EDIT), "-20.0");
  EXPECT_EQ(shown.Text(IDC_GATE_PERCENT), "&dB (10.0%)");
  page_host::SliderKey(shown, IDC_GATE_THRESHOLD, VK_RIGHT);
  EXPECT_DOUBLE_EQ(Threshold(), -19);
  page_host::SliderKey(shown, IDC_GATE_RELEASE, VK_HOME);
  // Home has already reached the lower end, so this key must leave 1 in place; the next one adds
  // 100 to it.
  page_host::SliderKey(shown, IDC_GATE_RELEASE, VK_LEFT);
  EXPECT_EQ(Release(), 1) << "the slider's lower end";
  page_host::SliderKey(shown, IDC_GATE_RELEASE, VK_RIGHT);
  EXPECT_EQ(Release(), 101);
}

TEST_F(NoiseGatePageTest, IgnoresNotificationsAndDoesNothingWithoutAFilter) {
  shown.Type(IDC_GATE_ATTACK_EDIT, "20");
  params->SetAttack(300);
  // The field still shows 20 while the filter holds 300, so a page that refreshed itself on the
  // notification would be seen here.
  shown.Notify(100);
  EXPECT_EQ(shown.Text(IDC_GATE_ATTACK_EDIT), "20");
  // Passing no objects takes the filter from the page while its window stays. The test's own
  // params pointer still reaches the filter, and 300 at the end shows that the typed 7 did not.
  ASSERT_EQ(shown.page->SetObjects(0, nullptr), S_OK);
  shown.Type(IDC_GATE_ATTACK_EDIT, "7");
  shown.Spin(IDC_GATE_RELEASE_SPIN, 1);
  page_host::SliderKey(shown, IDC_GATE_THRESHOLD, VK_HOME);
  EXPECT_EQ(Attack(), 300);
}

TEST_F(NoiseGatePageTest, LooksLikeItsReferenceImage) {
  page_host::ExpectLooksLikeReference(shown, VS_NOISE_GATE_TEST_DIR, "noise_gate_page", 440, 180);
}

}  // namespace
