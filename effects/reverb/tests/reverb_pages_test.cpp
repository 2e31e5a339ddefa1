// The reverb's two pages offscreen over a real filter: the radios, each slider's keys against its
// field, both pages following the object's notifications, and one picture of each page.
#include <gtest/gtest.h>

#include "com/task_memory.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/reverb_params.h"
#include "effects/reverb/reverb_resource.h"
#include "kernel/text.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// One filter serves both pages, so a key or click on either page can be checked by reading that
// filter's parameters. Each test gets a fresh fixture and so starts from the filter's default
// values.
class ReverbPagesTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_ReverbFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(main.Open(plugin, CLSID_ReverbPage, filter.Get(), IDC_REVERB_LENGTH));
    ASSERT_TRUE(advanced.Open(plugin, CLSID_ReverbAdvancedPage, filter.Get(), IDC_REVERB_SPREAD));
  }
  // The pages close while the filter and the library object still exist. Those are members and go
  // later in reverse order of declaration: the interface pointers first, plugin last.
  void TearDown() override {
    main.Close();
    advanced.Close();
    PageTest::TearDown();
  }
  // Reads the filter itself and not the controls, so a check passes only if the page has passed
  // its change on.
  ReverbParamBlock Values() const {
    ReverbParamBlock b{};
    params->GetParams(&b);
    return b;
  }

  PluginLibrary plugin{"VsFxReverb"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IReverbParams> params;
  ShownPage main, advanced;
};

TEST_F(ReverbPagesTest, SliderKeysSetTheirFieldsWithinTheirRanges) {
  // Pointers to the field and to the setter let one loop drive every slider. The home column is
  // the parameter's default, not its lower limit: Home puts the length at 1500. The step is what
  // one arrow key adds or takes away.
  const struct {
    const ShownPage* page;
    int id;
    int32_t ReverbParamBlock::*field;
    int home, step, maximum;
    HRESULT (STDMETHODCALLTYPE IReverbParams::*set)(int);
  } sliders[] = {
      {&main, IDC_REVERB_LENGTH, &ReverbParamBlock::reverbLength, 1500, 10, 3000, &IReverbParams::SetReverbLength},
      {&main, IDC_REVERB_OUTPUT, &ReverbParamBlock::outputLevel, 10000, 100, 20000, &IReverbParams::SetOutputLevel},
      {&advanced, IDC_REVERB_EARLY_TIME, &ReverbParamBlock::earlyReflectionTime, 0, 10, 500, &IReverbParams::SetEarlyReflectionTime},
      {&advanced, IDC_REVERB_SPREAD, &ReverbParamBlock::spread, 2, 1, 10, &IReverbParams::SetSpread},
      {&advanced, IDC_REVERB_DRY, &ReverbParamBlock::dryLevel, 5000, 100, 20000, &IReverbParams::SetDryLevel},
      {&advanced, IDC_REVERB_EQ_LOW, &ReverbParamBlock::eqLow, 100, 1, 240, &IReverbParams::SetEqLow},
      {&advanced, IDC_REVERB_EQ_MIDDLE, &ReverbParamBlock::eqMiddle, 120, 1, 240, &IReverbParams::SetEqMiddle},
      {&advanced, IDC_REVERB_EQ_HIGH, &ReverbParamBlock::eqHigh, 120, 1, 240, &IReverbParams::SetEqHigh},
  };
  for (const auto& s : sliders) {
    SCOPED_TRACE(s.id);
    page_host::SliderKey(*s.page, s.id, VK_HOME);
    EXPECT_EQ(Values().*s.field, s.home);
    page_host::SliderKey(*s.page, s.id, VK_RIGHT);
    // The length, for example, goes from 1500 to 1510. The limit matters only for a row whose home
    // lies within one step of its maximum.
    EXPECT_EQ(Values().*s.field, std::min(s.home + s.step, s.maximum));
    // At the top, set elsewhere and shown through the object's notification.
    (params.Get()->*s.set)(s.maximum);
    // The setter above changed the filter behind the page's back. The page has to take up the new
    // value here, or the next key would start from the slider's old place.
    s.page->Notify(100);
    page_host::SliderKey(*s.page, s.id, VK_RIGHT);
    EXPECT_EQ(Values().*s.field, s.maximum) << "the slider stops at its end";
    // A step down from the end shows that the slider really stood there: 3000 becomes 2990 for the
    // length.
    page_host::SliderKey(*s.page, s.id, VK_LEFT);
    EXPECT_EQ(Values().*s.field, s.maximum - s.step);
  }
}

