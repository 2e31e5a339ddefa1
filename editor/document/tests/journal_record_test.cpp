// The journal document record, recording journals and the scan that recovery starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/format/temp_files.h"
#include "editor/document/journal_record.h"
#include "editor/document/testing/test_document.h"
#include "testing/test_support.h"

using namespace vs::editortest;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Find compares paths as plain strings, so trailing slashes are removed before the tests add their
// own separator. The size check keeps a bare "/" from becoming empty.
std::string TempFolder() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A file that cannot be opened gives an empty vector, so a test should check the size or existence
// before it reads at fixed offsets.
std::vector<BYTE> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ComPtr<IEditCommand> Probe(LONG id) {
  ComPtr<IEditCommand> probe;
  probe.Attach(new ProbeCommand(id, "Record"));
  return probe;
}

// The result points into the vector passed in and is valid as long as that vector is. Null means
// the scan did not list the path, which some tests expect.
const JournalScanEntry* Find(const std::vector<JournalScanEntry>& entries, const std::string& path) {
  for (const auto& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

class JournalRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    // The scan reads the program's real temporary folder, so leftovers of earlier tests would
    // appear in its result. Because every test here clears the same names, two of them must not
    // run at the same time.
    for (const auto& item : fs::directory_iterator(TempFolder())) {
      if (item.path().filename().string().rfind("VNC", 0) == 0) fs::remove(item.path());
    }
  }
};

TEST_F(JournalRecord, EditJournalRecordBytes) {
  TestDocument doc(48000, 24, true);
  doc.host.channelSplit = 3;
  ASSERT_EQ(doc.StartJournal("/music/takes/song.vls"), S_OK);
  const std::vector<BYTE> file = Bytes(doc.JournalPath());
  // The root header, the header of the document chunk and the 500-byte record, 532 bytes in total.
  // The record therefore starts at offset 32.
  ASSERT_EQ(file.size(), 16u + 16u + 500u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 8), "VNCMDSTM");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 16), 8), "VNCMDDOC");
  const BYTE* r = file.data() + 32;
  const JournalDocumentRecord record = JournalDocumentRecord::FromBytes(r);
  EXPECT_EQ(record.versionText, "5.00");
  EXPECT_EQ(record.editionText, "H");
  EXPECT_EQ(record.revisionText, "R4");
  EXPECT_EQ(record.title, "song.vls");
  EXPECT_EQ(record.pathName, "/music/takes/song.vls");
  EXPECT_EQ(r[484], 1) << "surround";
  // The rate is stored low byte first: 48000 is 0x80 + 0xBB * 256, that is 128 + 47872.
  EXPECT_EQ(r[488] | r[489] << 8 | r[490] << 16, 48000);
  EXPECT_EQ(r[492], 32) << "bits above 16 are kept as 32";
  EXPECT_EQ(r[494], 2);
  EXPECT_EQ(r[496], 3) << "channel split";
  // The title field covers bytes 96 to 223 of the record, and "song.vls" fills the first eight.
  // The rest must be zero, so that no stray memory ends up in the file.
  for (size_t i = 96 + 8; i < 224; ++i) EXPECT_EQ(r[i], 0) << i;
  EXPECT_EQ(TitleOfPath("C:\\music\\song.vls"), "song.vls");

  ASSERT_EQ(doc.StartJournal(""), S_OK);
  const JournalDocumentRecord untitled = JournalDocumentRecord::FromBytes(Bytes(doc.JournalPath()).data() + 32);
  EXPECT_EQ(untitled.title, "Untitled");
  EXPECT_EQ(untitled.pathName, "");
}

