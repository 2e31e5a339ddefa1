// The edit history and its journal: the stacks, the mirror of the undo stack in the file, folds,
// the journal base, failed steps, and journals that a kill cut anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "editor/document/edit_command_registry.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/journal_record.h"
#include "editor/document/testing/test_document.h"
#include "testing/test_support.h"

using namespace vs::editortest;
using Strings = std::vector<std::string>;

namespace {

ComPtr<IEditCommand> Probe(LONG id) {
  ComPtr<IEditCommand> probe;
  // Attach takes over the reference the new object starts with. Taking a second one here would
  // leave the probe alive after its last owner let go.
  probe.Attach(new ProbeCommand(id, "Probe"));
  return probe;
}

// A group of probes with the given ids.
ComPtr<IEditCommand> Group(std::initializer_list<LONG> ids) {
  ComPtr<IEditCommand> group;
  group.Attach(new TestGroup("Group"));
  ComPtr<IEditCommandList> list;
  group.As(&list);
  // The temporary gives up its reference at the end of the statement, so the probe lives on in the
  // group through the reference the list holds.
  for (LONG id : ids) list->Add(Probe(id).Get());
  return group;
}

// Lists the undo stack from the newest entry down, the reverse of the order in ListJournal: after
// commands 1 and 2 it gives "2", "1". A probe shows as its id and any other command, such as a
// group, as its type name, so tests that only need the depth can take the size of the result.
Strings UndoIds(IEditHistory* history) {
  ComPtr<IEnumEditCommand> walk;
  history->EnumUndo(walk.ReleaseAndGetAddressOf());
  Strings ids;
  ComPtr<IEditCommand> command;
  while (walk->Next(command.ReleaseAndGetAddressOf()) == S_OK) {
    char type[128] = {};
    command->GetTypeName(type, sizeof(type));
    auto* probe = dynamic_cast<ProbeCommand*>(command.Get());
    ids.push_back(probe ? std::to_string(probe->Id()) : type);
  }
  return ids;
}

// Writes the first length bytes of one file over another. The string starts out zero-filled, so a
// length beyond the end of the source would pad the copy with zeros; the cut test stays within the
// source's size.
void CopyFile(const std::string& from, const std::string& to, uint64_t length) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(length));
}

// A folder in memory where the system has one: the cut test flushes thousands of files.
std::string ScratchFolder() {
  // The static is set by the first call, so later calls name the same folder instead of making
  // another. mkdtemp replaces the X characters in templ itself, which is why it is a writable
  // array.
  static const std::string folder = [] {
    char templ[] = "/dev/shm/vs-journal-XXXXXX";
    if (mkdtemp(templ)) return std::string(templ);
    return vs::testing::TestPath("");
  }();
  return folder;
}

struct ScratchCleanup {
  ~ScratchCleanup() {
    // Searching with rfind from position 0 tests for a prefix. Only a folder made under /dev/shm
    // is removed; the fallback is the tests' own folder and may hold other files. ScratchFolder
    // goes on returning the removed name afterwards, so the cleanup belongs at the end of the last
    // use in the process.
    if (ScratchFolder().rfind("/dev/shm/", 0) == 0) std::filesystem::remove_all(ScratchFolder());
  }
};

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaying a journal has to create commands from the type names stored in it, so the probe
    // and group types must be registered before a test opens one.
    RegisterTestCommands();
    // The log is shared by all probes and outlives a test, so entries from an earlier test would
    // otherwise show up in the comparison of this one.
    ProbeCommand::Log().clear();
  }
  TestDocument doc;
  IEditHistory* history() { return doc.GetHistory(); }
};

