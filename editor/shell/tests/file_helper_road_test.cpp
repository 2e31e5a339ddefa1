// The file helper as the editor uses it: created at start-up from the program folder, reporting
// its jobs through the main frame to the progress dialog (offscreen). A 24-bit stereo WAV with cue
// points and a loop is converted into split data and peak files, a multitrack of them is written
// back to WAV and AIFF, sox reads both with the source's samples, and the markers and the loop come
// back through examine.
#include <cmath>

#include "common/fileio/file_helper_interface.h"
#include "editor/shell/app_document_link.h"
#include "editor/kit/helpers.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/progress_dialog.h"
#include "editor/shell/qn_app.h"
#include "fileio/file_markers.h"
#include "fileio/tests/multitrack_maker.h"
#include "modules/testing/chain_support.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;

// Starts a whole application for each test and drives its file helper. A job runs while the test
// pumps messages, so its progress can reach the dialog on this thread.
class FileHelperRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder is switched before the application exists, so that start-up already works
    // with the private one.
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    app_ = std::make_unique<CQnApp>();
    ASSERT_TRUE(app_->InitInstance());
    helper_ = static_cast<IFileHelper*>(app_->FileHelper());
    ASSERT_NE(helper_, nullptr);
  }
  void TearDown() override {
    // The order counts: the window goes first, its remaining messages are pumped, and the
    // application is ended and deleted while the UI still runs. The pointers are checked because
    // TearDown also runs after a failed assertion in SetUp, when there may be no window.
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    app_.reset();
    vs::ui::StopUi();
  }
  HWND Owner() const { return app_->MainFrame()->m_hWnd; }
  // As the document does: reset the wait, start, pump until the dialog closes, take the result.
  template <class Start>
  HRESULT RunJob(Start start) {
    ProgressDialog* progress = app_->GetProgressWnd();
    // The reset must come before the start: a short job may be finished before pumping begins, and
    // a later reset could wipe out that end.
    progress->ResetWait();
    const HRESULT started = start();
    // A job that failed to start has nothing to close the dialog, so pumping here could wait
    // without end.
    if (FAILED(started)) return started;
    progress->PumpUntilClosed();
    return helper_->GetJobResult();
  }
  std::unique_ptr<CQnApp> app_;
  // Obtained from app_ and not released here; it must not be used once TearDown has ended the
  // application.
  IFileHelper* helper_ = nullptr;
};

// The jobs report to the window the document link names, which is the progress dialog itself,
// whereas RunJob's callers pass the main frame.
TEST_F(FileHelperRoadTest, TheDocumentsJobsReportToTheProgressWindowWhoseCancelStopsThem) {
  AppDocumentLink* link = app_->DocumentLink();
  ProgressDialog* progress = app_->GetProgressWnd();
  ASSERT_TRUE(link && progress && progress->m_hWnd);
  ASSERT_EQ(link->GetProgressOwner(), progress->m_hWnd);
  const std::string source = vs::testing::TestPath("long.wav");
  // Twenty seconds of stereo, about 3.5 MB, give the job enough work to be still running when
  // Cancel is pressed.
  ASSERT_EQ(wave_test::Shell("sox -D -n -r 44100 -b 16 -c 2 " + source + " synth 20 sine 440"), 0);
  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper_->GetFileFormat(Owner(), source.c_str(), -1, 0, record), S_OK);
  // The user presses Cancel once the job's progress is open.
  struct CancelWhenOpen final : MessagePump {
    ProgressDialog* dialog;
    explicit CancelWhenOpen(ProgressDialog* d) : dialog(d) {}
    bool Take(MSG& message) override {
      // Checked before each message is taken, so Cancel is pressed at the first chance after the
      // progress opens, and again for as long as it stays open.
      if (dialog->State().OpenCount() > 0) dialog->OnCancel();
      return MessagePump::Take(message);
    }
    // The job's progress arrives as sent messages, served while waiting: look again every few ms.
    void Wait() override { MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT); }
  } pump(progress);
  IFileObject* file = nullptr;
  char** names = nullptr;
  WORD count = 0, word = 0;
  BYTE* markers = nullptr;
  void *extra1 = nullptr, *loop = nullptr;
  link->ResetProgressWait();
  ASSERT_EQ(helper_->StartConvert(link->GetProgressOwner(), source.c_str(), record, &file, &names, 0, &count, &markers,
                                  &word, &extra1, &loop, 1, 2),
            S_OK);
  progress->PumpUntilClosed(pump);
  // The result is the code for "Canceled.", the one ReportError passes over without a box, so a
  // user's own cancel brings up no error.
  EXPECT_EQ(helper_->GetJobResult(), static_cast<HRESULT>(0x83E80005));
  EXPECT_EQ(progress->State().DoneCode(), 6);
}