TEST_F(JournalRecord, LongTextsAreCutAndLongPathsKeptWhole) {
  TestDocument doc;
  // 126 bytes, then a three-byte character that the 127 bytes of the field cannot hold whole.
  const std::string name = std::string(126, 'n') + "\xE2\x82\xAC" + ".vls";
  const std::string path = "/" + std::string(200, 'd') + "/" + name;
  ASSERT_EQ(doc.StartJournal(path), S_OK);
  const std::vector<BYTE> file = Bytes(doc.JournalPath());
  const JournalDocumentRecord record = JournalDocumentRecord::FromBytes(file.data() + 32);
  EXPECT_EQ(record.title, std::string(126, 'n'));
  EXPECT_EQ(file[32 + 96 + 127], 0) << "the title ends inside its field";
  EXPECT_EQ(record.pathName, "") << "a path that does not fit the record is not cut";
  // The whole path follows in a chunk of its own: the header at 532, right after the record, and
  // the text at 548. Here the path has 1 + 200 + 1 + 133 = 335 bytes.
  ASSERT_GE(file.size(), 548u + path.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 532), 8), "VNCMDPTH");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 548), path.size()), path);
  const auto entries = ScanJournalFolder();
  const JournalScanEntry* entry = Find(entries, doc.JournalPath());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, JournalScanEntry::kEditJournal);
  EXPECT_EQ(entry->documentPath, path) << "the scan prefers the whole path";
}

TEST_F(JournalRecord, RecordingJournalFile) {
  const std::string missing = TempFolder() + "/VNCnew.tmp";
  {
    ComPtr<IEditJournal> journal;
    // Constructing the object with a path already creates the file and writes its 16-byte root.
    journal.Attach(new EditJournalFile(missing.c_str()));
    ASSERT_TRUE(fs::exists(missing));
    EXPECT_EQ(fs::file_size(missing), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes(missing).data()), 8), "VNCMDREC");
    char path[8];
    // Filling the buffer first makes the check of the last byte meaningful: the zero there must
    // have been written by the call, which shortens the path to seven characters and still returns
    // S_OK.
    std::memset(path, 'x', sizeof(path));
    EXPECT_EQ(journal->GetJournalPath(path, sizeof(path)), S_OK);
    EXPECT_EQ(path[7], 0) << "the copy ends inside the buffer";
    // Another path deletes the first file.
    const std::string second = TempFolder() + "/VNCsecond.tmp";
    ASSERT_EQ(journal->OpenJournal(second.c_str()), S_OK);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::exists(second));
    journal.Reset();
    EXPECT_FALSE(fs::exists(second)) << "the last release deletes the file";
  }
  // A take cut short: the root's length comes from the file.
  TestDocument doc;
  ComPtr<IEditCommand> recording = Probe(5);
  EditJournalFile* take = nullptr;
  ASSERT_EQ(CreateRecordingJournal(&doc, "/music/song.vls", "/tmp/VNCedit.tmp", recording.Get(), &take), S_OK);
  char takePath[MAX_PATH] = {};
  take->GetJournalPath(takePath, sizeof(takePath));
  const std::string kept = TempFolder() + "/VNCkept.tmp";
  // The take's file is deleted with its last reference, so the part that reopens it works on a
  // copy.
  fs::copy_file(takePath, kept);
  EXPECT_EQ(ListJournal(kept), (Strings{"DOC", "JNL", "probe 5"}));
  const JournalDocumentRecord record = JournalDocumentRecord::FromBytes(Bytes(kept).data() + 32);
  // In a recording journal the title holds the whole path as given, while an edit journal stores
  // only the file name.
  EXPECT_EQ(record.title, "/music/song.vls");
  EXPECT_EQ(record.pathName, "/music/song.vls");
  EXPECT_EQ(record.channelSplit, 0u);
  take->Release();
  EXPECT_FALSE(fs::exists(takePath));
  // Removing seven bytes leaves the size stored in the root too large, as when a take is killed
  // while writing.
  fs::resize_file(kept, fs::file_size(kept) - 7);
  ComPtr<IEditJournal> reopened;
  reopened.Attach(new EditJournalFile(kept.c_str()));
  IChunkFile* file = nullptr;
  ASSERT_EQ(reopened->GetChunkFile(&file), S_OK);
  EXPECT_EQ(file->GetCurrentChunk()->size, fs::file_size(kept) - 16);
  // GetChunkFile hands out a reference that the caller must release.
  file->Release();
  reopened->CloseJournal();
  ASSERT_EQ(reopened->GetChunkFile(&file), E_UNEXPECTED) << "closed: no chunk file";

  // An edit journal is not a recording journal.
  ASSERT_EQ(doc.StartJournal(""), S_OK);
  ComPtr<EditJournalFile> other;
  other.Attach(new EditJournalFile(nullptr));
  EXPECT_EQ(other->OpenJournal(doc.JournalPath().c_str()), VS_E_NOT_A_JOURNAL);
  EXPECT_FALSE(other->IsOpen());
  // Opening another path deleted the object's own file earlier in this test; a file that was
  // refused does not belong to it and must stay.
  EXPECT_TRUE(fs::exists(doc.JournalPath()));
}