TEST_F(History, JournalMirrorsTheUndoStack) {
  ASSERT_EQ(doc.StartJournal(), S_OK);
  const std::string path = doc.JournalPath();
  for (LONG id = 1; id <= 3; ++id) ASSERT_EQ(history()->Perform(Probe(id).Get(), 1), S_OK);
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "probe 2", "probe 3"}));
  EXPECT_EQ(history()->Undo(), S_OK);
  EXPECT_EQ(history()->Undo(), S_OK);
  // Each undo takes one record off the end of the file, so what remains is what a replay should
  // restore: command 1.
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1"}));
  EXPECT_EQ(history()->Redo(), S_OK);
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "probe 2"}));
  EXPECT_EQ(UndoIds(history()), (Strings{"2", "1"}));
  // A new edit drops the redo entry.
  ASSERT_EQ(history()->Perform(Probe(4).Get(), 1), S_OK);
  // Before command 4 the redo stack still held command 3, since only 2 had been redone. S_FALSE
  // shows that it is gone, and the file goes from probe 2 straight to probe 4.
  EXPECT_EQ(history()->Redo(), S_FALSE);
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "probe 2", "probe 4"}));
  // E, U and R stand for Execute, Undo and Redo with the probe's id. R2 shows that a redo does not
  // run Execute again, and there is no R3 because the dropped entry was not called.
  EXPECT_EQ(ProbeCommand::Log(), (Strings{"E1", "E2", "E3", "U3", "U2", "R2", "E4"}));
}

TEST_F(History, EmptyStacksAndModifiedState) {
  // Calls that find an empty stack must not refresh the launcher, so the count is taken first and
  // compared after the three calls.
  const int refreshes = doc.host.launcherRefreshes;
  EXPECT_EQ(history()->Undo(), S_FALSE);
  EXPECT_EQ(history()->Redo(), S_FALSE);
  EXPECT_EQ(history()->Pop(nullptr), S_FALSE);
  EXPECT_EQ(doc.host.launcherRefreshes, refreshes);
  EXPECT_EQ(history()->Perform(nullptr, 1), E_POINTER);
  EXPECT_EQ(history()->Push(nullptr, 1), E_POINTER);
  EXPECT_EQ(history()->IsUnmodified(), 1);
  history()->SetKeepModified(1);
  // With the keep flag set, even an empty history counts as modified; Clear resets the flag along
  // with the stacks.
  EXPECT_EQ(history()->IsUnmodified(), 0);
  history()->Clear();
  EXPECT_EQ(history()->IsUnmodified(), 1);
  history()->Perform(Probe(1).Get(), 1);
  EXPECT_TRUE(doc.Modified());
  history()->Undo();
  EXPECT_FALSE(doc.Modified()) << "undoing every entry makes the document unmodified";
  // A failing Execute adds nothing.
  ComPtr<IEditCommand> failing = Probe(2);
  static_cast<ProbeCommand*>(failing.Get())->failExecute = E_ABORT;
  EXPECT_EQ(history()->Perform(failing.Get(), 1), E_ABORT);
  EXPECT_EQ(UndoIds(history()), Strings{});
}

// A step that fails must leave the stacks and the file agreeing with each other. The command stays
// on the stack it came from, so the same step can be tried again once the cause is gone, as the
// last redo does.
TEST_F(History, FailedUndoOrRedoKeepsTheCommandAndTheFile) {
  ASSERT_EQ(doc.StartJournal(), S_OK);
  const std::string path = doc.JournalPath();
  ComPtr<IEditCommand> a = Probe(1), b = Probe(2);
  history()->Perform(a.Get(), 1);
  history()->Perform(b.Get(), 1);
  // Comparing sizes around the failed undo shows that the record of command 2 was not cut off
  // before the command had reported success.
  const uint64_t size = FileSize(path);
  static_cast<ProbeCommand*>(b.Get())->failUndo = E_ABORT;
  EXPECT_EQ(history()->Undo(), E_ABORT);
  EXPECT_EQ(UndoIds(history()), (Strings{"2", "1"}));
  EXPECT_EQ(FileSize(path), size);
  static_cast<ProbeCommand*>(b.Get())->failUndo = S_OK;
  static_cast<ProbeCommand*>(b.Get())->failRedo = E_ABORT;
  EXPECT_EQ(history()->Undo(), S_OK);
  EXPECT_EQ(history()->Redo(), E_ABORT);
  EXPECT_EQ(UndoIds(history()), (Strings{"1"}));
  // Command 2 was undone, so its record is already gone; the failed redo must not write it back.
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1"}));
  static_cast<ProbeCommand*>(b.Get())->failRedo = S_OK;
  EXPECT_EQ(history()->Redo(), S_OK);
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "probe 2"}));
}

