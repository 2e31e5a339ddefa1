// Skin parts on a panel of the skin's own pictures: slider geometry and clicks, steps, defaults,
// focus rectangles, the negative origin, the in-place edit's rules, and a picture of a panel.
#include "controls_test_support.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/skin_parts.h"
#include "editor/kit/skin_text_edit.h"
#include "ui/gdiplus.h"

namespace {

using namespace controls_test;

constexpr int kPanel = 60;        // a mixer strip, 72 x 400
constexpr int kFaderThumb = 95;   // 24 x 12
constexpr int kRoundButton = 70;  // 2 state pairs of 20 x 14
constexpr int kFlatButton = 14;  // 2 state pairs of 18 x 14

class Recorder : public SkinPartTarget {
 public:
  void OnNotify(int code) override { codes.push_back(code); }
  std::vector<int> codes;
};

class SkinPartsTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    ASSERT_TRUE(skins_.Load(vs::testing::ProgramDir() + "/../images/"));
  }
  void TearDown() override {
    ControlsTest::TearDown();
    skins_.Unload();
    GdiplusShutdown(token_);
  }
  // A vertical fader of 100 pixels of travel on the strip, range 0..100.
  void Fader(SkinSliderPart& s, int originX = 0) {
    s.Layout(parent_, originX, 0, 0, 100, 72, 130);
    s.SetBackground(kPanel);
    s.SetRange(0, 100, 70);
    s.SetMargins(kFaderThumb, 24, 6, 100);
  }
  ULONG_PTR token_ = 0;
  SkinImageSet skins_;
};

TEST_F(SkinPartsTest, AVerticalClickJumpsOrGrabs) {
  SkinSliderPart s;
  Fader(s);
  // The bottom of the travel is at top + margin + length = 206.
  const int bottom = 100 + 6 + 100;
  s.OnLButtonDown(MK_LBUTTON, 40, bottom - 40);
  EXPECT_EQ(s.Value(), 40);
  s.OnLButtonUp(0, 40, bottom - 40);
  // A click within 2 pixels of the thumb's centre grabs it: the value stays.
  s.OnLButtonDown(MK_LBUTTON, 40, bottom - 42);
  EXPECT_EQ(s.Value(), 40);
  // Dragging follows the pointer; cancelling puts the value back.
  s.OnMouseMove(MK_LBUTTON, 40, bottom - 75);
  EXPECT_EQ(s.Value(), 75);
  s.CancelDrag();
  EXPECT_EQ(s.Value(), 40);
  // The thumb: its top-left from the value, the maximum at the top.
  const RECT thumb = s.GetThumbRect();
  EXPECT_EQ(thumb.top, 100 + 6 + 60 - 6);
  EXPECT_EQ(thumb.right - thumb.left, 24);
  EXPECT_EQ(s.HitTest(30, thumb.top + 1), 1);
  EXPECT_EQ(s.HitTest(5, 120), 2);
  EXPECT_EQ(s.HitTest(5, 20), 0);
}

TEST_F(SkinPartsTest, KeysStepByTheRangeOverTheTravel) {
  SkinSliderPart s;
  Fader(s);
  s.SetRange(0, 1000, 500);
  s.SetValue(0);
  EXPECT_EQ(s.Step(), 10);
  EXPECT_EQ(s.OnKeyDown(VK_UP, 3, 0), 1);
  EXPECT_EQ(s.Value(), 30);
  EXPECT_EQ(s.OnKeyDown(VK_LEFT, 1, 0), 1);
  EXPECT_EQ(s.Value(), 20);
  EXPECT_EQ(s.OnKeyDown(VK_END, 1, 0), 0);
  s.SetRange(0, 50, 25);
  EXPECT_EQ(s.Step(), 1);
  s.SetLimits(10, 40);
  EXPECT_EQ(s.OnKeyDown(VK_DOWN, 100, 0), 1);
  EXPECT_EQ(s.Value(), 10);
  // Home: the default even beyond the limits; a right click: the default clamped to them.
  s.SetRange(0, 100, 90);
  s.SetLimits(0, 50);
  EXPECT_EQ(s.OnKeyDown(VK_HOME, 1, 0), 1);
  EXPECT_EQ(s.Value(), 90);
  s.OnRButtonUp(0, 10, 120);
  EXPECT_EQ(s.Value(), 50);
  EXPECT_EQ(s.ResetLimits(), 100);
  EXPECT_EQ(s.SetValue(120), 1);
  EXPECT_EQ(s.Value(), 100);
  EXPECT_EQ(s.SetValue(100), 0);
}

