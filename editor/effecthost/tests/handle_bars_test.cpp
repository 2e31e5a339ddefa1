// The handle bars under the offscreen platform, over views of the test's own: the choice handed
// between documents, the preview's stop on a view change, the mode's fresh start, the reset's
// points, and the default button that follows the focus.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/effecthost/handle_bars.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/effecthost/tests/tool_pictures.h"
#include "ui/controls.h"

namespace vs::effecthosttest {
namespace {

// Runs the handle bars against FakeView, which keeps a mode, a preview flag and a choice of
// direction and curve, and records what the bar asks of it. A bar is created inside host_ and
// given a view with SetView; it shows that view's choice and sends starts, stops and resets back
// to it. On a change of view, the view being left gets the bar's choice back and has its preview
// stopped. controller_ is the window that the fade bar disables while its mode is on.
// HandleResetPoints is tested apart from any window.
class FakeView final : public HandleBarView {
 public:
  int GetEditMode() override { return mode; }
  BOOL IsPreviewRunning() override { return preview; }
  HRESULT StartPreview() override {
    preview = TRUE;
    ++starts;
    return S_OK;
  }
  HRESULT StopPreview() override {
    preview = FALSE;
    ++stops;
    return S_OK;
  }
  void GetHandleCommands(UINT* d, UINT* c) override {
    *d = direction;
    *c = curve;
  }
  void SetHandleCommands(UINT d, UINT c) override {
    direction = d;
    curve = c;
  }
  void ResetHandles(UINT d, UINT c) override { resets.emplace_back(d, c); }

  // The fade bar shows its host for mode 1 and hides it for mode 0; the envelope bar is tested
  // with mode 2.
  int mode = 1;
  BOOL preview = FALSE;
  int starts = 0, stops = 0;
  UINT direction = kHandleFadeIn, curve = kHandleLinear;
  // Each call is kept in order, so back() is the pair of the latest reset.
  std::vector<std::pair<UINT, UINT>> resets;
};

class HandleBarsTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    // Created without WS_VISIBLE, so a visible host_ later on means that the bar showed it.
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 600, 40, nullptr, nullptr));
    ASSERT_TRUE(controller_.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  }
  void TearDown() override {
    controller_.DestroyWindow();
    host_.DestroyWindow();
    EffectHostTest::TearDown();
  }
  static bool Checked(CWnd& bar, int id) { return IsDlgButtonChecked(bar.m_hWnd, id) == BST_CHECKED; }
  static bool Enabled(CWnd& bar, int id) { return ::IsWindowEnabled(bar.GetDlgItemHwnd(id)) != 0; }
  static std::string TextOf(CWnd& bar, int id) {
    char text[64] = {};
    GetDlgItemText(bar.m_hWnd, id, text, sizeof(text));
    return text;
  }
  CWnd host_;
  CWnd controller_;
};

TEST_F(HandleBarsTest, ASwitchOfDocumentsStopsTheFadePreviewAndShowsTheNewDocumentsChoice) {
  FadeInOutHandleDialog bar;
  ASSERT_TRUE(bar.CreateIn(&host_));
  // first keeps the defaults, fade in and linear, and second gets the opposite of both, so a
  // choice left over from the wrong view would show.
  FakeView first, second;
  second.direction = kHandleFadeOut;
  second.curve = kHandleSine;
  bar.SetView(&first);
  EXPECT_TRUE(host_.IsWindowVisible());
  bar.Choose(IDC_CURVE_SINE);
  // Choosing a curve resets the handles at once, with the direction that was already set.
  EXPECT_EQ(first.resets.back(), std::make_pair(kHandleFadeIn, kHandleSine));

  // The preview leaves only its own button, now Stop, enabled.
  bar.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_HANDLE_PREVIEW, BN_CLICKED), 0);
  ASSERT_TRUE(first.preview);
  EXPECT_EQ(TextOf(bar, IDC_HANDLE_PREVIEW), "Sto&p");
  for (int id : {IDOK, IDCANCEL, IDC_HANDLE_RESET, IDC_TOOL_HELP, IDC_FADE_IN, IDC_FADE_OUT, IDC_CURVE_SINE, IDC_CURVE_LINEAR}) {
    EXPECT_FALSE(Enabled(bar, id)) << id;
  }
  EXPECT_TRUE(Enabled(bar, IDC_HANDLE_PREVIEW));

  // The bar still holds first here. It has to stop that preview and store the choice there before
  // it takes over the values of second.
  bar.SetView(&second);
  EXPECT_FALSE(first.preview);
  EXPECT_EQ(first.stops, 1);
  EXPECT_EQ(TextOf(bar, IDC_HANDLE_PREVIEW), "&Preview");
  EXPECT_TRUE(Enabled(bar, IDOK));
  // The old document keeps the bar's choice; the bar shows the new one's.
  EXPECT_EQ(first.direction, kHandleFadeIn);
  // This view began with linear, so the sine was written back by the bar.
  EXPECT_EQ(first.curve, kHandleSine);
  // Direction and Curve give the ids of the checked buttons, while a view stores kHandle values.
  EXPECT_EQ(bar.Direction(), static_cast<UINT>(IDC_FADE_OUT));
  EXPECT_EQ(bar.Curve(), static_cast<UINT>(IDC_CURVE_SINE));
  EXPECT_TRUE(Checked(bar, IDC_FADE_OUT));
  EXPECT_TRUE(Checked(bar, IDC_CURVE_SINE));

  // A view in another mode hides the bar.
  FakeView normal;
  normal.mode = 0;
  bar.SetView(&normal);
  EXPECT_FALSE(host_.IsWindowVisible());
}

