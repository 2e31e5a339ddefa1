// Progress requests and the progress dialog: the state machine over a fake window side, then the
// real dialog offscreen under a started application.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "editor/shell/main_frame.h"
#include "editor/kit/progress_dialog.h"
#include "editor/kit/progress_state.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "kernel/time.h"
#include "shell_test_support.h"
#include "ui/controls.h"
#include "ui/tests/ui_test_support.h"

namespace {

using namespace shell_test;

// The window side as a record; its timer fires when the test says.
class FakeSurface : public ProgressSurface {
 public:
  std::string label, title;
  // Starts at -1 so that a bar never set differs from one set to 0.
  int bar = -1;
  bool cancelShown = true, shown = false, mainEnabled = true, parentMain = true, parentActive = true;
  // Counters, because flags alone can't show that a nested open called Show a second time.
  int shows = 0, timerStarts = 0;
  // Length of the running timer in milliseconds; 0 means none is running.
  UINT timer = 0;
  // Runs where the real window would dispatch its waiting messages, so a test can cancel in the
  // middle of an update.
  std::function<void()> onRun;
  void SetLabel(const char* text) override { label = text; }
  void SetBarPos(int position) override { bar = position; }
  std::string Title() const override { return title; }
  void SetTitle(const char* text) override { title = text; }
  bool CancelShown() const override { return cancelShown; }
  void ShowCancel(bool show, bool) override { cancelShown = show; }
  void CenterOnParent() override {}
  bool ParentIsMain() const override { return parentMain; }
  bool ParentIsActive() const override { return parentActive; }
  void EnableMain(bool enable) override { mainEnabled = enable; }
  void Show(bool) override {
    shown = true;
    ++shows;
  }
  void Hide() override { shown = false; }
  bool IsShown() const override { return shown; }
  void Repaint() override {}
  // Records the request and nothing more. No time passes in these tests; they call OnTimer on the
  // state themselves.
  void StartTimer(UINT milliseconds) override {
    timer = milliseconds;
    ++timerStarts;
  }
  void StopTimer() override { timer = 0; }
  void RunWaitingMessages() override {
    if (onRun) onRun();
  }
};

// Reset comes first, since it would wipe fields filled before it. An empty caption makes the
// dialog take its default title.
ProgressRequest Request(const char* label, LONG position = 0, const char* caption = "") {
  ProgressRequest r;
  r.Reset();
  CopyTextField(r.label, sizeof(r.label), label);
  CopyTextField(r.caption, sizeof(r.caption), caption);
  r.position = position;
  return r;
}

TEST(ProgressState, OpensNestAndOnlyTheOutermostShowsAndHides) {
  FakeSurface s;
  ProgressState state(s);
  ProgressRequest r = Request("Saving", 150);
  state.OnOpen(&r, 0);
  EXPECT_TRUE(s.shown);
  EXPECT_FALSE(s.mainEnabled);
  EXPECT_EQ(s.bar, 100);  // clamped for the bar
  EXPECT_EQ(s.title, "VelnorSound5");
  // The count goes to 2 without another Show. The first close brings it back to 1, so the window
  // stays up and the main window stays disabled until the second.
  state.OnOpen(&r, 0);
  EXPECT_EQ(s.shows, 1);
  state.OnClose(0);
  EXPECT_TRUE(s.shown);
  EXPECT_FALSE(s.mainEnabled);
  state.OnClose(0);
  EXPECT_FALSE(s.shown);
  EXPECT_TRUE(s.mainEnabled);
  // A close without an open leaves the count at 0 and the main window as it is.
  s.mainEnabled = false;
  state.OnClose(0);
  EXPECT_EQ(state.OpenCount(), 0);
  EXPECT_FALSE(s.mainEnabled);
}

TEST(ProgressState, AJobThatEndsWithinTheOpenDelayIsNeverShown) {
  FakeSurface s;
  ProgressState state(s);
  ProgressRequest r = Request("Quick");
  // With a delay the open starts a timer of that length instead of showing the window.
  state.OnOpen(&r, 500);
  EXPECT_EQ(s.timer, 500u);
  EXPECT_FALSE(s.shown);
  // The close comes before the timer has fired, so it stops the timer and there is nothing to
  // hide.
  state.OnClose(0);
  EXPECT_EQ(s.timer, 0u);
  EXPECT_FALSE(s.shown);
  EXPECT_EQ(s.shows, 0);
  // Reached: the timer shows it; a close delay hides it late.
  state.OnOpen(&r, 500);
  // OnTimer serves both delays: with an open pending it shows the window, and with a hide pending,
  // as after OnClose(300), it hides it.
  state.OnTimer();
  EXPECT_TRUE(s.shown);
  state.OnClose(300);
  EXPECT_TRUE(state.HidePending());
  EXPECT_TRUE(s.shown);
  state.OnTimer();
  EXPECT_FALSE(s.shown);
}

TEST(ProgressState, CancelIsReportedByTheNextUpdate) {
  FakeSurface s;
  ProgressState state(s);
  ProgressRequest r = Request("Long", 10, "Export");
  state.OnOpen(&r, 0);
  EXPECT_EQ(s.title, "Export");
  s.onRun = [&] { state.OnCancel(); };
  EXPECT_EQ(state.OnUpdate(&r), 0);
  s.onRun = nullptr;
  EXPECT_EQ(state.OnUpdate(&r), 0);
  ProgressRequest plain = Request("Long", 20);
  state.OnOpen(&plain, 0);  // a new open clears it
  EXPECT_EQ(state.OnUpdate(&plain), 1);
  // The second request has no caption, so the default title has replaced "Export" even though the
  // first job was never closed.
  EXPECT_EQ(s.title, "VelnorSound5");
}

TEST(ProgressState, RecordActionsOpenUpdateAndClose) {
  FakeSurface s;
  ProgressState state(s);
  ProgressRecord record{};
  // This flag opens the dialog without its Cancel button.
  record.flags = 1;
  std::string longText(300, 'x');
  // The three bytes of the character take offsets 126 to 128. With 127 bytes of room before the
  // terminator just its first byte would fit, so the whole character is dropped and the label ends
  // at 126 bytes.
  longText.replace(126, 3, "\xE2\x99\xAA");  // a character across the 128th byte
  CopyTextField(record.text, sizeof(record.text), longText.c_str());
  // Action 1 opens, 2 updates and 5 closes.
  EXPECT_EQ(state.OnRecord(1, &record), 0);
  EXPECT_FALSE(s.cancelShown);
  EXPECT_EQ(s.label.size(), 126u);
  record.position = 40;
  s.onRun = [&] { state.OnCancel(); };
  // A cancel that arrives while this update runs its messages is written into the caller's record
  // during the same call.
  state.OnRecord(2, &record);
  EXPECT_EQ(record.cancelled, 1);
  EXPECT_EQ(s.bar, 40);
  record.result = 77;
  // The closing action itself becomes the done code, and the record's result the done value, for
  // whoever waits on the job.
  state.OnRecord(5, &record);
  EXPECT_TRUE(state.Finished());
  EXPECT_EQ(state.DoneCode(), 5);
  EXPECT_EQ(state.DoneValue(), 77);
  // An action without a record is answered with 0 and not dereferenced.
  EXPECT_EQ(state.OnRecord(2, nullptr), 0);
}

// ---- The dialog under a started application ----

class ProgressDialogTest : public ::testing::Test {
 protected:
  // The private data folder is set before the application starts, so that it doesn't work on the
  // user's own data, and the UI has to run before InitInstance can create windows.
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    app_ = std::make_unique<CQnApp>();
    ASSERT_TRUE(app_->InitInstance());
    Pump();
  }
  // Takes down in reverse: the window goes while the application still exists, Pump delivers what
  // its destruction left queued, and the UI stops after the application object is gone.
  void TearDown() override {
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    app_.reset();
    vs::ui::StopUi();
  }
  HWND Main() const { return app_->MainFrame()->m_hWnd; }
  std::unique_ptr<CQnApp> app_;
};