TEST_F(FileHelperRoadTest, ConvertsAndWritesBackWithMarkers) {
  const std::string source = vs::testing::TestPath("take.wav");
  // Half a second at 44100 Hz is 22050 frames, which all marker and loop positions below stay
  // within. The channels carry different tones, so swapping them would show in the comparison.
  ASSERT_EQ(wave_test::Shell("sox -D -n -r 44100 -b 24 -c 2 " + source + " synth 0.5 sine 440 sine 1000 vol 0.6"), 0);
  fileio::FileMarkers marks;
  marks.markers.push_back({kFileMarkerCue, 1000, 1000, "hit"});
  marks.markers.push_back({kFileMarkerCue, 9000, 9000, "second"});
  marks.loop = true;
  marks.loopStart = 4000;
  marks.loopEnd = 15999;
  // The markers are added to the finished file, so the conversion has to find them in the source
  // itself.
  ASSERT_EQ(fileio::AppendFileMarkers(source.c_str(), kFileKindWave, 44100, marks), S_OK);

  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper_->GetFileFormat(Owner(), source.c_str(), -1, 0, record), S_OK);
  IFileObject* file = nullptr;
  char** names = nullptr;
  WORD count = 0, word = 0;
  BYTE* markers = nullptr;
  void *extra1 = nullptr, *loop = nullptr;
  ASSERT_EQ(RunJob([&] {
              return helper_->StartConvert(Owner(), source.c_str(), record, &file, &names, 0, &count, &markers, &word,
                                           &extra1, &loop, 1, 2);
            }),
            S_OK);
  ASSERT_NE(names, nullptr);
  ASSERT_NE(file, nullptr);
  // Only the two cue points are counted; the loop comes back through its own pointer.
  EXPECT_EQ(count, 2);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(LoopRecord::Read(static_cast<BYTE*>(loop)).end, 15999u);
  std::vector<std::string> list;
  // The strings are copied because the whole list is freed in one call below. The four is the
  // number of file names and has nothing to do with `count`, which counts markers.
  for (int i = 0; i < 4; ++i) list.emplace_back(names[i]);
  fileio::FileMarkers carried;
  ASSERT_EQ(fileio::MarkersFromBlock(markers, count, carried), S_OK);
  GlobalFreePtr(names);

  fileio_test::MadeMultiTrack made;
  ASSERT_EQ(fileio_test::MakeMultiTrack(app_->StreamInstanceMgr(), source, list, 1, 44100, 32, made), S_OK);
  const auto reference = chain_test::SoxSamples(source, "signed", 32);
  // 22050 frames of 2 channels at 4 bytes each: the vector holds 176400 bytes, not samples.
  ASSERT_EQ(reference.size(), 22050u * 2 * 4);
  ISaveObject* save = nullptr;
  ASSERT_EQ(file->GetSaveObject(&save), S_OK);
  for (const auto& [name, kind] : {std::pair{"back.wav", kFileKindWave}, std::pair{"back.aiff", kFileKindAiff}}) {
    SCOPED_TRACE(name);
    const std::string out = vs::testing::TestPath(name);
    // Only the kind is replaced in the source's record, so the other fields carry over to both
    // outputs; the 24 bits are checked again further down.
    FileInfoRecord info = FileInfoRecord::Read(record);
    info.kind = kind;
    BYTE written[kFileInfoRecordSize] = {};
    info.Write(written);
    // The multitrack and the mixdown are set on the helper rather than passed to StartSave, so
    // they have to be in place before the job starts.
    helper_->SetMultiTrack(made.multitrack.Get());
    helper_->SetMixdown(0, 0);
    WORD markerCount = 0;
    // A new block is made for each output and freed only after RunJob returns, since the job may
    // read it until then.
    BYTE* block = fileio::MarkerBlock(carried, &markerCount);
    ASSERT_EQ(RunJob([&] {
                // The save object came from the source WAV's file object, so it goes along only
                // when a WAV is written; the AIFF gets null.
                return helper_->StartSave(Owner(), out.c_str(), "", written, kind == kFileKindWave ? save : nullptr,
                                          markerCount, block, 0, word, extra1, static_cast<BYTE*>(loop));
              }),
              S_OK);
    GlobalFreePtr(block);
    // The same samples, to a step of the 24-bit file.
    const auto back = chain_test::SoxSamples(out, "signed", 32);
    ASSERT_EQ(back.size(), reference.size());
    int32_t worst = 0;
    for (size_t i = 0; i < back.size(); i += 4) {
      // The samples lie in a byte vector, so they are copied out instead of being read through a
      // cast pointer.
      int32_t a, b;
      std::memcpy(&a, &reference[i], 4);
      std::memcpy(&b, &back[i], 4);
      // Shifting by 8 drops the byte a 24-bit file cannot hold. 0x12345600 against 0x12345800
      // becomes 0x123456 against 0x123458, a difference of 2, which still passes; 3 would not.
      worst = std::max(worst, std::abs((a >> 8) - (b >> 8)));
    }
    EXPECT_LE(worst, 2);
    BYTE again[kFileInfoRecordSize] = {};
    ASSERT_EQ(helper_->GetFileFormat(nullptr, out.c_str(), -1, 0, again), S_OK);
    EXPECT_EQ(FileInfoRecord::Read(again).readBits, 24);
    WORD backCount = 0, backWord = 0;
    BYTE* backMarkers = nullptr;
    void *backExtra = nullptr, *backLoop = nullptr;
    ASSERT_EQ(helper_->GetFileExtras(out.c_str(), again, &backCount, &backMarkers, &backWord, &backExtra, &backLoop), S_OK);
    fileio::FileMarkers read;
    ASSERT_EQ(fileio::MarkersFromBlock(backMarkers, backCount, read), S_OK);
    ASSERT_EQ(read.markers.size(), 2u);
    // The second marker is checked because it proves both order and position. Of the loop, the
    // start is checked here and the end was checked after the conversion.
    EXPECT_EQ(read.markers[1].start, 9000);
    EXPECT_EQ(read.markers[1].name, "second");
    ASSERT_NE(backLoop, nullptr);
    EXPECT_EQ(LoopRecord::Read(static_cast<BYTE*>(backLoop)).start, 4000u);
    GlobalFreePtr(backMarkers);
    GlobalFreePtr(backLoop);
  }
  // These outlive the loop above because both passes hand the same source objects to StartSave.
  save->Release();
  file->Release();
  GlobalFreePtr(markers);
  GlobalFreePtr(loop);
}

}  // namespace

namespace {

// Stands outside the fixture, whose SetUp requires InitInstance to succeed.
TEST(FileHelperStartup, AMissingHelperEndsStartUp) {
  using namespace shell_test;
  UsePrivateDataFolder();
  ASSERT_TRUE(vs::ui::StartUi());
  BoxRecorder boxes;
  const std::string empty = vs::testing::TestPath("no_helper");
  std::filesystem::create_directories(empty);
  // The folder exists but is empty, so the helper cannot be loaded from it. It has to be set
  // before InitInstance, which creates the helper.
  SetProgramDllFolder(empty);
  auto app = std::make_unique<CQnApp>();
  EXPECT_FALSE(app->InitInstance());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Error while initializing.");
  // Start-up may fail after the main window was made, so the clean-up is the same as after a
  // successful start.
  if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
  Pump();
  app->ExitInstance();
  app.reset();
  vs::ui::StopUi();
}

}  // namespace
