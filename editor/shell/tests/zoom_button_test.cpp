// The panes' base and the zoom buttons over a real document's view: the repeating zoom commands,
// the context menu that follows the selection, the right click that is part of another gesture,
// and the buttons' pictures.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <chrono>

#include "controls_test_support.h"
#include "editor/document/tests/doc_fixture.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/zoom_button.h"
#include "ui/gdiplus.h"
#include "ui/tests/ui_test_support.h"

namespace vs::doctest {
namespace {

using vs::ui::testing::Journal;

// Each test gets a fresh document and view, with the zoom button as a child of the view. A
// separate journal window stands in as the button's owner, so the commands it sends can be read
// back.
class ZoomButtonTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    // GDI+ has to be running before the skin pictures load, and TearDown undoes the two in the
    // opposite order.
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    ASSERT_TRUE(skins_.Load(vs::testing::ProgramDir() + "/../images/"));
    doc_ = NewDocument();
    ASSERT_TRUE(doc_);
    AddTrack(doc_, 1, 1000);
    view_ = ViewOf(doc_);
    ASSERT_TRUE(view_ && view_->m_hWnd);
    owner_ = CreateWindowEx(0, vs::ui::testing::JournalClass(0), "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    // The journal is a shared instance, so events left by earlier tests or by the setup so far are
    // dropped, and from here on only WM_COMMAND is watched.
    Journal::Instance().events.clear();
    Journal::Instance().watched = {WM_COMMAND};
    const char* cls = CWnd::RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
    ASSERT_TRUE(zoom_.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, 10, 10, 32, 16, view_->m_hWnd, nullptr));
    zoom_.SetOwnerView(owner_);
    // Setting an owner redirects the commands but leaves the parent view as it was.
    EXPECT_EQ(zoom_.ParentView(), view_->m_hWnd);
    Pump();
  }
  void TearDown() override {
    zoom_.DestroyWindow();
    // TearDown also runs after a failed assertion in SetUp, when the owner may not have been
    // created yet.
    if (owner_) DestroyWindow(owner_);
    skins_.Unload();
    GdiplusShutdown(token_);
    DocumentTest::TearDown();
  }

  // Climbs from the button to the first window without WS_CHILD, the top-level one through which
  // mouse input is delivered and pictures are grabbed.
  HWND Top() const {
    HWND top = zoom_.m_hWnd;
    while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    return top;
  }
  // The point is relative to the button. As in Qt, held is the state after the event: a press
  // includes its own button, a release no longer does, and a move passes NoButton as the button.
  void Mouse(int x, int y, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    controls_test::SendMouse(Top(), zoom_.m_hWnd, x, y, type, button, held, modifiers);
  }
  std::vector<UINT> Commands() {
    std::vector<UINT> out;
    for (const auto& e : Journal::Instance().events) {
      // The low word of wParam carries the command id. Results keep the order of arrival, so tests
      // can ask for the first or the latest.
      if (e.hwnd == owner_ && e.message == WM_COMMAND) out.push_back(LOWORD(e.wParam));
    }
    return out;
  }
  static bool PumpUntil(const std::function<bool()>& done) { return controls_test::PumpUntil(done); }
  // Opens the context menu with a right click and answers the first item of the menu shown, or
  // an empty text when none showed.
  std::string RightClickMenu(Qt::KeyboardModifiers modifiers) {
    std::string first;
    // Looks for the menu while its modal loop runs, and closes it.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // The mnemonic mark is removed so that the text compares as plain words.
        if (!menu->actions().isEmpty()) first = menu->actions().front()->text().remove(QLatin1Char('&')).toStdString();
        menu->close();
      }
    });
    // The timer must be running before the click: the menu's modal loop holds up this function
    // until the menu closes, and only the timer's callback closes it.
    watch.start();
    Mouse(20, 8, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, modifiers);
    Mouse(20, 8, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, modifiers);
    Pump();
    watch.stop();
    return first;
  }
  QImage Shot() {
    zoom_.Invalidate();
    zoom_.UpdateWindow();
    Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(Top());
    RECT r{}, t{};
    // Both rectangles are in screen coordinates, so their difference is the button's offset within
    // the top-level widget.
    GetWindowRect(zoom_.m_hWnd, &r);
    GetWindowRect(Top(), &t);
    return top->grab(QRect(r.left - t.left, r.top - t.top, 32, 16)).toImage().convertToFormat(QImage::Format_RGB32);
  }

  ULONG_PTR token_ = 0;
  SkinImageSet skins_;
  CQnMultiTrackDoc* doc_ = nullptr;
  CRecordingTrackView* view_ = nullptr;
  HWND owner_ = nullptr;
  // True gives halves side by side, each 16 pixels wide: x = 4 falls in the zoom-in half and x =
  // 24 in the other.
  ZoomButton zoom_{true};
};

