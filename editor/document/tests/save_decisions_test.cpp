// The save road's decisions on real files: when Save turns into Save As, when it writes a mixdown
// and what it asks before and after, and the envelope question of the older projects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor/document/tests/road_fixture.h"
#include "kernel/files.h"
#include "testing/test_support.h"

namespace vs::doctest {
namespace {

constexpr char kOpenSaved[] = "File has been saved in a different format.";
constexpr char kMixdownQuestion[] = "Do you want to perform a mixdown with current pan and volume values?";

CQnMultiTrackDoc* Open(CWinApp* app, const std::string& path) {
  return dynamic_cast<CQnMultiTrackDoc*>(app->OpenDocumentFile(path.c_str()));
}

bool Starts(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

std::string Soxi(const std::string& flag, const std::string& path) {
  const std::string out = path + ".soxi";
  if (std::system(("soxi " + flag + " \"" + path + "\" > \"" + out + "\"").c_str()) != 0) return {};
  std::string text = vs::testing::ReadFile(out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class SaveDecisionTest : public RoadTest {
 protected:
  // The save dialog answers Cancel and records the modes it was asked in.
  void RecordDialogModes() {
    app_->saveDialog = [this](SaveDialogRequest& request) {
      dialogModes_.push_back(request.mode);
      return IDCANCEL;
    };
  }
  void Cut(CQnMultiTrackDoc* doc, int64_t start, int64_t end) {
    WaveEditTool* tool = doc->GetEditTool();
    tool->SelectChannelRows(0, doc->GetTrackChannels(0) - 1, 0);
    tool->SetSelection(start, end, 1);
    doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  }
  std::vector<LONG> dialogModes_;
};

TEST_F(SaveDecisionTest, SaveOfAReadOnlyFileOrIntoAMissingFolderTurnsIntoSaveAs) {
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only file" : "missing folder");
    const std::string wave = MakeSound(readOnly ? "read only.wav" : "moved.wav", "-r 44100 -b 16 -c 2", 0.3);
    ASSERT_FALSE(wave.empty());
    if (readOnly) {
      ASSERT_TRUE(SetFileAttributesA(wave.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const std::vector<BYTE> before = wave_test::ReadBytes(wave);
    CQnMultiTrackDoc* doc = Open(winApp_.get(), wave);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->IsReadOnly() != 0, readOnly);
    Cut(doc, 1000, 2000);
    ASSERT_TRUE(doc->IsModified());
    const std::string gone = vs::testing::TestPath("no such folder/moved.wav");
    if (!readOnly) doc->SetPathName(gone.c_str(), FALSE);
    RecordDialogModes();
    boxes_.clear();
    doc->OnCmdMsg(ID_FILE_SAVE, 0, nullptr, nullptr);
    EXPECT_EQ(dialogModes_, std::vector<LONG>{1}) << "Save As, which offers the projects";
    if (readOnly) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_TRUE(Starts(boxes_[0], "You do not have permission to save in this folder.")) << boxes_[0];
      EXPECT_FALSE(std::filesystem::exists(gone));
    }
    EXPECT_EQ(wave_test::ReadBytes(wave), before);
    EXPECT_TRUE(doc->IsModified());
    SetFileAttributesA(wave.c_str(), FILE_ATTRIBUTE_NORMAL);
    dialogModes_.clear();
    doc->m_bModified = FALSE;
    doc->OnCloseDocument();
  }
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
}

TEST_F(SaveDecisionTest, ASurroundDocumentWritesItsMixdownWithoutAskingThenOffersToOpenIt) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    const std::string wave = MakeSound("surround.wav", "-r 44100 -b 16 -c 6", 0.3);
    ASSERT_FALSE(wave.empty());
    CQnMultiTrackDoc* doc = Open(winApp_.get(), wave);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetChannelMode(), 1);
    Cut(doc, 1000, 3000);
    const std::vector<int16_t> edited = TrackSamples(doc, 0);
    boxes_.clear();
    answers_ = {answer};
    app_->reopened.clear();
    EXPECT_EQ(doc->DoFileSave(), answer == IDNO ? TRUE : FALSE) << "Yes reopens the document instead";
    ASSERT_EQ(boxes_.size(), 1u) << "no mixdown question before the write";
    EXPECT_TRUE(Starts(boxes_[0], kOpenSaved)) << boxes_[0];
    EXPECT_EQ(Soxi("-c", wave), "6");
    EXPECT_EQ(Soxi("-s", wave), std::to_string(13230 - 2000));
    EXPECT_EQ(Decode16(wave), edited) << "a track in 5.1 order mixes to itself";
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(app_->reopened.size(), answer == IDYES ? 1u : 0u);
    doc->OnCloseDocument();
  }
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
}

// A stereo file cannot hold the 5.1 mix: Save asks for another file in the Export dialog and
// leaves the file alone.
TEST_F(SaveDecisionTest, ASurroundDocumentOverAStereoFileTurnsSaveIntoExport) {
  const std::string wave = MakeSound("stereo under surround.wav", "-r 44100 -b 16 -c 2", 0.3);
  ASSERT_FALSE(wave.empty());
  const std::vector<BYTE> before = wave_test::ReadBytes(wave);
  CQnMultiTrackDoc* doc = Open(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->SetOutputChannelMode(1));
  ASSERT_EQ(doc->GetChannelMode(), 1);
  Cut(doc, 1000, 3000);
  ASSERT_TRUE(doc->IsModified());
  RecordDialogModes();
  boxes_.clear();
  EXPECT_FALSE(doc->DoFileSave());
  EXPECT_EQ(dialogModes_, std::vector<LONG>{0}) << "the Export dialog";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(wave_test::ReadBytes(wave), before);
  EXPECT_TRUE(doc->IsModified());
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
}

TEST_F(SaveDecisionTest, AStereoDocumentWhoseMixingChangesTheSoundAsksBeforeThePlainWrite) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "mix down" : "plain");
    const std::string wave = MakeSound("mixed.wav", "-r 44100 -b 16 -c 2", 0.3);
    ASSERT_FALSE(wave.empty());
    const std::vector<int16_t> original = Decode16(wave);
    CQnMultiTrackDoc* doc = Open(winApp_.get(), wave);
    ASSERT_NE(doc, nullptr);
    ComPtr<ITrack> track;
    ASSERT_GE(doc->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
    track->SetVolume(0.5f);
    boxes_.clear();
    answers_ = {answer, IDNO};
    EXPECT_TRUE(doc->DoFileSave());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_[0], kMixdownQuestion);
    const std::vector<int16_t> written = Decode16(wave);
    ASSERT_EQ(written.size(), original.size());
    if (answer == IDNO) {
      EXPECT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(written, original) << "the plain write keeps the samples";
    } else {
      ASSERT_EQ(boxes_.size(), 2u);
      EXPECT_TRUE(Starts(boxes_[1], kOpenSaved)) << boxes_[1];
      int worst = 0;
      for (size_t i = 0; i < written.size(); ++i) worst = std::max(worst, std::abs(written[i] - original[i] / 2));
      EXPECT_LE(worst, 1) << "the mixdown applies the volume";
    }
    doc->OnCloseDocument();
  }
}