TEST_F(JournalRecord, ScanClassifiesEveryFile) {
  TestDocument first, second;
  ASSERT_EQ(first.StartJournal(""), S_OK);
  ASSERT_EQ(second.StartJournal(""), S_OK);
  // Two untitled documents with one take each: each take names its own document's journal.
  EditJournalFile* takeA = nullptr;
  EditJournalFile* takeB = nullptr;
  // Both documents have an empty path, so the path of the edit journal stored in the take is what
  // tells the two apart.
  ASSERT_EQ(CreateRecordingJournal(&first, "", first.JournalPath().c_str(), Probe(1).Get(), &takeA), S_OK);
  ASSERT_EQ(CreateRecordingJournal(&second, "", second.JournalPath().c_str(), Probe(2).Get(), &takeB), S_OK);
  char pathA[MAX_PATH] = {}, pathB[MAX_PATH] = {};
  takeA->GetJournalPath(pathA, sizeof(pathA));
  takeB->GetJournalPath(pathB, sizeof(pathB));
  // The second take was already recorded into its document's history before the end.
  second.GetHistory()->Push(Probe(2).Get(), 1);

  // Another version's journal, a link, a folder, a rewrite left behind and a bare root.
  const std::string foreign = TempFolder() + "/VNCforeign.tmp";
  fs::copy_file(first.JournalPath(), foreign);
  {
    std::fstream f(foreign, std::ios::in | std::ios::out | std::ios::binary);
    // Offset 32 is the start of the record, where the version text lies. The new text has the same
    // length, so the rest of the file stays well formed and the version alone makes it foreign.
    f.seekp(32);
    f.write("4.00", 4);
  }
  fs::create_symlink(first.JournalPath(), TempFolder() + "/VNClink.tmp");
  fs::create_directory(TempFolder() + "/VNCfolder.tmp");
  vs::testing::WriteFile(TempFolder() + "/VNCleft.tmp.new", "partial");
  // A root with no document record behind it, as left when the program ends just after creating
  // the file.
  vs::testing::WriteFile(TempFolder() + "/VNCbare.tmp", std::string("VNCMDSTM") + std::string(8, '\0'));

  const auto entries = ScanJournalFolder();
  auto kind = [&](const std::string& path) {
    const JournalScanEntry* entry = Find(entries, path);
    // -1 stands for a path that the scan did not list, which keeps it apart from every kind.
    return entry ? static_cast<int>(entry->kind) : -1;
  };
  EXPECT_EQ(kind(first.JournalPath()), JournalScanEntry::kEditJournal);
  EXPECT_EQ(kind(second.JournalPath()), JournalScanEntry::kEditJournal);
  EXPECT_EQ(kind(pathA), JournalScanEntry::kPendingRecording);
  EXPECT_EQ(Find(entries, pathA)->editJournalPath, first.JournalPath());
  EXPECT_EQ(kind(pathB), JournalScanEntry::kFinishedRecording);
  EXPECT_EQ(Find(entries, pathB)->editJournalPath, second.JournalPath());
  EXPECT_EQ(kind(foreign), JournalScanEntry::kForeign);
  EXPECT_TRUE(fs::exists(foreign)) << "another version's file is left alone";
  EXPECT_EQ(kind(TempFolder() + "/VNClink.tmp"), -1);
  EXPECT_EQ(kind(TempFolder() + "/VNCfolder.tmp"), -1);
  EXPECT_FALSE(fs::exists(TempFolder() + "/VNCleft.tmp.new"));
  EXPECT_EQ(kind(TempFolder() + "/VNCbare.tmp"), JournalScanEntry::kIncomplete);
  EXPECT_TRUE(fs::exists(first.JournalPath()));
  // Releasing a take deletes its file, so both are held until the scan and its checks are done.
  takeA->Release();
  takeB->Release();
}

