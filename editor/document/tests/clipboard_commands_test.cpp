// editsample, copy and cut on the GUI thread under the offscreen platform: the command table, the
// block copy leaves on the clipboard and the list behind it, which only this process resolves and
// which empties when the clipboard stops holding it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <cstring>

#include "editor/document/command_clipboard.h"
#include "editor/document/sample_commands.h"
#include "editor/document/tests/command_table.h"
#include "ui/clipboard.h"
#include "ui/tests/ui_test_support.h"

using namespace vs::editortest;
using vs::ui::testing::Journal;
using vs::ui::testing::Pump;

namespace {

constexpr UINT kDestroyClipboard = 0x0307;

// The program's owner window: it clears the list when the clipboard lets its contents go.
HWND& OwnerWindow() {
  // Handed out by reference so that SetUp can store each test's new window here and the fixtures
  // below can read it.
  static HWND owner = nullptr;
  return owner;
}

// Needs SetUp to have run, because the document takes whatever window OwnerWindow holds at this
// moment.
void WithOwner(TestDocument& doc) {
  TwoTracks(doc);
  doc.host.mainWindow = OwnerWindow();
}

// Both tracks selected over 1000 to 4000: beyond the mono track's end (3000).
void CopyFixture(TestDocument& doc) {
  WithOwner(doc);
  doc.SelectTrack(-1, 1);
  // The ends are given in reverse on purpose: the tests expect the same range as 1000 to 4000.
  doc.SetSelection(4000, 1000, 1);
}

// The cursor at sample 1234 of track 0, which alone is selected: where editsample's Undo leaves them.
void SampleFixture(TestDocument& doc) {
  WithOwner(doc);
  // Index -1 addresses all tracks, so this clears the selection before track 0 is added.
  doc.SelectTrack(-1, 0);
  doc.SelectTrack(0, 1);
  doc.SetSelection(1234, 1234, 1);
}

// Returns the raw bytes of the copy format, or an empty vector when the clipboard cannot be opened
// or does not hold that format. The bytes are copied out while the memory is locked, and the
// clipboard is closed again so that the next command can open it.
std::vector<BYTE> ClipboardBlock() {
  std::vector<BYTE> bytes;
  if (!OpenClipboard(nullptr)) return bytes;
  if (HANDLE data = GetClipboardData(GetCopyClipboardFormat())) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(data));
    bytes.assign(p, p + GlobalSize(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return bytes;
}

// Lays the words out as little-endian 32-bit values whatever the host's byte order: {2} becomes 02
// 00 00 00.
std::vector<BYTE> Block(std::vector<uint32_t> words) {
  std::vector<BYTE> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<BYTE>(words[i] >> (8 * b));
  }
  return bytes;
}

int64_t ClipLength(IClip* clip) {
  int64_t length = 0;
  clip->GetLength(&length);
  return length;
}

// Tests below pick rows by index, 0 for editsample and 1 for copy, so new rows belong at the end.
// In each row the number is the record's size in bytes, and the lambda after it checks the fields
// that follow the first 258 bytes, which are all that copy and cut write.
const CommandRow kRows[] = {
    {"editsample", SampleFixture,
     [](TestDocument& doc) { return Make<EditSampleCommand>("Pencil", &doc, 0, 1, 1234, -1000); }, 296,
     [](const std::vector<BYTE>& r) {
       // The fields sit at their natural alignment and the gaps must be zero. From 258 the first
       // 64-bit position moves up to 264, the second follows at 272, the track at 280 and the
       // 16-bit channel at 284. The value then aligns to 288, and the end rounds up from 292 to
       // 296.
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 1234);
       EXPECT_EQ(I64(r, 272), 1234);
       EXPECT_EQ(I32(r, 280), 0);
       EXPECT_EQ(r[284] | r[285] << 8, 1);
       EXPECT_TRUE(Zero(r, 286, 288));
       EXPECT_EQ(I32(r, 288), -1000);
       EXPECT_TRUE(Zero(r, 292, 296));
     }},
    {"copy", CopyFixture, [](TestDocument& doc) { return Make<CopyCommand>("Copy", &doc); }, 258, nullptr, false},
    {"cut", CopyFixture, [](TestDocument& doc) { return Make<CutCommand>("Cut", &doc); }, 258, nullptr},
};

