// The time stretch page: its text arithmetic without a window, and the page offscreen over the real
// filter with a selection of 10 s: typed ratios and lengths, the summary, the up-downs, the attack
// controls' enabling, Home on the sliders, Enter on two pages, and the reference image.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/timestretch/time_stretch_page.h"
#include "effects/timestretch/time_stretch_resource.h"

// The framework linked in with the page library asks for its plug-in's help file.
extern const char g_effectHelpFile[];
// A const at namespace scope has internal linkage by default; the extern declaration before it is
// what lets the framework link to it.
const char g_effectHelpFile[] = "425";

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

TEST(TimeStretchPageText, TypedValuesAreClampedAndRounded) {
  // Ratios are rounded to four decimals and kept within 0.5 to 2.0. Text that isn't a number ends
  // at the lower limit, and 0.99995 rounds up to exactly 1.
  const std::pair<const char*, double> ratios[] = {{"1.23456", 1.2346}, {"3", 2.0}, {"0.1", 0.5}, {"x", 0.5}, {"1", 1.0}, {"0.99995", 1.0}};
  for (auto [text, ratio] : ratios) EXPECT_DOUBLE_EQ(TimeStretchPage::RatioOfText(text), ratio) << text;
  // For a selection of 10 s the ratio limits become 5 s and 20 s; lengths are rounded to
  // hundredths, so 12.345 becomes 12.35.
  const std::pair<const char*, double> seconds[] = {{"30", 20.0}, {"4", 5.0}, {"0", 5.0}, {"12.345", 12.35}, {"nothing", 5.0}};
  for (auto [text, s] : seconds) EXPECT_NEAR(TimeStretchPage::SecondsOfText(text, 10.0), s, 1e-9) << text;
  // Fractions are cut toward zero before the range -32 to -1 applies: -12.7 gives -12, not -13.
  const std::pair<double, int> thresholds[] = {{0, -1}, {5, -1}, {-0.5, -1}, {-1.9, -1}, {-12.7, -12}, {-40, -32}};
  for (auto [v, t] : thresholds) EXPECT_EQ(TimeStretchPage::ThresholdOf(v), t) << v;
  // Times are cut to whole milliseconds within 0 to 300.
  const std::pair<double, int> times[] = {{-3, 0}, {0, 0}, {299.9, 299}, {301, 300}};
  for (auto [v, t] : times) EXPECT_EQ(TimeStretchPage::TimeOf(v), t) << v;
  // The flag selects ratio or length: 1.5 is shown as itself with four decimals, or as 1.5 x 10 s
  // = 15.00.
  EXPECT_EQ(TimeStretchPage::EditText(IDC_TS_STRETCH_EDIT, 1.5, true, 10), "1.5000");
  EXPECT_EQ(TimeStretchPage::EditText(IDC_TS_STRETCH_EDIT, 1.5, false, 10), "15.00");
  EXPECT_EQ(TimeStretchPage::EditText(IDC_TS_RAMP_IN, 12.9, true, 10), "12");
  // The ratio is appended only in length mode, where the edit box doesn't show it. Without a
  // selection the summary is empty.
  EXPECT_EQ(TimeStretchPage::Summary(false, true, 10, 2), "10.00 s -> 20.00 s  (2.0000Times)");
  EXPECT_EQ(TimeStretchPage::Summary(true, true, 10, 0.5), "10.00 s -> 5.00 s");
  EXPECT_EQ(TimeStretchPage::Summary(true, false, 0, 0.5), "");
}

class TimeStretchPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  }
  // `frames` of selection at 44.1 kHz.
  bool Open(ShownPage& shown, uint32_t frames = 441000) {
    ComPtr<IBaseFilter> filter;
    if (plugin.Create(CLSID_TimeStretchFilter, &filter) != S_OK || filter.As(&params) != S_OK) return false;
    params->SetSampleRate(44100);
    params->SetSelectionLength(frames, 0);
    params->SetDurationAvailable(frames != 0);
    params->SetRatioMode(1);
    params->SetAttackInfo(1);
    return shown.Open(plugin, CLSID_TimeStretchPage, filter.Get(), IDC_TS_STRETCH_EDIT);
  }
  // Reads the filter, not the page, so a check on it proves that the value was committed.
  float Ratio() const {
    float r = 0;
    params->GetRatio(&r);
    return r;
  }
  // The key is posted and then pumped, so it passes through the message loop as a typed key would;
  // the slider needs the focus first.
  static void Key(const ShownPage& shown, int id, WPARAM key) {
    HWND slider = shown.Item(id);
    SetFocus(slider);
    PostMessage(slider, WM_KEYDOWN, key, 1);
    shown.Pump();
  }

  // Declared before params, so it is destroyed after it: the filter's interface is released while
  // the plug-in object still exists.
  PluginLibrary plugin{"VsFxTimeStretch"};
  ComPtr<ITimeStretchParams> params;
};