TEST_F(HandleBarsTest, TheFadeModeAlwaysStartsWithFadeInAndLinear) {
  FadeInOutHandleDialog bar;
  ASSERT_TRUE(bar.CreateIn(&host_));
  bar.SetControllerWindow(controller_.m_hWnd);
  FakeView view;
  view.direction = kHandleFadeOut;
  view.curve = kHandleSine;
  bar.SetView(&view);
  // Confirms that the bar took the view's fade out first, so that the fade in seen below is the
  // work of Enable.
  ASSERT_TRUE(Checked(bar, IDC_FADE_OUT));
  bar.Enable(TRUE);
  EXPECT_TRUE(Checked(bar, IDC_FADE_IN));
  EXPECT_TRUE(Checked(bar, IDC_CURVE_LINEAR));
  // The controller window is locked for as long as the mode is on, and Enable(FALSE) must give it
  // back.
  EXPECT_FALSE(controller_.IsWindowEnabled());
  EXPECT_TRUE(host_.IsWindowVisible());
  bar.Enable(FALSE);
  EXPECT_TRUE(controller_.IsWindowEnabled());
  EXPECT_FALSE(host_.IsWindowVisible());

  // The envelope bar resets with the document's stored choice.
  FadeHandleDialog envelope;
  ASSERT_TRUE(envelope.CreateIn(&host_));
  view.mode = 2;
  envelope.SetView(&view);
  envelope.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_HANDLE_RESET, BN_CLICKED), 0);
  // Still the pair set at the top of the test: the fade bar's fresh start changed its own buttons
  // but not the choice stored in the view.
  EXPECT_EQ(view.resets.back(), std::make_pair(kHandleFadeOut, kHandleSine));
}

