// The noise removal and noise learning pages offscreen, each over its plug-in's filter: the
// sliders' ends, reset clicks, snapping and truncation, the noise type buttons, the notifications
// the pages ignore, the notify list after closing, and one reference image per dialog.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <set>

#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/interfaces/noise_removal_params.h"
#include "effects/noiselearn/noise_learn_page.h"
#include "effects/noiselearn/noise_learn_resource.h"
#include "effects/noiseremove/noise_removal_page.h"
#include "effects/noiseremove/noise_removal_resource.h"

namespace {

using effect_harness::NotifyCollector;
using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// A left click at `x` on the track's row, released at once (a click on the thumb drags and stops
// at the release).
void ClickAt(const ShownPage& shown, int id, int x) {
  HWND slider = shown.Item(id);
  RECT client;
  GetClientRect(slider, &client);
  const LPARAM at = MAKELPARAM(x, client.bottom / 2 - 2);
  // The release is queued before the press is sent: the press may track the mouse until a release
  // arrives, and would not return if that came only afterwards.
  PostMessage(slider, WM_LBUTTONUP, 0, at);
  SendMessage(slider, WM_LBUTTONDOWN, MK_LBUTTON, at);
  shown.Pump();
}

void RightClick(const ShownPage& shown, int id) {
  HWND slider = shown.Item(id);
  SendMessage(slider, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
  SendMessage(slider, WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
  shown.Pump();
}

void Key(const ShownPage& shown, int id, WPARAM key) {
  HWND slider = shown.Item(id);
  SetFocus(slider);
  // The key goes through the message queue to the focused slider, as a real one would; the 1 is
  // its repeat count.
  PostMessage(slider, WM_KEYDOWN, key, 1);
  shown.Pump();
}

int Width(const ShownPage& shown, int id) {
  RECT client;
  GetClientRect(shown.Item(id), &client);
  return client.right;
}

// Clicks from the right end leftwards until `value` changes: the first click on the track lands
// on its last position.
template <typename Read>
void ClickRightEnd(const ShownPage& shown, int id, Read value) {
  // The slider must not stand at its right end already. Clicks on the last position would then
  // change nothing, and the loop would go on until it reached a lower value.
  const int before = value();
  for (int x = Width(shown, id) - 1; x > 0 && value() == before; --x) ClickAt(shown, id, x);
}

// Holds both plug-ins and the parameter interface of the filter opened last. OpenRemoval or
// OpenLearn must succeed before the matching getters are used, since they fill the interface
// pointers.
class NoisePagesTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(removal.Loaded()) << removal.Path();
    ASSERT_TRUE(learn.Loaded()) << learn.Path();
  }
  // The local filter pointer ends with this method; removalParams still holds a reference, so a
  // test can go on reading values from the same object.
  bool OpenRemoval(ShownPage& shown) {
    ComPtr<IBaseFilter> filter;
    if (removal.Create(CLSID_NoiseRemovalFilter, &filter) != S_OK || filter.As(&removalParams) != S_OK) return false;
    return shown.Open(removal, CLSID_NoiseRemovalPage, filter.Get(), IDC_NR_ATTENUATION);
  }
  bool OpenLearn(ShownPage& shown) {
    ComPtr<IBaseFilter> filter;
    if (learn.Create(CLSID_NoiseLearnFilter, &filter) != S_OK || filter.As(&learnParams) != S_OK) return false;
    return shown.Open(learn, CLSID_NoiseLearnPage, filter.Get(), IDC_NL_TRAINING_SETS);
  }
  int Attenuation() const {
    // The start value lies outside the range, so a getter that writes nothing is noticed.
    int v = -1;
    removalParams->GetAttenuation(&v);
    return v;
  }
  int Threshold() const {
    int v = -1;
    removalParams->GetActivationThreshold(&v);
    return v;
  }
  // Takes the getter as a member pointer, so that one helper serves all the learning parameters.
  int Learned(HRESULT (STDMETHODCALLTYPE INoiseLearnParams::*get)(int*)) const {
    int v = -1;
    (learnParams.Get()->*get)(&v);
    return v;
  }

  PluginLibrary removal{"VsFxNoiseRemove"};
  PluginLibrary learn{"VsFxNoiseLearn"};
  ComPtr<INoiseRemovalParams> removalParams;
  ComPtr<INoiseLearnParams> learnParams;
};

TEST(NoisePageValues, SliderValuesAreTruncatedAndClampedIntoTheFiltersRanges) {
  // Each value is run through all five conversions. 299.9 is cut to 299, which gives the threshold
  // 600 - 299 = 301, while the resolution and the iterations stop at their upper ends 14 and 20.
  // 12.99 stays 12, which shows that nothing is rounded, and -0.5 is cut towards zero.
  struct Case {
    double value;
    int attenuation, threshold, sets, resolution, iterations;
  } cases[] = {
      {299.9, 299, 301, 299, 14, 20}, {600.0, 600, 0, 300, 14, 20}, {0.0, 0, 600, 5, 12, 1},
      {4.9, 4, 596, 5, 12, 4},        {12.99, 12, 588, 12, 12, 12}, {13.5, 13, 587, 13, 13, 13},
      {-0.5, 0, 600, 5, 12, 1},       {11.0, 11, 589, 11, 12, 11},  {700.0, 600, 0, 300, 14, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NoiseRemovalPage::AttenuationOf(c.value), c.attenuation);
    EXPECT_EQ(NoiseRemovalPage::ThresholdOf(c.value), c.threshold);
    EXPECT_EQ(NoiseLearnPage::TrainingSetsOf(c.value), c.sets);
    EXPECT_EQ(NoiseLearnPage::ResolutionOf(c.value), c.resolution);
    EXPECT_EQ(NoiseLearnPage::IterationsOf(c.value), c.iterations);
  }
  // Types 0 and 5 lie just outside the known ones and fall back to the first button.
  const std::pair<int, int> buttons[] = {{0, IDC_NL_ORDINARY}, {1, IDC_NL_ORDINARY}, {2, IDC_NL_LOW_FREQUENCY},
                                         {3, IDC_NL_BUZZING},  {4, IDC_NL_TONAL},    {5, IDC_NL_ORDINARY}};
  for (auto [type, button] : buttons) EXPECT_EQ(NoiseLearnPage::ButtonOfType(type), button) << type;
  EXPECT_EQ(NoiseLearnPage::TypeOfButton(IDC_NL_TONAL), 4);
  EXPECT_EQ(NoiseLearnPage::TypeOfButton(32700), 0);
}

TEST_F(NoisePagesTest, TheRemovalSlidersStartAtTheLeftAndReachBothEnds) {
  ShownPage shown;
  ASSERT_TRUE(OpenRemoval(shown));
  ASSERT_EQ(Attenuation(), 0);
  ASSERT_EQ(Threshold(), kNoiseRemovalMax);
  // Both thumbs at the left: one step right is the first value above the minimum.
  Key(shown, IDC_NR_ATTENUATION, VK_RIGHT);
  // One step up in sensitivity is one step down in the threshold, from 600 to 599.
  Key(shown, IDC_NR_SENSITIVITY, VK_RIGHT);
  EXPECT_EQ(Attenuation(), 1);
  EXPECT_EQ(Threshold(), kNoiseRemovalMax - 1);
  ClickRightEnd(shown, IDC_NR_SENSITIVITY, [&] { return Threshold(); });
  // The right end of the sensitivity is 600, hence a threshold of 0.
  EXPECT_EQ(Threshold(), 0);
  ClickRightEnd(shown, IDC_NR_ATTENUATION, [&] { return Attenuation(); });
  EXPECT_EQ(Attenuation(), kNoiseRemovalMax);
  // A right click returns a slider to its reset value, 0.
  RightClick(shown, IDC_NR_SENSITIVITY);
  EXPECT_EQ(Threshold(), kNoiseRemovalMax);
  RightClick(shown, IDC_NR_ATTENUATION);
  EXPECT_EQ(Attenuation(), 0);
}

TEST_F(NoisePagesTest, NotificationsLeaveThePagesControlsAsTheyWere) {
  ShownPage shown;
  ASSERT_TRUE(OpenRemoval(shown));
  // The value is changed behind the page's back, so filter and slider now disagree.
  removalParams->SetAttenuation(300);
  shown.Notify(0);
  shown.Notify(100);
  // The slider still stands at 0: one step right sends 1, not 301.
  Key(shown, IDC_NR_ATTENUATION, VK_RIGHT);
  EXPECT_EQ(Attenuation(), 1);

  ShownPage learned;
  ASSERT_TRUE(OpenLearn(learned));
  learnParams->SetNoiseType(3);
  learned.Notify(100);
  // The filter holds type 3 by now, but the page still shows the type it was opened with.
  EXPECT_EQ(IsDlgButtonChecked(learned.dialog, IDC_NL_ORDINARY), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(learned.dialog, IDC_NL_BUZZING), BST_UNCHECKED);
}

TEST_F(NoisePagesTest, TheResolutionSliderStopsOnlyAtItsThreeValues) {
  ShownPage shown;
  ASSERT_TRUE(OpenLearn(shown));
  std::set<int> seen;
  const int width = Width(shown, IDC_NL_RESOLUTION);
  // Every pixel column is clicked, so a position between two ticks that let another value through
  // would show up in the set.
  for (int x = 0; x < width; ++x) {
    ClickAt(shown, IDC_NL_RESOLUTION, x);
    seen.insert(Learned(&INoiseLearnParams::GetNoiseResolution));
  }
  EXPECT_EQ(seen, (std::set<int>{12, 13, 14}));
  // The arrow keys step through the same three values.
  RightClick(shown, IDC_NL_RESOLUTION);
  EXPECT_EQ(Learned(&INoiseLearnParams::GetNoiseResolution), 12);
  Key(shown, IDC_NL_RESOLUTION, VK_RIGHT);
  EXPECT_EQ(Learned(&INoiseLearnParams::GetNoiseResolution), 13);
  Key(shown, IDC_NL_RESOLUTION, VK_RIGHT);
  // The step before reached 14, so this one goes past the end and must leave the value there.
  Key(shown, IDC_NL_RESOLUTION, VK_RIGHT);
  EXPECT_EQ(Learned(&INoiseLearnParams::GetNoiseResolution), 14);
}

TEST_F(NoisePagesTest, TheLearningSlidersSetTheirParametersWithinTheirRanges) {
  ShownPage shown;
  ASSERT_TRUE(OpenLearn(shown));
  struct Case {
    int id;
    HRESULT (STDMETHODCALLTYPE INoiseLearnParams::*get)(int*);
    int low, high;
  } cases[] = {{IDC_NL_TRAINING_SETS, &INoiseLearnParams::GetTrainingSets, 5, 300},
               {IDC_NL_ITERATIONS, &INoiseLearnParams::GetTrainingIterations, 1, 20}};
  // Each slider goes to its right end, one step back, to its minimum by a right click, and then
  // one step against that end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ClickRightEnd(shown, c.id, [&] { return Learned(c.get); });
    EXPECT_EQ(Learned(c.get), c.high);
    Key(shown, c.id, VK_LEFT);
    // One key step is worth 1, so the training sets go from 300 to 299 and the iterations from 20
    // to 19.
    EXPECT_EQ(Learned(c.get), c.high - 1);
    RightClick(shown, c.id);
    EXPECT_EQ(Learned(c.get), c.low);
    Key(shown, c.id, VK_LEFT);
    // At the minimum a further step left must neither go below the range nor wrap round.
    EXPECT_EQ(Learned(c.get), c.low);
  }
}