TEST_F(SkinPartsTest, FocusRectanglesAndTheNegativeOrigin) {
  SkinButtonPart round, flat;
  round.SetImage(kRoundButton, 2);
  EXPECT_EQ(round.CellSize().cx, 20);
  round.Layout(parent_, 5, 7, 10, 20);
  RECT r{};
  round.GetFocusRect(&r);
  EXPECT_EQ(r.left, 10 + 5 - 2);
  EXPECT_EQ(r.top, 20 + 7 - 2);
  EXPECT_EQ(r.right, 10 + 5 + 20 + 2);
  flat.SetImage(kFlatButton, 2);
  flat.Layout(parent_, 0, 0, 10, 20);
  flat.GetFocusRect(&r);
  EXPECT_EQ(r.left, 14);
  EXPECT_EQ(r.right, 10 + 18 - 4);
  SkinSliderPart slider;
  Fader(slider);
  slider.GetFocusRect(&r);
  EXPECT_EQ(r.left, -2);
  EXPECT_EQ(r.bottom, 232);

  // A part moved out of view (origin x below 0) has no focus rectangle and draws nothing.
  flat.SetOrigin(-100, 0);
  flat.GetFocusRect(&r);
  EXPECT_TRUE(IsRectEmpty(&r));
  Fader(slider, -100);
  slider.GetFocusRect(&r);
  EXPECT_TRUE(IsRectEmpty(&r));
  SkinTextPart text;
  text.Layout(parent_, -1, 0, 0, 0, 60, 14);
  text.SetText("hidden");
  text.GetFocusRect(&r);
  EXPECT_TRUE(IsRectEmpty(&r));
  HDC screen = GetDC(parent_);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 240);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 200, 240};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  flat.Draw(memory, kPanel, 0);
  slider.Draw(memory);
  text.Draw(memory);
  for (int y = 0; y < 240; y += 7) {
    for (int x = 0; x < 200; x += 7) ASSERT_EQ(GetPixel(memory, x, y), RGB(255, 255, 255)) << x << "," << y;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(parent_, screen);
}

TEST_F(SkinPartsTest, InPlaceEditClampsTheLevelOnEnter) {
  SkinTextPart text;
  Recorder target;
  text.Layout(parent_, 0, 0, 10, 10, 80, 18);
  text.SetText("0.0");
  text.SetNotify(&target, 7);
  text.SetEditMode(0);
  EXPECT_EQ(text.flags, 1);
  EXPECT_EQ(text.OnKeyDown(VK_RETURN, 1, 0), 1);
  ASSERT_TRUE(text.Edit());
  HWND edit = text.Edit()->m_hWnd;
  EXPECT_EQ(GetFocus(), edit);
  // A second Enter on the part leaves the open edit alone.
  EXPECT_EQ(text.OnKeyDown(VK_RETURN, 1, 0), 0);
  SetWindowText(edit, "5");
  Key(Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(edit); }));
  EXPECT_EQ(text.Text(), "3.521825");
  EXPECT_EQ(target.codes, std::vector<int>{7});
  EXPECT_EQ(text.Edit(), nullptr);

  // Below the floor.
  text.OnLButtonDblClk(0, 20, 15);
  ASSERT_TRUE(text.Edit());
  edit = text.Edit()->m_hWnd;
  SetWindowText(edit, "-100");
  Key(Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(edit); }));
  EXPECT_EQ(text.Text(), "-80.000000");
}

TEST_F(SkinPartsTest, EscapeAndLeavingKeepTheOldText) {
  SkinTextPart text;
  Recorder target;
  text.Layout(parent_, 0, 0, 10, 10, 80, 18);
  text.SetText("-6.0");
  text.SetNotify(&target, 3);
  text.StartEdit();
  ASSERT_TRUE(text.Edit());
  HWND edit = text.Edit()->m_hWnd;
  SetWindowText(edit, "1.5");
  Key(Qt::Key_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(edit); }));
  EXPECT_EQ(text.Text(), "-6.0");
  EXPECT_TRUE(target.codes.empty());
  EXPECT_EQ(text.Edit(), nullptr);
  // Losing the focus closes it without accepting.
  text.StartEdit();
  ASSERT_TRUE(text.Edit());
  edit = text.Edit()->m_hWnd;
  SetWindowText(edit, "2.0");
  SetFocus(parent_);
  Pump();
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(text.Text(), "-6.0");
  // A read-only part opens nothing on a double click.
  text.SetReadOnly(1);
  text.OnLButtonDblClk(0, 20, 15);
  EXPECT_EQ(text.Edit(), nullptr);
}

TEST_F(SkinPartsTest, APanelOfParts) {
  SkinButtonPart button;
  SkinSliderPart fader;
  SkinTextPart label;
  button.SetImage(kRoundButton, 2);
  button.Layout(parent_, 0, 0, 26, 10);
  Fader(fader);
  fader.SetValue(65);
  label.Layout(parent_, 0, 0, 4, 40, 64, 16);
  label.SetBackground(kPanel);
  label.SetText("-12.5");
  label.SetTextColor(RGB(255, 255, 255));
  Journal::Instance().handlers[parent_] = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    DrawSkinImagePart(dc, kPanel, 0, 0, 72, 300, 0, 0);
    button.Draw(dc, kPanel, 1);
    fader.Draw(dc);
    label.Draw(dc);
    EndPaint(hwnd, &ps);
    *result = 0;
    return true;
  };
  InvalidateRect(parent_, nullptr, TRUE);
  Pump();
  QWidget* top = vs::ui::testing::TopLevelWidget(parent_);
  ASSERT_TRUE(top);
  const QImage shot = top->grab(QRect(0, 0, 72, 240)).toImage().convertToFormat(QImage::Format_RGB32);
  vs::ui::testing::CompareWithReference(shot, QStringLiteral(VS_SHELL_TEST_DIR "/skin_parts_panel.png"),
                                        "skin_parts_panel_actual.png", 0.01);
  Journal::Instance().handlers.erase(parent_);
}

}  // namespace
