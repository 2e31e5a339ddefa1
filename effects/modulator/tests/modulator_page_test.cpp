// The modulator page offscreen over a real filter: the type radios with their wave rules, the
// sliders, the notifications it follows, the wave pictures, and one picture of the page.
#include <gtest/gtest.h>

#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/modulator/modulator_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// Opens the page on a filter of its own for each test. Clicks and keys go in through the page, and
// results are read back from the filter, so a test sees whether a control really reached the
// parameters.
class ModulatorPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_ModulatorFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_ModulatorPage, filter.Get(), IDC_MOD_FREQUENCY));
  }
  void TearDown() override {
    // The page closes while the filter and the base fixture are still up.
    shown.Close();
    PageTest::TearDown();
  }
  ModulatorParamBlock Values() const {
    // Zeroed first, so a failed read gives zeros rather than stray values.
    ModulatorParamBlock b{};
    params->GetParams(&b);
    return b;
  }
  bool Checked(int id) const { return IsDlgButtonChecked(shown.dialog, id) == BST_CHECKED; }
  bool Enabled(int id) const { return IsWindowEnabled(shown.Item(id)) != FALSE; }

  // Members are destroyed in reverse order, so the page and the interfaces go before the library
  // they came from.
  PluginLibrary plugin{"VsFxModulator"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IModulatorParams> params;
  ShownPage shown;
};

TEST_F(ModulatorPageTest, ATypeStartsFromTheSineAndVibratoTakesNoRectangleOrSawtooth) {
  // The filter starts as a ring modulator, which allows the sawtooth, so this click must get
  // through.
  shown.Click(IDC_MOD_SAWTOOTH);
  EXPECT_EQ(Values().wave, 2);
  const struct {
    int radio, type;
    // Vibrato comes first, so the two rows after it also prove that the disabled radios are
    // enabled again.
    bool squareWaves;
  } types[] = {{IDC_MOD_VIBRATO, 2, false}, {IDC_MOD_TREMOLO, 0, true}, {IDC_MOD_RING, 1, true}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.radio);
    // The triangle is open to all three types. Choosing it first makes the return to the sine
    // visible; otherwise wave 0 could simply be left over from the row before.
    shown.Click(IDC_MOD_TRIANGLE);
    shown.Click(t.radio);
    EXPECT_EQ(Values().type, t.type);
    EXPECT_EQ(Values().wave, 0);
    EXPECT_TRUE(Checked(t.radio));
    EXPECT_TRUE(Checked(IDC_MOD_SINE));
    EXPECT_FALSE(Checked(IDC_MOD_TRIANGLE));
    EXPECT_EQ(Enabled(IDC_MOD_RECTANGLE), t.squareWaves);
    EXPECT_EQ(Enabled(IDC_MOD_SAWTOOTH), t.squareWaves);
    EXPECT_TRUE(Enabled(IDC_MOD_TRIANGLE));
  }
}

TEST_F(ModulatorPageTest, SlidersAndNotificationsReachTheParameters) {
  page_host::SliderKey(shown, IDC_MOD_FREQUENCY, VK_HOME);
  page_host::SliderKey(shown, IDC_MOD_FREQUENCY, VK_RIGHT);
  page_host::SliderKey(shown, IDC_MOD_DEPTH, VK_HOME);
  page_host::SliderKey(shown, IDC_MOD_DEPTH, VK_RIGHT);
  // A key step is 100: the frequency ends one step above 5000, while the depth has no room above
  // 10000 and stays there.
  EXPECT_EQ(Values().frequency, 5100);
  EXPECT_EQ(Values().depth, 10000) << "Home is the top";
  page_host::SliderKey(shown, IDC_MOD_DEPTH, VK_LEFT);
  EXPECT_EQ(Values().depth, 9900);
  // "Vibrato, Strong" loaded elsewhere: the page shows it, triangle and all.
  const ModulatorParamBlock strong{6666, 10000, 2, 3};
  params->SetParams(&strong);
  // SetParams goes straight to the filter, so the page is told by notification 100 before its
  // radios are checked.
  shown.Notify(100);
  EXPECT_TRUE(Checked(IDC_MOD_VIBRATO));
  EXPECT_TRUE(Checked(IDC_MOD_TRIANGLE));
  EXPECT_FALSE(Enabled(IDC_MOD_SAWTOOTH));
  page_host::SliderKey(shown, IDC_MOD_FREQUENCY, VK_LEFT);
  // One step of 100 below 6666, give or take one.
  EXPECT_NEAR(Values().frequency, 6566, 1) << "from where the notice left the slider";
  // Takes the filter away from the page. The test keeps its own interface, so the type can still
  // be read and must remain 2 after the click.
  ASSERT_EQ(shown.page->SetObjects(0, nullptr), S_OK);
  shown.Click(IDC_MOD_TREMOLO);
  EXPECT_EQ(Values().type, 2) << "without a filter nothing changes";
}

TEST_F(ModulatorPageTest, EachWavePictureIsDrawnBesideItsRadio) {
  // The four picture ids run from 104 to 107 without a gap, which this loop relies on.
  for (int id = IDB_MOD_SINE; id <= IDB_MOD_TRIANGLE; ++id) {
    SCOPED_TRACE(id);
    const QImage picture = page_host::GrabItem(shown, id);
    ASSERT_FALSE(picture.isNull());
    int black = 0;
    // Each comparison adds 0 or 1, giving the number of nearly black pixels in the first 24
    // columns, or fewer if the picture is narrower.
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < std::min(24, picture.width()); ++x) black += qGray(picture.pixel(x, y)) < 40;
    EXPECT_GT(black, 20) << "a black wave at the static's left edge";
  }
}

TEST_F(ModulatorPageTest, LooksLikeItsReferenceImage) {
  page_host::ExpectLooksLikeReference(shown, VS_MODULATOR_TEST_DIR, "modulator_page", 400, 340);
}

}  // namespace
