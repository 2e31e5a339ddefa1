// A document burnt end to end through the real burn module over the disc-writing library onto a
// simulated recorder (a test write, then the real one): the disc holds exactly the rendered tracks.
// And the Erase Media dialog: its answers and its picture.
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cd/burn/tests/burn_fixture.h"
#include "cd/cd_simulation.h"
#include "cd/pz_simulation.h"
#include "cd/tests/sim_fixture.h"
#include "common/cd/cd_module.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/tools/cd/cd_burn_dialog.h"
#include "editor/tools/cd/cd_erase_dialog.h"
#include "editor/tools/cd/cd_jobs_ids.h"
#include "editor/tools/cd/tests/cd_jobs_fixture.h"
#include "kernel/modules.h"
#include "ui/dialogs.h"
#include "ui/tests/ui_test_support.h"
#include "user/ui_forwarders.h"

namespace cdjobs_test {
namespace {

namespace cdt = vs::cd::testing;
using vs::effecthosttest::EffectHostTest;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The audio of a WAV file the job wrote: what follows its 44-byte header.
std::string WavData(const std::string& path) { return ReadBytes(path).substr(44); }

class CdJobsDiscTest : public CdJobFixture {
 protected:
  void SetUp() override {
    cdt::SimulatedOnly();
    vs::cd::sim::Reset();
    CdJobFixture::SetUp();
  }
  void TearDown() override {
    if (burn_) burn_->Destroy();
    if (host_.descriptor) host_.descriptor->shutdown();
    if (library_) FreeLibrary(library_);
    vs::cd::sim::Reset();
    CdJobFixture::TearDown();
  }
  // A blank CD-R in a simulated recorder writing at once; its letter.
  char Recorder() {
    const int drive = cdt::AddDrive("recorder", "vendor = VSIM\nproduct = JOBS\nrevision = 1.00\nwrites = cdrw\n"
                                                "cdr speeds = 8x, 16x\nkit capabilities = 0x7\nkit folder = " +
                                                    disc_ + "\ndisc = blank cdr\n");
    const char letter = vs::cd::sim::LetterOf(drive);
    vs::cd::kit::SetRate(letter, 0);
    return letter;
  }
  const std::string disc_ = vs::testing::TestPath("recorder-disc");
  HMODULE library_ = nullptr;
  cdburn::testing::TestHost host_;
  CdBurnModule* burn_ = nullptr;
};

TEST_F(CdJobsDiscTest, ADocumentBurntThroughTheRealModuleHoldsTheRenderedTracks) {
  const std::string disc = disc_;
  const char letter = Recorder();
  library_ = LoadLibraryA((vs::testing::ProgramDir() + "/VsCdBurn.dll").c_str());
  ASSERT_NE(library_, nullptr);
  auto initialize = cdburn::testing::EntryOf(library_);
  ASSERT_NE(initialize, nullptr);
  ASSERT_EQ(initialize(&host_, library_), 0);
  ASSERT_TRUE(IsUsableModuleDescriptor(host_.descriptor));
  void* object = nullptr;
  ASSERT_EQ(host_.descriptor->create(&object), 0);
  burn_ = static_cast<CdBurnModule*>(object);

  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440 sine 550 vol 0.5", 2, 44100, 9.5));
  const int64_t total = doc->GetTotalLength();
  std::vector<CdBurnTrack> tracks(2);
  tracks[0] = {2, 1, 0, 588 * 400, 0, 588 * 400 * kHundredNsPerSecond / 44100, "", ""};
  tracks[1] = {1, 2, 588 * 400, total, 0, (total - 588 * 400) * kHundredNsPerSecond / 44100, "", ""};

  TestSite site(progress_->hwnd);
  CdBurnJob job(site);
  site.timer = [&job](UINT_PTR id) { job.OnTimer(id); };
  CdBurnTarget target;
  target.module = burn_;
  target.drive = static_cast<uint8_t>(letter);
  target.writableMedia = cd_burn::kMaskCdR | cd_burn::kMaskCdRw;
  target.testWrite = true;
  ASSERT_TRUE(job.BurnDocument(target, tracks, doc)) << (site.boxes.empty() ? "" : site.boxes[0].text);
  // The rendered files, while the job still has them.
  std::vector<std::string> rendered;
  for (const CdBurnTrackInfo& info : job.TrackInfo()) rendered.push_back(WavData(info.path));
  ASSERT_EQ(rendered.size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return !job.Running(); }, 120));
  ASSERT_EQ(site.boxes.size(), 1u);
  EXPECT_EQ(site.boxes[0].text, "Finished writing to media.");
  EXPECT_EQ(rendered[0].size(), 588u * 400 * 4);
  // Track 1 on the disc, then track 2's one-second pre-gap, then track 2 filled to whole sectors.
  std::string expected = rendered[0];
  expected.append(75 * 2352, '\0');
  expected += rendered[1];
  expected.resize((expected.size() + 2351) / 2352 * 2352, '\0');
  const std::string bin = ReadBytes(disc + "/disc.bin");
  EXPECT_EQ(bin.size(), expected.size());
  EXPECT_TRUE(bin == expected);
  EXPECT_TRUE(TempEntries().empty());
  // The real write ejected the disc: a second burn is refused before anything is made.
  site.boxes.clear();
  EXPECT_FALSE(job.BurnDocument(target, tracks, doc));
  ASSERT_EQ(site.boxes.size(), 1u);
  EXPECT_EQ(site.boxes[0].text, "The drive is empty.  Please insert a writeable media.");
  EXPECT_TRUE(TempEntries().empty());
}

