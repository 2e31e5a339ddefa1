// The child of the save crash tests, run as SaveCrashChild.Run under the test application of the
// document's roads. VS_SAVE_CHILD chooses what it does:
//   edit    opens doc/target.wav, cuts a range, reports "edited", saves the file over itself
//           through the file helper and reports "saved" (or "failed"), then the helper's writes
//           into the temporary file as "writes <n>", and ends without closing anything, as a crash
//           would. VS_SAVE_KILL_STEP names a step of the save protocol and VS_SAVE_KILL_WRITE the
//           write into the temporary file at which it ends itself with SIGKILL.
//   resave  opens doc/target.wav, cuts, writes it over itself through the save dialog (road
//           VS_SAVE_DIALOG_MODE: 0 Export, 2 the Save of a sound document) answering
//           VS_SAVE_ANSWER to the question of opening the saved file, cuts once more, stores the
//           track's samples in expected.raw, reports "resaved" and ends without closing anything.
//   full    doc/ is a small file system that holds target.wav (longer than the writers' pipes hold)
//           and over.ogg and over.wma but not a copy of any: opens target.wav, cuts, saves it over
//           itself, then exports it over over.ogg and over.wma, and reports "refused" when each
//           reported its failure, left its file and no temporary file behind, and a further edit
//           runs.
//   reverify  a fresh process: the journal with the later cut is offered and restores expected.raw.
//   verify  a fresh process: scans the temporary folder, checks the target against old.wav and
//           new.wav and the temporary files the save left, restores what the scan offers and
//           compares the document with new.wav's samples. VS_SAVE_REPORTED is 1 when the edit
//           child had reported the save.
// Reports go to the pipe VS_SAVE_REPORT_FD.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "editor/document/journal_record.h"
#include "editor/document/tests/road_fixture.h"
#include "kernel/files.h"
#include "testing/test_support.h"