TEST_F(HandleBarsTest, ResetPointsOfBothModesAndCurves) {
  using Points = std::vector<EnvelopePoint>;
  // The envelope mode gives a flat line at full level, although fade out and sine are asked for.
  EXPECT_EQ(HandleResetPoints(kHandleModeEnvelope, kHandleFadeOut, kHandleSine, 100, 900),
            (Points{{100, 1.0f}, {900, 1.0f}}));
  EXPECT_EQ(HandleResetPoints(kHandleModeFade, kHandleFadeIn, kHandleLinear, 100, 900),
            (Points{{100, 0.0f}, {900, 1.0f}}));
  EXPECT_EQ(HandleResetPoints(kHandleModeFade, kHandleFadeOut, kHandleLinear, 100, 900),
            (Points{{100, 1.0f}, {900, 0.0f}}));
  struct Case {
    unsigned direction;
    float first, last;
  };
  for (const Case& c : {Case{kHandleFadeIn, 0.0f, 1.0f}, Case{kHandleFadeOut, 1.0f, 0.0f}}) {
    // With 18000 samples one degree of 180 is 100 samples. The inner points lie on the odd degrees
    // 1 to 179, so point i is at 100 * (2i - 1): point 1 at 100 and point 45, degree 89, at 8900.
    const Points sine = HandleResetPoints(kHandleModeFade, c.direction, kHandleSine, 0, 18000);
    ASSERT_EQ(sine.size(), 92u);  // the ends and 90 odd degrees
    EXPECT_EQ(sine.front(), (EnvelopePoint{0, c.first}));
    EXPECT_EQ(sine.back(), (EnvelopePoint{18000, c.last}));
    EXPECT_EQ(sine[1].position, 100);
    EXPECT_EQ(sine[45].position, 8900);
    // Whole hundredths, rising for a fade in and falling for a fade out.
    for (size_t i = 1; i < sine.size(); ++i) {
      // A hundredth has no exact float value, hence the small tolerance.
      EXPECT_NEAR(sine[i].value * 100, std::round(sine[i].value * 100), 1e-4);
      // Neighbours may round to the same hundredth, so equal values are allowed.
      if (c.direction == kHandleFadeIn) EXPECT_GE(sine[i].value, sine[i - 1].value);
      else EXPECT_LE(sine[i].value, sine[i - 1].value);
    }
  }
  // A range of two samples or less keeps its two ends.
  EXPECT_EQ(HandleResetPoints(kHandleModeFade, kHandleFadeIn, kHandleSine, 10, 12).size(), 2u);
  // Points that would fall on an end are left out.
  EXPECT_EQ(HandleResetPoints(kHandleModeFade, kHandleFadeIn, kHandleSine, 0, 10).size(), 2u + 9u);
}

TEST_F(HandleBarsTest, FocusOnCancelMakesItTheDefaultAndLeavingItGivesOkBack) {
  FadeInOutHandleDialog bar;
  ASSERT_TRUE(bar.CreateIn(&host_));
  // Sends the bar the WM_DRAWITEM that an owner-drawn button causes when its focus changes, then
  // asks the dialog for its default button. The focus is told through ODS_FOCUS in the state
  // alone; the real focus is not moved.
  auto draw = [&](int id, UINT state) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.itemAction = ODA_FOCUS;
    item.itemState = state;
    item.hwndItem = bar.GetDlgItemHwnd(id);
    item.hDC = GetDC(item.hwndItem);
    ::GetClientRect(item.hwndItem, &item.rcItem);
    bar.SendMessage(WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
    ReleaseDC(item.hwndItem, item.hDC);
    // The low word of the DM_GETDEFID answer is the button's id; the high word holds a flag.
    return LOWORD(bar.SendMessage(DM_GETDEFID));
  };
  EXPECT_EQ(draw(IDCANCEL, ODS_FOCUS), IDCANCEL);
  EXPECT_EQ(draw(IDCANCEL, 0), IDOK);
  ::EnableWindow(bar.GetDlgItemHwnd(IDOK), FALSE);
  EXPECT_EQ(draw(IDCANCEL, ODS_FOCUS | ODS_DISABLED), IDCANCEL);
  // OK is disabled by now, so drawing a button without the focus leaves the default on Cancel.
  EXPECT_EQ(draw(IDC_HANDLE_RESET, 0), IDCANCEL);
}

TEST_F(HandleBarsTest, TheFadeBarLooksLikeItsReferenceImage) {
  LoadedSkins skins;
  ASSERT_TRUE(skins.Loaded()) << (boxes_.empty() ? "" : boxes_[0]);
  FadeInOutHandleDialog bar;
  ASSERT_TRUE(bar.CreateIn(&host_));
  RECT client{};
  bar.GetClientRect(&client);
  // The host is cut to the bar's client size, so the picture has no margin around the bar.
  host_.MoveWindow(0, 0, client.right, client.bottom);
  FakeView view;
  bar.SetView(&view);
  bar.ShowWindow(SW_SHOW);
  vs::ui::testing::CompareWithReference(ClientShot(host_.m_hWnd, bar.m_hWnd),
                                        QStringLiteral(VS_EFFECTHOST_TEST_DIR "/fade_handle_bar.png"),
                                        "fade_handle_bar_actual.png", 0.01);
  // Destroyed while skins and host_ still exist.
  bar.DestroyWindow();
}

}  // namespace
}  // namespace vs::effecthosttest
