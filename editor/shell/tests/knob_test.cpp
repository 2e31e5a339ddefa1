// The knob: its layout and value mapping without a window, then a static taken over and driven
// with the layer's mouse and keys, and its pictures.
#include "controls_test_support.h"
#include "editor/kit/knob_ctrl.h"

namespace {

using namespace controls_test;

// A 222-pixel wide client gives a horizontal travel of 200.
constexpr int kWidth = 222, kHeight = 30;

// Three ticks share the 201 pixel positions 0 to 200 over two gaps, which gives the spacing of
// 100.5. A count below two is refused, because one tick leaves no gap to measure.
TEST(KnobLayout, TicksSetTheSpacingAndKeepTheTravel) {
  KnobCtrl knob;
  knob.Layout(RECT{0, 0, kWidth, kHeight});
  EXPECT_EQ(knob.Length(), 200);
  EXPECT_FALSE(knob.SetTickCount(1));
  EXPECT_FALSE(knob.SetTickCount(0));
  ASSERT_TRUE(knob.SetTickCount(3));
  EXPECT_DOUBLE_EQ(knob.Spacing(), 100.5);
  EXPECT_EQ(knob.Length(), 200);
  // Ticks keep the travel when the window grows.
  knob.Layout(RECT{0, 0, kWidth + 50, kHeight});
  EXPECT_EQ(knob.Length(), 200);
  // The right edge is exclusive, so a travel of 200 needs a track 201 pixels wide.
  EXPECT_EQ(knob.Track().right - knob.Track().left - 1, 200);
  knob.SetStyle(KnobCtrl::kTickMarks);
  struct Snap {
    int offset, snapped;
  };
  // The ticks lie at 0, 100 and 200. Offset 50 is equally far from the first two and goes to the
  // higher one, while 49 still falls back to 0.
  for (Snap s : {Snap{0, 0}, Snap{49, 0}, Snap{50, 100}, Snap{140, 100}, Snap{151, 200}, Snap{200, 200}}) {
    EXPECT_EQ(knob.Snap(s.offset), s.snapped) << s.offset;
  }
  // kNoSnap wins over the tick marks: 60 would snap to 100 but is left as it is.
  knob.SetStyle(KnobCtrl::kTickMarks | KnobCtrl::kNoSnap);
  EXPECT_EQ(knob.Snap(60), 60);
}

// SetValue answers 1 when it could place the thumb and 0 when there is nothing to map. Values
// outside the range are clamped and still count as placed.
TEST(KnobLayout, MapsValuesBothWays) {
  KnobCtrl knob;
  knob.Layout(RECT{0, 0, kWidth, kHeight});
  knob.minimum = 0;
  knob.maximum = 10000;
  EXPECT_EQ(knob.SetValue(5000), 1);
  // 5000 is half of the range, so the thumb sits at half of the travel of 200.
  EXPECT_EQ(knob.Position(), 100);
  EXPECT_DOUBLE_EQ(knob.GetValue(), 5000);
  // Above the maximum: the maximum, the thumb at the far end.
  EXPECT_EQ(knob.SetValue(25000), 1);
  EXPECT_EQ(knob.Position(), 200);
  EXPECT_DOUBLE_EQ(knob.GetValue(), 10000);
  EXPECT_EQ(knob.SetValue(-5), 1);
  EXPECT_EQ(knob.Position(), 0);

  // Vertical: the maximum at the top.
  knob.SetMode(1);
  // The layout is repeated after the mode change, so that the travel is taken from the height of
  // 222 instead of the width.
  knob.Layout(RECT{0, 0, 30, 222});
  ASSERT_EQ(knob.Length(), 200);
  knob.SetValue(10000);
  EXPECT_EQ(knob.Position(), 0);
  EXPECT_DOUBLE_EQ(knob.GetValue(), 10000);
  knob.SetValue(2500);
  // A quarter of the range is 50 pixels, counted from the bottom: 200 - 50 = 150.
  EXPECT_EQ(knob.Position(), 150);

  // Without travel or without range nothing is divided.
  KnobCtrl flat;
  // An empty range makes SetValue answer 0 even for the one value that lies in it, and GetValue
  // gives 0, not 3.
  flat.minimum = flat.maximum = 3;
  flat.Layout(RECT{0, 0, kWidth, kHeight});
  EXPECT_EQ(flat.SetValue(3), 0);
  EXPECT_EQ(flat.GetValue(), 0);
  KnobCtrl tiny;
  tiny.maximum = 1;
  // The horizontal travel is the width less 22, so this client leaves none.
  tiny.Layout(RECT{0, 0, 22, kHeight});
  EXPECT_EQ(tiny.Length(), 0);
  EXPECT_EQ(tiny.SetValue(0.5), 0);
  EXPECT_EQ(tiny.GetValue(), 0);
}

// The thumb starts at offset 0 and is centred on the track's left end. That point belongs to both
// parts, so the answer kHitThumb shows which one is tested first.
TEST(KnobLayout, HitsTheThumbBeforeTheTrack) {
  KnobCtrl knob;
  knob.Layout(RECT{0, 0, kWidth, kHeight});
  const RECT thumb = knob.ThumbRect();
  // The thumb's right and bottom edges are inclusive, hence the added 1. The track's rectangle is
  // measured differently, with an exclusive right edge.
  EXPECT_EQ(thumb.right - thumb.left + 1, 18);
  EXPECT_EQ(thumb.bottom - thumb.top + 1, 15);
  EXPECT_EQ(knob.HitTest(POINT{knob.Track().left, kHeight / 2}), KnobCtrl::kHitThumb);
  EXPECT_EQ(knob.HitTest(POINT{knob.Track().left + 100, kHeight / 2}), KnobCtrl::kHitTrack);
  EXPECT_EQ(knob.HitTest(POINT{knob.Track().left + 100, 0}), KnobCtrl::kHitNone);
}

// Puts a knob on a real static window with the range 0 to 10000, so that one pixel of the travel
// is worth 50. The tests send input to the window and then read the reports the knob sends as
// WM_HSCROLL.
class KnobTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    knobWindow_ = Child(WC_STATIC, WS_TABSTOP, 10, 20, kWidth, kHeight, 100);
    ASSERT_TRUE(knobWindow_);
    ASSERT_TRUE(knob_.Attach(knobWindow_));
    knob_.minimum = 0;
    knob_.maximum = 10000;
    Journal::Instance().watched = {WM_HSCROLL};
    Pump();
  }
  void TearDown() override {
    knob_.Detach();
    ControlsTest::TearDown();
  }
  // Turns a thumb position into a client x coordinate, as the mouse helpers take client points
  // while the expectations are in positions.
  int TrackX(int offset) const { return knob_.Track().left + offset; }

  HWND knobWindow_ = nullptr;
  KnobCtrl knob_;
};