TEST_F(History, FoldKeepsThePoppedEntryUntilThePush) {
  ASSERT_EQ(doc.StartJournal(), S_OK);
  const std::string path = doc.JournalPath();
  history()->Perform(Probe(1).Get(), 1);
  history()->Perform(Probe(2).Get(), 1);
  ComPtr<IEditCommand> popped;
  // Pop hands the entry over without undoing it. The cut in the file is put off until the next
  // call shows whether a Push replaces the entry.
  ASSERT_EQ(history()->Pop(popped.ReleaseAndGetAddressOf()), S_OK);
  // A kill here restores the popped entry: the document still holds its effect.
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "probe 2"}));
  ComPtr<IEditCommand> group;
  group.Attach(new TestGroup("Probe"));
  ComPtr<IEditCommandList> list;
  group.As(&list);
  list->Add(popped.Get());
  list->Add(Probe(3).Get());
  ASSERT_EQ(history()->Push(group.Get(), 1), S_OK);
  // The group takes the place of the popped record: three top-level records before the fold and
  // three after it, with probe 2 now inside the last one.
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "testgroup(probe 2,probe 3)"}));
  // The rewrite goes through a second file beside the journal, named with ".new", which must not
  // be left behind once it has replaced the old one.
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  // The rewritten journal still follows the stack.
  history()->Undo();
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1"}));
  history()->Redo();
  history()->Perform(Probe(4).Get(), 1);
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "testgroup(probe 2,probe 3)", "probe 4"}));
  // A Pop followed by anything but a Push makes the cut first.
  history()->Pop(popped.ReleaseAndGetAddressOf());
  history()->Undo();
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1"}));
}

