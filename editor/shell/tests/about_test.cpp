// The About box with its credits pane, the version texts, and the splash window: their arithmetic,
// their windows offscreen, their pictures, and their places in start-up.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "editor/shell/about_dialog.h"
#include "editor/shell/about_ids.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "editor/kit/scrollkit/scroll_kit.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/splash_wnd.h"
#include "kernel/modules.h"
#include "app_test_support.h"
#include "ui/dialogs.h"

namespace {

using namespace shell_test;
namespace fs = std::filesystem;

// Ends in a slash because the picture's name is appended directly.
std::string BuildImages() { return vs::testing::ProgramDir() + "/../images/"; }

// Cuts a text after 255 characters and gives an empty string when there is none.
std::string ItemText(HWND dialog, int id) {
  char text[256] = {};
  GetDlgItemText(dialog, id, text, sizeof(text));
  return text;
}

TEST(CreditsScroll, PositionsForEachCode) {
  // Credits 300 high in a pane 100 high: positions 0..200.
  struct Case {
    UINT code;
    int track, current, expected;
  };
  // The cases cover both ends of the range: a page down from 150 would reach 250 and is held at
  // 200, a line up from 3 would reach -2 and is held at 0. The last two codes keep the current
  // position 10, even with a track value of 50.
  const Case cases[] = {
      {SB_LINEDOWN, 0, 0, 5},        {SB_LINEUP, 0, 3, 0},          {SB_PAGEDOWN, 0, 150, 200},
      {SB_PAGEDOWN, 0, 0, 100},      {SB_PAGEUP, 0, 150, 50},       {SB_THUMBTRACK, 37, 0, 37},
      {SB_THUMBTRACK, 999, 0, 200},  {SB_TOP, 0, 120, 0},           {SB_BOTTOM, 0, 0, 200},
      {SB_THUMBPOSITION, 50, 10, 10}, {SB_ENDSCROLL, 0, 10, 10},
  };
  // The scroll code is added to the failure message, since all cases share this one line.
  for (const Case& c : cases) EXPECT_EQ(credits::NewPosition(c.code, c.track, c.current, 100, 300), c.expected) << c.code;
  EXPECT_EQ(credits::RangeMax(300, 100), 200);
  // Credits shorter than the pane: nothing to scroll.
  EXPECT_EQ(credits::RangeMax(80, 100), 0);
  EXPECT_EQ(credits::NewPosition(SB_PAGEDOWN, 0, 0, 100, 80), 0);
}

TEST(VersionTexts, FileVersionsAndTheWritingEngine) {
  std::string text;
  ASSERT_TRUE(GetFileVersionText(vs::testing::TestBinary("VsShellTestVersion.so").c_str(), text));
  EXPECT_EQ(text, "5.3.2600.2180");
  // A marker value, to prove that the failing calls leave the caller's text alone.
  text = "kept";
  EXPECT_FALSE(GetFileVersionText(vs::testing::TestBinary("VsShellTestNoEntry.so").c_str(), text));
  EXPECT_FALSE(GetFileVersionText(vs::testing::TestPath("missing.dll").c_str(), text));
  EXPECT_EQ(text, "kept");

  const std::string folder = vs::testing::TestPath("writer");
  fs::create_directories(folder);
  // The folder exists but lacks the library, so the copy below is the only thing that changes the
  // answer.
  EXPECT_FALSE(IsDiscWriterInstalled(folder));
  fs::copy_file(vs::testing::TestBinary("VsShellTestVersion.so"), vs::kernel::LibraryPath(folder + "/VsDiscWriter.dll"),
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(IsDiscWriterInstalled(folder));

  struct Case {
    HRESULT answer;
    const char* version;
    const char* expected;
  };
  // One particular error code gives the "Not Installed" wording, any other failure gives an empty
  // line, and success appends the version.
  const Case cases[] = {{static_cast<HRESULT>(0x83F20012), "", "Writing Engine Version (Not Installed.)"},
                        {E_FAIL, "", ""},
                        {S_OK, "2.40", "Writing Engine Version 2.40"}};
  for (const Case& c : cases) {
    SetWritingEngineQuery([&](char version[16]) {
      // Copies at most 15 of the 16 bytes. Shorter versions are padded with zeros by strncpy and
      // so are terminated.
      std::strncpy(version, c.version, 15);
      return c.answer;
    });
    std::string line;
    GetWritingEngineVersionText(line);
    EXPECT_EQ(line, c.expected);
  }
  // Without the burn module the line stays empty.
  SetWritingEngineQuery({});
  std::string line;
  GetWritingEngineVersionText(line);
  EXPECT_EQ(line, "");
}

// Starts the UI and GDI+ without an application object, so the windows can be tested alone.
class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    // Destroying the splash frees its picture, which has to happen before GDI+ and the UI are shut
    // down.
    KeepSplashOnTop(TRUE);
    // The switch outlives a test, so it is put back to its default.
    EnableSplash(false);
    Pump();
    GdiplusShutdown(token_);
    vs::ui::StopUi();
  }
  // Returns a null image when the window has no top-level widget. RGB32 drops the alpha channel,
  // so only colours are compared.
  static QImage Shot(HWND hwnd) {
    Pump();
    QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
    if (!widget) return {};
    // The first grab makes the widget lay itself out and paint. The messages this causes are
    // handled next, and the second grab is the one kept.
    widget->grab();
    Pump();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  ULONG_PTR token_ = 0;
};

TEST_F(AboutTest, TheBoxShowsTheProductItsVersionAndScrollingCredits) {
  AboutDialog about;
  // Created modeless, so the test can examine the box without a modal loop holding it up.
  ASSERT_TRUE(about.Create(IDD_ABOUTBOX, nullptr));
  HWND box = about.m_hWnd;
  EXPECT_EQ(ItemText(box, IDC_ABOUT_PRODUCT), "VelnorSound5");
  EXPECT_EQ(ItemText(box, IDC_ABOUT_VERSION), "Version: 5.00 R4");
  EXPECT_EQ(ItemText(box, IDC_ABOUT_WRITING_ENGINE), "");
  // The box ends 10 pixels below the credits' place, which the pane takes.
  HWND place = GetDlgItem(box, IDC_ABOUT_CREDITS_PLACE);
  // The place control only marks a position in the dialog template; the pane is laid over it.
  EXPECT_FALSE(IsWindowVisible(place));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, IDC_ABOUT_CREDITS_LINE)));
  RECT placed{}, window{};
  GetWindowRect(place, &placed);
  about.GetWindowRect(&window);
  EXPECT_EQ(window.bottom, placed.bottom + 10);
  CreditsPane& pane = about.Pane();
  ASSERT_NE(pane.m_hWnd, nullptr);
  EXPECT_EQ(pane.GetDlgCtrlID(), IDC_ABOUT_CREDITS_PANE);
  // The mask limits the comparison to these five styles. All must be set, while others may be
  // present.
  EXPECT_EQ(pane.GetStyle() & (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_TABSTOP),
            static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_TABSTOP));
  EXPECT_TRUE(pane.GetExStyle() & WS_EX_CLIENTEDGE);
  RECT paneRect{};
  pane.GetWindowRect(&paneRect);
  EXPECT_EQ(paneRect.left, placed.left);
  EXPECT_EQ(paneRect.top, placed.top);

  // Page down stops where the credits' bottom meets the pane's.
  CDialog* credits = pane.Credits();
  ASSERT_NE(credits, nullptr);
  RECT creditsRect{}, client{};
  credits->GetWindowRect(&creditsRect);
  pane.GetClientRect(&client);
  // The scroll range is what doesn't fit: credits 300 high in a client area 100 high would give
  // 200.
  const int max = (creditsRect.bottom - creditsRect.top) - client.bottom;
  // Without an overflow the scroll checks below would prove nothing.
  ASSERT_GT(max, 0);
  int min = 0, rangeMax = 0;
  scrollkit::GetScrollRange(pane.m_hWnd, SB_VERT, &min, &rangeMax);
  EXPECT_EQ(rangeMax, max);
  // Ten pages are meant to go past the end; the surplus ones must leave the position at the
  // maximum.
  for (int i = 0; i < 10; ++i) pane.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  RECT inPane{};
  credits->GetWindowRect(&inPane);
  // Window rectangles are in screen coordinates. In the pane's own, the credits' top is 0 when
  // unscrolled and -max at the end.
  pane.ScreenToClient(&inPane);
  EXPECT_EQ(inPane.top, -max);
  // SIF_POS asks for the position only, so the other fields stay unset.
  SCROLLINFO info{sizeof(info), SIF_POS};
  scrollkit::GetScrollInfo(pane.m_hWnd, SB_VERT, &info);
  EXPECT_EQ(info.nPos, max);
  pane.SendMessage(WM_VSCROLL, SB_TOP, 0);
  credits->GetWindowRect(&inPane);
  pane.ScreenToClient(&inPane);
  EXPECT_EQ(inPane.top, 0);

  // A pane taller than the credits has nothing to scroll.
  pane.MoveWindow(0, 0, 300, 2000);
  scrollkit::GetScrollRange(pane.m_hWnd, SB_VERT, &min, &rangeMax);
  EXPECT_EQ(rangeMax, 0);
  pane.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  credits->GetWindowRect(&inPane);
  pane.ScreenToClient(&inPane);
  EXPECT_EQ(inPane.top, 0);
  about.DestroyWindow();
}

