// The Controller in the program: the active multitrack view attaches it, and its buttons play,
// pause, loop, seek and stop the document, and record a take from the null input into one undoable
// "Record" step.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "app_test_support.h"
#include "common/registry/settings_store.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/tools/analysis/qn_analize_frame.h"
#include "editor/tools/analysis/qn_analize_wnd.h"
#include "editor/tools/mixer/mixer_view.h"
#include "editor/tools/transport/control_frame.h"
#include "editor/view/multitrack_view.h"
#include "editor/document/wave_edit_tool.h"
#include "engine/core/track_interfaces.h"
#include "testing/test_support.h"
#include "user/ui_forwarders.h"

using namespace shell_test;
using vs::com::ComPtr;

namespace {

constexpr int64_t kSecond = 44100;

bool FileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Counts the Controller's paints while a test has its window procedure in front.
int g_paints = 0;
WNDPROC g_controllerProc = nullptr;
LRESULT CALLBACK CountPaints(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++g_paints;
  return ::CallWindowProc(g_controllerProc, hwnd, message, wParam, lParam);
}

class ControllerProgramTest : public AppTest {
 protected:
  void SetUp() override {
    // Real-time null devices: playback runs while the test clicks through it.
    setenv("VS_AUDIO", "null", 1);
    AppTest::SetUp();
    // A message box is a failure shown in the test's output, never a wait.
    previousHook_ = vs::user::SetMessageBoxHook([this](const char* text, const char*, UINT) {
      messages_.emplace_back(text ? text : "");
      return IDOK;
    });
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    // Frequency Analysis follows playback only with auto update on and a small FFT.
    WriteSettingInt(kSettingsSection, "AnalizeAutoUpdate", 1);
    WriteSettingInt(kSettingsSection, "AnalizeTapSize", 256);
    InstallMultiTrackView();
    InstallControllerWindow();
    InstallMixerWindow();
    InstallAnalysisWindow();
    NewApp();
    ASSERT_TRUE(app_->InitInstance());
    app_->NewDocument();
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
    host_ = dynamic_cast<ControlViewHost*>(app_->MainFrame()->GetControlFrame());
    ASSERT_NE(host_, nullptr);
    controller_ = dynamic_cast<CQnControlView*>(host_->Window());
    ASSERT_NE(controller_, nullptr);
  }
  void TearDown() override {
    if (controller_ && (controller_->IsPlaying() || controller_->IsRecording())) controller_->Stop();
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
    vs::user::SetMessageBoxHook(previousHook_);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
  // Replaces the document's tracks by one stereo track of `frames` of silence.
  void UseOneTrack(int64_t frames) {
    while (doc_->GetTrackCount() > 0) ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    ComPtr<ITrack> track;
    ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
    vs::editortest::UseStoreFolder();
    std::vector<BYTE> silence(static_cast<size_t>(frames) * 4, 0);
    ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(silence, 2, 44100, 16);
    ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
    doc_->GetEditTool()->SyncRowCount();
    doc_->GetEditTool()->SelectChannelRows(0, -1, 0);
    doc_->GetEditTool()->SetSelection(0, 0, 1);
    view_->SyncToolWindows();
    Pump();
  }
  // Two empty mono tracks armed for recording, as a stereo take wants them.
  void UseArmedTracks() {
    while (doc_->GetTrackCount() > 0) ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    for (int i = 0; i < 2; ++i) {
      ComPtr<ITrack> track;
      ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1), 0);
      track->SetFlag(kTrackRecordEnabled, 1);
    }
    doc_->GetEditTool()->SyncRowCount();
    view_->SyncToolWindows();
    Pump();
  }
  // A press and a release in the middle of the button, as the mouse gives them.
  void Click(int button) {
    const RECT r = controller_->ButtonRect(button);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    controller_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    controller_->SendMessage(WM_LBUTTONUP, 0, at);
    Pump();
  }
  // Pumps (bounded) until the condition holds.
  template <class Condition>
  bool WaitFor(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      Pump();
      Sleep(10);
    }
    return condition();
  }
  int64_t EnginePosition() {
    int64_t position = -1;
    return host_->GetPlayPosition(&position) >= 0 ? position : -1;
  }
  std::string NewestUndo() {
    ComPtr<IEnumEditCommand> steps;
    if (doc_->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) < 0) return "<none>";
    ComPtr<IEditCommand> step;
    if (steps->Next(step.ReleaseAndGetAddressOf()) != S_OK || !step) return "<empty>";
    char name[256] = {};
    step->GetName(name, sizeof(name) - 1);
    return name;
  }

  vs::user::MessageBoxHook previousHook_;
  std::vector<std::string> messages_;
  CQnMultiTrackDoc* doc_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
  ControlViewHost* host_ = nullptr;
  CQnControlView* controller_ = nullptr;
};