TEST_F(NoisePagesTest, ARadioButtonSetsTheNoiseTypeAndStandsAlone) {
  ShownPage shown;
  ASSERT_TRUE(OpenLearn(shown));
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_NL_ORDINARY), BST_CHECKED);
  // The ampersand is part of the control's text and marks the shortcut letter.
  EXPECT_EQ(shown.Text(IDC_NL_TONAL), "Simp&le Tonal Noise");
  // The button checked at the start comes last, so that each click really changes the type.
  const std::pair<int, int> clicks[] = {{IDC_NL_TONAL, 4}, {IDC_NL_LOW_FREQUENCY, 2}, {IDC_NL_BUZZING, 3}, {IDC_NL_ORDINARY, 1}};
  for (auto [button, type] : clicks) {
    shown.Click(button);
    EXPECT_EQ(Learned(&INoiseLearnParams::GetNoiseType), type);
    for (int id = IDC_NL_ORDINARY; id <= IDC_NL_TONAL; ++id)
      EXPECT_EQ(IsDlgButtonChecked(shown.dialog, id), id == button ? BST_CHECKED : BST_UNCHECKED) << button << " " << id;
  }
  // A filter whose type was set before the page opened shows it.
  learnParams->SetNoiseType(4);
  ShownPage again;
  ComPtr<IBaseFilter> filter;
  // The second page opens over the same filter, reached through its parameter interface; a new
  // filter would not have the type just set.
  ASSERT_EQ(learnParams.As(&filter), S_OK);
  ASSERT_TRUE(again.Open(learn, CLSID_NoiseLearnPage, filter.Get(), IDC_NL_TRAINING_SETS));
  EXPECT_EQ(IsDlgButtonChecked(again.dialog, IDC_NL_TONAL), BST_CHECKED);
}