// One window carries one knob: the fixture's knob already holds this one, so a second is turned
// away, as is a null window.
TEST_F(KnobTest, ASecondAttachIsRefused) {
  KnobCtrl other;
  EXPECT_FALSE(other.Attach(knobWindow_));
  EXPECT_FALSE(other.Attach(nullptr));
}

TEST_F(KnobTest, ClicksOnTheTrackSnapToTheTicks) {
  knob_.SetStyle(KnobCtrl::kTickMarks);
  ASSERT_TRUE(knob_.SetTickCount(3));
  // 60 lies past the midpoint of 50 between the first two ticks, so the thumb goes to 100 and the
  // value to 5000.
  Press(knobWindow_, TrackX(60), kHeight / 2);
  Release(knobWindow_, TrackX(60), kHeight / 2);
  ASSERT_TRUE(PumpUntil([&] { return !Scrolls().empty(); }));
  EXPECT_EQ(knob_.Position(), 100);
  EXPECT_DOUBLE_EQ(knob_.GetValue(), 5000);
  // A report pairs a code with the thumb's position. In these tests 4 comes with the final
  // position and 5 with a move on the way.
  EXPECT_EQ(Scrolls().front(), std::make_pair(4, 100));
  EXPECT_EQ(GetFocus(), knobWindow_);
  // Without this the next wait would end at once on the report of the first click.
  Journal::Instance().events.clear();
  Press(knobWindow_, TrackX(170), kHeight / 2);
  Release(knobWindow_, TrackX(170), kHeight / 2);
  ASSERT_TRUE(PumpUntil([&] { return !Scrolls().empty(); }));
  EXPECT_EQ(knob_.Position(), 200);
  EXPECT_DOUBLE_EQ(knob_.GetValue(), 10000);
}