TEST_F(ControllerProgramTest, TheActiveViewDrivesTheButtons) {
  UseOneTrack(60 * kSecond);
  ASSERT_EQ(host_->GetAttachedView(), static_cast<MultiTrackViewLink*>(view_));
  EXPECT_EQ(host_->BoundDocument(), doc_);
  ASSERT_TRUE(controller_->CanPlay()) << "the selection has audio to play";

  // Play: the view's play display follows the engine into the time display.
  Click(kButtonPlay);
  ASSERT_TRUE(controller_->IsPlaying());
  EXPECT_TRUE(view_->IsPlayTimerRunning());
  EXPECT_FALSE(view_->IsTransportIdle());
  ASSERT_TRUE(WaitFor([&] { return controller_->Position() > 0; })) << "the play display moves the time";

  // Pause and resume.
  Click(kButtonPause);
  EXPECT_TRUE(controller_->IsPaused());
  EXPECT_EQ(host_->GetSoundCtrlState(), kCtrlPaused);
  Click(kButtonPlay);
  EXPECT_FALSE(controller_->IsPaused());
  EXPECT_EQ(host_->GetSoundCtrlState(), kCtrlRunning);

  // Writing automation (the program's default) keeps loop off; its button switches it off.
  const bool wrote = controller_->GetAutomationWrite();
  Click(kButtonWriteAutomation);
  EXPECT_NE(controller_->GetAutomationWrite(), wrote);
  if (controller_->GetAutomationWrite()) Click(kButtonWriteAutomation);
  ASSERT_TRUE(controller_->CanLoop());
  // Loop on and off.
  Click(kButtonLoop);
  EXPECT_TRUE(controller_->IsLoop());
  Click(kButtonLoop);
  EXPECT_FALSE(controller_->IsLoop());

  // Fast Forward steps the engine a second ahead of the shown position.
  const int64_t shown = controller_->Position();
  Click(kButtonFastForward);
  EXPECT_GE(EnginePosition(), shown + kSecond);
  EXPECT_TRUE(controller_->IsPlaying());

  // Stop: the view ends its display and the cursor is where playback stopped.
  Click(kButtonStop);
  EXPECT_FALSE(controller_->IsPlaying());
  EXPECT_FALSE(view_->IsPlayTimerRunning());
  EXPECT_TRUE(view_->IsTransportIdle());
  int64_t start = 0, end = 0;
  doc_->GetEditTool()->GetOrderedSelection(&start, &end);
  EXPECT_GT(start, kSecond);
  EXPECT_EQ(start, end);
}