TEST_F(TimeStretchPageTest, TheStretchIsTypedAsARatioOrAsANewLength) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_TS_BY_RATIO), BST_CHECKED);
  EXPECT_EQ(shown.Text(IDC_TS_RIGHT_LABEL), "2Times");
  const struct {
    const char* typed;
    float ratio;
    const char* shown;
  } ratios[] = {{"1.23456", 1.2346f, "1.2346"}, {"3", 2.0f, "2.0000"}, {"0.1", 0.5f, "0.5000"}};
  // Each entry is checked twice: the clamped or rounded value must reach the filter and also
  // replace the typed text.
  for (const auto& c : ratios) {
    shown.Type(IDC_TS_STRETCH_EDIT, c.typed);
    EXPECT_FLOAT_EQ(Ratio(), c.ratio) << c.typed;
    EXPECT_EQ(shown.Text(IDC_TS_STRETCH_EDIT), c.shown);
  }
  EXPECT_EQ(shown.Text(IDC_TS_SUMMARY), "10.00 s -> 5.00 s");
  // Changing the mode keeps the ratio of 0.5 left by the last entry and shows it as 5.00 s; the
  // right end of the slider becomes 2 x 10 s.
  shown.Click(IDC_TS_BY_DURATION);
  int mode = 1;
  params->GetRatioMode(&mode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(shown.Text(IDC_TS_STRETCH_EDIT), "5.00");
  EXPECT_EQ(shown.Text(IDC_TS_RIGHT_LABEL), "20.00 s");
  EXPECT_EQ(shown.Text(IDC_TS_UNIT), "&sec");
  const struct {
    const char* typed;
    float ratio;
    const char* shown;
  } lengths[] = {{"4", 0.5f, "5.00"}, {"30", 2.0f, "20.00"}};
  for (const auto& c : lengths) {
    shown.Type(IDC_TS_STRETCH_EDIT, c.typed);
    EXPECT_FLOAT_EQ(Ratio(), c.ratio) << c.typed;
    EXPECT_EQ(shown.Text(IDC_TS_STRETCH_EDIT), c.shown);
  }
  EXPECT_EQ(shown.Text(IDC_TS_SUMMARY), "10.00 s -> 20.00 s  (2.0000Times)");
  // Home puts the stretch slider on the selection's own length.
  Key(shown, IDC_TS_STRETCH, VK_HOME);
  EXPECT_FLOAT_EQ(Ratio(), 1.0f);
  shown.Click(IDC_TS_BY_RATIO);
  // Moves the ratio away from 1.0 first; otherwise Home would have nothing to change.
  shown.Type(IDC_TS_STRETCH_EDIT, "1.5");
  Key(shown, IDC_TS_STRETCH, VK_HOME);
  EXPECT_FLOAT_EQ(Ratio(), 1.0f);
  EXPECT_EQ(shown.Text(IDC_TS_STRETCH_EDIT), "1.0000");
}

TEST_F(TimeStretchPageTest, TheUpDownsStepAndStopAtTheirEnds) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  // One step from 295 reaches the limit of 300, and a second step must leave it there.
  shown.Type(IDC_TS_RAMP_IN, "295");
  shown.Spin(IDC_TS_RAMP_IN_SPIN, 1);
  EXPECT_EQ(shown.Text(IDC_TS_RAMP_IN), "300");
  shown.Spin(IDC_TS_RAMP_IN_SPIN, 1);
  EXPECT_EQ(shown.Text(IDC_TS_RAMP_IN), "300");
  int ms = 0;
  params->GetRampInTime(&ms);
  EXPECT_EQ(ms, 300);
  shown.Type(IDC_TS_HOLD, "-5");
  params->GetHoldTime(&ms);
  EXPECT_EQ(ms, 0);
  // The first step down reaches -32 and the second must not pass it.
  shown.Type(IDC_TS_THRESHOLD_EDIT, "-31");
  shown.Spin(IDC_TS_THRESHOLD_SPIN, -1);
  shown.Spin(IDC_TS_THRESHOLD_SPIN, -1);
  int threshold = 0;
  params->GetAttackThreshold(&threshold);
  EXPECT_EQ(threshold, -32);
  EXPECT_EQ(shown.Text(IDC_TS_THRESHOLD_EDIT), "-32");
  // Home on the threshold slider stays inside its range.
  Key(shown, IDC_TS_THRESHOLD, VK_HOME);
  params->GetAttackThreshold(&threshold);
  EXPECT_EQ(threshold, -1);
  // One step up from 1.95 must end at the upper limit of 2.0.
  shown.Type(IDC_TS_STRETCH_EDIT, "1.95");
  shown.Spin(IDC_TS_STRETCH_SPIN, 1);
  EXPECT_FLOAT_EQ(Ratio(), 2.0f);
}

