// The recovery's decisions on crafted journals: what it offers, restores, deletes and leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/format/temp_files.h"
#include "editor/document/clip_commands.h"
#include "editor/document/tests/command_table.h"
#include "editor/document/journal_recovery.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

// The trailing slashes go because the tests append "/VNC..." and compare the result with the paths
// that the scan reports. The size check keeps a bare "/" from becoming empty.
std::string TempFolder() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Stands for the program: documents are test documents of two tracks.
class FakeHost final : public RecoveryHost {
 public:
  // The host owns each document it opens, so the returned pointer is good as long as the host
  // lives. A record with a sample rate of 0 gets 44100, and the path is logged so that a test can
  // tell whether an open was tried at all.
  EditDocument* ReopenDocument(const JournalDocumentRecord& record, const std::string& documentPath) override {
    opened.push_back(documentPath);
    documents.push_back(std::make_unique<TestDocument>(record.sampleRate ? record.sampleRate : 44100));
    TwoTracks(*documents.back());
    documents.back()->SetSavedPath(documentPath);
    return documents.back().get();
  }
  // The cast holds because the documents this host hands out are all TestDocument objects. The
  // result is kept for the test and also returned, so that the recovery can act on a failure.
  HRESULT ResumeJournal(EditDocument* document, const std::string& journalPath, const std::string& title) override {
    titles.push_back(title);
    resumed.push_back(static_cast<TestDocument*>(document)->ResumeJournal(journalPath));
    return resumed.back();
  }
  std::vector<EditDocument*> OpenDocuments() override {
    std::vector<EditDocument*> all;
    for (auto& document : documents) all.push_back(document.get());
    return all;
  }
  std::string DocumentPathOf(EditDocument* document) override { return static_cast<TestDocument*>(document)->SavedPath(); }
  std::string JournalPathOf(EditDocument* document) override { return static_cast<TestDocument*>(document)->JournalPath(); }
  void RefreshWaveforms(EditDocument*) override { ++refreshed; }
  void FinishRestore() override { ++finished; }
  void ReportError(HRESULT code, const std::string& path) override { errors.push_back({code, path}); }
  void ReportNothingRestored(const std::string& title) override { nothing.push_back(title); }

  std::vector<std::unique_ptr<TestDocument>> documents;
  std::vector<std::string> opened, titles, nothing;
  std::vector<HRESULT> resumed;
  std::vector<std::pair<HRESULT, std::string>> errors;
  int refreshed = 0, finished = 0;
};

class JournalRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    // The folder is shared by the tests, and a journal left by an earlier one would change the
    // number of offers. rfind with position 0 matches names that begin with VNC and leaves other
    // files alone.
    for (const auto& item : fs::directory_iterator(TempFolder())) {
      if (item.path().filename().string().rfind("VNC", 0) == 0) fs::remove_all(item.path());
    }
    ProbeCommand::Log().clear();
    song = vs::testing::TestPath("song.vls");
    vs::testing::WriteFile(song, "song");
  }

  // A journal of `probes` for a document of `path`, left behind as a crash would: a copy in the
  // temporary folder that outlives the document.
  std::string Leave(const std::string& name, const std::string& path, std::vector<LONG> probes) {
    // The copy has to be taken while this document is alive, since the journal belongs to it. With
    // no probes, the copy holds the document's record and no edit.
    TestDocument doc;
    EXPECT_EQ(doc.StartJournal(path), S_OK);
    for (LONG id : probes) {
      ComPtr<IEditCommand> probe;
      // Attach takes over the reference that new created, without adding another one.
      probe.Attach(new ProbeCommand(id, "Probe"));
      EXPECT_EQ(doc.GetHistory()->Perform(probe.Get(), 1), S_OK);
    }
    // The tests number these names in the order in which they expect the offers.
    const std::string left = TempFolder() + "/VNC" + name + ".tmp";
    fs::copy_file(doc.JournalPath(), left);
    return left;
  }
  // Opening for both reading and writing keeps the existing content. Bytes are replaced in place,
  // so a patch inside the file leaves its length and the rest of the records as they were.
  static void Patch(const std::string& path, size_t at, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string song;
};