class ClipboardCommands : public vs::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    RegisterTestCommands();
    Shared();
    OwnerWindow() = Create(0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    // Stands in for the program's window procedure. Windows sends this message to the clipboard's
    // owner when the contents are emptied, and without this handler the list would keep its clips
    // after the clipboard had dropped the block.
    Journal::Instance().handlers[OwnerWindow()] = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
      if (message != kDestroyClipboard) return false;
      ClearCommandClipboardData();
      *result = 0;
      return true;
    };
  }
  void TearDown() override {
    // The list is shared by the whole process and holds references to clips, so it is emptied
    // before the base class tears down and before the next test starts.
    ClearCommandClipboardData();
    UiTest::TearDown();
  }
};

TEST_F(ClipboardCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

TEST_F(ClipboardCommands, ASampleBeyondTheEngineEndsTheReadableJournal) {
  // 264 and 272 are the record's two 64-bit sample positions; each is tried on its own.
  for (const size_t at : {264, 272}) RunBoundedPositionRow(kRows[0], at);
}

TEST_F(ClipboardCommands, ShortRecordsFailTheirLoad) {
  RunShortRecordRow(kRows[0]);
  RunShortRecordRow(kRows[1]);
}

TEST_F(ClipboardCommands, CopyListsTheSelectedTracksInOrderUpToTheirEnds) {
  TestDocument doc;
  CopyFixture(doc);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), S_OK);
  const std::vector<BYTE> block = ClipboardBlock();
  // The block is a count, the list's serial, then one index per clip: four words, 16 bytes.
  EXPECT_EQ(block, Block({2, CommandClipboard::Serial(), 0, 1}));
  const auto& clips = CommandClipboard::Clips();
  ASSERT_EQ(clips.size(), 2u);
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
    EXPECT_EQ(clips[i].track.Get(), track.Get()) << i;
  }
  // The stereo track covers the whole selection, 4000 - 1000 = 3000 samples; the other is cut at
  // its end, 3000 - 1000 = 2000.
  EXPECT_EQ(ClipLength(clips[0].clip.Get()), 3000);
  EXPECT_EQ(ClipLength(clips[1].clip.Get()), 2000) << "the mono track ends at 3000";
  std::vector<CopiedClip> resolved;
  ASSERT_EQ(CommandClipboard::Resolve(block.data(), block.size(), &resolved), S_OK);
  ASSERT_EQ(resolved.size(), 2u);
  // Resolving hands back the very clip in the list, not a copy of it.
  EXPECT_EQ(resolved[1].clip.Get(), clips[1].clip.Get());
  EXPECT_EQ(GetCopyClipboardFormat(), GetCopyClipboardFormat());
  // Registering a name again returns the same format id, so this pins the name behind the format.
  EXPECT_EQ(GetCopyClipboardFormat(), RegisterClipboardFormat("VelnorSound4 Copy"));
}

TEST_F(ClipboardCommands, OnlyTheListsOwnBlocksResolve) {
  TestDocument doc;
  CopyFixture(doc);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), S_OK);
  const uint32_t serial = CommandClipboard::Serial();
  struct Case {
    const char* name;
    std::vector<BYTE> block;
  };
  // Block can only make whole words, so the 15-byte case is made by dropping the last byte of a
  // valid 16-byte block.
  std::vector<BYTE> truncated = Block({2, serial, 0, 1});
  truncated.pop_back();
  // Each entry breaks one rule of a valid block: the serial must be the current one, the size must
  // be exactly 8 bytes plus 4 per counted index, the count must not be zero, and an index must be
  // below the list's size, here 2.
  const Case cases[] = {
      {"an earlier copy's serial", Block({2, serial - 1, 0, 1})},
      {"one index too few", Block({2, serial, 0})},
      {"one index too many", Block({1, serial, 0, 1})},
      {"cut short", truncated},
      {"a count of 0", Block({0, serial})},
      {"an index outside the list", Block({1, serial, 2})},
      {"no serial", Block({1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CopiedClip> resolved;
    EXPECT_EQ(CommandClipboard::Resolve(c.block.data(), c.block.size(), &resolved), E_FAIL);
    // A rejected block must leave the output empty, with no partial result.
    EXPECT_TRUE(resolved.empty());
  }
}

TEST_F(ClipboardCommands, CutThenUndoRestoresTheDataAndKeepsTheClipboard) {
  TestDocument doc;
  CopyFixture(doc);
  const DocumentState before = TakeState(doc);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<CutCommand>("Cut", &doc).Get(), 1), S_OK);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 2000);
  // Read before Undo, so the later comparison shows that Undo writes nothing to the clipboard. The
  // block resolving afterwards shows that the serial and the list stayed as well.
  const std::vector<BYTE> block = ClipboardBlock();
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
  EXPECT_EQ(ClipboardBlock(), block);
  std::vector<CopiedClip> resolved;
  EXPECT_EQ(CommandClipboard::Resolve(block.data(), block.size(), &resolved), S_OK);
  EXPECT_EQ(resolved.size(), 2u);
}

