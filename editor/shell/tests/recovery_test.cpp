// After an editor is killed mid-session, the next start offers the journal it left and restores
// the document from it. The killed editor is a child of this process running the real program
// object over the real engine, offscreen.
#include <signal.h>
#include <sys/wait.h>
#include <utime.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/format/temp_files.h"
#include "common/format/temp_leftovers.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/child_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "editor/document/dialog_ids.h"
#include "editor/document/recover_files_dialog.h"
#include "shell_test_support.h"
#include "ui/framework/doc_template.h"

namespace {

using namespace shell_test;
namespace fs = std::filesystem;

// The program's view comes with its own window class; a blank one stands in for it here.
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

void AddTemplate(CQnApp& app) {
  app.AddDocTemplate(std::make_unique<CMultiDocTemplate>(IDR_MULTITRACK, RUNTIME_CLASS(CQnMultiTrackDoc),
                                                         RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(BlankView)));
}

std::vector<CQnMultiTrackDoc*> Documents(CQnApp& app) {
  std::vector<CQnMultiTrackDoc*> documents;
  for (const auto& tmpl : app.m_pDocManager->Templates()) {
    for (CDocument* document : tmpl->Documents()) {
      if (auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document)) documents.push_back(multiTrack);
    }
  }
  return documents;
}

// The editor to be killed: a new document with two added tracks, then it reports and waits.
[[noreturn]] void RunAndWait(int report) {
  vs::ui::StartUi();
  CQnApp app;
  app.SetCommandLine({});
  AddTemplate(app);
  if (!app.InitInstance()) _exit(3);
  app.NewDocument();
  std::vector<CQnMultiTrackDoc*> documents = Documents(app);
  if (documents.size() != 1) _exit(4);
  CQnMultiTrackDoc* document = documents.front();
  document->OnAddStereoTrack();
  document->OnAddMonoTrack();
  const std::string line = std::to_string(document->GetTrackCount()) + " " + document->GetTitle().GetString() + "\n";
  if (write(report, line.data(), line.size()) < 0) _exit(5);
  for (;;) pause();
}

std::vector<std::string> Journals() {
  PathPair pair;
  std::vector<std::string> found;
  for (const auto& item : fs::directory_iterator(GetProgramTempFolder(pair))) {
    if (item.path().filename().string().rfind("VNC", 0) == 0) found.push_back(item.path().string());
  }
  return found;
}

// Runs the editor of RunAndWait in a child, kills it once it reported and answers its report.
void KillAnEditorMidSession(std::string* report) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    RunAndWait(pipeEnds[1]);
  }
  close(pipeEnds[1]);
  char buffer[256] = {};
  const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer) - 1);
  close(pipeEnds[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_GT(got, 0) << "the child editor did not report: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  *report = buffer;
}

TEST(Recovery, AStartAfterAKilledEditorOffersItsJournalAndRestoresTheDocument) {
  UsePrivateDataFolder();
  std::string report;
  ASSERT_NO_FATAL_FAILURE(KillAnEditorMidSession(&report));
  const char* buffer = report.c_str();
  int tracks = 0;
  char title[200] = {};
  ASSERT_EQ(std::sscanf(buffer, "%d %199[^\n]", &tracks, title), 2);
  ASSERT_GE(tracks, 2);
  const std::vector<std::string> left = Journals();
  ASSERT_EQ(left.size(), 1u) << "the killed editor leaves its journal";

  ASSERT_TRUE(vs::ui::StartUi());
  BoxRecorder boxes;
  std::vector<std::string> offered;
  RecoverFilesDialog::SetInitHook([&](RecoverFilesDialog& dialog) {
    HWND list = dialog.GetDlgItemHwnd(IDC_RECOVER_LIST);
    const LRESULT count = ::SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      offered.push_back(text);
      EXPECT_GT(::SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0), 0) << "every offer starts selected";
    }
    EXPECT_TRUE(::IsWindowEnabled(dialog.GetDlgItemHwnd(IDOK)));
    dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  {
    CQnApp app;
    app.SetCommandLine({});
    AddTemplate(app);
    ASSERT_TRUE(app.InitInstance());
    RecoverFilesDialog::SetInitHook({});
    EXPECT_EQ(offered, std::vector<std::string>{title});
    for (const Box& box : boxes.boxes) ADD_FAILURE() << box.text;
    const std::vector<CQnMultiTrackDoc*> documents = Documents(app);
    ASSERT_EQ(documents.size(), 1u);
    CQnMultiTrackDoc* restored = documents.front();
    EXPECT_EQ(restored->GetTrackCount(), tracks);
    EXPECT_STREQ(restored->GetTitle().GetString(), title);
    EXPECT_TRUE(restored->IsModified());
    EXPECT_EQ(restored->GetJournalPath(), left.front()) << "the document goes on writing the same journal";
    restored->OnAddMonoTrack();
    EXPECT_EQ(restored->GetTrackCount(), tracks + 1);
    restored->SetModifiedFlag(FALSE);
    if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd) app.m_pMainWnd->DestroyWindow();
    Pump();
    app.ExitInstance();
  }
  EXPECT_TRUE(Journals().empty()) << "a clean end leaves no journal";
  vs::ui::StopUi();
}

