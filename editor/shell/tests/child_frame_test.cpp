// The document window of a started application, offscreen: its title rules, minimum size, status
// bar panes, the Sample Type double click, maximizing in the MDI frame, and its pictures.
#include <QImage>
#include <QWidget>

#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/child_frame.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "editor/kit/skin_images.h"
#include "app_test_support.h"
#include "ui/controls.h"
#include "ui/tests/ui_test_support.h"
#include "ui/framework/doc_template.h"
#include "ui/framework/view.h"

namespace {

using namespace shell_test;

// Drives a started application through window calls and messages and reads the outcome back from
// its windows. The fixture starts the application, registers a template built from the two small
// classes here and the real child frame, opens a new document through it, and keeps plain pointers
// to the document and its frame for the tests. Opening, maximizing and closing windows leaves
// queued messages, so those steps are followed by a pump before the state is read. The first test
// needs no application and calls the title function directly.
class TestMultiTrackDoc : public CQnMultiTrackDoc {
  DECLARE_DYNCREATE(TestMultiTrackDoc)
 public:
  void MarkModified(BOOL on) {
    // Setting the member alone would leave the frames' captions as they were; UpdateFrameCounts
    // makes them rebuild, and the tests read the new title straight after this call without
    // pumping.
    m_bModified = on;
    UpdateFrameCounts();
  }
};
IMPLEMENT_DYNCREATE(TestMultiTrackDoc, CQnMultiTrackDoc)

class BlankView : public CView {
  DECLARE_DYNCREATE(BlankView)
 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
  }
};
IMPLEMENT_DYNCREATE(BlankView, CView)

TEST(ChildFrameTitle, FollowsTheDocumentsState) {
  ASSERT_TRUE(vs::ui::StartUi());
  struct Case {
    bool document, protectedFlag, modified;
    int window;
    const char* title;
  };
  // The suffixes keep one order: protection, star, window number. Window 0 adds no number, and
  // without a document both flags are ignored, so {false, true, true, 3} gives just "Song:3".
  const Case cases[] = {
      {true, true, true, 2, "Song(Overwrite protected) *:2"},
      {true, false, true, 0, "Song *"},
      {true, true, false, 1, "Song(Overwrite protected):1"},
      {false, true, true, 3, "Song:3"},
      {true, false, false, 0, "Song"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChildFrameTitle("Song", c.document, c.protectedFlag, c.modified, c.window), c.title);
  }
  vs::ui::StopUi();
}

class ChildFrameTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:20:20:820:620");
    ASSERT_TRUE(NewApp().InitInstance());
    app_->AddDocTemplate(std::make_unique<CMultiDocTemplate>(IDR_MULTITRACK, RUNTIME_CLASS(TestMultiTrackDoc),
                                                             RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(BlankView)));
    // A null path opens a new, untitled document. front() has to be the template added above; a
    // template for another document class ahead of it would make the cast null and stop the
    // set-up.
    document_ = dynamic_cast<TestMultiTrackDoc*>(app_->m_pDocManager->Templates().front()->OpenDocumentFile(nullptr));
    ASSERT_NE(document_, nullptr);
    Pump();
    child_ = dynamic_cast<CChildFrame*>(Frame()->MDIGetActive());
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override {
    // One test installs a lambda that holds references to its own locals, so the request must be
    // cleared before the next test could trigger it, even when a test ends early.
    SetSampleTypeRequest({});
    AppTest::TearDown();
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  std::string TitleOf(CWnd* wnd) const {
    CString text;
    wnd->GetWindowText(text);
    return text.GetString();
  }
  RECT Pane(int index) const {
    RECT r{};
    ::SendMessage(child_->StatusBar(), SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // A double click on the status bar at a point of its client area; whether the frame took it.
  bool DoubleClick(POINT at) {
    // The message is never queued or sent: it goes straight to the application's filter, whose
    // result tells whether the click was consumed there.
    MSG msg{child_->StatusBar(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y)};
    return app_->PreTranslateMessage(&msg) != FALSE;
  }
  TestMultiTrackDoc* document_ = nullptr;
  CChildFrame* child_ = nullptr;
};

TEST_F(ChildFrameTest, TheTitleShowsProtectionModificationAndTheWindowNumber) {
  const std::string title = document_->GetTitle().GetString();
  EXPECT_EQ(TitleOf(child_), title);
  document_->SetReadOnly(TRUE);
  document_->MarkModified(TRUE);
  EXPECT_EQ(TitleOf(child_), title + "(Overwrite protected) *");
  // A second frame on the same document is what brings in the numbers: the lone frame had no
  // suffix, and now the older one must gain ":1" as well.
  Frame()->SendMessage(WM_COMMAND, ID_WINDOW_NEW);
  Pump();
  auto* second = dynamic_cast<CChildFrame*>(Frame()->MDIGetActive());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, child_);
  EXPECT_EQ(TitleOf(second), title + "(Overwrite protected) *:2");
  EXPECT_EQ(TitleOf(child_), title + "(Overwrite protected) *:1");
  document_->MarkModified(FALSE);
  // No UpdateFrameCounts call follows here, so the plain title expected below depends on
  // SetReadOnly refreshing the captions itself.
  document_->SetReadOnly(FALSE);
  EXPECT_EQ(TitleOf(second), title + ":2");
}

TEST_F(ChildFrameTest, TheWindowCannotBeNarrowerThanTheSkinAllows) {
  child_->MoveWindow(0, 0, 40, 40);
  CRect r;
  child_->GetWindowRect(&r);
  // The 40 pixels asked for are raised to the minimum, which follows the skin: an image 100 wide
  // would give 2 * 100 + 52 = 252.
  EXPECT_EQ(r.Width(), 2 * GetSkinImageSize(21).cx + 52);
  EXPECT_EQ(r.Height(), 161);
  EXPECT_FALSE(child_->GetExStyle() & WS_EX_CLIENTEDGE);
}

TEST_F(ChildFrameTest, TheStatusBarHasThreePanesTheFirstStretching) {
  ASSERT_NE(child_->StatusBar(), nullptr);
  EXPECT_EQ(::GetDlgCtrlID(child_->StatusBar()), static_cast<int>(kChildStatusBarId));
  const int w = child_->CharWidth();
  // With a character width of 0 the three expected edges would all equal the bar's width and the
  // checks would prove little.
  ASSERT_GT(w, 0);
  // Reads the bar's width anew on each call, so the same sums hold before and after a resize. For
  // a bar 600 wide and w = 6 the edges are 414, 540 and 600: the last two panes keep 21 and 10
  // characters, and the first takes the rest.
  auto check = [&] {
    CRect bar;
    ::GetClientRect(child_->StatusBar(), &bar);
    int edges[3] = {};
    ASSERT_EQ(::SendMessage(child_->StatusBar(), SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges)), 3);
    EXPECT_EQ(edges[0], bar.Width() - 31 * w);
    EXPECT_EQ(edges[1], bar.Width() - 10 * w);
    EXPECT_EQ(edges[2], bar.Width());
  };
  check();
  child_->MoveWindow(0, 0, 700, 400);
  check();
  // The bar lies along the bottom and the view leaves it free.
  CRect client, bar, view;
  child_->GetClientRect(&client);
  ::GetWindowRect(child_->StatusBar(), &bar);
  // Both rectangles must be in the frame's client coordinates before their edges can be compared.
  child_->ScreenToClient(&bar);
  EXPECT_EQ(bar.bottom, client.bottom);
  child_->GetActiveView()->GetWindowRect(&view);
  child_->ScreenToClient(&view);
  EXPECT_EQ(view.bottom, bar.top);
}

TEST_F(ChildFrameTest, ADoubleClickOnTheMiddlePaneAsksForTheSampleType) {
  int asked = 0;
  CDocument* askedFor = nullptr;
  SetSampleTypeRequest([&](CDocument* document) {
    ++asked;
    askedFor = document;
  });
  const RECT middle = Pane(1), first = Pane(0), last = Pane(2);
  const int y = (middle.top + middle.bottom) / 2;
  EXPECT_TRUE(DoubleClick(POINT{(middle.left + middle.right) / 2, y}));
  EXPECT_TRUE(DoubleClick(POINT{middle.left, y})) << "its bounds count";
  // The right and bottom edges belong to the pane too, unlike with PtInRect, which leaves them
  // out.
  EXPECT_TRUE(DoubleClick(POINT{middle.right, middle.bottom}));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(askedFor, document_);
  EXPECT_FALSE(DoubleClick(POINT{(first.left + first.right) / 2, y}));
  EXPECT_FALSE(DoubleClick(POINT{last.right - 2, y}));
  EXPECT_EQ(asked, 3);
  // Without the request the click is still taken.
  SetSampleTypeRequest({});
  EXPECT_TRUE(DoubleClick(POINT{(middle.left + middle.right) / 2, y}));
}

}  // namespace

