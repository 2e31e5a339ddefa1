// The skinned caption: its layout and hit testing without a window, then real mini frames offscreen
// for the mapped hit codes, tracking, rolling up and the pictures.
#include <QImage>
#include <QWidget>

#include "editor/kit/caption_skin.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "shell_test_support.h"
#include "ui/gdiplus.h"

namespace {

using namespace shell_test;

// Checks the drawn caption at two levels: CaptionSkin alone, with rectangles and points passed in,
// and CQnMiniFrame windows driven by mouse messages. MakeFrame builds a skinned window at a known
// place, Press asks it for the hit code and sends the button press, and Feed passes moves and
// releases through PreTranslateMessage as a message loop would. The expected coordinates follow
// from the frame picture, whose borders are 4 pixels wide and 24 high at the top. The last test
// compares grabbed windows with stored reference images.
std::string FramePicture() { return vs::testing::ProgramDir() + "/../images/frame"; }

// Holds the drawing setup the skin depends on and the list of frames a test made, so that windows
// can be closed while fonts and GDI+ are still available.
class CaptionTest : public ::testing::Test {
 protected:
  // GDI+ starts before the fonts and skin colours are set up and before a test loads a picture.
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    BitmapFont fonts;
    fonts.CreateSharedFonts();
    InitSkinColors();
  }
  // Undoes SetUp in reverse. A frame closed through its button is only hidden, so its window still
  // has to be destroyed here, and the pump lets pending messages finish before the fonts go.
  void TearDown() override {
    for (CQnMiniFrame* frame : frames_) {
      if (::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
    }
    Pump();
    BitmapFont::DeleteSharedFonts();
    GdiplusShutdown(token_);
    vs::ui::StopUi();
  }
  // A shown frame at (100, 100), skinned from the build's picture unless `picture` names another.
  template <class Frame = CQnMiniFrame>
  Frame* MakeFrame(UINT buttons, CRect rect = CRect(100, 100, 500, 400), const std::string& picture = FramePicture()) {
    auto* frame = new Frame;
    // The buttons and pictures are set before Create, so the window has its skin from its first
    // layout.
    frame->EnableCaptionSkin(buttons);
    frame->Caption().LoadImages(picture);
    // An EXPECT, because googletest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(frame->Create(nullptr, "Marker List", WS_POPUP | MFS_SYNCACTIVE | MFS_THICKFRAME, rect, nullptr));
    // Sets the outer rectangle to exactly `rect`, on which the screen points in the tests rely.
    frame->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
    frame->ShowWindow(SW_SHOWNOACTIVATE);
    frames_.push_back(frame);
    Pump();
    return frame;
  }
  static CRect RectOf(CWnd* wnd) {
    CRect r;
    wnd->GetWindowRect(&r);
    return r;
  }
  // Feeds one mouse message through the frame's translation as the loop would.
  static void Feed(CQnMiniFrame* frame, UINT message, WPARAM wParam, POINT screen) {
    POINT at = screen;
    // Windows gives client messages in client coordinates and non-client ones in screen
    // coordinates, so only moves and releases are converted.
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP) ::ScreenToClient(frame->m_hWnd, &at);
    // Client coordinates can be negative over the caption or left of the frame. The WORD casts
    // keep the low 16 bits, from which the sign can be recovered.
    MSG msg{frame->m_hWnd, message, wParam, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y))};
    // A message the frame has handled is not dispatched, or it would act twice.
    if (!frame->PreTranslateMessage(&msg)) ::DispatchMessage(&msg);
  }
  // A press where the hit test says, as the input router sends it.
  static void Press(CQnMiniFrame* frame, POINT screen) {
    // The hit code travels as wParam, so the frame acts on its own answer rather than on one the
    // test picked.
    const LRESULT hit = frame->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    Feed(frame, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), screen);
  }
  // Filled in by GdiplusStartup and needed again for the matching shutdown.
  ULONG_PTR token_ = 0;
  std::vector<CQnMiniFrame*> frames_;
};

// ---- without a window ----

