// The delay page offscreen over real filters: what each edit stores, the tap-level series and
// the tap count it cuts, a shown page leaving a preset's levels and the dirty flag alone, Enter in
// two open pages, the chart's bars, and one picture against its reference.
#include <gtest/gtest.h>

#include "effects/delay/delay_resource.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/delay_params.h"
#include "effects/interfaces/effect_presets.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

class DelayPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ASSERT_EQ(plugin.Create(CLSID_DelayFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
  }
  bool Show(ShownPage& shown, IBaseFilter* over) { return shown.Open(plugin, CLSID_DelayPage, over, IDC_DELAY_LEVEL); }
  static DelayParamBlock Values(IDelayParams* p) {
    DelayParamBlock b{};
    p->GetParams(&b);
    return b;
  }

  PluginLibrary plugin{"VsFxDelay"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IDelayParams> params;
};

TEST_F(DelayPageTest, EachEditStoresItsClampedValueAndTheLevelsFollowTheFirstTap) {
  ShownPage shown;
  ASSERT_TRUE(Show(shown, filter.Get()));
  params->SetTapCount(5);
  const struct {
    int edit;
    const char* typed;
    const char* shown;
  } cases[] = {
      {IDC_DELAY_LEVEL, "90", "80.00"},     {IDC_DELAY_LEVEL, "abc", "1.00"},       {IDC_DELAY_LEVEL, "50", "50.00"},
      {IDC_DELAY_DRY, "-3", "0.00"},        {IDC_DELAY_DRY, "1e300", "100.00"},     {IDC_DELAY_DRY, "nan", "0.00"},
      {IDC_DELAY_DRY, "55.5", "55.50"}  ,   {IDC_DELAY_INTERVAL, "0", "1"},         {IDC_DELAY_INTERVAL, "2500", "2000"},
      {IDC_DELAY_INTERVAL, "12.7", "12"},   {IDC_DELAY_INTERVAL, "x", "1"},         {IDC_DELAY_TAPS, "0", "1"},
      {IDC_DELAY_TAPS, "9", "5"},           {IDC_DELAY_TAPS, "-1", "1"},        {IDC_DELAY_INTERVAL, "", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.edit));
    shown.Type(c.edit, c.typed);
    EXPECT_EQ(shown.Text(c.edit), c.shown);
  }
  const DelayParamBlock b = Values(params.Get());
  EXPECT_FLOAT_EQ(b.dryLevel, 55.5f);
  EXPECT_EQ(b.tapInterval, 1);
  EXPECT_EQ(b.tapCount, 1u);

  // 50 with five taps: the series halves at each tap.
  shown.Type(IDC_DELAY_TAPS, "5");
  shown.Type(IDC_DELAY_LEVEL, "50");
  DelayParamBlock series = Values(params.Get());
  const float halves[] = {50, 25, 12.5f, 6.25f, 3.125f};
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(series.tapLevel[k], halves[k]) << k;
  EXPECT_EQ(series.tapCount, 5u);
  // 1 fades below 0.1 % at the second tap: one tap is left, shown in its edit.
  shown.Type(IDC_DELAY_LEVEL, "1");
  series = Values(params.Get());
  EXPECT_EQ(series.tapCount, 1u);
  EXPECT_EQ(shown.Text(IDC_DELAY_TAPS), "1");
  EXPECT_FLOAT_EQ(series.tapLevel[0], 1.0f);
  EXPECT_FLOAT_EQ(series.tapLevel[1], 0.1f) << "the setter's floor";
  // A tap count commits the series of the stored first level too.
  params->SetTapLevel1(40);
  params->SetTapLevel2(70);
  shown.Notify(100);  // else the focused edit's old text would commit as the focus leaves it
  shown.Type(IDC_DELAY_TAPS, "3");
  series = Values(params.Get());
  EXPECT_FLOAT_EQ(series.tapLevel[1], 16.0f);
  EXPECT_EQ(series.tapCount, 3u);
}