// Burn CD pressed in the dialog of a document without cue points: one track with its pre-gap, burnt
// through the real module; the dialog closes once the job's last message is shown.
class ScriptedBurn : public CdBurnDialog {
 public:
  BOOL OnInitDialog() override {
    const BOOL result = CdBurnDialog::OnInitDialog();
    PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return result;
  }
};

// Runs the dialog over the view until the first message box it shows; the messages.
std::vector<std::string> BurnUntilAMessage(ScriptedBurn& dialog, CView* view) {
  dialog.SetActiveView(view);
  std::vector<std::string> shown;
  auto previous = vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT) {
    shown.push_back(text);
    dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return IDOK;
  });
  dialog.DoModal();
  vs::user::SetMessageBoxHook(previous);
  return shown;
}

TEST_F(CdJobsDiscTest, TheBurnButtonOfTheDialogBurnsTheDocument) {
  Recorder();
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 300", 2, 44100, 5.0));
  ASSERT_NE(ViewOf(doc), nullptr);
  ScriptedBurn dialog;
  EXPECT_EQ(BurnUntilAMessage(dialog, ViewOf(doc)), std::vector<std::string>{"Finished writing to media."});
  // The whole document behind the first track's two-second pre-gap, in whole sectors.
  const std::string bin = ReadBytes(disc_ + "/disc.bin");
  EXPECT_EQ(bin.size(), (5 * 44100 * 4 + 2351) / 2352 * 2352);
  EXPECT_NE(bin.find_first_not_of('\0'), std::string::npos);
  EXPECT_TRUE(TempEntries().empty());
}