TEST_F(TimeStretchPageTest, ClearingAttackInfoDisablesTheControlsOfItsGroup) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  shown.Click(IDC_TS_ATTACK_INFO);
  int on = 1;
  params->GetAttackInfo(&on);
  EXPECT_EQ(on, 0);
  for (int id : {IDC_TS_THRESHOLD, IDC_TS_THRESHOLD_EDIT, IDC_TS_THRESHOLD_SPIN, IDC_TS_PICTURE, IDC_TS_RAMP_IN, IDC_TS_RAMP_OUT, IDC_TS_HOLD,
                 IDC_TS_RAMP_IN_SPIN, IDC_TS_HOLD_SPIN, IDC_TS_ATTACK_GROUP})
    EXPECT_FALSE(IsWindowEnabled(shown.Item(id))) << id;
  // The gain and stretch controls don't depend on attack info. The check box itself must stay
  // enabled too, or the group could not be switched on again.
  for (int id : {IDC_TS_GAIN, IDC_TS_ATTACK_INFO, IDC_TS_STRETCH, IDC_TS_STRETCH_EDIT}) EXPECT_TRUE(IsWindowEnabled(shown.Item(id))) << id;
  shown.Click(IDC_TS_ATTACK_INFO);
  for (int id : {IDC_TS_THRESHOLD_EDIT, IDC_TS_PICTURE, IDC_TS_HOLD, IDC_TS_ATTACK_GROUP}) EXPECT_TRUE(IsWindowEnabled(shown.Item(id))) << id;
}

TEST_F(TimeStretchPageTest, WithoutASelectionOnlyTheRatioCanBeSet) {
  ShownPage shown;
  // Zero frames also make Open report the duration as unavailable, and with no length to scale
  // only the ratio mode remains.
  ASSERT_TRUE(Open(shown, 0));
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_TS_BY_RATIO), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(shown.Item(IDC_TS_BY_DURATION)));
  EXPECT_EQ(shown.Text(IDC_TS_SUMMARY), "");
  shown.Type(IDC_TS_STRETCH_EDIT, "1.3");
  EXPECT_FLOAT_EQ(Ratio(), 1.3f);
  EXPECT_EQ(shown.Text(IDC_TS_SUMMARY), "");
}

TEST_F(TimeStretchPageTest, EnterCommitsToTheRightPageWithTwoOpen) {
  ShownPage first, second;
  ASSERT_TRUE(Open(first));
  // The second Open replaces params, so the first filter's interface is kept here.
  ComPtr<ITimeStretchParams> firstParams = params;
  ASSERT_TRUE(Open(second));
  // The page opened last is typed into first, then the other one; different values show whether
  // Enter reached the wrong filter.
  second.Type(IDC_TS_RAMP_OUT, "120");
  first.Type(IDC_TS_RAMP_OUT, "40");
  int ms = 0;
  params->GetRampOutTime(&ms);
  EXPECT_EQ(ms, 120);
  firstParams->GetRampOutTime(&ms);
  EXPECT_EQ(ms, 40);
  // Closing one page must not take away the Enter handling of the page still open.
  first.Close();
  second.Type(IDC_TS_RAMP_OUT, "70");
  params->GetRampOutTime(&ms);
  EXPECT_EQ(ms, 70);
}

// A deliberate change of the look is taken into the reference by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
TEST_F(TimeStretchPageTest, TheDialogLooksLikeItsReferenceImage) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  SetWindowPos(shown.host, nullptr, 0, 0, 520, 620, SWP_NOMOVE | SWP_NOZORDER);
  // Right and bottom are edges, not sizes: the page is 480 by 580 with a margin of 4 inside the
  // host.
  RECT whole{4, 4, 4 + 480, 4 + 580};
  shown.page->Move(&whole);
  // Without focus no caret or focus mark can get into the picture and vary between runs.
  SetFocus(nullptr);
  shown.Pump();
  const QImage shot = page_host::Grab(shown.dialog);
  ASSERT_FALSE(shot.isNull());
  const QString path = QStringLiteral(VS_TIME_STRETCH_TEST_DIR "/time_stretch_page.png");
  // Both conditions are needed, so a run on a real desktop never replaces the reference. An
  // updating run returns before comparing.
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    ASSERT_TRUE(shot.save(path));
    return;
  }
  QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << path.toStdString();
  const double diff = page_host::Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
  // Keeps the differing picture in the working directory, to be compared with the reference by
  // eye.
  if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/time_stretch_page_actual.png"));
  EXPECT_LE(diff, 0.01);
}

}  // namespace