TEST_F(History, FailedSaveRewritesOnceThenGivesTheJournalUp) {
  ASSERT_EQ(doc.StartJournal(), S_OK);
  const std::string path = doc.JournalPath();
  history()->Perform(Probe(1).Get(), 1);
  ComPtr<IEditCommand> once = Probe(2);
  // One failing save spoils the first write of the record. The rewrite saves the commands again,
  // and by then the probe succeeds.
  static_cast<ProbeCommand*>(once.Get())->failSaves = 1;
  EXPECT_EQ(history()->Perform(once.Get(), 1), S_OK);
  EXPECT_EQ(ListJournal(path), (Strings{"DOC", "probe 1", "probe 2"})) << "the rewrite saved it";
  EXPECT_TRUE(doc.host.errors.empty());
  ComPtr<IEditCommand> never = Probe(3);
  // A count this high outlasts the rewrite as well, so the journal is closed and deleted, and the
  // host gets its single error message.
  static_cast<ProbeCommand*>(never.Get())->failSaves = 100;
  history()->Perform(never.Get(), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  EXPECT_EQ(doc.host.errors.size(), 1u);
  history()->Perform(Probe(4).Get(), 1);
  history()->Undo();
  EXPECT_EQ(doc.host.errors.size(), 1u) << "the user is told once";
  // Command 3 stays on the stack although it could not be saved. Command 4 is absent because it
  // was undone, not because the journal was lost.
  EXPECT_EQ(UndoIds(history()), (Strings{"3", "2", "1"})) << "editing goes on";
}

TEST_F(History, JournalBaseAboveTheOpeningStack) {
  // A journal file holding two commands, opened over a history that already holds two entries.
  std::string path;
  {
    TestDocument writer;
    ASSERT_EQ(writer.StartJournal(), S_OK);
    writer.GetHistory()->Perform(Probe(3).Get(), 1);
    writer.GetHistory()->Perform(Probe(4).Get(), 1);
    path = writer.JournalPath();
    const std::string keep = vs::testing::TestPath("base.tmp");
    std::filesystem::copy_file(path, keep);
    // The copy is made while the writer still exists, so the test does not depend on what becomes
    // of the writer's journal when the block ends.
    path = keep;
  }
  history()->Perform(Probe(1).Get(), 1);
  history()->Perform(Probe(2).Get(), 1);
  ComPtr<IEditJournal> journal;
  ComPtr<IEditHistory>(history()).As(&journal);
  ASSERT_EQ(journal->OpenJournal(path.c_str()), S_OK);
  // Opening replays 3 and 4 on top of 1 and 2. The base is therefore a depth of two: the file
  // describes the entries above it and knows nothing of those below.
  EXPECT_EQ(UndoIds(history()), (Strings{"4", "3", "2", "1"}));
  history()->Undo();
  history()->Undo();
  EXPECT_EQ(ListJournal(path), (Strings{"DOC"}));
  EXPECT_TRUE(doc.host.errors.empty());
  history()->Undo();  // below the base: the journal can no longer describe the document
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(doc.host.errors.size(), 1u);
  // Below the base no new journal is asked for yet. The redo of command 2 brings the stack back to
  // two entries, and that is when the request comes.
  EXPECT_EQ(doc.FreshJournalRequests(), 0);
  history()->Redo();
  EXPECT_EQ(doc.FreshJournalRequests(), 1);
  EXPECT_FALSE(doc.JournalPath().empty());
  EXPECT_TRUE(std::filesystem::exists(doc.JournalPath()));
  history()->Redo();
  // The fresh journal starts from the document as it stands with 1 and 2 applied, so its first
  // command is probe 3; probe 2 is not recorded in it.
  EXPECT_EQ(ListJournal(doc.JournalPath()), (Strings{"DOC", "probe 3"}));
}

TEST_F(History, OpeningPlainAndForeignFiles) {
  ComPtr<IEditJournal> journal;
  ComPtr<IEditHistory>(history()).As(&journal);
  const std::string empty = vs::testing::TestPath("empty.tmp");
  vs::testing::WriteFile(empty, "");
  ASSERT_EQ(journal->OpenJournal(empty.c_str()), S_OK);
  journal->CloseJournal();
  // An empty file is accepted and given a bare 16-byte root, with no document record, so the
  // listing is empty.
  EXPECT_EQ(FileSize(empty), 16u);
  EXPECT_EQ(ListJournal(empty), Strings{});

  // A root whose stored size was never written still gives its commands.
  std::string path;
  {
    TestDocument writer;
    writer.StartJournal();
    writer.GetHistory()->Perform(Probe(1).Get(), 1);
    writer.GetHistory()->Perform(Probe(2).Get(), 1);
    path = vs::testing::TestPath("zero-root.tmp");
    std::filesystem::copy_file(writer.JournalPath(), path);
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // A chunk header holds an eight-byte name and then an eight-byte size, so offset 8 is the
    // root's size.
    f.seekp(8);
    const char zero[8] = {};
    f.write(zero, 8);
  }
  ASSERT_EQ(journal->OpenJournal(path.c_str()), S_OK);
  EXPECT_EQ(UndoIds(history()), (Strings{"2", "1"}));
  EXPECT_FALSE(doc.Modified()) << "replaying marks nothing modified";
  journal->CloseJournal();

  const std::string other = vs::testing::TestPath("other.tmp");
  vs::testing::WriteFile(other, std::string("VNCMDREC") + std::string(8, '\0'));
  EXPECT_EQ(journal->OpenJournal(other.c_str()), VS_E_NOT_A_JOURNAL);
  char buffer[4] = {};
  EXPECT_EQ(journal->GetJournalPath(nullptr, 4), E_POINTER);
  ComPtr<IEditHistory> fresh;
  // A history made without a document has had no journal opened, which gives the closed state that
  // the next check needs.
  CreateEditHistory(nullptr, fresh.ReleaseAndGetAddressOf());
  ComPtr<IEditJournal> closed;
  fresh.As(&closed);
  IChunkFile* chunkFile = nullptr;
  EXPECT_LT(closed->GetChunkFile(&chunkFile), 0) << "no chunk file while closed";
  (void)buffer;

  // Links and files of another kind are not opened.
  const std::string link = vs::testing::TestPath("link.tmp");
  // The link points at a journal that opened without trouble above, so the refusal can only come
  // from its being a link.
  std::filesystem::create_symlink(path, link);
  EXPECT_LT(journal->OpenJournal(link.c_str()), 0);
  const std::string folder = vs::testing::TestPath("folder.tmp");
  std::filesystem::create_directory(folder);
  EXPECT_LT(journal->OpenJournal(folder.c_str()), 0);
}

// A journal of mixed plain commands and groups, nested and not.
std::string WriteMixedJournal(int commands, Strings& expected) {
  TestDocument writer;
  writer.StartJournal();
  IEditHistory* history = writer.GetHistory();
  LONG id = 1;
  for (int i = 0; i < commands; ++i) {
    // With 30 commands this picks 3, 13 and 23 for nested groups, and the next test picks 1, 8,
    // 15, 22 and 29 for flat ones. With 4 commands the sequence is plain, flat group, plain,
    // nested group; the damage test relies on that nested group being last.
    if (i % 10 == 3) {
      ComPtr<IEditCommand> inner = Group({id, id + 1});
      ComPtr<IEditCommand> outer;
      outer.Attach(new TestGroup("outer"));
      ComPtr<IEditCommandList> list;
      outer.As(&list);
      list->Add(inner.Get());
      list->Add(Probe(id + 2).Get());
      history->Perform(outer.Get(), 1);
      expected.push_back("testgroup(testgroup(probe " + std::to_string(id) + ",probe " + std::to_string(id + 1) +
                         "),probe " + std::to_string(id + 2) + ")");
      id += 3;
    } else if (i % 7 == 1) {
      history->Perform(Group({id, id + 1}).Get(), 1);
      expected.push_back("testgroup(probe " + std::to_string(id) + ",probe " + std::to_string(id + 1) + ")");
      id += 2;
    } else {
      history->Perform(Probe(id).Get(), 1);
      expected.push_back("probe " + std::to_string(id));
      ++id;
    }
  }
  // The caller gets a copy with a fixed name, since the writer and its journal do not outlast this
  // function.
  const std::string kept = vs::testing::TestPath("mixed.tmp");
  std::filesystem::copy_file(writer.JournalPath(), kept, std::filesystem::copy_options::overwrite_existing);
  return kept;
}

// Where each top-level chunk of a journal ends.
std::vector<uint64_t> ChunkEnds(const std::string& path) {
  std::vector<uint64_t> ends;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The walk starts after the root's header and does not trust the root's size.
  uint64_t at = 16;
  while (at + 16 <= bytes.size()) {
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + 8 + i])) << (8 * i);
    // Data of odd length is followed by one padding byte that the size does not count: a size of 5
    // takes 16 + 5 + 1 = 22 bytes.
    at += 16 + size + (size & 1);
    ends.push_back(at);
  }
  return ends;
}