TEST_F(JournalRecoveryTest, OffersTheReadableJournalsAndDeletesOnlyWhatWasNotRestored) {
  const std::string first = Leave("A1", song, {1});
  const std::string second = Leave("A2", song, {2});
  // Cut in the middle of its last chunk: still offered.
  const std::string cut = Leave("A3", "", {3, 4});
  fs::resize_file(cut, fs::file_size(cut) - 100);
  // Another revision: another version's recovery, neither offered nor deleted.
  const std::string other = Leave("A4", song, {5});
  Patch(other, 32 + 64, "R5");
  // A root without its record, and a root of another kind.
  const std::string bare = TempFolder() + "/VNCA5.tmp";
  // The zero bytes are added as a counted string, because a plain literal would end at the first
  // of them.
  vs::testing::WriteFile(bare, std::string("VNCMDSTM") + std::string(8, '\0'));
  const std::string strange = Leave("A6", song, {6});
  Patch(strange, 0, "VNCMDXXX");

  JournalRecovery recovery = JournalRecovery::Scan();
  ASSERT_EQ(recovery.Offers().size(), 3u);
  EXPECT_EQ(recovery.Offers()[0].entry.path, first);
  EXPECT_EQ(recovery.Offers()[0].entry.record.title, "song.vls");
  EXPECT_EQ(recovery.Offers()[1].entry.record.title, "song.vls") << "two of one title are both offered";
  EXPECT_EQ(recovery.Offers()[2].entry.path, cut);

  FakeHost host;
  // Leave performed probes of its own. Clearing the log here means that it holds nothing but what
  // the replay runs.
  ProbeCommand::Log().clear();
  // Recover takes indexes into Offers() and returns how many documents were restored. Here that is
  // the first of three.
  EXPECT_EQ(recovery.Recover({0}, host), 1);
  EXPECT_EQ(host.opened, std::vector<std::string>{song});
  EXPECT_EQ(host.titles, std::vector<std::string>{"song.vls"});
  EXPECT_EQ(host.resumed, std::vector<HRESULT>{S_OK});
  EXPECT_EQ(ProbeCommand::Log(), std::vector<std::string>{"E1"}) << "the journal replays into the document";
  EXPECT_EQ(host.finished, 1);
  // The deletions are checked after Close, because that is the step that removes the offers not
  // taken. It has to spare the first journal, which the reopened document is now using.
  recovery.Close();
  EXPECT_TRUE(fs::exists(first)) << "the restored document's journal is its own now";
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(cut));
  for (const std::string& kept : {other, bare, strange}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

// A document that had no unsaved change leaves a journal of its record alone: nothing to restore,
// so it is not offered, and it goes at the close. One whose take waits for it is offered.
TEST_F(JournalRecoveryTest, AJournalWithoutEditsIsNotOfferedUnlessATakeAwaitsIt) {
  const std::string unchanged = Leave("C1", song, {});
  const std::string edited = Leave("C2", song, {1});
  // This journal has no edits either, just like the first one. The take created below, which names
  // its path, makes the difference.
  const std::string awaited = Leave("C3", "", {});
  TestDocument doc;
  ComPtr<IEditCommand> take;
  take.Attach(new ProbeCommand(9, "Record"));
  EditJournalFile* recording = nullptr;
  ASSERT_EQ(CreateRecordingJournal(&doc, "", awaited.c_str(), take.Get(), &recording), S_OK);
  char takePath[MAX_PATH] = {};
  recording->GetJournalPath(takePath, sizeof(takePath));
  // The take is copied before the recording journal is released, while its file is sure to be
  // there.
  fs::copy_file(takePath, TempFolder() + "/VNCC4.tmp");
  recording->Release();

  JournalRecovery recovery = JournalRecovery::Scan();
  // Four files lie in the folder, but the unchanged journal is left out and the take is not an
  // offer of its own.
  ASSERT_EQ(recovery.Offers().size(), 2u);
  EXPECT_EQ(recovery.Offers()[0].entry.path, edited);
  EXPECT_EQ(recovery.Offers()[1].entry.path, awaited);
  recovery.Close();
  EXPECT_FALSE(fs::exists(unchanged));
}

TEST_F(JournalRecoveryTest, CancelDeletesTheOffersAndTheTakesButNotTheUnreadable) {
  const std::string offered = Leave("B1", "", {1});
  TestDocument doc;
  ComPtr<IEditCommand> take;
  take.Attach(new ProbeCommand(9, "Record"));
  EditJournalFile* recording = nullptr;
  // Links the take to the offered journal by its path. The scan then lists one offer and one take,
  // and both must go when the recovery closes without a restore.
  ASSERT_EQ(CreateRecordingJournal(&doc, song.c_str(), offered.c_str(), take.Get(), &recording), S_OK);
  char takePath[MAX_PATH] = {};
  recording->GetJournalPath(takePath, sizeof(takePath));
  const std::string takeCopy = TempFolder() + "/VNCB2.tmp";
  fs::copy_file(takePath, takeCopy);
  recording->Release();
  const std::string unreadable = TempFolder() + "/VNCB3.tmp";
  // Just the first eight bytes of a journal, with nothing after them. Close must leave such a file
  // alone, as it cannot tell whose it is.
  vs::testing::WriteFile(unreadable, "VNCMDSTM");

  JournalRecovery recovery = JournalRecovery::Scan();
  ASSERT_EQ(recovery.Offers().size(), 1u);
  ASSERT_EQ(recovery.Takes().size(), 1u);
  recovery.Close();
  EXPECT_FALSE(fs::exists(offered));
  EXPECT_FALSE(fs::exists(takeCopy));
  EXPECT_TRUE(fs::exists(unreadable));
}

TEST_F(JournalRecoveryTest, SpecialFilesAreNeitherOfferedNorDeletedNorOpened) {
  // Both rounds use the same name, so each one removes its file at the end. The directory is
  // empty, which lets fs::remove handle it as well.
  for (const char* kind : {"fifo", "directory"}) {
    SCOPED_TRACE(kind);
    const std::string special = TempFolder() + "/VNC1.tmp";
    // Opening a FIFO for reading waits for a writer, so a scan that opened it would hang here
    // rather than fail.
    if (std::string(kind) == "fifo") ASSERT_EQ(mkfifo(special.c_str(), 0600), 0);
    else fs::create_directory(special);
    JournalRecovery recovery = JournalRecovery::Scan();
    EXPECT_TRUE(recovery.Empty());
    recovery.Close();
    EXPECT_TRUE(fs::exists(special));
    fs::remove(special);
  }
  // Document paths that are no regular file: reported, never opened (a FIFO would block).
  const std::string fifo = vs::testing::TestPath("pipe.vls");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = vs::testing::TestPath("folder.vls");
  fs::create_directory(folder);
  const std::string missing = vs::testing::TestPath("missing.vls");
  // These journals are sound and so all three are offered. What is wrong is the document path each
  // one names: a FIFO, a folder and a missing file.
  Leave("C1", fifo, {1});
  Leave("C2", folder, {2});
  Leave("C3", missing, {3});
  JournalRecovery recovery = JournalRecovery::Scan();
  ASSERT_EQ(recovery.Offers().size(), 3u);
  FakeHost host;
  EXPECT_EQ(recovery.Recover({0, 1, 2}, host), 0);
  // The path is checked before the host is asked to reopen anything. Each refusal is reported with
  // its document path, in the order of the indexes given.
  EXPECT_TRUE(host.opened.empty());
  ASSERT_EQ(host.errors.size(), 3u);
  EXPECT_EQ(host.errors[0].second, fifo);
  EXPECT_EQ(host.finished, 0) << "nothing restored: the offer ends as cancelled";
}

TEST_F(JournalRecoveryTest, AJournalNamingAFileOutsideTheFolderIsRefusedAndDeletesNothing) {
  const std::string outside = vs::testing::TestPath("precious.dat");
  vs::testing::WriteFile(outside, "keep me");
  std::string planted;
  {
    TestDocument doc;
    TwoTracks(doc);
    ASSERT_EQ(doc.StartJournal(song), S_OK);
    ComPtr<IEditCommand> command;
    // Pasting a clip gives the journal an edit whose record has a file name in it, which the patch
    // below replaces.
    command.Attach(new InsertClipCommand("Paste", &doc, 0, 10, 0, ClipOf(Shared().other.Get()).Get()));
    ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
    planted = TempFolder() + "/VNCD1.tmp";
    fs::copy_file(doc.JournalPath(), planted);
    const std::vector<BYTE> record = LastRecord(planted);
    // The field keeps its full 260 bytes. The path overwrites the beginning and the zeros after it
    // end the name, so no part of the old name remains.
    std::string field(260, '\0');
    field.replace(0, outside.size(), outside);
    // The last record ends the file, so the file size minus the record size is where it begins,
    // and the field lies 288 bytes into it. In a file of 5000 bytes with a last record of 700, the
    // patch would start at 4300 + 288 = 4588.
    Patch(planted, static_cast<size_t>(fs::file_size(planted) - record.size() + 288), field);
  }
  {
    JournalRecovery recovery = JournalRecovery::Scan();
    ASSERT_EQ(recovery.Offers().size(), 1u);
    FakeHost host;
    recovery.Recover({0}, host);
    // The journal is still offered, because its document record is intact. The refusal comes when
    // the edit is read back, after the document was opened.
    EXPECT_EQ(host.resumed, std::vector<HRESULT>{E_FAIL});
    recovery.Close();
  }
  // Checked after both the failed resume and Close, since either step might delete files that a
  // journal names.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(vs::testing::ReadFile(outside), "keep me");
}

}  // namespace