namespace vs::doctest {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kCutStart = 4000;
constexpr int64_t kCutEnd = 9000;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Report(const std::string& line) {
  const std::string fd = Env("VS_SAVE_REPORT_FD");
  if (fd.empty()) return;
  const std::string text = line + "\n";
  if (write(std::stoi(fd), text.data(), text.size()) < 0) _exit(5);
}

std::string DocFolder() { return vs::testing::TestPath("doc"); }

// Writes into the save's temporary file: the helper's write and the markers after it.
long gWrites = 0;
long gKillWrite = 0;
bool gWriting = false;

void OnFileEvent(const char* operation, const char* path, const char*) {
  if (!gWriting || std::strcmp(operation, "write") != 0) return;
  const fs::path file(path);
  if (file.parent_path() != fs::path(DocFolder()) || file.filename().string().rfind("QN", 0) != 0) return;
  if (++gWrites == gKillWrite) kill(getpid(), SIGKILL);
}

std::vector<BYTE> Bytes(const std::string& path) { return wave_test::ReadBytes(path); }

class SaveCrashChild : public RoadTest {
 protected:
  void Edit();
  void Verify();
  void Resave();
  void Reverify();
  void Full();
  void Cut(CQnMultiTrackDoc* doc, int64_t start, int64_t end);
};

void SaveCrashChild::Cut(CQnMultiTrackDoc* doc, int64_t start, int64_t end) {
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(start, end, 1);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
}

void SaveCrashChild::Resave() {
  app_->commandLogging = TRUE;
  const std::string target = DocFolder() + "/target.wav";
  CQnMultiTrackDoc* doc = dynamic_cast<CQnMultiTrackDoc*>(winApp_->OpenDocumentFile(target.c_str()));
  ASSERT_NE(doc, nullptr);
  Cut(doc, kCutStart, kCutEnd);
  ScriptSaveDialog(kFileKindWave, target);
  // The dialog's choice of the file's own PCM format, as the save dialog hands it back.
  app_->saveDialog = [scripted = app_->saveDialog](SaveDialogRequest& request) {
    const int answer = scripted(request);
    const BYTE pcm[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    std::memcpy(request.waveFormat.data(), pcm, sizeof(pcm));
    return answer;
  };
  answers_ = {std::stoi(Env("VS_SAVE_ANSWER"))};
  ASSERT_TRUE(doc->RunSaveDialog(std::stoi(Env("VS_SAVE_DIALOG_MODE"))));
  ASSERT_TRUE(app_->reported.empty()) << std::hex << app_->reported.front().first;
  Cut(doc, 1000, 2000);
  const std::vector<int16_t> samples = TrackSamples(doc, 0);
  ASSERT_FALSE(samples.empty());
  std::FILE* out = std::fopen(vs::testing::TestPath("expected.raw").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(samples.data(), sizeof(int16_t), samples.size(), out);
  std::fclose(out);
  EXPECT_EQ(boxes_.size(), 1u) << "the question of opening the saved file";
  Report("resaved");
  _exit(0);
}

void SaveCrashChild::Full() {
  // A hang is a failure too.
  alarm(60);
  const std::string target = DocFolder() + "/target.wav";
  CQnMultiTrackDoc* doc = dynamic_cast<CQnMultiTrackDoc*>(winApp_->OpenDocumentFile(target.c_str()));
  ASSERT_NE(doc, nullptr);
  Cut(doc, kCutStart, kCutEnd);
  struct Road {
    const char* what;
    LONG kind;
    std::string path;
  };
  // The save of the document's own file, then exports over files of the compressed writers.
  for (const Road& road : {Road{"save", kFileKindWave, target}, Road{"ogg export", kFileKindOgg, DocFolder() + "/over.ogg"},
                           Road{"wma export", kFileKindWma, DocFolder() + "/over.wma"}}) {
    SCOPED_TRACE(road.what);
    const std::vector<BYTE> before = Bytes(road.path);
    ASSERT_FALSE(before.empty());
    const std::vector<int16_t> edited = TrackSamples(doc, 0);
    app_->reported.clear();
    if (road.kind == kFileKindWave) {
      EXPECT_FALSE(doc->DoFileSave());
    } else {
      ScriptSaveDialog(road.kind, road.path);
      answers_ = {IDYES, IDNO};  // replace the file; the question of opening the saved one
      doc->RunSaveDialog(0);
    }
    ASSERT_EQ(app_->reported.size(), 1u) << "the failure is reported once";
    const HRESULT code = app_->reported[0].first;
    // "The disk is full.", as the program's code or the system's.
    EXPECT_TRUE(code == static_cast<HRESULT>(0x83E800D4u) || code == HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << std::hex << code;
    EXPECT_EQ(Bytes(road.path), before) << "the file is left whole";
    EXPECT_EQ(TemporaryFilesIn(DocFolder()), 0) << "the partial file is removed";
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(TrackSamples(doc, 0), edited);
    Cut(doc, 100, 200);
    EXPECT_NE(TrackSamples(doc, 0), edited) << "the editor takes edits";
  }
  if (!HasFailure()) Report("refused");
  doc->m_bModified = FALSE;
}

void SaveCrashChild::Reverify() {
  const std::string target = DocFolder() + "/target.wav";
  const JournalScanEntry* offered = nullptr;
  const std::vector<JournalScanEntry> entries = ScanJournalFolder();
  for (const JournalScanEntry& entry : entries) {
    if (entry.kind == JournalScanEntry::kEditJournal && entry.documentPath == target &&
        vs::editortest::ListJournal(entry.path).size() > 1)
      offered = &entry;
  }
  ASSERT_NE(offered, nullptr) << "the cut after the save is offered for restoring";
  CQnMultiTrackDoc* doc = dynamic_cast<CQnMultiTrackDoc*>(winApp_->OpenDocumentFile(target.c_str()));
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->ResumeEditJournal(offered->path.c_str()), 0);
  const std::vector<BYTE> bytes = Bytes(vs::testing::TestPath("expected.raw"));
  EXPECT_EQ(TrackSamples(doc, 0), wave_test::Samples16(bytes));
  doc->m_bModified = FALSE;
}

void SaveCrashChild::Edit() {
  app_->commandLogging = TRUE;
  CQnMultiTrackDoc* doc = dynamic_cast<CQnMultiTrackDoc*>(winApp_->OpenDocumentFile((DocFolder() + "/target.wav").c_str()));
  ASSERT_NE(doc, nullptr);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(kCutStart, kCutEnd, 1);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  ASSERT_TRUE(doc->IsModified());
  Report("edited");
  const std::string step = Env("VS_SAVE_KILL_STEP");
  gKillWrite = Env("VS_SAVE_KILL_WRITE").empty() ? 0 : std::stol(Env("VS_SAVE_KILL_WRITE"));
  SetSaveProtocolHook([step](const char* at) {
    if (std::strcmp(at, "marked") == 0) gWriting = true;
    if (std::strcmp(at, "written") == 0) gWriting = false;
    if (step == at) kill(getpid(), SIGKILL);
  });
  VsSetFileEventHook(&OnFileEvent);
  doc->OnCmdMsg(ID_FILE_SAVE, 0, nullptr, nullptr);
  VsSetFileEventHook(nullptr);
  SetSaveProtocolHook({});
  Report(doc->IsModified() || !boxes_.empty() ? "failed" : "saved");
  Report("writes " + std::to_string(gWrites));
  // The journal stays, as after a crash.
  _exit(0);
}

void SaveCrashChild::Verify() {
  const std::string target = DocFolder() + "/target.wav";
  const std::vector<BYTE> old = Bytes(vs::testing::TestPath("old.wav"));
  const std::vector<BYTE> saved = Bytes(vs::testing::TestPath("new.wav"));
  ASSERT_FALSE(old.empty());
  ASSERT_FALSE(saved.empty());
  const std::vector<JournalScanEntry> entries = ScanJournalFolder();

  // The target is the old file or the new one, whole; the new one once the save was reported.
  const std::vector<BYTE> now = Bytes(target);
  const bool renamed = now == saved;
  ASSERT_TRUE(renamed || now == old) << "the target is damaged (" << now.size() << " bytes)";
  if (Env("VS_SAVE_REPORTED") == "1") {
    EXPECT_TRUE(renamed) << "a reported save is on the disk";
  }
  // At most the empty temporary file of a kill between its name and the mark.
  int temporaries = 0;
  for (const auto& item : fs::directory_iterator(DocFolder())) {
    if (item.path().filename().string().rfind("QN", 0) != 0) continue;
    ++temporaries;
    EXPECT_EQ(fs::file_size(item.path()), 0u) << item.path() << " outlived the scan";
  }
  EXPECT_LE(temporaries, 1);

  // The journal with the edit is offered exactly when the rename had not happened.
  const JournalScanEntry* edited = nullptr;
  for (const JournalScanEntry& entry : entries) {
    if (entry.kind != JournalScanEntry::kEditJournal) continue;
    EXPECT_EQ(entry.documentPath, target);
    const std::vector<std::string> chunks = vs::editortest::ListJournal(entry.path);
    if (chunks.size() > 1) {
      EXPECT_EQ(edited, nullptr) << "two journals hold edits";
      edited = &entry;
    }
  }
  EXPECT_EQ(edited != nullptr, !renamed) << "journal offered: " << (edited != nullptr) << ", renamed: " << renamed;

  CQnMultiTrackDoc* doc = dynamic_cast<CQnMultiTrackDoc*>(winApp_->OpenDocumentFile(target.c_str()));
  ASSERT_NE(doc, nullptr);
  if (edited) doc->ResumeEditJournal(edited->path.c_str());
  EXPECT_TRUE(app_->host.errors.empty()) << std::hex << app_->host.errors.front();
  const std::vector<int16_t> expected = Decode16(vs::testing::TestPath("new.wav"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TrackSamples(doc, 0), expected) << (edited ? "the resumed journal" : "the saved file") << " gives the edit";
  doc->m_bModified = FALSE;
}

TEST_F(SaveCrashChild, Run) {
  const std::string mode = Env("VS_SAVE_CHILD");
  if (mode == "edit") {
    Edit();
  } else if (mode == "resave") {
    Resave();
  } else if (mode == "full") {
    Full();
  } else if (mode == "reverify") {
    Reverify();
  } else if (mode == "verify") {
    Verify();
  } else {
    GTEST_SKIP() << "run by the save crash tests";
  }
}

}  // namespace
}  // namespace vs::doctest