TEST_F(DelayPageTest, ShowingThePageKeepsAPresetsLevelsAndTheDirtyFlag) {
  ComPtr<IEffectPresets> presets;
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&presets), S_OK);
  ASSERT_EQ(filter.As(&persist), S_OK);
  ASSERT_EQ(presets->ApplyPreset(5), S_OK);  // "5-tap", levels of its own
  effect_harness::SavedRecord(persist.Get(), TRUE);
  ASSERT_EQ(persist->IsDirty(), S_FALSE);
  const DelayParamBlock before = Values(params.Get());
  ShownPage shown;
  ASSERT_TRUE(Show(shown, filter.Get()));
  shown.Notify(100);
  shown.Close();
  const DelayParamBlock after = Values(params.Get());
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(after.tapLevel[k], before.tapLevel[k]) << k;
  EXPECT_FLOAT_EQ(after.tapLevel[1], 54.44f);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST_F(DelayPageTest, EnterCommitsIntoThePageThatOwnsTheEdit) {
  ComPtr<IBaseFilter> second;
  ComPtr<IDelayParams> secondParams;
  ASSERT_EQ(plugin.Create(CLSID_DelayFilter, &second), S_OK);
  ASSERT_EQ(second.As(&secondParams), S_OK);
  ShownPage one, two;
  ASSERT_TRUE(Show(one, filter.Get()));
  ASSERT_TRUE(Show(two, second.Get()));
  one.Type(IDC_DELAY_INTERVAL, "700");
  two.Type(IDC_DELAY_INTERVAL, "900");
  one.Type(IDC_DELAY_DRY, "20");
  EXPECT_EQ(Values(params.Get()).tapInterval, 700);
  EXPECT_EQ(Values(secondParams.Get()).tapInterval, 900);
  EXPECT_FLOAT_EQ(Values(params.Get()).dryLevel, 20.0f);
  EXPECT_FLOAT_EQ(Values(secondParams.Get()).dryLevel, 100.0f);
  // The second page closed, the first still commits into its own filter.
  two.Close();
  one.Type(IDC_DELAY_INTERVAL, "300");
  EXPECT_EQ(Values(params.Get()).tapInterval, 300);
  EXPECT_EQ(Values(secondParams.Get()).tapInterval, 900);
}

TEST_F(DelayPageTest, ALoadedRecordRefreshesThePageAndOtherNotificationsDoNot) {
  ShownPage shown;
  ASSERT_TRUE(Show(shown, filter.Get()));
  params->SetTapInterval(1234);
  shown.Notify(0);
  EXPECT_EQ(shown.Text(IDC_DELAY_INTERVAL), "200");
  shown.Notify(100);
  EXPECT_EQ(shown.Text(IDC_DELAY_INTERVAL), "1234");
  // The first tap's edit rides beside its bar: a lower level moves it down.
  RECT high, low;
  GetWindowRect(shown.Item(IDC_DELAY_LEVEL), &high);
  shown.Type(IDC_DELAY_LEVEL, "10");
  GetWindowRect(shown.Item(IDC_DELAY_LEVEL), &low);
  EXPECT_GT(low.top, high.top);
  RECT label;
  GetWindowRect(shown.Item(IDC_DELAY_LEVEL_LABEL), &label);
  EXPECT_EQ(label.left, low.right + 2);
  EXPECT_EQ(label.top, low.top);
  // Without a filter nothing is stored.
  ASSERT_EQ(shown.page->SetObjects(0, nullptr), S_OK);
  shown.Type(IDC_DELAY_INTERVAL, "5");
  EXPECT_EQ(Values(params.Get()).tapInterval, 1234);
}

TEST_F(DelayPageTest, LooksLikeItsReferenceImage) {
  ShownPage shown;
  ASSERT_TRUE(Show(shown, filter.Get()));
  shown.Type(IDC_DELAY_DRY, "60");
  shown.Type(IDC_DELAY_TAPS, "4");
  shown.Type(IDC_DELAY_LEVEL, "70");
  page_host::ExpectLooksLikeReference(shown, VS_DELAY_TEST_DIR, "delay_page", 340, 310);
}

}  // namespace