TEST_F(CaptionTest, PartsAndBordersComeFromTheFramePicture) {
  CaptionSkin skin;
  skin.LoadImages(FramePicture());
  const RECT b = skin.GetBorders();
  EXPECT_EQ(b.left, 4);
  // The top border is the whole caption height, which is also the height of a rolled-up frame.
  EXPECT_EQ(b.top, 24);
  EXPECT_EQ(b.right, 4);
  EXPECT_EQ(b.bottom, 4);
  EXPECT_EQ(skin.PartImage(CaptionSkin::kClosePart)->GetSize().cx, 28);
  EXPECT_EQ(skin.PartImage(CaptionSkin::kRestorePart)->GetSize().cy, 14);
  EXPECT_EQ(skin.PartImage(CaptionSkin::kHelpPart), nullptr) << "parts 15 to 18 are not cut";
  CaptionSkin missing;
  missing.LoadImages(vs::testing::TestPath("no-such-picture"));
  // A picture that cannot be loaded gives zero borders and null parts, not a failure.
  const RECT none = missing.GetBorders();
  EXPECT_EQ(none.left + none.top + none.right + none.bottom, 0);
  EXPECT_EQ(missing.PartImage(CaptionSkin::kTopLeft), nullptr);
}

TEST_F(CaptionTest, HitTestingFindsButtonsZonesAndTheCaptionOverAFrameOfKnownSize) {
  CaptionSkin skin;
  skin.LoadImages(FramePicture());
  // Turns on every button bit, so that only a missing picture can leave a button out.
  skin.SetFlags(0xFF);
  const RECT window{0, 0, 400, 300};
  // Buttons of 14-pixel cells from x = 396 leftwards, 18 apart: close 378, cancel 360, maximize 342,
  // minimize 324, roll-up 306, mode A 288, mode B 270 (no help picture, so no help button).
  struct Case {
    POINT at;
    LRESULT hit;
    int part;
  };
  // Close covers x from 378 to 391, so 390 hits it while 380 at y = 2 is above the cell. The
  // 4-pixel borders start at 296 on the bottom and 396 on the right, both included. The corner
  // zone runs down the caption's full height, so (2, 20) is still top left.
  const Case cases[] = {
      {{390, 10}, HTCLOSE, CaptionSkin::kClosePart},     {{370, 10}, HTCLOSE, CaptionSkin::kCancelPart},
      {{350, 10}, HTMAXBUTTON, CaptionSkin::kMaximizePart}, {{330, 10}, HTMINBUTTON, CaptionSkin::kMinimizePart},
      {{310, 10}, 12, CaptionSkin::kRollUpPart},         {{295, 10}, 13, CaptionSkin::kModeAPart},
      {{275, 10}, 14, CaptionSkin::kModeBPart},          {{380, 2}, HTNOWHERE, CaptionSkin::kNoPart},
      {{1, 1}, HTTOPLEFT, CaptionSkin::kTopLeft},        {{398, 1}, HTTOPRIGHT, CaptionSkin::kTopRight},
      {{1, 298}, HTBOTTOMLEFT, CaptionSkin::kBottomLeft}, {{398, 298}, HTBOTTOMRIGHT, CaptionSkin::kBottomRight},
      {{2, 20}, HTTOPLEFT, CaptionSkin::kTopLeft},       {{200, 1}, HTTOP, CaptionSkin::kTopEdge},
      {{200, 296}, HTBOTTOM, CaptionSkin::kBottomEdge},  {{1, 150}, HTLEFT, CaptionSkin::kLeftEdge},
      {{396, 150}, HTRIGHT, CaptionSkin::kRightEdge},    {{10, 10}, HTSYSMENU, CaptionSkin::kNoPart},
      {{100, 10}, HTCAPTION, CaptionSkin::kCaptionPart}, {{200, 150}, HTCLIENT, CaptionSkin::kNoPart},
      {{500, 10}, HTNOWHERE, CaptionSkin::kNoPart},
  };
  // The code alone is not enough: 12, 13 and 14 are also the Windows values of HTTOP, HTTOPLEFT
  // and HTTOPRIGHT, and close and cancel share HTCLOSE. The part tells them apart.
  for (const Case& c : cases) {
    EXPECT_EQ(skin.HitTestPartIn(window, c.at, false), c.hit) << c.at.x << "," << c.at.y;
    // HotPart is left behind by the hit test just made, so it must be read before the next one.
    EXPECT_EQ(skin.HotPart(), c.part) << c.at.x << "," << c.at.y;
  }
  // Iconic: the buttons after minimize are gone; rolled up: the mode buttons are.
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{310, 10}, true), HTCAPTION);
  skin.SetRolledUp(true);
  // The roll-up button has to stay on a rolled-up frame, as it is the way back.
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{310, 10}, false), 12);
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{295, 10}, false), HTCAPTION);
}