TEST_F(ControllerProgramTest, GoToStartAndTheShuttleGoThroughTheView) {
  UseOneTrack(60 * kSecond);
  int64_t start = -1, end = -1;
  // Go to Start: the button sends the view its key, which puts the cursor at 0.
  doc_->GetEditTool()->SetSelection(5 * kSecond, 5 * kSecond, 1);
  ASSERT_TRUE(controller_->CanGoToStart());
  Click(kButtonGoToStart);
  doc_->GetEditTool()->GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);

  // J in the view while stopped: a second back, playback, and the backward shuttle.
  doc_->GetEditTool()->SetSelection(5 * kSecond, 5 * kSecond, 1);
  view_->SendMessage(WM_CHAR, 'j', 0);
  Pump();
  ASSERT_TRUE(controller_->IsPlaying());
  EXPECT_EQ(controller_->ShuttleDirection(), -1);
  EXPECT_TRUE(controller_->IsRepeating());
  // J again ends the shuttle, K turns it forward.
  view_->SendMessage(WM_CHAR, 'j', 0);
  EXPECT_FALSE(controller_->IsRepeating());
  view_->SendMessage(WM_CHAR, 'k', 0);
  EXPECT_EQ(controller_->ShuttleDirection(), 1);
  EXPECT_TRUE(controller_->IsPlaying());
  Click(kButtonStop);
  EXPECT_FALSE(controller_->IsRepeating());

  // Backward from 2 s the shuttle reaches the start and the transport stops there.
  doc_->GetEditTool()->SetSelection(2 * kSecond, 2 * kSecond, 1);
  view_->SendMessage(WM_CHAR, 'j', 0);
  ASSERT_TRUE(controller_->IsPlaying());
  EXPECT_TRUE(WaitFor([&] { return !controller_->IsPlaying(); })) << "the shuttle stops at 0";
  EXPECT_FALSE(controller_->IsRepeating());
}

TEST_F(ControllerProgramTest, FrequencyAnalysisFollowsPlaybackBlockByBlock) {
  UseOneTrack(60 * kSecond);
  auto* analysis = dynamic_cast<CQnAnalizeWnd*>(app_->MainFrame()->GetAnalysisFrame());
  ASSERT_NE(analysis, nullptr);
  app_->MainFrame()->ToolFrame(ToolWindow::Analysis)->ShowWindow(SW_SHOW);
  Pump();
  ASSERT_EQ(analysis->AttachedView(), static_cast<CView*>(view_));
  const int before = analysis->AnalysisCount();
  Click(kButtonPlay);
  ASSERT_TRUE(controller_->IsPlaying());
  // Each move of the play display analyses one block at the play position, with no progress.
  ASSERT_TRUE(WaitFor([&] { return analysis->AnalysisCount() >= before + 3; }));
  EXPECT_EQ(analysis->FramesFed(), analysis->FftSize());
  Click(kButtonStop);
  // Stopped, nothing follows any more.
  Pump();
  const int stopped = analysis->AnalysisCount();
  for (int i = 0; i < 10; ++i) {
    Pump();
    Sleep(10);
  }
  EXPECT_EQ(analysis->AnalysisCount(), stopped);
}

TEST_F(ControllerProgramTest, ATakeFromTheButtonsIsOneUndoableRecordStep) {
  UseArmedTracks();

  Click(kButtonRecord);
  ASSERT_TRUE(controller_->IsRecording());
  EXPECT_FALSE(controller_->IsTakeStarted()) << "armed: the take waits for Pause";
  const std::string journal = controller_->RecordingJournalPath();
  EXPECT_TRUE(FileExists(journal)) << journal;
  Click(kButtonPause);
  ASSERT_TRUE(controller_->IsTakeStarted());
  ASSERT_TRUE(WaitFor([&] {
    controller_->UpdatePosition(false);
    return controller_->Position() > kSecond / 2;
  }));
  Click(kButtonStop);

  EXPECT_FALSE(controller_->IsRecording());
  EXPECT_FALSE(FileExists(journal));
  EXPECT_EQ(NewestUndo(), "Record");
  EXPECT_TRUE(doc_->IsModified());
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_NE(NewestUndo(), "Record");
  ASSERT_EQ(doc_->GetHistory()->Redo(), S_OK);
  EXPECT_EQ(NewestUndo(), "Record");
}