TEST_F(History, EveryCutOfAJournalReplaysItsWholeChunks) {
  Strings expected;
  const std::string source = WriteMixedJournal(30, expected);
  const std::vector<uint64_t> ends = ChunkEnds(source);
  // One chunk for the document record and one for each command, so ends[0] closes the document
  // record and ends[n] closes command n.
  ASSERT_EQ(ends.size(), expected.size() + 1);
  const uint64_t full = FileSize(source);
  // Declared before the reader, so it is destroyed after it, and the folder goes once the reader
  // has let go of the file.
  ScratchCleanup cleanup;
  const std::string cut = ScratchFolder() + "/cut.tmp";
  TestDocument reader;
  ComPtr<IEditJournal> journal;
  ComPtr<IEditHistory>(reader.GetHistory()).As(&journal);
  for (uint64_t length = ends[0]; length <= full; ++length) {
    CopyFile(source, cut, length);
    // Counts the commands that fit whole. With ends of 532, 560 and 600, a length of 570 gives 1:
    // the open reports S_FALSE for the dropped tail, one entry is replayed and the file shrinks to
    // 560.
    size_t whole = 0;
    while (whole + 1 < ends.size() && ends[whole + 1] <= length) ++whole;
    reader.GetHistory()->Clear();
    const HRESULT result = journal->OpenJournal(cut.c_str());
    ASSERT_EQ(result, length == ends[whole] ? S_OK : S_FALSE) << "length " << length;
    ASSERT_EQ(UndoIds(reader.GetHistory()).size(), whole) << "length " << length;
    ASSERT_EQ(FileSize(cut), ends[whole]) << "length " << length;
    // Appending and listing at every length would be slow, so a sample is checked. It shows that
    // new records go right after the last whole chunk.
    if (length % 97 == 0 || length == full) {
      reader.GetHistory()->Perform(Probe(999).Get(), 1);
      Strings after(expected.begin(), expected.begin() + static_cast<long>(whole));
      after.insert(after.begin(), "DOC");
      after.push_back("probe 999");
      ASSERT_EQ(ListJournal(cut), after) << "length " << length;
    }
  }
}