namespace {

// A journal cut inside its first edit (an extraction killed while its import was being recorded)
// restores nothing: it is offered all the same, and Recover says that nothing of it came back,
// naming the document, instead of dropping it without a word.
TEST_F(JournalRecoveryTest, AJournalCutInsideItsFirstEditSaysThatNothingCameBack) {
  // A journal without edits ends right after the document's record, so its size tells where the
  // first edit begins in the journal made next. It is removed so that the scans do not see it.
  const std::string bare = Leave("D0", "", {});
  const uintmax_t recordEnd = fs::file_size(bare);
  fs::remove(bare);
  const std::string whole = vs::testing::TestPath("whole.tmp");
  // The full journal is kept under another name, because the loop cuts the one in the temporary
  // folder again and again.
  fs::copy_file(Leave("D1", "", {1}), whole, fs::copy_options::overwrite_existing);
  // The document has no path, so the title is read from a scan instead of being written out here.
  // It is copied into a string before the temporary recovery object goes away.
  const std::string title = JournalRecovery::Scan().Offers().at(0).entry.record.title;
  ASSERT_FALSE(title.empty());
  const uintmax_t size = fs::file_size(whole);
  ASSERT_GT(size, recordEnd + 8);
  // Tries every cut from the end of the record up to one byte short of the whole file, so no
  // length inside the edit is left untested.
  for (uintmax_t length = recordEnd; length < size; ++length) {
    SCOPED_TRACE(length);
    const std::string cut = TempFolder() + "/VNCD1.tmp";
    // Each round starts from the full journal again, as the previous one shortened the file and
    // closed the recovery on it.
    fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, length);
    JournalRecovery recovery = JournalRecovery::Scan();
    if (length == recordEnd) {
      // Cut between two chunks: a journal of a document without edits, nothing to say.
      EXPECT_TRUE(recovery.Empty());
      recovery.Close();
      continue;
    }
    ASSERT_EQ(recovery.Offers().size(), 1u);
    FakeHost host;
    EXPECT_EQ(recovery.Recover({0}, host), 0);
    EXPECT_EQ(host.nothing, std::vector<std::string>{title});
    EXPECT_TRUE(host.opened.empty()) << "no empty document is opened for it";
    recovery.Close();
    EXPECT_FALSE(fs::exists(cut));
  }
}

}  // namespace