TEST_F(CaptionTest, AFrameOfFixedSizeHasNoSizingZone) {
  CaptionSkin skin;
  skin.LoadImages(FramePicture());
  // Equal minimum and maximum make the size fixed: the side and bottom borders count as client,
  // and the top one as caption.
  skin.SetTrackSizes(300, 200, 300, 200);
  const RECT window{0, 0, 300, 200};
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{1, 100}, false), HTCLIENT);
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{150, 198}, false), HTCLIENT);
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{150, 1}, false), HTCAPTION);
  // Only one direction sizable: only its edges size.
  skin.SetTrackSizes(200, 200, -1, 200);
  // A maximum of -1 sets no limit, so the width can change while the height stays at 200.
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{298, 100}, false), HTRIGHT);
  EXPECT_EQ(skin.HitTestPartIn(window, POINT{150, 198}, false), HTCLIENT);
}

TEST_F(CaptionTest, TrackedEdgesStayWithinTheLimitsMovingTheDraggedEdgeOnly) {
  CaptionSkin skin;
  skin.LoadImages(FramePicture());
  skin.SetTrackSizes(150, 100, 500, 400);
  const SIZE work{1000, 800};
  // 300 wide and 200 high, between the limits of 150 by 100 and 500 by 400.
  const RECT start{100, 100, 400, 300};
  struct Case {
    int part;
    POINT delta;
    RECT out;
  };
  // An edge ignores movement along its own direction, as the first case shows. A held edge stops
  // where the limit is met: dragging the top left down by 500 would put the top at 600, but the
  // minimum height of 100 holds it at 300 - 100 = 200.
  const Case cases[] = {
      {CaptionSkin::kRightEdge, {50, 50}, {100, 100, 450, 300}},
      {CaptionSkin::kLeftEdge, {200, 0}, {250, 100, 400, 300}},      // held at the minimum width
      {CaptionSkin::kBottomRight, {400, 400}, {100, 100, 600, 500}}, // held at the maximum
      {CaptionSkin::kTopEdge, {0, -50}, {100, 50, 400, 300}},
      {CaptionSkin::kTopLeft, {10, 500}, {110, 200, 400, 300}},
      {CaptionSkin::kCaptionPart, {10, 10}, {100, 100, 400, 300}},   // no edge moves
  };
  for (const Case& c : cases) {
    const RECT r = skin.TrackedRect(start, c.delta, c.part, work);
    EXPECT_EQ(r.left, c.out.left) << c.part;
    EXPECT_EQ(r.top, c.out.top) << c.part;
    EXPECT_EQ(r.right, c.out.right) << c.part;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.part;
  }
}

// ---- real frames ----

TEST_F(CaptionTest, TheFramesHitTestMapsButtonsAndDragsByUncoveredAreas) {
  CQnMiniFrame* frame = MakeFrame(CaptionSkin::kCloseButton | CaptionSkin::kCancelButton | CaptionSkin::kMaximizeButton |
                                  CaptionSkin::kMinimizeButton | CaptionSkin::kRollUpButton);
  // Takes points relative to the frame, whose corner is at (100, 100), and adds that offset for
  // the message.
  auto hit = [&](int x, int y) { return frame->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100 + x, 100 + y)); };
  EXPECT_EQ(hit(390, 10), HTCLOSE);
  // The skin alone answers HTCLOSE for cancel; the frame turns it into a code of its own.
  EXPECT_EQ(hit(370, 10), CaptionSkin::kHitCancel);
  EXPECT_EQ(hit(350, 10), HTMAXBUTTON);
  EXPECT_EQ(hit(330, 10), HTMINBUTTON);
  EXPECT_EQ(hit(310, 10), HTCAPTION) << "the roll-up button is tracked as a caption press";
  EXPECT_EQ(hit(1, 150), HTLEFT);
  EXPECT_EQ(hit(200, 298), HTBOTTOM);
  EXPECT_EQ(hit(1, 298), HTBOTTOMLEFT);
  EXPECT_EQ(hit(100, 10), HTCAPTION);
  EXPECT_EQ(hit(200, 150), HTCAPTION) << "no client: the frame is dragged by its face";
  // A fixed frame is dragged by its borders.
  frame->SetTrackSizes(400, 300, 400, 300);
  // The skin calls this border client area when the size is fixed, and the frame turns that into a
  // caption hit so it can be dragged.
  EXPECT_EQ(hit(1, 150), HTCAPTION);
  EXPECT_EQ(hit(200, 298), HTCAPTION);
  frame->SetClient(nullptr);
}