TEST_F(History, DamagedLastChunksAreDropped) {
  Strings expected;
  const std::string source = WriteMixedJournal(4, expected);
  const std::vector<uint64_t> ends = ChunkEnds(source);
  const uint64_t full = FileSize(source);
  const uint64_t lastStart = ends[ends.size() - 2];
  // The name labels failures and also selects the expected result further down, so a renamed case
  // needs the same change in those comparisons.
  struct Damage {
    const char* name;
    std::function<void(std::fstream&)> apply;
  };
  const Damage damages[] = {
      {"size beyond the end",
       [&](std::fstream& f) {
         f.seekp(static_cast<std::streamoff>(lastStart + 8));
         // Read as little-endian, these bytes give a size of 65536, far more than this short file
         // holds.
         const char big[8] = {'\x00', '\x00', '\x01', 0, 0, 0, 0, 0};
         f.write(big, 8);
       }},
      {"zero-filled data",
       [&](std::fstream& f) {
         f.seekp(static_cast<std::streamoff>(lastStart + 16));
         const std::string zeros(full - lastStart - 16, '\0');
         f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
       }},
      {"zero-filled tail",
       [&](std::fstream& f) {
         f.seekp(static_cast<std::streamoff>(full));
         const std::string zeros(600, '\0');
         f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
       }},
      {"unregistered type name",
       [&](std::fstream& f) {
         // Skips the headers of the group and its first child and two bytes of that child's data.
         // Ten bytes are replaced in place, so every size still fits and only the lookup of the
         // type fails.
         f.seekp(static_cast<std::streamoff>(lastStart + 16 + 16 + 2));
         f.write("nosuchname", 10);
       }},
      {"group overflowing its chunk",
       [&](std::fstream& f) {
         // The first child of the last group claims one more byte than the group holds.
         f.seekp(static_cast<std::streamoff>(lastStart + 16 + 8));
         // The bytes store 0x1010, or 4112, as the child's size. The group's own size is
         // untouched, so the fault shows only when the group's contents are read.
         const char big[8] = {'\x10', '\x10', 0, 0, 0, 0, 0, 0};
         f.write(big, 8);
       }},
  };
  for (const Damage& damage : damages) {
    const std::string path = vs::testing::TestPath("damaged.tmp");
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    {
      // The inner block closes the stream, so the damage is in the file before the journal is
      // opened.
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      damage.apply(f);
    }
    TestDocument reader;
    ComPtr<IEditJournal> journal;
    ComPtr<IEditHistory>(reader.GetHistory()).As(&journal);
    const HRESULT result = journal->OpenJournal(path.c_str());
    const bool tail = std::string(damage.name) == "zero-filled tail";
    const bool unregistered = std::string(damage.name) == "unregistered type name";
    // An unknown type gives E_FAIL where the other cases give S_FALSE, yet the journal is still
    // cut back and stays open, as the append below shows. The zero tail costs no command, so there
    // the file returns to its full original size.
    EXPECT_EQ(result, tail ? S_FALSE : unregistered ? E_FAIL : S_FALSE) << damage.name;
    EXPECT_EQ(UndoIds(reader.GetHistory()).size(), expected.size() - (tail ? 0 : 1)) << damage.name;
    EXPECT_EQ(FileSize(path), tail ? full : lastStart) << damage.name;
    reader.GetHistory()->Perform(Probe(77).Get(), 1);
    EXPECT_EQ(ListJournal(path).back(), "probe 77") << damage.name;
  }
}

}  // namespace