TEST_F(ReverbPagesTest, RadiosSetTheReflectionTypeAndBothPagesFollowNotifications) {
  const int radios[] = {IDC_REVERB_HALL_LARGE, IDC_REVERB_ROOM_LARGE, IDC_REVERB_HALL_SMALL, IDC_REVERB_ROOM_SMALL};
  for (int id : radios) {
    main.Click(id);
    // The reflection type is the radio's distance from IDC_REVERB_ROOM_SMALL, which therefore
    // stands for type 0. Renumbering these ids would change the types that the page sets.
    EXPECT_EQ(Values().reflectionType, id - IDC_REVERB_ROOM_SMALL);
    for (int other : radios) EXPECT_EQ(IsDlgButtonChecked(main.dialog, other), other == id ? BST_CHECKED : BST_UNCHECKED);
  }
  // "Church" applied elsewhere: the object's notification refreshes both pages.
  ComPtr<IEffectPresets> presets;
  ASSERT_EQ(filter.As(&presets), S_OK);
  // Preset 6 stores type 3, length 3000 and spread 8, all different from the defaults that the
  // sliders have shown so far.
  ASSERT_EQ(presets->ApplyPreset(6), S_OK);
  main.Notify(100);
  advanced.Notify(100);
  EXPECT_EQ(IsDlgButtonChecked(main.dialog, IDC_REVERB_HALL_LARGE), BST_CHECKED);
  // The sliders stand at the preset's values: one step down from there.
  page_host::SliderKey(main, IDC_REVERB_LENGTH, VK_LEFT);
  // The expected values are 3000 - 10 = 2990 and 8 - 1 = 7. Pages still standing at the defaults
  // would give 1490 and 1 instead.
  page_host::SliderKey(advanced, IDC_REVERB_SPREAD, VK_LEFT);
  EXPECT_EQ(Values().reverbLength, 2990);
  EXPECT_EQ(Values().spread, 7);
}

TEST_F(ReverbPagesTest, WithoutAFilterTheSlidersChangeNothing) {
  // Only the main page lets go of the filter. The fixture keeps its own pointer, so Values() can
  // still show that the defaults, 1500 and type 0, were left alone.
  ASSERT_EQ(main.page->SetObjects(0, nullptr), S_OK);
  page_host::SliderKey(main, IDC_REVERB_LENGTH, VK_END);
  main.Click(IDC_REVERB_HALL_SMALL);
  EXPECT_EQ(Values().reverbLength, 1500);
  EXPECT_EQ(Values().reflectionType, 0);
}

TEST_F(ReverbPagesTest, EachPageReportsItsOwnTitleAndTheHelpTopic) {
  const std::pair<const ShownPage*, const char*> pages[] = {{&main, "Reverb"}, {&advanced, "Advanced Settings"}};
  for (auto [page, title] : pages) {
    PROPPAGEINFO info{};
    ASSERT_EQ(page->page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(vs::kernel::Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.pszTitle)), title);
    EXPECT_EQ(vs::kernel::Utf16ToUtf8(reinterpret_cast<const char16_t*>(info.pszHelpFile)), "423");
    EXPECT_GT(info.size.cx, 300) << "the dialog's own size";
    // GetPageInfo hands over strings from the COM task allocator, and the caller has to free them.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
  }
}

TEST_F(ReverbPagesTest, EachPageLooksLikeItsReferenceImage) {
  // Nothing in this test touches the parameters, so the pictures show the pages at the filter's
  // defaults.
  page_host::ExpectLooksLikeReference(main, VS_REVERB_TEST_DIR, "reverb_page", 500, 270);
  page_host::ExpectLooksLikeReference(advanced, VS_REVERB_TEST_DIR, "reverb_advanced_page", 500, 270);
}

}  // namespace