TEST_F(KnobTest, DragsTheThumbWithTheMouse) {
  knob_.SetValue(5000);
  // The moves come while the knob's own drag loop runs.
  WhenWaiting([&] {
    Drag(knobWindow_, TrackX(130), kHeight / 2);
    Drag(knobWindow_, TrackX(150), kHeight / 2);
    Release(knobWindow_, TrackX(160), kHeight / 2);
  });
  // The value 5000 put the thumb at 100, so this press takes hold of the thumb and doesn't count
  // as a click on the track.
  Press(knobWindow_, TrackX(100), kHeight / 2);
  // The moves are reported first, so waiting for just any report would end before the release.
  ASSERT_TRUE(PumpUntil([&] { return !Scrolls().empty() && Scrolls().back().first == 4; }));
  const auto scrolls = Scrolls();
  // Only a lower bound, since the way to 160 may be reported as a move too. The final report is
  // therefore taken from the back and not by index.
  ASSERT_GE(scrolls.size(), 3u);
  EXPECT_EQ(scrolls[0], std::make_pair(5, 130));
  EXPECT_EQ(scrolls[1], std::make_pair(5, 150));
  EXPECT_EQ(scrolls.back(), std::make_pair(4, 160));
  // 160 of 200 pixels is four fifths of 10000.
  EXPECT_DOUBLE_EQ(knob_.GetValue(), 8000);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(KnobTest, EscapeDuringADragPutsTheThumbBack) {
  knob_.SetValue(5000);
  // The Escape key goes to the window with the focus, so the knob must have it before the drag
  // begins.
  SetFocus(knobWindow_);
  WhenWaiting([&] {
    Drag(knobWindow_, TrackX(140), kHeight / 2);
    Key(Qt::Key_Escape);
  });
  Press(knobWindow_, TrackX(100), kHeight / 2);
  // The capture is also null before the drag starts, so the wait needs the two reports as well:
  // the move to 140 and the way back.
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr && Scrolls().size() >= 2; }));
  EXPECT_EQ(knob_.Position(), 100);
  // A cancelled drag ends with a move report to the old place and not with a final one.
  EXPECT_EQ(Scrolls().back(), std::make_pair(5, 100));
  // The button comes up after the drag has already ended. This late release must not be taken as a
  // click at 140.
  Release(knobWindow_, TrackX(140), kHeight / 2);
  Pump();
  EXPECT_EQ(knob_.Position(), 100);
}

// The knob steps while it answers WM_GETDLGCODE: the key message travels in lParam, and no
// WM_KEYDOWN is sent here. The third step stays at the maximum of 1.
TEST_F(KnobTest, ArrowKeysStepTheValue) {
  knob_.maximum = 1;
  knob_.keyStep = 0.5;
  knob_.SetValue(0);
  for (double expected : {0.5, 1.0, 1.0}) {
    MSG msg{knobWindow_, WM_KEYDOWN, VK_RIGHT, 0, 0, {}};
    EXPECT_EQ(SendMessage(knobWindow_, WM_GETDLGCODE, VK_RIGHT, reinterpret_cast<LPARAM>(&msg)), DLGC_WANTARROWS);
    EXPECT_DOUBLE_EQ(knob_.GetValue(), expected);
  }
  EXPECT_TRUE(knob_.Pinned());
  Pump();
  // The step that could not go further is reported too. Key reports carry the key's code in place
  // of 4 or 5.
  ASSERT_EQ(Scrolls().size(), 3u);
  EXPECT_EQ(Scrolls().back(), std::make_pair(VK_RIGHT, 200));
  // Without a step the thumb moves a pixel.
  knob_.keyStep = 0;
  MSG left{knobWindow_, WM_KEYDOWN, VK_LEFT, 0, 0, {}};
  SendMessage(knobWindow_, WM_GETDLGCODE, VK_LEFT, reinterpret_cast<LPARAM>(&left));
  EXPECT_EQ(knob_.Position(), 199);
  // Other queries get the default answer: no keys wanted.
  EXPECT_EQ(SendMessage(knobWindow_, WM_GETDLGCODE, 0, 0), 0);
}