TEST_F(ZoomButtonTest, HoldingAHalfRepeatsItsCommand) {
  Mouse(4, 8, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !Commands().empty(); }));
  EXPECT_EQ(Commands().front(), 1005u);
  EXPECT_EQ(zoom_.PressedHalf(), 'I');
  EXPECT_TRUE(zoom_.Repeating());
  // No further mouse input is sent, so a second command can only come from the repeat timer.
  ASSERT_TRUE(PumpUntil([&] { return Commands().size() >= 2; }));
  EXPECT_EQ(Commands()[1], 1005u);
  // Sliding off the half pauses the repeats; the timer keeps running.
  Mouse(24, 8, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !zoom_.InPressed(); }));
  // Cleared only once the button has seen the pointer leave, so repeats sent before that do not
  // count.
  Journal::Instance().events.clear();
  // A tick is sent directly, which tests the paused state without waiting for the real timer.
  zoom_.SendMessage(WM_TIMER, ZoomButton::kRepeatTimer);
  Pump();
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(zoom_.Repeating());
  Mouse(4, 8, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return zoom_.InPressed(); }));
  zoom_.SendMessage(WM_TIMER, ZoomButton::kRepeatTimer);
  Pump();
  ASSERT_FALSE(Commands().empty());
  // The real timer may add ticks of its own, so the latest command is checked rather than an exact
  // count.
  EXPECT_EQ(Commands().back(), 1005u);
  // Releasing stops them.
  Mouse(4, 8, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(PumpUntil([&] { return !zoom_.Repeating(); }));
  // A space means that no half is pressed.
  EXPECT_EQ(zoom_.PressedHalf(), ' ');
  EXPECT_EQ(GetCapture(), nullptr);
  // The other half zooms out.
  Journal::Instance().events.clear();
  Mouse(24, 8, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  Mouse(24, 8, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  // Waits for the end of the repeating as well, since the command alone could arrive before the
  // release is handled.
  ASSERT_TRUE(PumpUntil([&] { return !Commands().empty() && !zoom_.Repeating(); }));
  EXPECT_EQ(Commands().front(), 1007u);
}

TEST_F(ZoomButtonTest, TheVerticalButtonZoomsTheAmplitude) {
  ZoomButton vertical(false);
  const char* cls = CWnd::RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  ASSERT_TRUE(vertical.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, 60, 10, 16, 32, view_->m_hWnd, nullptr));
  RECT half{};
  // With a height of 32 the halves are stacked and meet at y = 16, so y = 4 is in the upper one
  // and y = 20 in the lower.
  EXPECT_EQ(vertical.HalfAt(POINT{8, 4}, &half), 'I');
  EXPECT_EQ(half.bottom, 16);
  EXPECT_EQ(vertical.HalfAt(POINT{8, 20}, &half), 'O');
  EXPECT_EQ(vertical.InCommand(), 1006u);
  EXPECT_EQ(vertical.OutCommand(), 1008u);
  vertical.DestroyWindow();
}

TEST_F(ZoomButtonTest, TheMenuFollowsTheSelection) {
  EXPECT_EQ(RightClickMenu(Qt::NoModifier), "Zoom In");
  EXPECT_EQ(zoom_.ContextMenuId(), 409u);
  doc_->GetEditTool()->SetSelection(100, 400, 1);
  // Nothing notifies the button of the new selection, so the menu id must be worked out when it is
  // asked for.
  EXPECT_EQ(zoom_.ContextMenuId(), 413u);
  EXPECT_EQ(RightClickMenu(Qt::NoModifier), "Delete");
  // With Shift the right click is part of another gesture.
  EXPECT_EQ(RightClickMenu(Qt::ShiftModifier), "");
}

TEST_F(ZoomButtonTest, PicturesReleasedAndPressed) {
  const QString dir = VS_SHELL_TEST_DIR;
  vs::ui::testing::CompareWithReference(Shot(), dir + "/zoom_released.png", "zoom_released_actual.png", 0.01);
  Mouse(4, 8, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  // The press must have been handled before the picture is taken, or the released look would be
  // captured.
  ASSERT_TRUE(PumpUntil([&] { return zoom_.InPressed(); }));
  vs::ui::testing::CompareWithReference(Shot(), dir + "/zoom_pressed.png", "zoom_pressed_actual.png", 0.01);
  // Ends the repeating before TearDown destroys the button.
  Mouse(4, 8, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(PumpUntil([&] { return !zoom_.Repeating(); }));
}

}  // namespace
}  // namespace vs::doctest