TEST_F(ClipboardCommands, TheListEmptiesWhenTheClipboardLetsItGo) {
  TestDocument doc;
  CopyFixture(doc);
  // Another window of the program empties the clipboard.
  ASSERT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), S_OK);
  ASSERT_EQ(CommandClipboard::Clips().size(), 2u);
  HWND other = Create(0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  ASSERT_TRUE(OpenClipboard(other));
  ASSERT_TRUE(EmptyClipboard());
  CloseClipboard();
  // No Pump is needed here: emptying the clipboard notifies the owner window within the call.
  EXPECT_TRUE(CommandClipboard::Clips().empty());

  // Another program replaces the system clipboard's text.
  ASSERT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), S_OK);
  ASSERT_EQ(CommandClipboard::Clips().size(), 2u);
  QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
  // A change made through Qt's clipboard is only checked after pumping, unlike the direct call
  // above.
  Pump();
  EXPECT_TRUE(CommandClipboard::Clips().empty());
  EXPECT_FALSE(IsClipboardFormatAvailable(GetCopyClipboardFormat()));
}

TEST_F(ClipboardCommands, FailingCopies) {
  TestDocument doc;
  CopyFixture(doc);
  // This copy must succeed first, or the empty list and clipboard checked below would prove
  // nothing.
  ASSERT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), S_OK);
  doc.SetSelection(2000, 2000, 1);
  EXPECT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), E_FAIL);
  EXPECT_TRUE(CommandClipboard::Clips().empty());
  EXPECT_FALSE(IsClipboardFormatAvailable(GetCopyClipboardFormat())) << "emptied before the selection was read";
  doc.host.mainWindow = nullptr;
  // A usable range again, so that E_POINTER can only come from the missing owner window and not
  // from the empty selection.
  doc.SetSelection(0, 100, 1);
  EXPECT_EQ(doc.GetHistory()->Perform(Make<CopyCommand>("Copy", &doc).Get(), 1), E_POINTER);
}

TEST_F(ClipboardCommands, EditSampleUndoLeavesTheCursorAtTheSample) {
  TestDocument doc;
  WithOwner(doc);
  // Both tracks start out selected, so track 0 being unselected after the edit is the command's
  // doing.
  doc.SelectTrack(-1, 1);
  doc.SetSelection(10, 4000, 1);
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(1, track.ReleaseAndGetAddressOf());
  LONG original = 0, value = 0;
  track->GetSample(0, 2500, &original);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<EditSampleCommand>("Pencil", &doc, 1, 0, 2500, 12345).Get(), 1), S_OK);
  track->GetSample(0, 2500, &value);
  EXPECT_EQ(value, 12345);
  EXPECT_FALSE(doc.IsTrackSelected(0));
  EXPECT_TRUE(doc.IsTrackSelected(1));
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  track->GetSample(0, 2500, &value);
  EXPECT_EQ(value, original);
  int64_t start = 0, end = 0;
  doc.GetSelection(&start, &end);
  // Undo does not bring back the old selection of 10 to 4000: it collapses to the edited sample,
  // with only the edited track selected.
  EXPECT_EQ(start, 2500);
  EXPECT_EQ(end, 2500);
  EXPECT_FALSE(doc.IsTrackSelected(0));
  EXPECT_TRUE(doc.IsTrackSelected(1));
}

}  // namespace