// Burn CD pressed, then Cancel in the processing window while the document renders; once the
// dialog is back, Burn CD again.
class CancelledBurn : public ScriptedBurn {
 public:
  BOOL OnInitDialog() override {
    const BOOL result = ScriptedBurn::OnInitDialog();
    if (up) up();
    return result;
  }
  void OnOK() override {
    ScriptedBurn::OnOK();
    if (++burns == 1) {
      usableAfterCancel = ::IsWindowEnabled(m_hWnd) && ::IsWindowEnabled(::GetDlgItem(m_hWnd, IDOK));
      PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  }
  std::function<void()> up;
  int burns = 0;
  bool usableAfterCancel = false;
};

TEST_F(CdJobsDiscTest, CancelWhileTheDialogRendersShowsNothingAndTheDialogBurnsAfterwards) {
  Recorder();
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::shared_ptr<ReadGate> gate = AddGatedClipTrack(doc, 5.0);
  ASSERT_TRUE(gate);
  ASSERT_NE(ViewOf(doc), nullptr);
  // Once the dialog is up, the processing window it reports to stands in for the frame's.
  CWnd processing;
  ASSERT_TRUE(processing.Attach(progress_->hwnd));
  CWnd* frame = winApp_->m_pMainWnd;
  const std::string label = WorkerText(kStringProcessingText);
  bool cancelled = false;
  progress_->cancelWhen = [&] {
    if (cancelled || progress_->notices.back().text != label || gate->Reads() == 0) return false;
    cancelled = true;
    gate->Open();
    return true;
  };
  CancelledBurn dialog;
  dialog.up = [&] { winApp_->m_pMainWnd = &processing; };
  const std::vector<std::string> shown = BurnUntilAMessage(dialog, ViewOf(doc));
  progress_->cancelWhen = nullptr;
  winApp_->m_pMainWnd = frame;
  processing.Detach();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(dialog.burns, 2);
  EXPECT_TRUE(dialog.usableAfterCancel);
  // The cancelled render closed the processing window as failed.
  EXPECT_TRUE(std::any_of(progress_->notices.begin(), progress_->notices.end(),
                          [](const auto& notice) { return notice.code == kNoticeFailed; }));
  // Only the second burn's end is shown; the disc holds the whole document.
  EXPECT_EQ(shown, std::vector<std::string>{"Finished writing to media."});
  const std::string bin = ReadBytes(disc_ + "/disc.bin");
  EXPECT_EQ(bin.size(), (5 * 44100 * 4 + 2351) / 2352 * 2352);
  EXPECT_TRUE(TempEntries().empty());
}

// Runs `script` once the dialog is up.
class ScriptedErase : public CdEraseMediaDialog {
 public:
  std::function<void(ScriptedErase&)> script;
  BOOL OnInitDialog() override {
    const BOOL result = CdEraseMediaDialog::OnInitDialog();
    if (script) script(*this);
    return result;
  }
};

TEST_F(CdJobsDiscTest, TheEraseDialogAnswersQuickCompleteOrCancelled) {
  struct Case {
    int click;  // radio button to click, 0 none
    UINT close;
    int mode;
  };
  for (const Case& c : {Case{0, IDOK, 0}, Case{IDC_ERASE_COMPLETE, IDOK, 1}, Case{IDC_ERASE_QUICK, IDOK, 0},
                        Case{IDC_ERASE_COMPLETE, IDCANCEL, -1}}) {
    SCOPED_TRACE(c.click);
    ScriptedErase dialog;
    UINT quickShown = 0;
    dialog.script = [&](ScriptedErase& d) {
      quickShown = IsDlgButtonChecked(d.m_hWnd, IDC_ERASE_QUICK);
      if (c.click) CheckRadioButton(d.m_hWnd, IDC_ERASE_QUICK, IDC_ERASE_COMPLETE, c.click);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(c.close, BN_CLICKED), 0);
    };
    const INT_PTR answer = dialog.DoModal();
    EXPECT_EQ(quickShown, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(answer == IDOK ? dialog.GetMode() : -1, c.mode);
  }
}

TEST_F(CdJobsDiscTest, TheEraseDialogsPicture) {
  ScriptedErase dialog;
  QImage shot;
  dialog.script = [&](ScriptedErase& d) {
    ::ShowWindow(d.m_hWnd, SW_SHOW);
    vs::ui::testing::Pump();
    QWidget* widget = vs::ui::testing::TopLevelWidget(d.m_hWnd);
    if (widget) {
      widget->grab();
      vs::ui::testing::Pump();
      shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  dialog.DoModal();
  vs::ui::testing::CompareWithReference(shot, VS_EDITOR_CD_TEST_DIR "/cd_erase_dialog.png", "cd_erase_dialog_actual.png",
                                        0.02);
}

}  // namespace
}  // namespace cdjobs_test