TEST_F(CaptionTest, ACloseIsOnlyAReleaseOnThePressedButton) {
  CQnMiniFrame* frame = MakeFrame(33);
  CaptionSkin& caption = frame->Caption();
  const POINT close{100 + 390, 100 + 10};
  Press(frame, close);
  EXPECT_TRUE(caption.IsTracking());
  EXPECT_EQ(caption.PressedPart(), CaptionSkin::kClosePart);
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, POINT{300, 250});
  // Leaving the button changes only the hot part. The press is still remembered, so returning can
  // show it pressed again.
  EXPECT_NE(caption.HotPart(), caption.PressedPart());
  // Back on it: shown pressed again.
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, close);
  EXPECT_EQ(caption.HotPart(), CaptionSkin::kClosePart);
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, POINT{300, 250});
  Feed(frame, WM_LBUTTONUP, 0, POINT{300, 250});
  Pump();
  EXPECT_FALSE(caption.IsTracking());
  EXPECT_TRUE(frame->IsWindowVisible()) << "released elsewhere: no close";
  // The capture has to be released even when the press is abandoned, or later mouse input would
  // still go to this frame.
  EXPECT_EQ(::GetCapture(), nullptr);
  Press(frame, close);
  Feed(frame, WM_LBUTTONUP, 0, close);
  Pump();
  EXPECT_FALSE(frame->IsWindowVisible()) << "closing only hides";
  EXPECT_TRUE(::IsWindow(frame->m_hWnd));
}

// Counts the calls, to show that each completed click applies the mode once.
class ModeFrame : public CQnMiniFrame {
 public:
  void ApplyMode() override { ++applied; }
  int applied = 0;
};

TEST_F(CaptionTest, ModeButtonsFlipTheModeAndApplyIt) {
  auto* frame = MakeFrame<ModeFrame>(CaptionSkin::kCloseButton | CaptionSkin::kModeAButton | CaptionSkin::kModeBButton);
  // Close at 378, mode A at 360, mode B at 342.
  const POINT modeA{100 + 365, 100 + 10};
  EXPECT_EQ(frame->Mode(), 1);
  Press(frame, modeA);
  Feed(frame, WM_LBUTTONUP, 0, modeA);
  // Both buttons flip one shared value: A takes it from 1 to 0, and B takes it back to 1.
  EXPECT_EQ(frame->Mode(), 0);
  EXPECT_EQ(frame->applied, 1);
  const POINT modeB{100 + 347, 100 + 10};
  Press(frame, modeB);
  Feed(frame, WM_LBUTTONUP, 0, modeB);
  EXPECT_EQ(frame->Mode(), 1);
  EXPECT_EQ(frame->applied, 2);
}

