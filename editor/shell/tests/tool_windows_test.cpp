// The tool-window registry of a started application, offscreen, with test hosted windows behind
// all eight getters: creation, default and saved places, saving, the View commands, the
// document's link; and the position strings and placement corrections on their own.
#include <QGuiApplication>
#include <QScreen>

#include "common/registry/settings_store.h"
#include "editor/effecthost/handle_bars.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/resource.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/tool_window_pos.h"
#include "shell_test_support.h"
#include "tool_window_test_hosts.h"

namespace {

using namespace shell_test;

// ---- position strings ----

TEST(ToolWindowPos, ReadsElevenValuesAsPercentIReadsThem) {
  struct Case {
    const char* text;
    bool ok;
    LONG left, extra;
  };
  // Values seven to ten are left, top, right and bottom, and the eleventh is the extra value. The
  // base follows the prefix: 0x10 is 16 and 010 is octal 8. A space before a number is allowed but
  // one after the last is not. A right edge of 90 with a left of 100 is refused, and so is
  // 4294967296, which does not fit in 32 bits.
  const Case cases[] = {
      {"0:1:0:0:0:0:100:100:300:200:1", true, 100, 1},
      {"0:1:0:0:0:0:0x10:100:300:200:0x31", true, 16, 0x31},
      {"0:1:0:0:0:0:010:100:300:200:0", true, 8, 0},
      {"0:1:0:0:0:0:-20: 100:300:200:0", true, -20, 0},
      {"0:1:0:0:0:0:100:100:300:200", false, 0, 0},         // ten values
      {"0:1:0:0:0:0:100:100:300:200:1:5", false, 0, 0},     // twelve
      {"0:1:0:0:0:0:100:100:300:200:4294967296", false, 0, 0},
      {"0:1:0:0:0:0:100:100:300:200:x", false, 0, 0},
      {"0:1:0:0:0:0:100:100:90:200:0", false, 0, 0},        // negative width
      {"0:1:0:0:0:0:100:100:300:50:0", false, 0, 0},        // negative height
      {"0:1:0:0:0:0:100:100:300:200:1 ", false, 0, 0},
      {"", false, 0, 0},
      {"0:1:0:0:0:0:100::300:200:1", false, 0, 0},
  };
  for (const Case& c : cases) {
    WINDOWPLACEMENT p{};
    // No row expects -7, so an extra value that was never written is noticed.
    LONG extra = -7;
    EXPECT_EQ(ParseToolWindowPos(c.text, &p, &extra), c.ok) << c.text;
    // EXPECT_EQ does not end the test. The second parse makes sure the fields are compared only
    // when they were really filled, so a refused row does not report false differences as well.
    if (!c.ok || !ParseToolWindowPos(c.text, &p, &extra)) continue;
    EXPECT_EQ(p.rcNormalPosition.left, c.left) << c.text;
    EXPECT_EQ(extra, c.extra) << c.text;
  }
  WINDOWPLACEMENT p{};
  p.showCmd = 1;
  p.ptMinPosition = POINT{-1, -2};
  p.rcNormalPosition = RECT{10, 20, 300, 400};
  // The mode sits in bits 4 to 7 and the rolled-up flag in bit 0: 3 * 16 + 1 = 49, the last value
  // of the expected text.
  const std::string text = FormatToolWindowPos(p, PackControllerExtra(3, true));
  EXPECT_EQ(text, "0:1:-1:-2:0:0:10:20:300:400:49");
  WINDOWPLACEMENT back{};
  LONG extra = 0;
  ASSERT_TRUE(ParseToolWindowPos(text, &back, &extra));
  EXPECT_EQ((extra >> 4) & 0xF, 3);
  EXPECT_EQ(back.rcNormalPosition.bottom, 400);
}

TEST(ToolWindowPos, PlacementsAreCorrectedToTheTrackSizes) {
  struct Case {
    RECT in;
    SIZE minimum, maximum;
    RECT out;
  };
  // The top-left corner never moves; only right and bottom change. A maximum of -1 sets no limit
  // on that axis. In the fixed-height row the width of 490 stays, being above the minimum of 100,
  // while the height of 390 is cut to 150, so bottom becomes 10 + 150 = 160.
  const Case cases[] = {
      {{10, 10, 50, 50}, {100, 80}, {-1, -1}, {10, 10, 110, 90}},       // grown to the minimum
      {{10, 10, 500, 400}, {100, 80}, {-1, -1}, {10, 10, 500, 400}},    // big enough
      {{10, 10, 500, 400}, {200, 150}, {200, 150}, {10, 10, 210, 160}}, // fixed size
      {{10, 10, 500, 400}, {100, 150}, {-1, 150}, {10, 10, 500, 160}},  // fixed height only
      {{10, 10, 20, 20}, {-100, -80}, {-1, -1}, {10, 10, 20, 20}},      // negative minimum: no growth
  };
  for (const Case& c : cases) {
    const RECT r = CorrectToTrackSizes(c.in, c.minimum, c.maximum);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

// ---- the registry in a started application ----

void WriteText(const char* name, const std::string& value) { WriteSettingString(kSettingsSection, name, value.c_str()); }
std::string ReadText(const char* name) { return ReadString(HKEY_CURRENT_USER, kSettingsKey, name); }

// Runs the real application with the test hosts behind it. A test writes the saved places it needs
// first and then calls Start, because the positions are read during start-up. Stop and Restart end
// a run, and TearDown ends whatever is still running.
class ToolWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    // Gives the main window a known place, 640 by 480. Tests that need room for all the default
    // places overwrite it before Start.
    WriteText("Position", "0:1:-1:-1:-1:-1:20:20:660:500");
    // Each case starts from no saved place: the hive lives as long as the test program.
    for (const char* name : {"VideoPreviewPos", "ControlerPos", "SelectionWndPos", "LabelWndPos", "AnalizeWndPos",
                             "MixerCtrlWndPos", "EffectWndPos", "SurroundPannerWndPos"}) {
      WriteText(name, "");
    }
  }
  void TearDown() override {
    // The application must end before the hooks go and the UI layer stops, since its windows still
    // use both. It ends without saving here.
    Stop();
    tool_test::TestHosts::Unregister();
    vs::ui::StopUi();
  }
  void Start() {
    hosts_ = std::make_unique<tool_test::TestHosts>();
    // The hooks have to be in place before InitInstance, because start-up already calls the
    // getters that use them.
    hosts_->Register();
    app_ = std::make_unique<CQnApp>();
    ASSERT_TRUE(app_->InitInstance());
    Pump();
  }
  // Closing saves the layout as WM_CLOSE does, then the program ends.
  void Stop(bool save = false) {
    // Makes a second call harmless, so TearDown can run after a test that has stopped the
    // application itself.
    if (!app_) return;
    // Saving comes first: the layout is read from live frames, and they are gone after
    // DestroyWindow.
    if (save && Frame()) Frame()->SaveLayout();
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    app_.reset();
    // The hosts go last. Their windows are children of the frames, and the hooks point at them, so
    // they must outlast the application.
    hosts_.reset();
  }
  void Restart() {
    // The second run gets a new TestHosts, so all counters start at zero again and pointers into
    // the old hosts are no longer valid.
    Stop(true);
    Start();
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  CFrameWnd* FrameOf(ToolWindow which) const { return Frame()->ToolFrame(which); }
  // Null for the analysis, whose test frame is no CQnMiniFrame, so callers leave it out.
  CQnMiniFrame* Mini(ToolWindow which) const { return dynamic_cast<CQnMiniFrame*>(FrameOf(which)); }
  CRect RectOf(ToolWindow which) const {
    CRect r;
    FrameOf(which)->GetWindowRect(&r);
    return r;
  }
  bool Visible(ToolWindow which) const { return FrameOf(which)->IsWindowVisible() != FALSE; }
  CRect MainRect() const {
    CRect r;
    Frame()->GetWindowRect(&r);
    return r;
  }
  UINT StateOf(UINT id) {
    HMENU view = GetSubMenu(GetMenu(Frame()->m_hWnd), 1);
    // Check marks and greying are worked out by this update, so reading the state without it could
    // give an old answer. For an id that is not in the menu, GetMenuState returns all bits set,
    // which the test for MF_GRAYED would catch.
    Frame()->UpdateMenuItems(view);
    return GetMenuState(view, id, MF_BYCOMMAND);
  }
  // A main window as large as a desktop's, where the default places of every tool window fit.
  void RoomyMainWindow() { WriteText("Position", "0:1:0:0:0:0:0:0:1280:1000"); }
  // The shown tool windows that took a place in the room of the documents (all of them where it
  // is large enough), but those named, cover neither each other nor the first document window at
  // its default place.
  void ExpectClearOfEachOtherAndTheFirstDocument(std::vector<ToolWindow> except = {}) {
    CRect room;
    ::GetClientRect(Frame()->m_hWndMDIClient, &room);
    // The document window is proposed at three quarters of the room, for example 900 by 600 in
    // 1200 by 800. FirstDocumentRect may return less to avoid the tool windows, but at least half
    // the proposed width has to remain.
    const CRect proposed(0, 0, room.Width() * 3 / 4, room.Height() * 3 / 4);
    CRect document = Frame()->FirstDocumentRect(proposed);
    EXPECT_GE(document.Width(), proposed.Width() / 2);
    ::MapWindowPoints(Frame()->m_hWndMDIClient, nullptr, reinterpret_cast<POINT*>(&document), 2);
    ::MapWindowPoints(Frame()->m_hWndMDIClient, nullptr, reinterpret_cast<POINT*>(&room), 2);
    // Everything is in screen coordinates from here on, like the rectangles from RectOf; the two
    // calls above convert from the MDI client. The document goes by the number -1 in messages.
    std::vector<std::pair<int, CRect>> shown{{-1, document}};
    for (int i = 0; i < kToolWindowCount; ++i) {
      const auto which = static_cast<ToolWindow>(i);
      if (!Visible(which)) continue;
      if (std::find(except.begin(), except.end(), which) != except.end()) continue;
      // A window that fits nowhere takes its offset from the main window's corner.
      static constexpr int kOffsets[kToolWindowCount] = {200, 50, 150, 100, 250, 50, 50, 50};
      // The offsets are indexed by the values of ToolWindow, so a change in the order of that enum
      // needs the same change here.
      const CRect r = RectOf(which);
      // A window exactly at its fallback offset did not find a place and may overlap others, so it
      // is left out of the comparison.
      if (r.TopLeft() == MainRect().TopLeft() + CSize(kOffsets[i], kOffsets[i])) continue;
      EXPECT_TRUE(r.left >= room.left && r.top >= room.top && r.right <= room.right && r.bottom <= room.bottom) << i;
      shown.emplace_back(i, r);
    }
    // Guards against an empty success: if nearly every window were hidden or skipped, the pairs
    // below would prove nothing.
    EXPECT_GE(shown.size(), 3u) << "the document and at least two tool windows";
    for (size_t a = 0; a < shown.size(); ++a) {
      // Starting at a + 1 takes each pair once and never compares a window with itself.
      for (size_t b = a + 1; b < shown.size(); ++b) {
        const CRect& p = shown[a].second;
        const CRect& q = shown[b].second;
        // The comparisons are strict, so windows that only touch pass: one ending at 200 and the
        // next starting at 200 do not overlap.
        EXPECT_FALSE(p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom)
            << shown[a].first << " (" << p.left << "," << p.top << " " << p.Width() << "x" << p.Height() << ") meets "
            << shown[b].first << " (" << q.left << "," << q.top << " " << q.Width() << "x" << q.Height() << ")";
      }
    }
  }
  std::unique_ptr<tool_test::TestHosts> hosts_;
  std::unique_ptr<CQnApp> app_;
};

TEST_F(ToolWindowsTest, StartUpCreatesAllEightInSkinnedFramesAtTheirDefaultSpots) {
  RoomyMainWindow();
  Start();
  struct Expect {
    ToolWindow which;
    int offset;
    bool shown;
  };
  const Expect expected[] = {{ToolWindow::Controller, 50, true},     {ToolWindow::MarkerList, 100, false},
                             {ToolWindow::Selection, 150, true},     {ToolWindow::VideoPreview, 200, false},
                             {ToolWindow::Analysis, 250, true},      {ToolWindow::Mixer, 50, true},
                             {ToolWindow::SurroundPanner, 50, true}, {ToolWindow::EffectLauncher, 50, true}};
  ExpectClearOfEachOtherAndTheFirstDocument();
  for (const Expect& e : expected) {
    SCOPED_TRACE(static_cast<int>(e.which));
    ASSERT_NE(FrameOf(e.which), nullptr);
    EXPECT_EQ(Visible(e.which), e.shown);
    // Tool windows float over the main window.
    EXPECT_EQ(::GetWindow(FrameOf(e.which)->m_hWnd, GW_OWNER), Frame()->m_hWnd);
    // The analysis is left out because its test frame is a plain popup without a skin, and Mini
    // would return null for it.
    if (e.which != ToolWindow::Analysis) EXPECT_TRUE(Mini(e.which)->IsSkinned());
  }
  // Sizes from the skin and the hosted windows.
  const RECT b = Mini(ToolWindow::Controller)->GetBorders();
  const SIZE image26 = GetSkinImageSize(26);
  EXPECT_EQ(RectOf(ToolWindow::Controller).Size(), CSize(b.left + b.right + image26.cx, b.top + b.bottom + image26.cy));
  // The hosted window's size plus the borders. Other tests expect 248 by 148 for this frame, so
  // the borders add 8 and 28.
  EXPECT_EQ(RectOf(ToolWindow::Selection).Size(), CSize(240 + b.left + b.right, 120 + b.top + b.bottom));
  // This default does not follow the hosted window: 300 by 200 with the same borders would give
  // 308 by 228.
  EXPECT_EQ(RectOf(ToolWindow::VideoPreview).Size(), CSize(360, 256));
  EXPECT_EQ(RectOf(ToolWindow::Analysis).Size(), CSize(320, 240));
  const SIZE image88 = GetSkinImageSize(88);
  EXPECT_EQ(RectOf(ToolWindow::SurroundPanner).Size(), CSize(b.left + b.right + image88.cx, b.top + b.bottom + image88.cy));
  const int mixerMin = b.left + b.right + GetSkinImageSize(58).cx + GetSkinImageSize(59).cx;
  // The mixer starts at its smallest width, the borders with images 58 and 59 side by side, and
  // takes its height from image 59. The hosted 200 by 200 plays no part.
  EXPECT_EQ(RectOf(ToolWindow::Mixer).Size(), CSize(mixerMin, b.top + b.bottom + GetSkinImageSize(59).cy));
  EXPECT_EQ(RectOf(ToolWindow::MarkerList).Size(), CSize(180, 90));
  // Start-up hands the mixer to the controller and rebuilds its strips.
  EXPECT_EQ(hosts_->controller.mixer, &hosts_->mixer);
  // Exactly one rebuild: a second one during start-up would fail here too.
  EXPECT_EQ(hosts_->mixer.rebuilds, 1);
  EXPECT_TRUE(Frame()->IsSurroundPannerShown());
  // The getters answer the existing objects.
  EXPECT_EQ(Frame()->GetMarkerListWnd(), &hosts_->markers);
  // The getter returns the link interface, so the host is converted to that base before the
  // pointers are compared.
  EXPECT_EQ(Frame()->GetControllerView(), static_cast<ControllerLink*>(&hosts_->controller));
}

TEST_F(ToolWindowsTest, AGetterWithoutItsHookAnswersNone) {
  Start();
  tool_test::TestHosts::Unregister();
  Stop();
  // The application is made by hand because Start would register the hooks again. Without them
  // start-up must still succeed, and each getter leaves its frame null.
  app_ = std::make_unique<CQnApp>();
  ASSERT_TRUE(app_->InitInstance());
  for (int i = 0; i < kToolWindowCount; ++i) EXPECT_EQ(Frame()->ToolFrame(static_cast<ToolWindow>(i)), nullptr);
  EXPECT_EQ(Frame()->GetMixerView(), nullptr);
  // A hosted window that cannot be made takes its frame with it.
  GetToolWindowHooks().selection.createHosted = [](CFrameWnd*) -> SelectionHost* { return nullptr; };
  // This getter first ran without a hook, so its earlier null result must not be kept: it tries
  // again, and the ToolFrame check below shows that no empty frame stays behind.
  EXPECT_EQ(Frame()->GetSelectionWnd(), nullptr);
  EXPECT_EQ(Frame()->ToolFrame(ToolWindow::Selection), nullptr);
}

TEST_F(ToolWindowsTest, ElevenSavedValuesRestoreARolledUpMarkerListAndTenGiveTheDefault) {
  // The final 1 is the rolled-up flag. The saved rectangle is 200 wide and 100 high, the unrolled
  // size.
  WriteText("LabelWndPos", "0:1:0:0:0:0:100:100:300:200:1");
  WriteText("SelectionWndPos", "0:1:0:0:0:0:100:100:300:200");
  RoomyMainWindow();
  Start();
  CQnMiniFrame* markers = Mini(ToolWindow::MarkerList);
  EXPECT_TRUE(Visible(ToolWindow::MarkerList));
  EXPECT_TRUE(markers->IsRolledUp());
  // Rolled up, the frame keeps its left, top and width, and only the top border's height is left.
  // The saved height has to be remembered apart from the window for the unrolling below.
  EXPECT_EQ(RectOf(ToolWindow::MarkerList), CRect(100, 100, 300, 100 + markers->GetBorders().top));
  EXPECT_FALSE(hosts_->markers.window.IsWindowVisible());
  // Unrolling gives back the saved height.
  markers->SetRolledUp(false);
  EXPECT_EQ(RectOf(ToolWindow::MarkerList), CRect(100, 100, 300, 200));
  EXPECT_TRUE(hosts_->markers.window.IsWindowVisible());
  // The selection control's ten values are no place: it takes its default one, clear of the rest.
  ExpectClearOfEachOtherAndTheFirstDocument({ToolWindow::MarkerList});
}

TEST_F(ToolWindowsTest, ARestartBringsEveryFrameBackWhereItWasRolledUpAsItWas) {
  Start();
  // The marker list is hidden by default, so it has to be shown for the restart to bring it back
  // visible.
  FrameOf(ToolWindow::MarkerList)->ShowWindow(SW_SHOW);
  FrameOf(ToolWindow::MarkerList)->MoveWindow(120, 130, 250, 210);
  // Rolling up comes after the move, so 210 is the height the frame must remember.
  Mini(ToolWindow::MarkerList)->SetRolledUp(true);
  FrameOf(ToolWindow::Selection)->MoveWindow(300, 310, RectOf(ToolWindow::Selection).Width(),
                                            RectOf(ToolWindow::Selection).Height());
  FrameOf(ToolWindow::Mixer)->ShowWindow(SW_HIDE);
  Mini(ToolWindow::Controller)->SetMode(3);
  const CRect selection = RectOf(ToolWindow::Selection);
  // Everything from here on is seen in the second run: hosts_, the frames and controlFrame are new
  // objects.
  Restart();
  // A rolled-up frame is saved with the height it had before.
  WINDOWPLACEMENT saved{};
  LONG extra = 0;
  ASSERT_TRUE(ParseToolWindowPos(ReadText("LabelWndPos"), &saved, &extra));
  // Without the remembered height the saved rectangle would have the height of the rolled-up
  // frame, and the unrolling below could not give 130 + 210 = 340 as the bottom.
  EXPECT_EQ(saved.rcNormalPosition.bottom - saved.rcNormalPosition.top, 210);
  EXPECT_EQ(extra, 1);
  EXPECT_TRUE(Mini(ToolWindow::MarkerList)->IsRolledUp());
  EXPECT_EQ(RectOf(ToolWindow::MarkerList).TopLeft(), CPoint(120, 130));
  Mini(ToolWindow::MarkerList)->SetRolledUp(false);
  EXPECT_EQ(RectOf(ToolWindow::MarkerList), CRect(120, 130, 370, 340));
  EXPECT_EQ(RectOf(ToolWindow::Selection), selection);
  EXPECT_FALSE(Visible(ToolWindow::Mixer));
  EXPECT_TRUE(Visible(ToolWindow::Controller));
  // The controller's mode travels in bits 4 to 7 and is applied before the place.
  ASSERT_TRUE(ParseToolWindowPos(ReadText("ControlerPos"), &saved, &extra));
  // Mode 3 in bits 4 to 7 is 0x30; bit 0 is clear because the controller was not rolled up.
  EXPECT_EQ(extra, 0x30);
  EXPECT_EQ(Mini(ToolWindow::Controller)->Mode(), 3);
  // The control frame is new in this run and starts with lastMode at -1, so a 3 proves that
  // ApplyMode ran with the restored mode.
  EXPECT_EQ(hosts_->controlFrame->lastMode, 3);
  ASSERT_TRUE(ParseToolWindowPos(ReadText("AnalizeWndPos"), &saved, &extra));
  EXPECT_EQ(extra, 0);
}

TEST_F(ToolWindowsTest, ASavedPlaceOnNoMonitorComesOntoOne) {
  // The saved rectangle is 248 by 148, already the size this frame needs, so only its position has
  // to change.
  WriteText("SelectionWndPos", "0:1:0:0:0:0:9000:9000:9248:9148:0");
  WriteText("LabelWndPos", "0:1:0:0:0:0:-20:-10:230:200:0");
  Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const CRect selection = RectOf(ToolWindow::Selection);
  // The whole frame has to lie in the available area, not just a corner of it.
  EXPECT_TRUE(screen.contains(QRect(selection.left, selection.top, selection.Width(), selection.Height())));
  EXPECT_EQ(selection.Size(), CSize(248, 148));
  // Partly on a monitor: left as it is.
  EXPECT_EQ(RectOf(ToolWindow::MarkerList).TopLeft(), CPoint(-20, -10));
}

TEST_F(ToolWindowsTest, AResetUnrollsEveryFrameAndShowsAllButTheMarkerListAndVideo) {
  RoomyMainWindow();
  Start();
  for (ToolWindow which : {ToolWindow::Controller, ToolWindow::Selection, ToolWindow::Mixer}) {
    // Three changes for the reset to undo: rolled up, hidden and moved. They are all stacked at
    // 400, 400, so they would also fail the overlap check if they were left there.
    Mini(which)->SetRolledUp(true);
    FrameOf(which)->ShowWindow(SW_HIDE);
    FrameOf(which)->MoveWindow(400, 400, RectOf(which).Width(), RectOf(which).Height());
  }
  Frame()->SetSurroundPannerShown(FALSE);
  // The main window as large as a desktop's: every default place fits.
  Frame()->ShowWindow(SW_RESTORE);
  // The room for the documents must have its new size before the reset, since the default places
  // are worked out from it. Hence the restore before the move, and the Pump after it.
  Frame()->MoveWindow(0, 0, 1280, 1000);
  Pump();
  Frame()->PlaceToolWindowsDefault(-1);
  for (ToolWindow which : {ToolWindow::Controller, ToolWindow::Selection, ToolWindow::Mixer}) {
    EXPECT_FALSE(Mini(which)->IsRolledUp());
    EXPECT_TRUE(Visible(which));
  }
  ExpectClearOfEachOtherAndTheFirstDocument();
  // The full height is back: a frame placed while still rolled up would be lower than 148.
  EXPECT_EQ(RectOf(ToolWindow::Selection).Size(), CSize(248, 148));
  EXPECT_FALSE(Visible(ToolWindow::MarkerList));
  EXPECT_FALSE(Visible(ToolWindow::VideoPreview));
  EXPECT_TRUE(Frame()->IsSurroundPannerShown());
}

TEST_F(ToolWindowsTest, TheViewCommandsToggleTheFramesAndTheirCheckMarks) {
  Start();
  struct Command {
    UINT id;
    ToolWindow which;
  };
  const Command commands[] = {{ID_VIEW_VIDEO_PREVIEW, ToolWindow::VideoPreview},
                              {ID_VIEW_CONTROLLER, ToolWindow::Controller},
                              {ID_VIEW_SELECTION_CONTROL, ToolWindow::Selection},
                              {ID_VIEW_MARKER_LIST, ToolWindow::MarkerList},
                              {ID_VIEW_FREQUENCY_ANALYSIS, ToolWindow::Analysis},
                              {ID_VIEW_MIXER, ToolWindow::Mixer},
                              {ID_VIEW_EFFECT_LAUNCHER, ToolWindow::EffectLauncher}};
  for (const Command& c : commands) {
    SCOPED_TRACE(c.id);
    // The starting state differs: the marker list and video preview start hidden and the others
    // shown. Each command is therefore tested as a change from what it finds, and a single pass
    // covers both directions.
    const bool before = Visible(c.which);
    EXPECT_EQ((StateOf(c.id) & MF_CHECKED) != 0, before);
    EXPECT_EQ(StateOf(c.id) & MF_GRAYED, 0u);
    Frame()->SendMessage(WM_COMMAND, c.id);
    EXPECT_EQ(Visible(c.which), !before);
    EXPECT_EQ((StateOf(c.id) & MF_CHECKED) != 0, !before);
  }
  // Showing refreshes the selection control and the marker list.
  EXPECT_EQ(hosts_->selection.refreshes, 0);
  Frame()->SendMessage(WM_COMMAND, ID_VIEW_SELECTION_CONTROL);
  EXPECT_EQ(hosts_->selection.refreshes, 1);
  EXPECT_EQ(hosts_->markers.refreshes, 1);
  // The analysis refresh reaches the window while it is shown.
  EXPECT_EQ(hosts_->analysis.refreshes, 0);
  // The loop left the analysis hidden, so this command shows it, and that brings the one refresh.
  Frame()->SendMessage(WM_COMMAND, ID_VIEW_FREQUENCY_ANALYSIS);
  EXPECT_EQ(hosts_->analysis.refreshes, 1);
}

TEST_F(ToolWindowsTest, TheSurroundPannerFollowsItsFlagAndItsOwnCloseButtonClearsIt) {
  Start();
  EXPECT_TRUE(Frame()->IsSurroundPannerShown());
  EXPECT_NE(StateOf(ID_VIEW_SURROUND_PANNER) & MF_CHECKED, 0u);
  // Closed by its own button: hidden, never destroyed, and the flag goes.
  FrameOf(ToolWindow::SurroundPanner)->PostMessage(WM_CLOSE);
  Pump();
  ASSERT_NE(FrameOf(ToolWindow::SurroundPanner), nullptr);
  EXPECT_TRUE(::IsWindow(FrameOf(ToolWindow::SurroundPanner)->m_hWnd));
  EXPECT_FALSE(Visible(ToolWindow::SurroundPanner));
  EXPECT_FALSE(Frame()->IsSurroundPannerShown());
  EXPECT_EQ(StateOf(ID_VIEW_SURROUND_PANNER) & MF_CHECKED, 0u);
  // So the next command shows it again.
  Frame()->SendMessage(WM_COMMAND, ID_VIEW_SURROUND_PANNER);
  EXPECT_TRUE(Visible(ToolWindow::SurroundPanner));
  EXPECT_TRUE(Frame()->IsSurroundPannerShown());
  // The flag, not the frame's visibility, decides.
  FrameOf(ToolWindow::SurroundPanner)->ShowWindow(SW_HIDE);
  // The frame was hidden directly, so the flag is still set. The command therefore turns the flag
  // off and the frame stays hidden; a toggle that went by visibility would have shown it here.
  Frame()->SendMessage(WM_COMMAND, ID_VIEW_SURROUND_PANNER);
  EXPECT_FALSE(Visible(ToolWindow::SurroundPanner));
  EXPECT_FALSE(Frame()->IsSurroundPannerShown());
}

TEST_F(ToolWindowsTest, TheDocumentsLinkReachesTheHostedWindows) {
  Start();
  DocumentAppLink* link = GetDocumentAppLink();
  ASSERT_NE(link, nullptr);
  MainFrameLink* frame = link->GetMainFrame();
  ASSERT_EQ(frame, static_cast<MainFrameLink*>(Frame()));
  EXPECT_TRUE(frame->HasController());
  frame->MixerRefresh();
  EXPECT_EQ(hosts_->mixer.refreshes, 1);
  // The selection control is refreshed only while it shows.
  frame->SelectionControlRefresh();
  // Refreshed while visible, so the count is 1. Hidden in the next step, it must stay at 1 after
  // the same call.
  EXPECT_EQ(hosts_->selection.refreshes, 1);
  FrameOf(ToolWindow::Selection)->ShowWindow(SW_HIDE);
  frame->SelectionControlRefresh();
  EXPECT_EQ(hosts_->selection.refreshes, 1);
  // Enabling for a document touches only the windows bound to it.
  CDocument document;
  hosts_->markers.document = &document;
  // The second argument works the other way round from the name: TRUE disables the windows bound
  // to the document and FALSE enables them again. The selection's document is null, so it is not
  // touched.
  Frame()->EnableToolWindowsFor(&document, TRUE);
  EXPECT_FALSE(hosts_->markers.window.IsWindowEnabled());
  EXPECT_TRUE(hosts_->selection.window.IsWindowEnabled());
  Frame()->EnableToolWindowsFor(&document, FALSE);
  EXPECT_TRUE(hosts_->markers.window.IsWindowEnabled());
  hosts_->mixer.document = &document;
  // TRUE disables here as well. Only the mixer is bound to the document, yet the panner is
  // disabled with it although its own document is null, while the unbound controller stays
  // enabled.
  Frame()->EnableTransportFor(&document, TRUE);
  EXPECT_FALSE(hosts_->mixer.window.IsWindowEnabled());
  EXPECT_FALSE(hosts_->panner.window.IsWindowEnabled());
  EXPECT_TRUE(hosts_->controller.window.IsWindowEnabled());
  EXPECT_EQ(app_->RefreshMarkerList(-1), -1);
  // The marker list starts hidden and nothing in this test shows it, yet the refresh reaches it.
  // The selection control above behaves differently.
  EXPECT_EQ(hosts_->markers.refreshes, 1);
  // The Marker List takes a new unit only from the document it shows.
  frame->MarkerListSetTypeFilter(&document, 0x108);
  EXPECT_EQ(hosts_->markers.unit, 0x108u);
  CDocument other;
  // The list is still bound to the first document, so the unit from the other one is dropped and
  // 0x108 stays.
  frame->MarkerListSetTypeFilter(&other, 0x102);
  EXPECT_EQ(hosts_->markers.unit, 0x108u);
  frame->EffectLauncherRecalcLayout();
  EXPECT_EQ(hosts_->launcher.layouts, 1);
  // Mixdowns read envelopes by the program's Read Automation switch, as the controller shows it.
  app_->SetReadAutomation(TRUE);
  EXPECT_TRUE(frame->GetAutomationRead());
  app_->SetReadAutomation(FALSE);
  EXPECT_FALSE(frame->GetAutomationRead());
}

// A document's handle operations as the bars see them.
class TestHandleOperations final : public HandleBarView {
 public:
  int GetEditMode() override { return mode; }
  BOOL IsPreviewRunning() override { return FALSE; }
  HRESULT StartPreview() override { return S_OK; }
  HRESULT StopPreview() override { return S_OK; }
  void GetHandleCommands(UINT* d, UINT* c) override {
    *d = direction;
    *c = curve;
  }
  void SetHandleCommands(UINT d, UINT c) override {
    direction = d;
    curve = c;
  }
  void ResetHandles(UINT, UINT) override {}
  int mode = 1;
  // These are the ids the bar is expected to show as IDC_FADE_OUT and IDC_CURVE_SINE. The bar
  // reads them through GetHandleCommands and writes its choice back through SetHandleCommands.
  UINT direction = 1133, curve = 1134;
};

TEST_F(ToolWindowsTest, TheFadeHandleWindowsShowOverTheDocumentsOperationsAndLetGoWhenTheModeEnds) {
  Start();
  // The calls go through the MainFrameLink interface, and the results are then checked on the
  // frame itself.
  MainFrameLink* link = Frame();
  TestHandleOperations operations;
  link->ShowFadeHandleWindow(1, TRUE, &operations);
  CFrameWnd* host = Frame()->FadeHandleFrame(1);
  ASSERT_NE(host, nullptr);
  auto* bar = static_cast<FadeInOutHandleDialog*>(Frame()->GetFadeHandleWindow(1));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(::GetParent(bar->m_hWnd), host->m_hWnd);
  EXPECT_EQ(::GetWindow(host->m_hWnd, GW_OWNER), Frame()->m_hWnd);
  EXPECT_TRUE(host->IsWindowVisible());
  EXPECT_EQ(bar->View(), &operations);
  // The bar shows the document's choice, and the transport waits for the mode's end.
  EXPECT_EQ(bar->Direction(), static_cast<UINT>(IDC_FADE_OUT));
  EXPECT_EQ(bar->Curve(), static_cast<UINT>(IDC_CURVE_SINE));
  EXPECT_FALSE(FrameOf(ToolWindow::Controller)->IsWindowEnabled());
  // Showing one fade window must not create the other; the second is made only when it is asked
  // for below.
  EXPECT_EQ(Frame()->FadeHandleFrame(2), nullptr);
  // The frame fits the bar.
  CRect barRect, hostClient;
  bar->GetWindowRect(&barRect);
  host->GetClientRect(&hostClient);
  EXPECT_EQ(hostClient.Size(), barRect.Size());

  operations.mode = 0;
  // Cleared before hiding, so that the values checked below can only come from the bar. If they
  // still held 1133 and 1134, the check would pass without any write.
  operations.direction = operations.curve = 0;
  link->ShowFadeHandleWindow(1, FALSE, &operations);
  EXPECT_FALSE(host->IsWindowVisible());
  // The bar must drop its pointer when the mode ends, as the operations object belongs to the
  // document's side and may be destroyed while the bar lives on. Here it is a local variable.
  EXPECT_EQ(bar->View(), nullptr);
  EXPECT_TRUE(FrameOf(ToolWindow::Controller)->IsWindowEnabled());
  EXPECT_EQ(std::make_pair(operations.direction, operations.curve), std::make_pair(1133u, 1134u))
      << "the bar's choice goes back into the document";

  operations.mode = 2;
  link->ShowFadeHandleWindow(2, TRUE, &operations);
  ASSERT_NE(Frame()->FadeHandleFrame(2), nullptr);
  EXPECT_TRUE(Frame()->FadeHandleFrame(2)->IsWindowVisible());
  // The first frame still exists but stays hidden when the second is shown.
  EXPECT_FALSE(host->IsWindowVisible());
  operations.mode = 0;
  link->ShowFadeHandleWindow(2, FALSE, &operations);
  EXPECT_FALSE(Frame()->FadeHandleFrame(2)->IsWindowVisible());
  EXPECT_EQ(Frame()->GetFadeHandleWindow(2)->View(), nullptr);
}

}  // namespace
