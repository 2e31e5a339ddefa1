// Generation 1's own cases, and saves that fail: the old file stays, no temporary file is left
// and the journal's save mark goes again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "editor/document/replaced_file_release.h"
#include "project_file_support.h"
#include "testing/test_support.h"
#include "user/ui_forwarders.h"

using namespace projtest;
using namespace project_test;
using vs::editortest::Difference;
using vs::editortest::TakeState;
namespace fs = std::filesystem;

namespace {

// Generation 1 files are assembled from a small two-channel project and loaded, to check the
// version question, default colours and mute flags; further tests save documents to check refusals
// and cancelled saves. The test host stands in for the user: answers and the cancel flag are set
// before the call, and the messages shown are read from it afterwards. The failure test also
// follows the journal's chunks and the process's open descriptors, because a save touches both
// besides the target file.
Project1 TwoChannels(const std::string& version) {
  Project1 p;
  p.version = version;
  p.rate = 22050;
  p.length = 700;
  for (int c = 0; c < 2; ++c) {
    Track1 t;
    t.data = S16(std::vector<int>(700, 1000 * (c + 1)));
    t.pan = c == 0 ? -10000 : 10000;
    t.level = -602;
    t.colour = 0x00112233;
    p.tracks.push_back(t);
  }
  return p;
}

// Whether a descriptor of this process refers to the file.
bool ProcessHolds(const struct stat& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat facts {};
    // stat follows the descriptor's link, and device and inode identify the file even after a
    // replacement has taken its name away. Descriptors that cannot be examined are skipped.
    if (stat(entry.path().c_str(), &facts) == 0 && facts.st_dev == file.st_dev && facts.st_ino == file.st_ino) return true;
  }
  return false;
}

// The tag is 16 bytes: nine of fixed text and a version of seven, which is why " 1.00,I" starts
// with a space. A shorter file yields what it has, so the comparison fails without reading past
// the end.
std::string Tag(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.begin() + std::min<size_t>(16, bytes.size()));
}

class LegacyProjects : public ::testing::Test {
 protected:
  void SetUp() override { vs::editortest::UseStoreFolder(); }
};

}  // namespace

TEST_F(LegacyProjects, TheOldestVersionLoadsAndYesRewritesItInTheCurrentOne) {
  const std::string path = PathFor("oldest.vls");
  Save(path, MakeGeneration1(TwoChannels("-0.01,I")));
  {
    // No keeps the file as it was.
    TestDocument doc;
    // The answer has to be in place before the load, which asks its question while it runs.
    doc.host.messageBoxAnswers = {IDNO};
    ASSERT_EQ(LoadInto(doc, path, 1), 1);
    EXPECT_EQ(doc.host.messageBoxes, std::vector<UINT>{20241});
    // Declining affects the file alone; the document is still loaded in full, as the checks below
    // show.
    EXPECT_EQ(Tag(path), "Ysol Ver.-0.01,I");
    ASSERT_EQ(doc.GetTrackCount(), 2);
    EXPECT_EQ(doc.GetSampleRate(), 22050u);
    EXPECT_EQ(doc.GetTrackExtent(1, 0), 700);
    float volume = 0, pan = 0;
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
    track->GetVolume(&volume);
    track->GetPan(&pan);
    // -602 hundredths convert to about 0.50003, not exactly one half, hence the tolerance.
    EXPECT_NEAR(volume, 0.5f, 1e-4);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(doc.GetTrackColor(0), 0x00112233u);
  }
  // This depends on the block above having left the old version on disk: once the file is
  // rewritten, the question no longer comes.
  TestDocument doc;
  doc.host.messageBoxAnswers = {IDYES};
  ASSERT_EQ(LoadInto(doc, path, 1), 1);
  EXPECT_EQ(doc.host.messageBoxes, std::vector<UINT>{20241});
  EXPECT_EQ(Tag(path), "Ysol Ver. 1.00,I");
  // The rewritten file holds the same document and asks nothing any more.
  TestDocument again;
  ASSERT_EQ(LoadInto(again, path, 1), 1);
  EXPECT_TRUE(again.host.messageBoxes.empty());
  EXPECT_EQ(Difference(TakeState(doc), TakeState(again), false, true), "");
}