namespace {

TEST_F(ChildFrameTest, AMaximizedChildLendsTheMenuBarItsSystemMenuAndBoxes) {
  HMENU bar = GetMenu(Frame()->m_hWnd);
  const int count = GetMenuItemCount(bar);
  HMENU first = GetSubMenu(bar, 0);
  child_->MDIMaximize();
  Pump();
  ASSERT_TRUE(child_->IsZoomed());
  ASSERT_EQ(GetMenu(Frame()->m_hWnd), bar);
  // Only the system menu becomes an item, at position 0; the boxes do not add to the count.
  ASSERT_EQ(GetMenuItemCount(bar), count + 1);
  HMENU system = GetSubMenu(bar, 0);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(GetMenuItemID(system, 0), static_cast<UINT>(SC_RESTORE));
  EXPECT_EQ(GetSubMenu(bar, 1), first) << "the frame's own pop-ups stand one further right";
  // The client area covers the MDI client's; the caption lies outside it.
  CRect client, area;
  child_->GetClientRect(&client);
  ::GetClientRect(Frame()->m_hWndMDIClient, &area);
  EXPECT_EQ(client.Size(), area.Size());
  child_->MDIRestore();
  Pump();
  EXPECT_FALSE(child_->IsZoomed());
  EXPECT_EQ(GetMenuItemCount(bar), count);
  EXPECT_EQ(GetSubMenu(bar, 0), first);
  // The system menu's commands reach the child.
  child_->MDIMaximize();
  Pump();
  // The command goes to the main frame, whose bar holds the borrowed menu, and as WM_COMMAND
  // rather than WM_SYSCOMMAND; the frame has to pass it on to the child.
  Frame()->SendMessage(WM_COMMAND, SC_RESTORE);
  Pump();
  EXPECT_FALSE(child_->IsZoomed());
  EXPECT_EQ(GetMenuItemCount(bar), count);
}

TEST_F(ChildFrameTest, TheCloseBoxOnTheMenuBarClosesTheMaximizedChild) {
  child_->MDIMaximize();
  Pump();
  HWND frame = Frame()->m_hWnd;
  QWidget* top = vs::ui::testing::TopLevelWidget(frame);
  ASSERT_NE(top, nullptr);
  // The close box ends the bar, just above the client area's right end.
  CRect client;
  Frame()->GetClientRect(&client);
  // A negative y lies above the client area, in the menu bar. The point then goes through screen
  // coordinates to an offset in the whole window: with the client origin at (24, 60), the window
  // at (20, 20) and a right edge of 800, (791, -10) becomes (815, 50) and then (795, 30).
  POINT at{client.right - 9, -10};
  ::ClientToScreen(frame, &at);
  RECT window;
  ::GetWindowRect(frame, &window);
  const QPoint inTop(at.x - window.left, at.y - window.top);
  vs::ui::testing::PostMouseEvent(top, inTop, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  vs::ui::testing::PostMouseEvent(top, inTop, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  Pump();
  // The second pump runs whatever the click's handling queued during the first.
  Pump();
  EXPECT_EQ(Frame()->MDIGetActive(), nullptr);
  EXPECT_FALSE(::IsWindow(child_->m_hWnd));
  child_ = nullptr;
}

// Grabs twice and discards the first picture: that grab makes the widgets paint, and the pump
// after it handles what the painting queued. The result is a null image when the window has no
// top-level widget.
QImage Shot(HWND hwnd) {
  Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
  if (!widget) return {};
  widget->grab();
  Pump();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ChildFrameTest, TheDocumentWindowLooksLikeItsReferenceImages) {
  child_->MoveWindow(10, 10, 480, 300);
  // Runs one pass of idle work by hand, so that anything updated at idle time is settled before
  // the picture is taken.
  app_->OnIdle(0);
  vs::ui::testing::CompareWithReference(Shot(Frame()->m_hWnd), QStringLiteral(VS_SHELL_TEST_DIR "/child_frame_normal.png"),
                                        "child_frame_normal_actual.png", 0.01);
  child_->MDIMaximize();
  app_->OnIdle(0);
  vs::ui::testing::CompareWithReference(Shot(Frame()->m_hWnd),
                                        QStringLiteral(VS_SHELL_TEST_DIR "/child_frame_maximized.png"),
                                        "child_frame_maximized_actual.png", 0.01);
}

}  // namespace