TEST_F(AboutTest, TheBoxLooksLikeItsReferenceImage) {
  AboutDialog about;
  ASSERT_TRUE(about.Create(IDD_ABOUTBOX, nullptr));
  // The box has to be visible before its picture is taken.
  about.ShowWindow(SW_SHOW);
  vs::ui::testing::CompareWithReference(Shot(about.m_hWnd), QStringLiteral(VS_SHELL_TEST_DIR "/about_box.png"),
                                        "about_box_actual.png", 0.01);
  about.DestroyWindow();
}

TEST_F(AboutTest, TheSplashShowsOnceAndItsTimerFollowsTheStartUp) {
  // Disabled: none.
  EnableSplash(false);
  ShowSplash(nullptr, BuildImages());
  EXPECT_EQ(CurrentSplash(), nullptr);
  // Both calls must do nothing while no splash exists.
  KeepSplashOnTop(FALSE);
  KeepSplashOnTop(TRUE);

  EnableSplash(true);
  // A folder without the picture: none, and no message.
  BoxRecorder boxes;
  ShowSplash(nullptr, vs::testing::TestPath("nowhere") + "/");
  EXPECT_EQ(CurrentSplash(), nullptr);
  // A missing picture must not hold up start-up with a message box.
  EXPECT_TRUE(boxes.boxes.empty());

  ShowSplash(nullptr, BuildImages());
  SplashWnd* splash = CurrentSplash();
  ASSERT_NE(splash, nullptr);
  // The handle is kept apart because closing deletes the splash object; afterwards only the handle
  // can still be checked.
  HWND hwnd = splash->m_hWnd;
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(splash->GetExStyle() & WS_EX_TOOLWINDOW);
  RECT r{};
  splash->GetWindowRect(&r);
  // The window takes the picture's size, so it must match the table entry for that picture.
  EXPECT_EQ(r.right - r.left, skin::kNamedPictures[1].width);
  EXPECT_EQ(r.bottom - r.top, skin::kNamedPictures[1].height);
  EXPECT_EQ(vs::user::TimerPeriod(hwnd, SplashWnd::kTimer), 10000u);
  // Shown once only.
  ShowSplash(nullptr, BuildImages());
  // The same pointer shows that the second call made no new window.
  EXPECT_EQ(CurrentSplash(), splash);
  vs::ui::testing::CompareWithReference(Shot(hwnd), QStringLiteral(VS_SHELL_TEST_DIR "/splash.png"), "splash_actual.png",
                                        0.01);
  KeepSplashOnTop(FALSE);
  // The timer kept its id and was restarted with the shorter period.
  EXPECT_EQ(vs::user::TimerPeriod(hwnd, SplashWnd::kTimer), 2000u);
  KeepSplashOnTop(TRUE);
  EXPECT_EQ(CurrentSplash(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));

  // Its timer closes it too.
  ShowSplash(nullptr, BuildImages());
  ASSERT_NE(CurrentSplash(), nullptr);
  hwnd = CurrentSplash()->m_hWnd;
  // Sending the timer message directly spares the test a wait of 10 seconds.
  SendMessage(hwnd, WM_TIMER, SplashWnd::kTimer, 0);
  EXPECT_EQ(CurrentSplash(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

class AboutStartupTest : public AppTest {
 protected:
  // A start that stops at the skins, after the splash was shown.
  bool SplashLeftByAFailedStart(std::vector<std::string> args) {
    const std::string folder = vs::testing::TestPath("no_skin") + "/";
    fs::create_directories(folder);
    fs::copy_file(BuildImages() + "SPLASH.png", folder + "SPLASH.png", fs::copy_options::overwrite_existing);
    BoxRecorder boxes;
    NewApp(std::move(args)).SetImagesFolder(folder);
    EXPECT_FALSE(app_->InitInstance());
    // Has to be read before ExitInstance, which closes the splash.
    const bool shown = CurrentSplash() != nullptr;
    app_->ExitInstance();
    EXPECT_EQ(CurrentSplash(), nullptr) << "exit closes it";
    // The application is dropped so that a test can make another one with different arguments.
    app_.reset();
    return shown;
  }
};

TEST_F(AboutStartupTest, StartUpShowsTheSplashUnlessTheCommandLineSaysNo) {
  EXPECT_TRUE(SplashLeftByAFailedStart({}));
  EXPECT_FALSE(SplashLeftByAFailedStart({"/nologo"}));
}

TEST_F(AboutStartupTest, HelpAboutRunsTheBoxAndAFullStartClosesTheSplash) {
  BoxRecorder boxes;
  ASSERT_TRUE(NewApp().InitInstance());
  // A completed start must have closed the splash itself, before any exit.
  EXPECT_EQ(CurrentSplash(), nullptr);
  std::string product;
  bool sawCredits = false;
  // Queued before the command is sent, this runs inside the box's own message loop. The captured
  // locals are still alive then, because the SendMessage below doesn't return until the box has
  // closed.
  QTimer::singleShot(0, [&] {
    HWND box = GetActiveWindow();
    product = ItemText(box, IDC_ABOUT_PRODUCT);
    sawCredits = GetDlgItem(box, IDC_ABOUT_CREDITS_PANE) != nullptr;
    // Ends the modal loop; without it the test would hang.
    PostMessage(box, WM_COMMAND, IDOK, 0);
  });
  app_->m_pMainWnd->SendMessage(WM_COMMAND, ID_APP_ABOUT_CMD, 0);
  EXPECT_EQ(product, "VelnorSound5");
  EXPECT_TRUE(sawCredits);
}

}  // namespace