// Unlike -0.01, version -0.02 loads without a question.
TEST_F(LegacyProjects, TheSecondOldestCountsAsCurrent) {
  const std::string path = PathFor("older.vls");
  Save(path, MakeGeneration1(TwoChannels("-0.02,I")));
  TestDocument doc;
  ASSERT_EQ(LoadInto(doc, path, 1), 1);
  EXPECT_TRUE(doc.host.messageBoxes.empty());
  EXPECT_EQ(doc.GetTrackCount(), 2);
}

TEST_F(LegacyProjects, FillerGivesTheDefaultColour) {
  Project1 p = TwoChannels(" 1.00,I");
  // The track still has 0x00112233 in its struct, but with the filler set that colour must not
  // reach the document.
  p.tracks[1].filler = true;
  const std::string path = PathFor("filler.vls");
  Save(path, MakeGeneration1(p));
  TestDocument doc;
  ASSERT_EQ(LoadInto(doc, path, 1), 1);
  EXPECT_EQ(doc.GetTrackColor(0), 0x00112233u);
  TestDocument fresh;
  fresh.GetMultiTrack()->CreateTrack(nullptr, 1, nullptr, -1);
  // The second track of the file is compared with the first of a fresh document, so the default
  // must not depend on the track's position.
  EXPECT_EQ(doc.GetTrackColor(1), fresh.GetTrackColor(0));
}

TEST_F(LegacyProjects, TheChannelFlagReopensAsTheTracksMute) {
  // The open road derives the engine's silencing from these mute flags.
  auto expectSecondMuted = [](TestDocument& doc) {
    using Bits = std::vector<std::pair<LONG, LONG>>;
    EXPECT_EQ(MuteSolo(doc), (Bits{{0, 0}, {1, 0}}));
    for (LONG i = 0; i < 2; ++i) {
      ComPtr<ITrack> track;
      doc.GetMultiTrack()->GetTrack(i, track.ReleaseAndGetAddressOf());
      // Starts at a value neither track may have, so a getter that stores nothing fails the check.
      LONG silenced = -1;
      track->GetSilenced(&silenced);
      EXPECT_EQ(silenced, i == 1 ? 1 : 0) << "track " << i;
    }
  };
  {
    SCOPED_TRACE("a file with the second channel's flag set");
    Project1 p = TwoChannels(" 1.00,I");
    p.tracks[1].mute = '1';
    const std::string path = PathFor("muted1.vls");
    Save(path, MakeGeneration1(p));
    TestDocument doc;
    ASSERT_EQ(LoadInto(doc, path, 1), 1);
    expectSecondMuted(doc);
  }
  SCOPED_TRACE("a document's muted track through the editor's own writer");
  TestDocument doc;
  DocSpec spec;
  TrackSpec muted;
  muted.mute = true;
  muted.silenced = 1;  // what the open road's mute gives the engine
  // Both tracks have one channel, so the numbering in the file equals the document's and the same
  // check serves both roads.
  spec.tracks = {TrackSpec{}, muted};
  Build(doc, spec);
  const std::string path = PathFor("muted1-own.vls");
  ASSERT_EQ(SaveFrom(doc, path, 1), 1);
  TestDocument again;
  ASSERT_EQ(LoadInto(again, path, 1), 1);
  expectSecondMuted(again);
}