TEST_F(SaveDecisionTest, NoAtTheEnvelopeQuestionSavesNothingOnTheSaveRoad) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 2000);
  ComPtr<ITrack> track;
  ASSERT_GE(doc->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
  track->SetVolume(0.5f);
  doc->GetEditTool()->SelectChannelRows(0, 1, 0);
  doc->GetEditTool()->SetSelection(0, 100, 1);
  doc->OnCmdMsg(kCommandDelete, 0, nullptr, nullptr);
  ASSERT_TRUE(doc->IsModified());
  const std::string project = vs::testing::TestPath("older.vls");
  doc->SetPathName(project.c_str(), FALSE);
  for (LONG kind : {kFileKindProject1, kFileKindProject2}) {
    SCOPED_TRACE(kind);
    FileInfoRecord info = FileInfoRecord::Read(doc->FileInfo());
    info.kind = kind;
    info.Write(doc->FileInfo());
    boxes_.clear();
    answers_ = {IDNO};
    EXPECT_FALSE(doc->DoFileSave());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(Starts(boxes_[0], "Envelope data will not be saved in this format.")) << boxes_[0];
    EXPECT_FALSE(std::filesystem::exists(project));
    EXPECT_TRUE(doc->IsModified());
  }
  doc->m_bModified = FALSE;
}

}  // namespace
}  // namespace vs::doctest