TEST_F(JournalRecord, ScanReadsSaveMarks) {
  const std::string target = vs::testing::TestPath("song.vls");
  // Brings a document to the point just before a save is committed: one command, an existing
  // temporary file and a save mark as the last record of the journal. The caller then decides how
  // the save ends.
  auto marked = [&](TestDocument& doc, const std::string& temporary) {
    EXPECT_EQ(doc.StartJournal(""), S_OK);
    doc.GetHistory()->Perform(Probe(1).Get(), 1);
    ComPtr<IEditSaveMark> marks;
    ComPtr<IEditHistory>(doc.GetHistory()).As(&marks);
    vs::testing::WriteFile(temporary, "");
    EXPECT_EQ(marks->MarkSave(temporary.c_str(), target.c_str()), S_OK);
    EXPECT_EQ(ListJournal(doc.JournalPath()), (Strings{"DOC", "probe 1", "SAV"}));
    return marks;
  };
  TestDocument unfinished, committed, cancelled;
  const std::string temporary = vs::testing::TestPath("QNsave.tmp");
  marked(unfinished, temporary);
  const std::string gone = vs::testing::TestPath("QNgone.tmp");
  marked(committed, gone);
  fs::remove(gone);
  // The three documents share this target, so it also exists for the unfinished save. That one
  // still counts as unfinished, because its temporary file is there.
  vs::testing::WriteFile(target, "saved");
  ComPtr<IEditSaveMark> marks = marked(cancelled, vs::testing::TestPath("QNcancel.tmp"));
  // Cancelling takes the mark off the end of the journal again, so the scan sees an ordinary edit
  // journal even though that save's temporary file was not removed here.
  ASSERT_EQ(marks->CancelSaveMark(), S_OK);
  EXPECT_EQ(ListJournal(cancelled.JournalPath()), (Strings{"DOC", "probe 1"}));

  const auto entries = ScanJournalFolder();
  // The temporary file still exists: the save did not finish; it goes, and so does the mark.
  EXPECT_EQ(Find(entries, unfinished.JournalPath())->kind, JournalScanEntry::kEditJournal);
  EXPECT_FALSE(fs::exists(temporary));
  // The scan changes the journal here: it removes the stale mark, so a later scan cannot mistake
  // the missing temporary file for a committed save.
  EXPECT_EQ(ListJournal(unfinished.JournalPath()), (Strings{"DOC", "probe 1"}));
  // The temporary file is gone and the target exists: the save was committed.
  EXPECT_EQ(Find(entries, committed.JournalPath())->kind, JournalScanEntry::kSuperseded);
  EXPECT_EQ(Find(entries, committed.JournalPath())->savedTarget, target);
  EXPECT_TRUE(fs::exists(committed.JournalPath())) << "the scan deletes no journal";
  EXPECT_EQ(Find(entries, cancelled.JournalPath())->kind, JournalScanEntry::kEditJournal);
}

}  // namespace