TEST_F(LegacyProjects, DocumentsGeneration1CannotHoldAreRefusedWithNothingWritten) {
  struct Row {
    DWORD rate;
    WORD bits;
    bool saved;
  };
  // The rows sit around the limits: 2000 and 96000 Hz are accepted, 1999 and 100000 are not, and
  // of the sample sizes 8 and 16 bits pass while 20, 24 and 32 are refused.
  const Row rows[] = {{48000, 16, true}, {96000, 8, true}, {2000, 16, true},
                      {44100, 24, false}, {44100, 20, false}, {44100, 32, false}, {100000, 16, false}, {1999, 16, false}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.bits) + " bits");
    TestDocument doc(row.rate, row.bits);
    DocSpec spec;
    spec.rate = row.rate;
    spec.bits = row.bits;
    spec.tracks = {TrackSpec{}};
    Build(doc, spec);
    // A folder for each row, so a file or temporary left by one save cannot be counted against
    // another.
    const std::string folder = PathFor("v1refusal" + std::to_string(n++));
    fs::create_directories(folder);
    const std::string path = folder + "/out.vls";
    EXPECT_EQ(SaveFrom(doc, path, 1), row.saved ? 1 : 0);
    EXPECT_EQ(fs::exists(path), row.saved);
    // A refusal shows exactly one message, and a successful save shows none.
    EXPECT_EQ(doc.host.messageBoxes, row.saved ? std::vector<UINT>{} : std::vector<UINT>{20257});
    EXPECT_EQ(CountFiles(folder, "QN"), 0);
  }
}

TEST_F(LegacyProjects, AFailedSaveLeavesTheOldFileAndCutsItsMark) {
  for (const LONG generation : {4, 2, 1}) {
    SCOPED_TRACE("generation " + std::to_string(generation));
    TestDocument doc;
    DocSpec spec;
    TrackSpec t;
    t.channels = 2;
    spec.tracks = {t};
    Build(doc, spec);
    // The journal must be running before the save, or there would be no mark to look for.
    ASSERT_EQ(doc.StartJournal(), S_OK);
    const std::string folder = PathFor("failed" + std::to_string(generation));
    fs::create_directories(folder);
    const std::string path = folder + "/kept.vls";
    vs::testing::WriteFile(path, "the old file");
    doc.host.cancelProgress = TRUE;
    EXPECT_EQ(SaveFrom(doc, path, generation, true), 0);
    EXPECT_EQ(vs::testing::ReadFile(path), "the old file");
    EXPECT_EQ(CountFiles(folder, "QN"), 0);
    EXPECT_TRUE(doc.host.errors.empty());  // a cancel is not reported
    // The mark must be absent from the whole journal, not just from its end: one left behind would
    // record a save that never replaced the file.
    for (const std::string& chunk : vs::editortest::ListJournal(doc.JournalPath())) EXPECT_NE(chunk, "SAV");
    // The same save without the cancel replaces the file and leaves its mark; once the worker
    // that lets go of the replaced file is done, nothing holds it.
    doc.host.cancelProgress = FALSE;
    struct stat replaced {};
    // Taken before the save, because afterwards the path leads to the new file and the old one can
    // be recognised by device and inode alone.
    ASSERT_EQ(stat(path.c_str(), &replaced), 0);
    EXPECT_EQ(SaveFrom(doc, path, generation, true), 1);
    EXPECT_EQ(projfmt::DetectGeneration(path.c_str()), generation);
    // Without this wait the worker might still have the old file open, and the next check would
    // fail by chance.
    ReplacedFileRelease::WaitIdle();
    EXPECT_FALSE(ProcessHolds(replaced));
    EXPECT_EQ(CountFiles(folder, "QN"), 0);
    EXPECT_EQ(vs::editortest::ListJournal(doc.JournalPath()).back(), "SAV");
    // An export marks nothing.
    const size_t chunks = vs::editortest::ListJournal(doc.JournalPath()).size();
    // The last argument separates a save of the document from an export. The chunk count is
    // compared because the last chunk is already a mark and would look the same with a second one.
    EXPECT_EQ(SaveFrom(doc, folder + "/export.vls", generation, false), 1);
    EXPECT_EQ(vs::editortest::ListJournal(doc.JournalPath()).size(), chunks);
  }
}