TEST_F(KnobTest, TheCursorFollowsTheHoveredPart) {
  Mouse(knobWindow_, TrackX(0), kHeight / 2, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(PumpUntil([&] { return knob_.Hover() == KnobCtrl::kHitThumb; }));
  Mouse(knobWindow_, TrackX(100), kHeight / 2, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(PumpUntil([&] { return knob_.Hover() == KnobCtrl::kHitTrack; }));
  // The low word of lParam names the part of the window under the pointer. The knob sets the
  // cursor, and answers 1, only for the client area.
  EXPECT_EQ(SendMessage(knobWindow_, WM_SETCURSOR, reinterpret_cast<WPARAM>(knobWindow_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(SendMessage(knobWindow_, WM_SETCURSOR, reinterpret_cast<WPARAM>(knobWindow_), MAKELPARAM(HTBORDER, WM_MOUSEMOVE)), 0);
}

// A replaced procedure hears an edit's mouse first; what it passes on still reaches the edit.
class Listener : public WindowSubclass {
 public:
  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    // The message is noted before the decision to swallow it, so a swallowed press counts as
    // heard.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_SETCURSOR) heard.push_back(message);
    // Returning without CallOldProc keeps the press from the edit's own procedure.
    if (message == WM_LBUTTONDOWN && swallow) return 0;
    return CallOldProc(hwnd, message, wParam, lParam);
  }
  std::vector<UINT> heard;
  bool swallow = false;
};

TEST_F(KnobTest, ASubclassedEditHearsItsMouseFirst) {
  HWND edit = Child(WC_EDIT, 0, 10, 100, 200, 24, 101);
  HWND other = Child(WC_EDIT, 0, 10, 140, 200, 24, 102);
  ASSERT_TRUE(edit && other);
  // The focus starts in the other edit, so that a change of focus shows whether a press got
  // through.
  SetFocus(other);
  Listener listener;
  ASSERT_TRUE(listener.Attach(edit));
  listener.swallow = true;
  Press(edit, 20, 10);
  Release(edit, 20, 10);
  // Three messages are expected at least: the press, the release and the cursor query that comes
  // with the mouse.
  ASSERT_TRUE(PumpUntil([&] { return listener.heard.size() >= 3; }));
  EXPECT_NE(std::find(listener.heard.begin(), listener.heard.end(), WM_SETCURSOR), listener.heard.end());
  EXPECT_NE(std::find(listener.heard.begin(), listener.heard.end(), WM_LBUTTONUP), listener.heard.end());
  // The swallowed press never reached the edit: the focus stayed.
  EXPECT_EQ(GetFocus(), other);
  listener.swallow = false;
  Press(edit, 60, 10);
  Release(edit, 60, 10);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit; }));
  // The listener is a local object, so it must let go of the edit before it goes out of scope.
  listener.Detach();
}

// ---- Pictures ----

using KnobPictures = ControlsTest;

// The value 25 falls on one of the five ticks of the horizontal knob, while 75 lies between the
// vertical knob's ticks at 50 and 100, in the upper half because the maximum is at the top.
TEST_F(KnobPictures, HorizontalWithTicksVerticalAndDisabled) {
  HWND h = Child(WC_STATIC, 0, 10, 10, kWidth, 40);
  HWND v = Child(WC_STATIC, 0, 250, 10, 40, 160);
  HWND d = Child(WC_STATIC, WS_DISABLED, 10, 80, kWidth, 40);
  KnobCtrl horizontal, vertical, disabled;
  ASSERT_TRUE(horizontal.Attach(h) && vertical.Attach(v) && disabled.Attach(d));
  for (KnobCtrl* k : {&horizontal, &vertical, &disabled}) {
    k->minimum = 0;
    k->maximum = 100;
  }
  horizontal.SetStyle(KnobCtrl::kTickMarks | KnobCtrl::kEndMarks);
  horizontal.SetTickCount(5);
  horizontal.SetValue(25);
  // The mode is set before the value, because a vertical knob counts its positions from the other
  // end.
  vertical.SetMode(1);
  vertical.SetStyle(KnobCtrl::kTickMarks);
  vertical.SetTickCount(3);
  vertical.SetValue(75);
  disabled.SetStyle(KnobCtrl::kEndMarks);
  disabled.SetValue(60);
  const QString dir = VS_SHELL_TEST_DIR;
  vs::ui::testing::CompareWithReference(Shot(h), dir + "/knob_horizontal.png", "knob_horizontal_actual.png", 0.01);
  vs::ui::testing::CompareWithReference(Shot(v), dir + "/knob_vertical.png", "knob_vertical_actual.png", 0.01);
  vs::ui::testing::CompareWithReference(Shot(d), dir + "/knob_disabled.png", "knob_disabled_actual.png", 0.01);
}

}  // namespace