// A start that restores a killed editor's document opens the file it was given as well.
TEST(Recovery, ARestoreKeepsTheFileOfTheCommandLine) {
  UsePrivateDataFolder();
  std::string report;
  ASSERT_NO_FATAL_FAILURE(KillAnEditorMidSession(&report));
  ASSERT_EQ(Journals().size(), 1u);
  const std::string wave = vs::testing::TestPath("given.wav");
  {
    const uint32_t frames = 8000, data = frames * 2;
    std::FILE* out = std::fopen(wave.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    auto le = [&](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), out);
    };
    std::fputs("RIFF", out);
    le(36 + data, 4);
    std::fputs("WAVEfmt ", out);
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(8000, 4);
    le(16000, 4);
    le(2, 2);
    le(16, 2);
    std::fputs("data", out);
    le(data, 4);
    for (uint32_t i = 0; i < data; ++i) std::fputc(0, out);
    std::fclose(out);
  }
  ASSERT_TRUE(vs::ui::StartUi());
  BoxRecorder boxes;
  RecoverFilesDialog::SetInitHook(
      [](RecoverFilesDialog& dialog) { dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
  {
    CQnApp app;
    app.SetCommandLine({wave});
    AddTemplate(app);
    ASSERT_TRUE(app.InitInstance());
    RecoverFilesDialog::SetInitHook({});
    for (const Box& box : boxes.boxes) ADD_FAILURE() << box.text;
    const std::vector<CQnMultiTrackDoc*> documents = Documents(app);
    ASSERT_EQ(documents.size(), 2u) << "the restored document and the given file";
    EXPECT_EQ(std::string(documents.back()->GetPathName().GetString()), wave);
    for (CQnMultiTrackDoc* document : documents) document->SetModifiedFlag(FALSE);
    if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd) app.m_pMainWnd->DestroyWindow();
    Pump();
    app.ExitInstance();
  }
  vs::ui::StopUi();
}

// A file given on the command line that cannot be opened says why, and the editor stays up.
TEST(Recovery, ACommandLineFileThatCannotBeOpenedLeavesTheEditorUp) {
  UsePrivateDataFolder();
  const std::string text = vs::testing::TestPath("words.wav");
  std::FILE* out = std::fopen(text.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs("no sound here\n", out);
  std::fclose(out);
  for (const std::string& file : {vs::testing::TestPath("missing.wav"), text}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(vs::ui::StartUi());
    BoxRecorder boxes;
    {
      CQnApp app;
      app.SetCommandLine({file});
      AddTemplate(app);
      EXPECT_TRUE(app.InitInstance());
      EXPECT_EQ(boxes.boxes.size(), 1u) << "one message says why";
      EXPECT_TRUE(Documents(app).empty());
      EXPECT_TRUE(app.m_pMainWnd && app.m_pMainWnd->m_hWnd);
      if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd) app.m_pMainWnd->DestroyWindow();
      Pump();
      app.ExitInstance();
    }
    vs::ui::StopUi();
  }
}

}  // namespace

namespace {

// A start after killed work removes what it left that no journal names: a killed export's
// temporary file beside its target, the killed editor's engine files once its journal was turned
// down, a killed burn's rendered tracks. A file of the user's own beside the target stays.
TEST(Recovery, AStartRemovesWhatKilledWorkLeftThatNoJournalNames) {
  UsePrivateDataFolder();
  std::string report;
  ASSERT_NO_FATAL_FAILURE(KillAnEditorMidSession(&report));
  PathPair pair;
  const std::string temp = GetProgramTempFolder(pair);
  const std::string targets = vs::testing::TestPath("exports");
  fs::create_directories(targets);
  const std::string exported = targets + "/QN7E57.tmp", song = targets + "/song.ogg";
  vs::testing::WriteFile(exported, "half an export");
  vs::testing::WriteFile(song, "the file it was to replace");
  const pid_t exporter = fork();
  if (exporter == 0) {
    new TemporaryNote(exported);  // and killed before it let go
    _exit(0);
  }
  waitpid(exporter, nullptr, 0);
  // An engine file of the killed editor's that no journal names.
  vs::testing::WriteFile(temp + "/QN0BAD.TMP", "samples of a killed extraction");
  fs::create_directories(temp + "/VnW4Xy9Qz");
  vs::testing::WriteFile(temp + "/VnW4Xy9Qz/VnW0001.wav", "a rendered track");
  // Time passes before the next start.
  std::vector<std::string> engineFiles;
  for (const auto& item : fs::recursive_directory_iterator(temp)) {
    const time_t then = std::time(nullptr) - 600;
    const utimbuf times{then, then};
    utime(item.path().c_str(), &times);
    if (item.path().filename().string().rfind("QN", 0) == 0) engineFiles.push_back(item.path().string());
  }
  const time_t then = std::time(nullptr) - 600;
  const utimbuf times{then, then};
  utime((temp + "/VnW4Xy9Qz").c_str(), &times);

  ASSERT_TRUE(vs::ui::StartUi());
  BoxRecorder boxes;
  RecoverFilesDialog::SetInitHook(
      [](RecoverFilesDialog& dialog) { dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
  {
    CQnApp app;
    app.SetCommandLine({});
    AddTemplate(app);
    ASSERT_TRUE(app.InitInstance());
    RecoverFilesDialog::SetInitHook({});
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_TRUE(fs::exists(song));
    EXPECT_FALSE(fs::exists(temp + "/VnW4Xy9Qz"));
    for (const std::string& file : engineFiles) EXPECT_FALSE(fs::exists(file)) << file;
    if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd) app.m_pMainWnd->DestroyWindow();
    Pump();
    app.ExitInstance();
  }
  vs::ui::StopUi();
}

}  // namespace