TEST_F(ControllerProgramTest, DuringATakeTheMixersMeterTimerMovesTheDisplaysWithoutARepaint) {
  UseArmedTracks();
  auto queries = std::make_shared<int>(0);
  controller_->SetVolumeQuery([queries](const std::string&) {
    ++*queries;
    return DiskSpaceInfo::Volume{true, int64_t{10} << 30, "EXT4"};
  });
  auto* mixer = dynamic_cast<MixerView*>(app_->MainFrame()->GetMixerView());
  ASSERT_NE(mixer, nullptr);
  Click(kButtonRecord);
  EXPECT_TRUE(mixer->IsMeterTimerRunning()) << "recording starts the mixer's meters";
  Click(kButtonPause);
  ASSERT_TRUE(controller_->IsTakeStarted());
  // From here nothing repaints the Controller: the mixer's ticks alone move the time and redraw
  // the counter (on the take's first tick, then every 150th, about every 5 s).
  g_paints = 0;
  g_controllerProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(controller_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPaints)));
  ::ValidateRect(controller_->m_hWnd, nullptr);
  *queries = 0;
  const int64_t before = controller_->Position();
  ASSERT_TRUE(WaitFor([&] { return controller_->Position() > before + kSecond / 2; }));
  bool redrawn = false;
  for (int i = 0; i < 3000 && !redrawn; ++i) {
    Pump();
    Sleep(10);
    redrawn = *queries >= 1;
  }
  ::SetWindowLongPtr(controller_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_controllerProc));
  EXPECT_TRUE(redrawn) << "the counter was redrawn with its disk query";
  EXPECT_EQ(g_paints, 0);
  EXPECT_TRUE(mixer->IsMeterTimerRunning());
  Click(kButtonStop);
  EXPECT_EQ(NewestUndo(), "Record");
  // After the take the meters fall and the timer stops itself.
  EXPECT_TRUE(WaitFor([&] { return !mixer->IsMeterTimerRunning(); }));
  controller_->SetVolumeQuery({});
}

TEST_F(ControllerProgramTest, ClosingTheViewDuringATakeFinishesItAndLetsGo) {
  UseArmedTracks();
  Click(kButtonRecord);
  Click(kButtonPause);
  ASSERT_TRUE(controller_->IsTakeStarted());
  // The view lets go of its tool windows as it goes.
  host_->AttachView(nullptr);
  EXPECT_EQ(host_->GetAttachedView(), nullptr);
  EXPECT_FALSE(controller_->IsRecording());
  EXPECT_EQ(NewestUndo(), "Record");
  EXPECT_FALSE(controller_->CanPlay()) << "no view: the buttons are off";
}

TEST_F(ControllerProgramTest, GoToStartAndTheShuttleKeysReachTheView) {
  UseOneTrack(60 * kSecond);
  WaveEditTool* tool = doc_->GetEditTool();
  int64_t start = -1, end = -1;
  // Go to Start: the view puts the cursor and its mark at 0 over all rows.
  tool->SetSelection(10 * kSecond, 10 * kSecond, 1);
  Click(kButtonGoToStart);
  tool->GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(view_->GetEditCursor(), 0);
  EXPECT_FALSE(controller_->IsPlaying());

  // J while stopped: the cursor steps back, playback starts through the view's Play/Stop and shuttles.
  tool->SetSelection(20 * kSecond, 20 * kSecond, 1);
  view_->SendMessage(WM_CHAR, 'J', 0);
  Pump();
  tool->GetOrderedSelection(&start, &end);
  EXPECT_LT(start, 20 * kSecond);
  ASSERT_TRUE(controller_->IsPlaying());
  EXPECT_TRUE(view_->IsPlayTimerRunning());
  EXPECT_TRUE(controller_->IsRepeating());
  // K turns the shuttle forward; K again ends it and playback goes on.
  view_->SendMessage(WM_CHAR, 'K', 0);
  EXPECT_TRUE(controller_->IsRepeating());
  view_->SendMessage(WM_CHAR, 'K', 0);
  EXPECT_FALSE(controller_->IsRepeating());
  EXPECT_TRUE(controller_->IsPlaying());
  // A repeated key does nothing.
  view_->SendMessage(WM_CHAR, 'K', LPARAM{1} << 30);
  EXPECT_FALSE(controller_->IsRepeating());
  Click(kButtonStop);
  ASSERT_FALSE(controller_->IsPlaying());

  // K while stopped only plays.
  view_->SendMessage(WM_CHAR, 'K', 0);
  Pump();
  EXPECT_TRUE(controller_->IsPlaying());
  EXPECT_FALSE(controller_->IsRepeating());
  Click(kButtonStop);
}

}  // namespace