TEST_F(ProgressDialogTest, TheMainWindowIsDisabledExactlyWhileAJobIsOpen) {
  ProgressRequest request;
  request.Open("Saving", nullptr, 0, 0, FALSE);
  ProgressDialog* dialog = app_->GetProgressWnd();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog->m_hWnd));
  EXPECT_FALSE(IsWindowEnabled(Main()));
  EXPECT_EQ(request.SetPos(50), 0);
  // Asks the bar control itself, so the position is known to have travelled from the request to
  // the window.
  EXPECT_EQ(SendMessage(GetDlgItem(dialog->m_hWnd, IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 50);
  request.Close();
  EXPECT_TRUE(IsWindowEnabled(Main()));
  EXPECT_FALSE(IsWindowVisible(dialog->m_hWnd));
  // The record messages through the main window: open, update, a close that ends the wait.
  ProgressRecord record{};
  CopyTextField(record.text, sizeof(record.text), "Converting");
  // The action goes in WPARAM and the record's address in LPARAM. SendMessage returns after the
  // handling, so a record on the stack is enough.
  SendMessage(Main(), kProgressRecordMessage, 1, reinterpret_cast<LPARAM>(&record));
  EXPECT_FALSE(IsWindowEnabled(Main()));
  char text[64] = {};
  GetDlgItemText(dialog->m_hWnd, IDC_PROGRESS_TEXT, text, sizeof(text));
  EXPECT_STREQ(text, "Converting");
  // Action 6 closes as well. The job is over before the wait starts, so PumpUntilClosed returns
  // without needing another message.
  SendMessage(Main(), kProgressRecordMessage, 6, reinterpret_cast<LPARAM>(&record));
  EXPECT_TRUE(IsWindowEnabled(Main()));
  EXPECT_EQ(dialog->PumpUntilClosed(), 1);
}

TEST_F(ProgressDialogTest, TheUpdateLoopKeepsPostsTimersAndQuitAndDropsClicksElsewhere) {
  auto& journal = vs::ui::testing::Journal::Instance();
  // The journal is a shared instance: it is told which messages to note and emptied, so that
  // events from an earlier test don't count.
  journal.watched = {0x0400 + 924, WM_TIMER, WM_LBUTTONDOWN};
  journal.events.clear();
  // A window other than the dialog, of a class that notes what it receives. What reaches it is
  // what the update loop let through.
  HWND other = CreateWindowEx(0, vs::ui::testing::JournalClass(0), "other", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                              nullptr, nullptr);
  ProgressDialog* dialog = app_->GetProgressWnd();
  PostMessage(other, 0x0400 + 924, 1, 2);  // 1324
  PostMessage(other, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SetTimer(other, 7, 1, nullptr);
  // Far longer than the 1 ms timer, so the timer is due when the loop looks for messages.
  Sleep(20);
  PostQuitMessage(3);
  // One turn of the loop has to deal with all four: the private message and the timer go to their
  // window, the click is dropped, and the quit must not be swallowed.
  RunProgressMessages(dialog->m_hWnd, false);
  KillTimer(other, 7);
  const auto events = journal.Take();
  bool posted = false, timer = false, click = false;
  for (const auto& e : events) {
    posted |= e.message == 0x0400 + 924u;
    timer |= e.message == WM_TIMER;
    click |= e.message == WM_LBUTTONDOWN;
  }
  EXPECT_TRUE(posted);
  EXPECT_TRUE(timer);
  EXPECT_FALSE(click);
  // The quit is there again for the loop outside.
  MSG msg;
  // Checks the exit code too: a quit posted again without its 3 would end the outer loop with the
  // wrong result.
  bool quit = false;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) quit |= msg.message == WM_QUIT && msg.wParam == 3;
  EXPECT_TRUE(quit);
  DestroyWindow(other);
}

// Counts the waits of PumpUntilClosed, and ends the job on the second.
class CountingPump : public MessagePump {
 public:
  int waits = 0;
  std::function<void()> onWait;
  // Returns at once where a real pump would block, which lets the test count the waits and decide
  // what happens during each.
  void Wait() override {
    ++waits;
    if (onWait) onWait();
  }
};

TEST_F(ProgressDialogTest, PumpUntilClosedWaitsForMessages) {
  ProgressDialog* dialog = app_->GetProgressWnd();
  ProgressRecord record{};
  // The record is used again by the message posted from the second wait, so it has to live until
  // PumpUntilClosed returns.
  SendMessage(Main(), kProgressRecordMessage, 1, reinterpret_cast<LPARAM>(&record));
  CountingPump pump;
  pump.onWait = [&] {
    if (pump.waits == 2) PostMessage(Main(), kProgressRecordMessage, 4, reinterpret_cast<LPARAM>(&record));
  };
  dialog->ResetWait();
  EXPECT_EQ(dialog->PumpUntilClosed(pump), 1);
  // The close isn't posted until the second wait, so fewer than two is impossible. The upper limit
  // leaves room for one more wait but fails a loop that keeps waiting after the close.
  EXPECT_GE(pump.waits, 2);
  EXPECT_LE(pump.waits, 3);
}

TEST_F(ProgressDialogTest, AClickOnCancelReachesAJobRunningOnTheGuiThread) {
  ProgressRequest request;
  request.Open("Working", nullptr, 0, 0, FALSE);
  ProgressDialog* dialog = app_->GetProgressWnd();
  QWidget* top = vs::ui::testing::TopLevelWidget(dialog->m_hWnd);
  ASSERT_NE(top, nullptr);
  HWND cancel = GetDlgItem(dialog->m_hWnd, IDCANCEL);
  // The mouse events go to the top-level widget, so a point 5,5 inside the button is converted to
  // that widget's coordinates.
  const QPoint at = vs::ui::testing::InTopLevel(dialog->m_hWnd, cancel, 5, 5);
  // The click waits in Qt's queue: only the update loop's PeekMessage turn can bring it in.
  using vs::ui::testing::PostMouseEvent;
  PostMouseEvent(top, at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  // A click needs the release as well. By then no button is held, hence NoButton as the last
  // argument.
  PostMouseEvent(top, at, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  // Posting alone delivers nothing, so the request isn't cancelled yet.
  EXPECT_EQ(request.cancelled, 0);
  LONG cancelled = 0;
  // Stops at the first update that reports the cancel; 200 steps keep a lost click from hanging
  // the test. The position stays within 0 to 99, so step 150 sends 50.
  for (int step = 0; step < 200 && !cancelled; ++step) cancelled = request.SetPos(step % 100);
  EXPECT_EQ(cancelled, 1);
  // The cancel is kept in the request as well as returned, so a job can look at it after the loop.
  EXPECT_EQ(request.cancelled, 1);
  request.Close();
}

}  // namespace