TEST_F(NoisePagesTest, AClosedPageLeavesNoEntryInTheNotifyList) {
  // The filters keep two entries: with the page's gone, two other windows fit.
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    ComPtr<IBaseFilter> filter;
    {
      ShownPage shown;
      ASSERT_TRUE(which == 0 ? OpenRemoval(shown) : OpenLearn(shown));
      // The filter has to outlive the page, because its notify list is looked at after the page
      // has closed at the end of this block.
      filter = shown.filter;
    }
    NotifyCollector first, second, third;
    auto registered = [&](HWND window) {
      return which == 0 ? removalParams->RegisterNotify(window, 1) : learnParams->RegisterNotify(window, 1);
    };
    EXPECT_EQ(registered(first.Window()), S_OK);
    EXPECT_EQ(registered(second.Window()), S_OK);
    // The refusal proves that the list is full with two, so the two successes before it mean that
    // the page left nothing behind.
    EXPECT_EQ(registered(third.Window()), E_OUTOFMEMORY) << "the list holds two";
  }
}

// A deliberate change of the look is taken into the references by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
TEST_F(NoisePagesTest, EachDialogLooksLikeItsReferenceImage) {
  for (int which = 0; which < 2; ++which) {
    ShownPage shown;
    ASSERT_TRUE(which == 0 ? OpenRemoval(shown) : OpenLearn(shown));
    // Host and page get fixed sizes, as the picture can only match a reference of the same
    // dimensions.
    SetWindowPos(shown.host, nullptr, 0, 0, 520, 560, SWP_NOMOVE | SWP_NOZORDER);
    RECT whole{4, 4, 4 + 480, 4 + 520};
    shown.page->Move(&whole);
    // Without a focused control no focus mark gets into the picture.
    SetFocus(nullptr);
    shown.Pump();
    const QImage shot = page_host::Grab(shown.dialog);
    ASSERT_FALSE(shot.isNull());
    const QString name = which == 0 ? QStringLiteral("noise_removal_page") : QStringLiteral("noise_learn_page");
    const QString path = QStringLiteral(VS_NOISE_TEST_DIR "/%1.png").arg(name);
    // Only offscreen pictures become references, since fonts and drawing differ on other
    // platforms.
    if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
      ASSERT_TRUE(shot.save(path));
      // A run that updates the references has nothing to compare, so it goes on to the next
      // dialog.
      continue;
    }
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    // The loaded file may have another pixel format, so it is converted before the comparison.
    const double diff = page_host::Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
    // The actual picture is written to the working directory only when the limit is passed, so
    // that it can be held against the reference.
    if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/%1_actual.png").arg(name));
    EXPECT_LE(diff, 0.01) << name.toStdString();
  }
}

}  // namespace