TEST_F(CaptionTest, RollingUpNeedsItsBitAndARolledUpFrameKeepsItsHeight) {
  CQnMiniFrame* plain = MakeFrame(CaptionSkin::kCloseButton);
  // A double click on the caption does nothing here, because this frame was made without the
  // roll-up button.
  plain->SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(200, 110));
  EXPECT_FALSE(plain->IsRolledUp());
  EXPECT_EQ(RectOf(plain).Height(), 300);

  CQnMiniFrame* frame = MakeFrame(33, CRect(200, 150, 500, 400));
  frame->SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(300, 160));
  ASSERT_TRUE(frame->IsRolledUp());
  // Only the caption remains: 150 + 24 gives a bottom of 174, with the left, top and right edges
  // kept.
  EXPECT_EQ(RectOf(frame), CRect(200, 150, 500, 174));
  // Its bottom edge does not size it.
  const POINT bottom{350, 174 - 2};
  Press(frame, bottom);
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, POINT{350, 300});
  Feed(frame, WM_LBUTTONUP, 0, POINT{350, 300});
  EXPECT_EQ(RectOf(frame).Height(), 24);
  // The roll-up button unrolls it to the height it had.
  const CRect now = RectOf(frame);
  // The frame is 300 wide, so close starts at 278 and roll-up at 260; 265 falls inside it.
  const POINT rollUp{now.left + 265, now.top + 10};
  Press(frame, rollUp);
  Feed(frame, WM_LBUTTONUP, 0, rollUp);
  EXPECT_FALSE(frame->IsRolledUp());
  // The height from before rolling up, 400 - 150, is restored, so the drag in between has not
  // disturbed it.
  EXPECT_EQ(RectOf(frame).Height(), 250);
}

TEST_F(CaptionTest, DraggingTheCaptionOrABorderMovesAndAnEdgeSizes) {
  CQnMiniFrame* frame = MakeFrame(33, CRect(100, 100, 400, 300));
  frame->SetTrackSizes(150, 100, -1, -1);
  // The pointer goes 30 right and 40 down, and the whole rectangle moves by the same amount.
  Press(frame, POINT{200, 110});
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, POINT{230, 150});
  Feed(frame, WM_LBUTTONUP, 0, POINT{230, 150});
  EXPECT_EQ(RectOf(frame), CRect(130, 140, 430, 340));
  // The right edge, held at the minimum width.
  Press(frame, POINT{428, 240});
  // The pointer goes 228 left, which would leave a width of 72, so the right edge stops at 130 +
  // 150 = 280.
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, POINT{200, 240});
  Feed(frame, WM_LBUTTONUP, 0, POINT{200, 240});
  EXPECT_EQ(RectOf(frame), CRect(130, 140, 280, 340));
  // Fixed: the same border moves it.
  frame->SetTrackSizes(150, 200, 150, 200);
  Press(frame, POINT{278, 240});
  Feed(frame, WM_MOUSEMOVE, MK_LBUTTON, POINT{288, 250});
  Feed(frame, WM_LBUTTONUP, 0, POINT{288, 250});
  EXPECT_EQ(RectOf(frame), CRect(140, 150, 290, 350));
}

// ---- pictures ----

QImage Shot(HWND hwnd) {
  Pump();
  // Returns a null image if the window has no widget. RGB32 drops the alpha channel, so only
  // colours are compared.
  QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
  if (!widget) return {};
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The title's colour is all that tells active from inactive: a tight tolerance.
void Compare(HWND hwnd, const char* name, double tolerance = 0.002) {
  vs::ui::testing::CompareWithReference(Shot(hwnd), QStringLiteral(VS_SHELL_TEST_DIR "/") + name,
                                        QString(name).replace(".png", "_actual.png"), tolerance);
}

TEST_F(CaptionTest, SkinnedFramesLookLikeTheirReferenceImages) {
  CQnMiniFrame* frame = MakeFrame(33 | CaptionSkin::kModeAButton, CRect(40, 40, 300, 200));
  // Sent directly, so the title's look does not depend on which window is really active.
  frame->SendMessage(WM_NCACTIVATE, TRUE);
  Compare(frame->m_hWnd, "mini_frame_active.png");
  frame->SendMessage(WM_NCACTIVATE, FALSE);
  Compare(frame->m_hWnd, "mini_frame_inactive.png");
  frame->SetRolledUp(true);
  Compare(frame->m_hWnd, "mini_frame_rolled_up.png");
  CQnMiniFrame* bare = MakeFrame(33, CRect(40, 240, 300, 400), vs::testing::TestPath("no-frame-picture"));
  Compare(bare->m_hWnd, "mini_frame_no_picture.png");
  // Without a picture: movable through the hit test, nothing drawn round it.
  EXPECT_EQ(bare->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100, 300)), HTCAPTION);
  CRect client;
  bare->GetClientRect(&client);
  // With zero borders the client area is the whole window: 300 - 40 by 400 - 240.
  EXPECT_EQ(client.Size(), CSize(260, 160));
}

}  // namespace
