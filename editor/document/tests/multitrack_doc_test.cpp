// The multitrack document through a small framework application: the engine, the history and the
// journal are real; the application, the main frame and the view are recording links.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "com/global_memory.h"
#include "common/format/temp_files.h"
#include "editor/document/journal_record.h"
#include "editor/document/tests/doc_fixture.h"
#include "fileio/file_helper.h"
#include "shell/mail.h"
#include "testing/test_support.h"

namespace vs::doctest {
namespace {

using vs::editortest::ProbeCommand;

// The 500 bytes of the journal's "VNCMDDOC" chunk.
std::vector<BYTE> JournalRecordBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string id = "VNCMDDOC";
  auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
  // The text of the chunk follows 16 bytes after the start of its id. A missing or short chunk
  // gives an empty vector, so the caller's comparison fails instead of reading past the end.
  if (at == bytes.end() || bytes.end() - at < 16 + 500) return {};
  return std::vector<BYTE>(at + 16, at + 16 + 500);
}

// Builds the expected record byte by byte from fixed offsets, so a change in the stored layout
// shows up as a difference. The title has 128 bytes (96 to 224) and the path 260 (224 to 484); the
// numbers fill the rest up to 500.
std::vector<BYTE> GoldenRecord(const std::string& title, const std::string& path, DWORD mode, DWORD rate, WORD bits,
                               WORD recordChannels, DWORD split) {
  std::vector<BYTE> bytes(500, 0);
  // No closing zero is copied; it comes from the zero fill. The caller must therefore keep each
  // text shorter than its field.
  auto text = [&](size_t at, const std::string& value) { std::copy(value.begin(), value.end(), bytes.begin() + at); };
  auto put = [&](size_t at, uint32_t value, int width) {
    // The low byte goes first: 44100 is 0xAC44 and is stored as 44 AC 00 00.
    for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
  };
  text(0, "5.00");
  text(32, "H");
  text(64, "R4");
  text(96, title);
  text(224, path);
  put(484, mode, 4);
  put(488, rate, 4);
  put(492, bits, 2);
  put(494, recordChannels, 2);
  put(496, split, 4);
  return bytes;
}

// A failed ASSERT leaves only this helper, and the calling test runs on.
void Perform(CQnMultiTrackDoc* document, LONG id) {
  ComPtr<IEditCommand> command;
  // Attach takes over the reference the new object starts with. Assigning the pointer in the usual
  // way would add a second one that nobody releases.
  command.Attach(new ProbeCommand(id, "probe"));
  ASSERT_GE(document->GetHistory()->Perform(command.Get(), 1), 0);
}

TEST_F(DocumentTest, NewDocumentSelectsMutesLinkedTracksAndKeepsMarkersAndItsJournal) {
  // Logging has to be on before the document is made, because the journal is begun together with
  // it.
  app_->commandLogging = TRUE;
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  AddTrack(doc, 1, 1000);
  ASSERT_EQ(doc->GetTrackCount(), 3);
  // The first 1 is the mono track that the document starts with.
  ASSERT_EQ(doc->GetTrackChannelCounts(), (TrackChannelCounts{1, 2, 1}));

  // Rows 1 and 2 are track 1's two channels; row 3 is track 2.
  WaveEditTool* tool = doc->GetEditTool();
  // Rows 2 and 3 are the second channel of track 1 and the whole of track 2. The engine mask of
  // track 1 is therefore 2, the bit of its second channel, while track 2 gets the mask for all
  // channels.
  tool->SelectChannelRows(2, 3, 0);
  // The range is given backwards and must reach the engine as 100 to 900.
  tool->SetSelection(900, 100, 0);
  EXPECT_EQ(EngineRange(doc), (SampleRange{100, 900}));
  EXPECT_EQ(EngineFlags(doc, 0) & kTrackSelected, 0);
  EXPECT_EQ(EngineFlags(doc, 1) & kTrackSelected, kTrackSelected);
  EXPECT_EQ(EngineMask(doc, 1), 2);
  EXPECT_EQ(EngineMask(doc, 2), kAllChannelsMask);

  // Tracks 0 and 1 share a group: muting one mutes both; a solo of track 2 silences them all but 2.
  doc->SetCurrentTrack(0);
  // The second argument 1 joins the current track's group and 0 gives the track a group of its
  // own. Track 1 therefore joins track 0, and track 2 stays alone.
  doc->SetTrackGroup(0, 0);
  doc->SetTrackGroup(1, 1);
  doc->SetTrackGroup(2, 0);
  doc->SetTrackMute(1, 1);
  EXPECT_EQ(EngineFlags(doc, 0) & kTrackMute, kTrackMute);
  EXPECT_EQ(EngineSilenced(doc, 0) + EngineSilenced(doc, 1) + EngineSilenced(doc, 2), 2);
  doc->SetTrackSolo(2, 1);
  // Tracks 0 and 1 stay silent beside the solo of track 2.
  EXPECT_EQ(EngineSilenced(doc, 0) + EngineSilenced(doc, 1), 2);
  EXPECT_EQ(EngineSilenced(doc, 2), 0);

  MarkerRecord cue;
  cue.type = kMarkerCue;
  cue.track = -1;
  cue.start = cue.end = 300;
  ASSERT_EQ(doc->Markers().Add(&cue), 1);
  EXPECT_EQ(cue.id, 2);  // after the first track's label
  LONG id = cue.id;
  EXPECT_EQ(doc->Markers().Delete(&id), 1);
  // A deleted marker keeps its type and can be looked up under its negated id.
  EXPECT_EQ(doc->Markers().GetTypeById(-2), kMarkerCue);

  // The path is copied now because the document must not be asked for it after it has closed.
  const std::string journal = doc->GetJournalPath();
  ASSERT_FALSE(journal.empty());
  // A document that was never saved stores its title and an empty path.
  EXPECT_EQ(JournalRecordBytes(journal),
            GoldenRecord(doc->GetTitle().GetString(), "", 0, 44100, 16, 1, 0));
  doc->OnCloseDocument();
  Pump();
  // Closing in the normal way removes the journal, so a journal that remains points to an abnormal
  // end.
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(DocumentTest, JournalRecordTakesItsTitleFromThePathAndCutsATextThatFillsItsField) {
  app_->commandLogging = TRUE;
  // This value and the output mode set below are the last and the first number of the expected
  // record, so both are made 1 to tell them from the zeros of a plain document.
  app_->host.channelSplit = 1;
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  doc->SetOutputChannelMode(1);
  // 200 characters fill the 128-byte title field, which keeps 127 and a closing zero, but fit
  // whole in the 260 bytes of the path.
  const std::string longName(200, 'n');
  struct Case {
    std::string path, title, storedPath;
  } cases[] = {
      {"C:\\music\\take.vls", "take.vls", "C:\\music\\take.vls"},
      {"take.vls", "take.vls", "take.vls"},
      {longName, longName.substr(0, 127), longName},
  };
  for (const Case& c : cases) {
    doc->StartEditJournal(c.path.c_str());
    EXPECT_EQ(JournalRecordBytes(doc->GetJournalPath()), GoldenRecord(c.title, c.storedPath, 1, 44100, 16, 1, 1))
        << c.path;
  }
  // A fresh start deletes the journal it replaces.
  const std::string previous = doc->GetJournalPath();
  doc->StartEditJournal("");
  EXPECT_FALSE(std::filesystem::exists(previous));
  EXPECT_TRUE(std::filesystem::exists(doc->GetJournalPath()));
}

TEST_F(DocumentTest, WithoutCommandLoggingNoJournalIsWritten) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  doc->StartEditJournal("x.vls");
  EXPECT_TRUE(doc->GetJournalPath().empty());
  char folder[MAX_PATH] = {};
  PathPair pair;
  ASSERT_TRUE(GetProgramTempFolderTo(pair, folder, sizeof(folder)));
  // rfind with position 0 looks only at the start of the name, so a result of 0 means that the
  // name begins with VNC.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind("VNC", 0), 0u) << entry.path();
}

TEST_F(DocumentTest, AJournalThatCannotBeWrittenIsReportedAndTheDocumentGoesOnWithoutOne) {
  app_->commandLogging = TRUE;
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_FALSE(doc->GetJournalPath().empty());
  // A temporary folder where nobody, the superuser included, makes a file.
  const char* tmp = getenv("TMPDIR");
  const std::string saved = tmp ? tmp : "";
  // The variable belongs to the whole process, so the old value is saved first.
  setenv("TMPDIR", "/proc/self", 1);
  // The document already has a working journal here, so this tests a replacement that fails, not a
  // first start.
  doc->StartEditJournal("C:\\music\\take.vls");
  // The folder is put back before the first ASSERT below, which could leave the test and hand the
  // unusable folder to later ones. A variable that was not set is removed, not set to an empty
  // text.
  if (saved.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved.c_str(), 1);
  ASSERT_EQ(app_->host.errors.size(), 1u);
  // Failure codes are negative HRESULTs; the exact one is left open.
  EXPECT_LT(app_->host.errors[0], 0);
  Perform(doc, 4);
  EXPECT_TRUE(doc->IsModified());
  doc->OnCloseDocument();
  Pump();
}

TEST_F(DocumentTest, ResumedJournalReplaysItsCommandsAndAForeignFileLeavesTheDocumentUsable) {
  app_->commandLogging = TRUE;
  CQnMultiTrackDoc* first = NewDocument();
  ASSERT_NE(first, nullptr);
  Perform(first, 7);
  Perform(first, 8);
  // A journal left behind by an abnormal end: a copy of the open one.
  const std::string left = vs::testing::TestPath("left.tmp");
  // The first document is still open, so both commands must already be in the file when it is
  // copied.
  std::filesystem::copy_file(first->GetJournalPath(), left);

  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(doc->IsModified());
  // The log is shared by all probe commands and already holds the runs of the first document.
  // Without the clear, E7 and E8 would prove nothing about the replay.
  ProbeCommand::Log().clear();
  doc->ResumeEditJournal(left.c_str());
  EXPECT_EQ(ProbeCommand::Log(), (std::vector<std::string>{"E7", "E8"}));
  // Replayed commands count as edits, so the user is still asked to save them.
  EXPECT_TRUE(doc->IsModified());
  doc->OnCloseDocument();
  Pump();
  // The document goes on with the journal it resumed, so closing deletes that file too.
  EXPECT_FALSE(std::filesystem::exists(left));

  // A chunk file of another kind, and a file that is no chunk file at all.
  const std::string foreign = vs::testing::TestPath("foreign.tmp");
  // The explicit length of 16 keeps the eight zeros after the id. Built from the bare literal, the
  // string would end at the first zero.
  vs::testing::WriteFile(foreign, std::string("OTHERIDS\0\0\0\0\0\0\0\0", 16));
  const std::string text = vs::testing::TestPath("text.tmp");
  vs::testing::WriteFile(text, "not a journal at all");
  CQnMultiTrackDoc* other = NewDocument();
  ASSERT_NE(other, nullptr);
  other->ResumeEditJournal(foreign.c_str());
  ASSERT_EQ(app_->host.errors.size(), 1u);
  EXPECT_EQ(app_->host.errors.back(), VS_E_NOT_A_JOURNAL);
  other->ResumeEditJournal(text.c_str());
  ASSERT_EQ(app_->host.errors.size(), 2u);
  EXPECT_LT(app_->host.errors.back(), 0);
  // A file that was refused does not become the document's journal, so it must not be deleted,
  // neither now nor when the document closes.
  EXPECT_TRUE(std::filesystem::exists(text));
  Perform(other, 9);
  other->OnCloseDocument();
  Pump();
  EXPECT_TRUE(std::filesystem::exists(foreign));
}

// A journal whose replay stops early says what it could not bring back, and the document keeps
// the journal it goes on writing.
TEST_F(DocumentTest, AJournalThatStopsEarlySaysWhatWasNotRestored) {
  app_->commandLogging = TRUE;
  CQnMultiTrackDoc* first = NewDocument();
  ASSERT_NE(first, nullptr);
  for (LONG id : {7, 8, 9}) Perform(first, id);
  const std::string whole = vs::testing::ReadFile(first->GetJournalPath());
  std::vector<size_t> commands;
  // Collects the offset of each command chunk by its id. The search goes on one byte after each
  // hit, or it would find the same one for ever.
  for (size_t at = whole.find("VNCMDCMD"); at != std::string::npos; at = whole.find("VNCMDCMD", at + 1)) commands.push_back(at);
  ASSERT_EQ(commands.size(), 3u);
  std::string unknown = whole;
  // Changes the name of the second command, which starts two bytes after the chunk header. The new
  // name has the same five letters' length, so every size and offset in the file still holds.
  unknown.replace(commands[1] + kChunkHeaderSize + 2, 5, "xrobe");
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> replayed;
    std::vector<std::string> said;
  };
  // Cutting the last 9 bytes damages only the third command, so 7 and 8 are replayed. The unknown
  // name stops the replay at the second, so 9 is not run either, though its chunk is whole.
  const Case cases[] = {
      {"torn", whole.substr(0, whole.size() - 9), {"E7", "E8"}, {"cut short", "The 2 edits before it"}},
      {"unknown", unknown, {"E7"}, {"\"xrobe\" could not be rebuilt", "The 1 edits before it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string left = vs::testing::TestPath(std::string(c.name) + ".tmp");
    vs::testing::WriteFile(left, c.bytes);
    CQnMultiTrackDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    // The message boxes, the errors and the probe log gather over the whole test, so each case
    // starts them afresh.
    boxes_.clear();
    app_->host.errors.clear();
    ProbeCommand::Log().clear();
    doc->ResumeEditJournal(left.c_str());
    EXPECT_EQ(ProbeCommand::Log(), c.replayed);
    ASSERT_EQ(boxes_.size(), 1u);
    // A replay that stops early is told in one message box and is not also reported as an error
    // code.
    EXPECT_TRUE(app_->host.errors.empty());
    // The title in the message is that of the document which wrote the journal, not of the one now
    // reading it.
    EXPECT_NE(boxes_[0].find(first->GetTitle().GetString()), std::string::npos) << boxes_[0];
    for (const std::string& words : c.said) EXPECT_NE(boxes_[0].find(words), std::string::npos) << boxes_[0];
    EXPECT_TRUE(doc->IsModified());
    // The document must still take edits after a replay that stopped.
    Perform(doc, 10);
    doc->SetModifiedFlag(FALSE);
    doc->OnCloseDocument();
    Pump();
    EXPECT_FALSE(std::filesystem::exists(left)) << "the journal the document went on with ends with it";
  }
}

TEST_F(DocumentTest, AStereoProgramStartsASixChannelDefaultAsAStereoTrack) {
  app_->header.Set16(ProjectHeader::kNewDocumentChannels, 6);
  app_->header.Set32(ProjectHeader::kSampleRate, 48000);
  // The stored default asks for six channels, but with this at 0 the document gets two outputs and
  // one stereo track.
  app_->host.newSurround = 0;
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetSampleRate(), 48000u);
  EXPECT_EQ(doc->GetAudioFormat().samplesPerSec, 48000u);
  // This count is 1 although the track and the output have two channels; the three are separate
  // numbers.
  EXPECT_EQ(doc->GetAudioFormat().channels, 1);
  WORD outputs = 0;
  doc->GetMultiTrack()->GetOutputChannels(&outputs);
  EXPECT_EQ(outputs, 2);
  EXPECT_EQ(doc->GetTrackChannelCounts(), (TrackChannelCounts{2}));
  MarkerRecord label;
  EXPECT_EQ(doc->Markers().GetTrackLabel(0, &label), 1);
  EXPECT_EQ(MarkerName(label), "Track1");
  CRecordingTrackView* view = ViewOf(doc);
  ASSERT_NE(view, nullptr);
  // The log holds the number in decimal, so 0x80101 is looked up as 524545.
  EXPECT_EQ(view->log.Count("ruler:" + std::to_string(0x80101) + ":30"), 1);
  EXPECT_EQ(view->log.Count("values:" + std::to_string(0x80101) + ":-1"), 1);
}

TEST_F(DocumentTest, ANewDocumentTakesTheFileHelpersDescriptionOfANewestProjectInItsFormat) {
  app_->header.Set32(ProjectHeader::kSampleRate, 48000);
  app_->header.Set16(ProjectHeader::kChosenBits, 24);
  vs::com::ComPtr<IFileHelper> helper;
  helper.Attach(new fileio::FileHelper);
  // The test's own ComPtr keeps the helper alive, so this pointer has to be cleared before the
  // test ends.
  app_->fileHelper = helper.Get();
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  const FileInfoRecord info = FileInfoRecord::Read(doc->GetFileInfo());
  EXPECT_EQ(info.kind, kFileKindProject4);
  EXPECT_EQ(info.readRate, 48000u);
  EXPECT_EQ(info.readBits, 24);
  // A new document is described as having sound although its length is still 0.
  EXPECT_EQ(info.hasSound, 1);
  EXPECT_EQ(info.length, 0);
  EXPECT_EQ(info.propertiesText, "48,000Hz 24 bit Stereo");
  doc->OnCloseDocument();
  app_->fileHelper = nullptr;
}

TEST_F(DocumentTest, ViewOptionsOfTheProgramAreSharedAndOption1016IsNeverReported) {
  // Two documents tell options of the whole program, set in one and seen in the other, from
  // options kept by each document.
  CQnMultiTrackDoc* a = NewDocument();
  CQnMultiTrackDoc* b = NewDocument();
  ASSERT_TRUE(a && b);
  a->SetViewOption(1016, TRUE);
  EXPECT_EQ(a->GetViewOption(1016), 0);
  for (UINT id : {1023u, 1115u}) {
    // A return of 0 means that the option was handled; the unknown id 4711 at the end gives TRUE.
    EXPECT_EQ(a->SetViewOption(id, TRUE), 0) << id;
    EXPECT_EQ(b->GetViewOption(id), 1) << id;
    a->SetViewOption(id, FALSE);
    EXPECT_EQ(b->GetViewOption(id), 0) << id;
  }
  // The option is set for the program, but a document reports it only when its output mode allows.
  // Document b reads 0 until its mode becomes 1, with no second call to set the option.
  a->SetViewOption(1116, TRUE);
  EXPECT_EQ(b->GetViewOption(1116), 0);  // a stereo document
  b->SetOutputChannelMode(1);
  EXPECT_EQ(b->GetViewOption(1116), 1);
  EXPECT_EQ(a->SetViewOption(1014, TRUE), 0);
  EXPECT_EQ(a->GetViewOption(1014), 1);
  EXPECT_EQ(b->GetViewOption(1014), 0);
  // Edit mode 2 hides option 1014 while it lasts.
  ViewOf(a)->editMode = 2;
  EXPECT_EQ(a->GetViewOption(1014), 0);
  ViewOf(a)->editMode = 0;
  EXPECT_EQ(a->GetViewOption(1017), 0);  // no reference video
  EXPECT_EQ(a->SetViewOption(4711, TRUE), TRUE);
}

TEST_F(DocumentTest, ModifiedFlagFollowsTheHistory) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  Perform(doc, 1);
  EXPECT_TRUE(doc->IsModified());
  // The flag passed in does not decide; the history does. With one edit to undo the document stays
  // modified despite FALSE, and after the Undo it stays unmodified despite TRUE.
  doc->SetModifiedFlag(FALSE);
  EXPECT_TRUE(doc->IsModified());
  doc->GetHistory()->Undo();
  doc->SetModifiedFlag(TRUE);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentTest, QueriesAnswerSafelyWithoutAnEngineAndForMissingTracks) {
  // This document was built without the framework's new-document step, so it has no engine.
  // Queries must give neutral answers, and IsBusy says yes.
  CQnMultiTrackDoc bare;
  EXPECT_EQ(bare.GetTotalLength(), 0);
  EXPECT_EQ(bare.GetBitsPerSample(), 16);
  EXPECT_EQ(bare.GetSampleRate(), 0u);
  EXPECT_EQ(bare.GetTrackChannels(0), 1);
  // Without an engine the id and the index are 0. In a live document a missing track gives -1 for
  // both, as checked further down.
  EXPECT_EQ(bare.GetTrackId(0), 0);
  EXPECT_EQ(bare.FindTrackIndex(5), 0);
  EXPECT_TRUE(bare.IsBusy());
  EXPECT_TRUE(bare.IsEmpty());
  EXPECT_EQ(bare.GetMasterVolume(), 10000);
  bare.SetTrackMute(0, 1);
  bare.ApplyMuteSolo();

  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  const LONG count = doc->GetTrackCount();
  // The cases are the values just below and just above the valid indices, and the largest LONG,
  // where an index + 1 in the code would overflow.
  for (LONG track : {static_cast<LONG>(-1), count, static_cast<LONG>(INT_MAX)}) {
    EXPECT_EQ(doc->GetTrackFlag(track, kTrackMute), 0) << track;
    EXPECT_EQ(doc->GetTrackGroupId(track), -1) << track;
    EXPECT_EQ(doc->GetTrackId(track), -1) << track;
    EXPECT_EQ(doc->GetTrackChannels(track), 1) << track;
    EXPECT_EQ(doc->GetTrackExtent(track, 1), 0) << track;
    // Starting at 7 shows that the call writes zeros and does not leave the values alone.
    int64_t start = 7, end = 7;
    EXPECT_EQ(doc->GetTrackSpan(track, &start, &end), 0) << track;
    EXPECT_EQ(start + end, 0) << track;
    EXPECT_FALSE(doc->GetEditTool()->IsTrackSelected(track)) << track;
    // A negative track means all tracks and is accepted; an index past the end is an error.
    EXPECT_EQ(doc->GetEditTool()->SelectTrack(track, 1), track < 0 ? S_OK : VS_E_TRACK_OUT_OF_RANGE) << track;
    EXPECT_EQ(doc->GetEnvelopeValue(track, 0, 0), 0.0f) << track;
    EXPECT_EQ(doc->GetTrackEnvelope(track, 0), nullptr) << track;
    // The setters return nothing to check here; what counts is that they come back for a missing
    // track.
    doc->SetTrackFlag(track, kTrackMute, 1);
    doc->SetTrackSolo(track, 1);
  }
  EXPECT_EQ(doc->FindTrackIndex(-1), -1);
  EXPECT_EQ(doc->FindTrackIndex(99999), -1);
  EXPECT_EQ(doc->FindTrackIndex(doc->GetTrackId(0)), 0);
}

// ---- track state ----

struct MuteSoloCase {
  // A case gives the link switch, one group id per track and the steps to run in order. Track -1
  // in a step means all tracks. The mute and solo lists are the flags as set; silenced is what the
  // engine really keeps quiet.
  const char* name;
  LONG link;
  std::vector<LONG> groups;
  std::vector<std::pair<char, std::pair<LONG, LONG>>> steps;  // 'm' mute / 's' solo (track, on)
  std::vector<LONG> mute, solo, silenced;
};

TEST_F(DocumentTest, MuteAndSoloFollowLinksAndGroupsAndSetTheEffectiveMutes) {
  // In "linked solo clears mutes", the mute of track 0 also mutes track 1, and the solo of 1 then
  // solos both and clears their mutes, so only track 2 is silent. A solo that would cover all
  // tracks leaves none: the third step of "solo of every track is none" ends with all flags at 0,
  // and so does one linked solo in a single group.
  const MuteSoloCase cases[] = {
      {"linked mute", 1, {1, 1, 2}, {{'m', {0, 1}}}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}},
      {"unlinked mute", 0, {1, 1, 2}, {{'m', {0, 1}}}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}},
      {"linked solo clears mutes", 1, {1, 1, 2}, {{'m', {2, 1}}, {'m', {0, 1}}, {'s', {1, 1}}}, {0, 0, 1}, {1, 1, 0},
       {0, 0, 1}},
      {"solo of every track is none", 0, {1, 2, 3}, {{'m', {2, 1}}, {'s', {0, 1}}, {'s', {1, 1}}, {'s', {2, 1}}},
       {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"one group cannot solo", 1, {4, 4, 4}, {{'s', {1, 1}}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"shift mute clears solos", 0, {1, 2, 3}, {{'s', {0, 1}}, {'m', {-1, 1}}}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
      {"shift unmute", 0, {1, 2, 3}, {{'m', {-1, 1}}, {'m', {-1, 0}}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const MuteSoloCase& c : cases) {
    CQnMultiTrackDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    AddTrack(doc, 2);
    AddTrack(doc, 1);
    doc->SetLinkTracks(c.link);
    for (LONG t = 0; t < 3; ++t) {
      ComPtr<ITrack> track;
      doc->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
      // The group ids are set directly, so the cases do not depend on the current track or on the
      // choice of a free id.
      doc->SetTrackGroupId(track.Get(), c.groups[static_cast<size_t>(t)]);
    }
    app_->mainFrame.midi = TRUE;
    // Cleared after the set-up, so only messages sent by the steps are checked.
    app_->mainFrame.midiMessages.clear();
    for (const auto& [what, args] : c.steps) {
      if (what == 'm') doc->SetTrackMute(args.first, args.second);
      else doc->SetTrackSolo(args.first, args.second);
    }
    for (LONG t = 0; t < 3; ++t) {
      EXPECT_EQ(doc->GetTrackFlag(t, kTrackMute), c.mute[static_cast<size_t>(t)]) << c.name << " track " << t;
      EXPECT_EQ(doc->GetTrackFlag(t, kTrackSolo), c.solo[static_cast<size_t>(t)]) << c.name << " track " << t;
      EXPECT_EQ(EngineSilenced(doc, t), c.silenced[static_cast<size_t>(t)]) << c.name << " track " << t;
    }
    // Mute lamps are elements 5 + track; solo sends nothing.
    for (const auto& [element, on] : app_->mainFrame.midiMessages) {
      // With three tracks the lamps are 5, 6 and 7. A step on track -1 passed on as it stands
      // would give element 4 and fail here.
      ASSERT_TRUE(element >= 5 && element < 8) << c.name;
      (void)on;
    }
    doc->OnCloseDocument();
    Pump();
  }
}

TEST_F(DocumentTest, RecordArmKeepsOneTrackWithoutAsioAndAskedMonitoringWithIt) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2);
  // The 500 samples matter: the empty mono track 0 is armed without an error for the same stereo
  // recording, while this one must be refused.
  AddTrack(doc, 1, 500);
  doc->GetMultiTrack()->SetRecordingChannels(2);
  doc->SetTrackRecordArm(0, 1);
  doc->SetTrackRecordArm(1, 1);
  // Without ASIO, arming track 1 takes the arm from track 0.
  EXPECT_EQ(doc->GetTrackFlag(0, kTrackRecordEnabled), 0);
  EXPECT_EQ(doc->GetTrackFlag(1, kTrackRecordEnabled), 1);
  // A mono track with data does not take a stereo recording: 11061, nothing changes.
  doc->SetTrackRecordArm(2, 1);
  ASSERT_EQ(app_->host.errors.size(), 1u);
  EXPECT_EQ(app_->host.errors[0], VS_E_RECORD_CHANNEL_MISMATCH);
  // The refused track must not cost track 1 its arm, so the check has to come before the others
  // are disarmed.
  EXPECT_EQ(doc->GetTrackFlag(1, kTrackRecordEnabled), 1);
  EXPECT_EQ(doc->GetTrackFlag(2, kTrackRecordEnabled), 0);

  // Under ASIO several tracks arm; a failing monitoring update takes the arm back.
  app_->asio = TRUE;
  // Clears the arm left on track 1, so the two arms below are the only ones.
  doc->DisarmAllTracks();
  app_->mainFrame.log.Clear();
  doc->SetTrackRecordArm(0, 1);
  doc->SetTrackRecordArm(2, 1);
  EXPECT_EQ(doc->GetTrackFlag(0, kTrackRecordEnabled) + doc->GetTrackFlag(2, kTrackRecordEnabled), 2);
  EXPECT_EQ(app_->mainFrame.log.Count("controller:monitoring"), 1);
  doc->DisarmAllTracks();
  app_->mainFrame.monitoringResult = E_FAIL;
  doc->SetTrackRecordArm(1, 1);
  // The arm is taken back when monitoring fails, and the failure is reported to the user.
  EXPECT_EQ(doc->GetTrackFlag(1, kTrackRecordEnabled), 0);
  EXPECT_EQ(app_->host.errors.back(), E_FAIL);
  // Nothing arms while the transport runs.
  app_->mainFrame.monitoringResult = S_OK;
  // Monitoring works again at this point, so a refusal can only come from the running transport.
  app_->mainFrame.state = 2;
  doc->SetTrackRecordArm(1, 1);
  EXPECT_EQ(doc->GetTrackFlag(1, kTrackRecordEnabled), 0);
  app_->mainFrame.state = 1;
}

TEST_F(DocumentTest, GroupIdsColoursAndTheMasterVolume) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2);
  AddTrack(doc, 1);
  const LONG groups[] = {1, 2, 4};
  for (LONG t = 0; t < 3; ++t) {
    ComPtr<ITrack> track;
    doc->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    doc->SetTrackGroupId(track.Get(), groups[t]);
  }
  // The smallest unused number is taken: with 1, 2 and 4 in use that is 3, not 5.
  EXPECT_EQ(doc->NewTrackGroupId(), 3);
  doc->SetCurrentTrack(1);
  // Track 1 is current, so track 2 moves into its group 2.
  doc->SetTrackGroup(2, 1);
  EXPECT_EQ(doc->GetTrackGroupId(2), 2);
  doc->SetTrackGroup(0, 0);  // a group of its own
  // The groups are now 1, 2 and 2. Track 0 still holds 1 while a new id is sought, so it gets 3
  // and not its old number.
  EXPECT_EQ(doc->GetTrackGroupId(0), 3);

  EXPECT_EQ(doc->GetTrackColour(0), app_->GetSkinColor(1));
  doc->SetTrackColour(1, 0x123456);
  EXPECT_EQ(doc->GetTrackColour(1), 0x123456u);
  // A missing track gets the same skin colour as a track without a colour of its own.
  EXPECT_EQ(doc->GetTrackColour(-1), app_->GetSkinColor(1));

  for (LONG level : {static_cast<LONG>(10000), static_cast<LONG>(5000), static_cast<LONG>(7000)}) {
    doc->SetMasterVolume(level);
    // Levels run up to 10000 and the engine holds them as a factor. A float cannot hold 0.7
    // exactly, so 7000 must be read back without slipping to 6999.
    EXPECT_EQ(doc->GetMasterVolume(), level);
  }
  float factor = 0;
  doc->GetMultiTrack()->GetMasterVolume(&factor);
  EXPECT_FLOAT_EQ(factor, 0.7f);
}

TEST_F(DocumentTest, MixingValuesReachTheEngineAndTheWindowsThatShowThem) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 100);
  AddTrack(doc, 1);
  doc->SetEnvelopeValue(1, kParamVolume, 0, 0.25f);
  EXPECT_FLOAT_EQ(doc->GetEnvelopeValue(1, kParamVolume, 0), 0.25f);
  EXPECT_NE(doc->GetTrackEnvelope(1, kParamVolume), nullptr);
  doc->SetTrackCutoff(1, 100, 1);
  LONG hertz = 0;
  EXPECT_EQ(doc->GetTrackCutoff(1, &hertz), 1);
  EXPECT_EQ(hertz, 100);

  // Only an empty track of at most two channels changes its channel count; the selection stays.
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectTrack(2, 1);
  doc->SetEmptyTrackStereo(2, TRUE);
  EXPECT_EQ(doc->GetTrackChannels(2), 2);
  EXPECT_TRUE(tool->IsTrackSelected(2));
  EXPECT_FALSE(tool->IsTrackSelected(1));
  // The selected track now has two channels, and both belong to the selection.
  EXPECT_EQ(tool->CountSelectedChannels(), 2);
  // Track 1 holds 100 samples, so the request changes nothing.
  doc->SetEmptyTrackStereo(1, FALSE);
  EXPECT_EQ(doc->GetTrackChannels(1), 2);
  EXPECT_TRUE(doc->IsTrackStereo(1));
  EXPECT_FALSE(doc->IsTrackStereo(0));

  // Pan envelopes shown: the track's rows repaint with the mixer and the panner.
  app_->mainFrame.log.Clear();
  doc->NotifyMixingChanged(1, 50, nullptr);
  EXPECT_EQ(ViewOf(doc)->log.Count("rows:1"), 0);
  doc->SetViewOption(1115, TRUE);
  doc->NotifyMixingChanged(1, 50, nullptr);
  EXPECT_EQ(ViewOf(doc)->log.Count("rows:1"), 1);
  // The mixer and the panner are told both times, but the rows were repainted only once, when the
  // option was on.
  EXPECT_EQ(app_->mainFrame.log.Count("mixer:strip:1"), 2);
  EXPECT_EQ(app_->mainFrame.log.Count("panner:1"), 2);
  // Option 1115 belongs to the whole program, so it is switched off again.
  doc->SetViewOption(1115, FALSE);
}

TEST_F(DocumentTest, ClearingTheContentsStopsARunningTransportAndReportsItsFailure) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  app_->mainFrame.log.Clear();
  // State 2 is a running transport and 1 a stopped one.
  app_->mainFrame.state = 2;
  app_->mainFrame.stopResult = E_FAIL;
  doc->DeleteContents();
  EXPECT_EQ(app_->mainFrame.log.Count("controller:stop"), 1);
  ASSERT_EQ(app_->host.errors.size(), 1u);
  EXPECT_EQ(app_->host.errors[0], E_FAIL);
  app_->mainFrame.state = 1;
  doc->DeleteContents();
  // The count stays at 1 because a stopped transport is not asked to stop, while the display is
  // refreshed both times.
  EXPECT_EQ(app_->mainFrame.log.Count("controller:stop"), 1);
  EXPECT_EQ(app_->mainFrame.log.Count("controller:display"), 2);
}

// ---- guards and state tests ----

TEST_F(DocumentTest, WholeTrackGuardsNameTheOperationInTheirMessage) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 1000);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);  // track 0 and half of track 1
  // Row 1 is only the first of track 1's two channels, so both checks refuse, each with its own
  // message. The id passed in supplies the word for the operation.
  EXPECT_FALSE(doc->CheckWholeTracksForEffect(kStringEffect));
  EXPECT_FALSE(doc->CheckWholeTracksForEdit(21034));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0], "All channels within track(s) must be selected for requesting Effect to be performed.");
  EXPECT_EQ(boxes_[1], "In order to use Mixing on the sound data, all channels within the track must be selected.");
  tool->SelectChannelRows(0, 2, 0);
  EXPECT_TRUE(doc->CheckWholeTracksForEffect(kStringEffect));
  tool->SelectTrack(-1, 0);
  // With no track selected the check fails too, and a third box appears.
  EXPECT_FALSE(doc->CheckWholeTracksForEdit(kStringEffect));
  EXPECT_EQ(boxes_.size(), 3u);
}

TEST_F(DocumentTest, DeleteNeedsNoRangeBeforeTheEndOfASelectedTrackButCutDoes) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 1000);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectTrack(1, 1);
  tool->SetSelection(400, 400, 0);
  EXPECT_TRUE(doc->CanEditSelection(1025));
  // 57635 is the framework's Cut command. It needs a range, while delete (1025) is content with a
  // position inside the track.
  EXPECT_FALSE(doc->CanEditSelection(57635));
  tool->SetSelection(1000, 1000, 0);
  // At 1000 nothing follows the position in a track of 1000 samples.
  EXPECT_FALSE(doc->CanEditSelection(1025));
  tool->SetSelection(200, 1500, 0);
  for (UINT id : {57635u, 57634u, 1025u, 1026u}) EXPECT_TRUE(doc->CanEditSelection(id)) << id;
  // A range may run past the end, but it has to begin before it. A start at 1000 misses the track,
  // and a start at 999 still takes its last sample.
  tool->SetSelection(1000, 1500, 0);
  for (UINT id : {57635u, 57634u, 1025u, 1026u}) EXPECT_FALSE(doc->CanEditSelection(id)) << id;
  tool->SetSelection(999, 1500, 0);
  for (UINT id : {57635u, 57634u, 1025u, 1026u}) EXPECT_TRUE(doc->CanEditSelection(id)) << id;
  // In this state even Copy (57634) is refused, although the selection is valid.
  app_->mainFrame.state = 3;
  EXPECT_FALSE(doc->CanEditSelection(57634));
  app_->mainFrame.state = 1;
}

TEST_F(DocumentTest, MarkersPastTheEndOfTheAudioAreFound) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 1, 1000);
  ASSERT_EQ(doc->GetTotalLength(), 1000);
  MarkerRecord section;
  section.type = kMarkerSection;
  section.track = -1;
  section.start = 100;
  section.end = 1000;
  doc->Markers().Add(&section);
  // An end equal to the length is inside, as the end is the position after the last sample; 1001
  // is outside.
  EXPECT_TRUE(doc->AreMarkersInsideLength(1));
  section.end = 1001;
  // Replace finds the marker by the id that Add wrote into the record.
  doc->Markers().Replace(&section);
  EXPECT_FALSE(doc->AreMarkersInsideLength(1));
  // Excluded, deleted and label records are not tested.
  section.type |= kMarkerExcluded;
  doc->Markers().Replace(&section);
  EXPECT_TRUE(doc->AreMarkersInsideLength(1));
}

TEST_F(DocumentTest, EffectSelectionTakesTheTracksRangeAndTheirPans) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 1000);
  AddTrack(doc, 1, 3000);
  ComPtr<ITrack> third;
  doc->GetMultiTrack()->GetTrack(2, third.ReleaseAndGetAddressOf());
  // Track 2 now runs from 500 to 3500. Together with track 1, from 0 to 1000, that gives a start
  // of 0 and a length of 3500.
  third->SetStart(500);
  WaveEditTool* tool = doc->GetEditTool();
  // Row 0 is the empty first track, so rows 1 to 3 select tracks 1 and 2 whole.
  tool->SelectChannelRows(1, 3, 0);

  LONG count = 0, centred = -1;
  HGLOBAL block = nullptr;
  int64_t start = -1, length = -1;
  // No time range has been set, so the range comes from the extent of the selected tracks.
  ASSERT_EQ(doc->GetSelectionForEffect(&count, &block, &start, &length, &centred), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 3500);
  EXPECT_EQ(centred, 1);
  // The caller owns the block and one reference to each track in it, so the tracks are released
  // before the memory is freed. Count and block are captured by reference, so the same lambda
  // serves each later call.
  auto release = [&] {
    auto** tracks = static_cast<ITrack**>(GlobalLock(block));
    for (LONG i = 0; i < count; ++i) tracks[i]->Release();
    GlobalUnlock(block);
    GlobalFree(block);
  };
  release();

  third->SetPan(0.5f);
  tool->SetSelection(100, 200, 0);
  ASSERT_EQ(doc->GetSelectionForEffect(&count, &block, &start, &length, &centred), S_OK);
  // Once a range is selected it is used in place of the tracks' extent.
  EXPECT_EQ(start, 100);
  EXPECT_EQ(length, 100);
  // One track off the centre is enough to turn this to 0.
  EXPECT_EQ(centred, 0);
  release();

  // Rendering ignores the selected range of 100 to 200 and takes the whole document.
  ASSERT_EQ(doc->GetSelectionForRender(&count, &block, &start, &length, &centred), S_OK);
  EXPECT_EQ(count, 2);  // the empty first track is not listed
  EXPECT_EQ(length, doc->GetTotalLength());
  EXPECT_EQ(centred, 0);
  release();
}

TEST_F(DocumentTest, EffectCommandsWaitForTheEnvelopeEditAndAReachedTrack) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 1000);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectTrack(1, 1);
  tool->SetSelection(10, 11, 0);
  EXPECT_TRUE(doc->CanRunEffectCommand(2000));
  EXPECT_FALSE(doc->CanRunEffectCommand(2012));  // one sample
  {
    // The guard marks 2013 as running for its scope. Other effect commands are refused until it
    // ends, and the number then returns to 0.
    RunningCommandGuard guard(doc, 2013);
    EXPECT_EQ(doc->GetRunningCommand(), 2013);
    EXPECT_FALSE(doc->CanRunEffectCommand(2000));
  }
  EXPECT_EQ(doc->GetRunningCommand(), 0);
  // The launcher is laid out again once when the command begins and once when it ends.
  EXPECT_EQ(app_->mainFrame.log.Count("launcher:layout"), 2);
  // This range lies wholly past the 1000 samples of the selected track. Command 2000 needs sound
  // in the range; 2019 does not.
  tool->SetSelection(2000, 3000, 0);
  EXPECT_FALSE(doc->CanRunEffectCommand(2000));
  EXPECT_TRUE(doc->CanRunEffectCommand(2019));
}

TEST_F(DocumentTest, BusyTransportLocksEditingClosingAndSaving) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 1, 100);
  EXPECT_TRUE(doc->CanEditNow());
  EXPECT_TRUE(doc->CanSave());
  doc->SetReadOnly(TRUE);
  EXPECT_FALSE(doc->CanSave());
  // Read-only protects the file itself, so saving under another name stays possible.
  EXPECT_TRUE(doc->CanSaveAs());
  app_->mainFrame.active = TRUE;
  EXPECT_TRUE(doc->IsBusy());
  EXPECT_TRUE(doc->IsControllerBusy());
  // An active controller makes the document busy even though the transport is not running; the two
  // questions have separate answers.
  EXPECT_FALSE(doc->IsTransportRunning());
  EXPECT_FALSE(doc->CanEditNow());
  EXPECT_FALSE(doc->CanSaveAs());
  EXPECT_FALSE(doc->CanCloseFrame(nullptr));
  app_->mainFrame.active = FALSE;
  // The controller is idle again, so an edit mode in the view is enough to block editing and
  // closing.
  ViewOf(doc)->editMode = 1;
  EXPECT_FALSE(doc->CanEditNow());
  EXPECT_FALSE(doc->CanCloseFrame(nullptr));
  ViewOf(doc)->editMode = 0;

  std::vector<ComPtr<ITrack>> trailing;
  AddTrack(doc, 2);
  AddTrack(doc, 1);
  doc->GetTrailingEmptyTracks(&trailing);
  // Tracks 2 and 3 are listed. Track 0 is empty too, but track 1 with its sound comes after it, so
  // it is not trailing.
  ASSERT_EQ(trailing.size(), 2u);
  // The engine id is turned back into an index, which shows that the list starts with the leftmost
  // of the two.
  EXPECT_EQ(doc->FindTrackIndex([&] {
    LONG id = 0;
    trailing[0]->GetTrackId(&id);
    return id;
  }()), 2);
  CQnMultiTrackDoc* other = NewDocument();
  ASSERT_NE(other, nullptr);
  {
    // The guard is given one document but freezes the views of both, and thaws both when its scope
    // ends.
    DisplayFreezeGuard freeze(doc);
    EXPECT_EQ(ViewOf(doc)->log.Count("freeze") + ViewOf(other)->log.Count("freeze"), 2);
  }
  EXPECT_EQ(ViewOf(doc)->log.Count("thaw") + ViewOf(other)->log.Count("thaw"), 2);
}

// ---- send ----

class SendTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    const std::string bin = vs::testing::TestPath("mailbin");
    std::filesystem::create_directories(bin);
    const std::string composer = bin + "/xdg-email";
    vs::testing::WriteFile(composer, "#!/bin/sh\nexit 0\n");
    // The file has to be executable to count as an installed composer.
    std::filesystem::permissions(composer, std::filesystem::perms::owner_all);
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once the variable is set.
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    // PATH holds only this folder, so the outcome does not depend on a composer installed on the
    // machine.
    setenv("PATH", bin.c_str(), 1);
    // The hook notes the path and sends no mail. It captures this fixture, so TearDown has to
    // remove it before the fixture goes.
    AfxSetSendMailHook([this](const std::string& path) {
      sent_.push_back(path);
      return true;
    });
  }
  void TearDown() override {
    AfxSetSendMailHook({});
    // Also undoes the PATH that a test has set for itself.
    setenv("PATH", oldPath_.c_str(), 1);
    DocumentTest::TearDown();
  }
  CQnMultiTrackDoc* SavedDocument(size_t bytes) {
    CQnMultiTrackDoc* doc = NewDocument();
    AddTrack(doc, 1, 100);
    const std::string path = vs::testing::TestPath("sent-" + std::to_string(bytes) + ".vls");
    // Only the size of this file matters; it is never opened as a project.
    vs::testing::WriteFile(path, std::string(bytes, 'x'));
    // FALSE keeps the path out of the list of recent files.
    doc->SetPathName(path.c_str(), FALSE);
    return doc;
  }
  std::string oldPath_;
  std::vector<std::string> sent_;
};

TEST_F(SendTest, AFileBelowOneMebibyteGoesAtOnceAndALargerOneAsksFirst) {
  EXPECT_TRUE(vs::shell::IsMailSetUp());
  // One byte below 1,048,576, the first size that asks.
  CQnMultiTrackDoc* small = SavedDocument(1048575);
  small->OnFileSendMail();
  EXPECT_TRUE(boxes_.empty());
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], small->GetPathName().GetString());

  CQnMultiTrackDoc* large = SavedDocument(1048576);
  // Both calls ask. The first answer refuses and the second agrees, so the list of sent files
  // grows by one, from 1 to 2.
  answers_ = {IDNO, IDYES};
  large->OnFileSendMail();
  large->OnFileSendMail();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[0].find("is 1.0M byte large"), std::string::npos) << boxes_[0];
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(SendTest, AModifiedDocumentOrMissingMailIsRefused) {
  CQnMultiTrackDoc* doc = SavedDocument(10);
  Perform(doc, 3);
  doc->OnFileSendMail();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "The file is being edited.\nPlease save it and try again.");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(vs::shell::IsMailSetUp());
  // The document is still modified, yet the box speaks of the mailer, so the mailer is checked
  // first.
  doc->OnFileSendMail();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "Default mailer has not been specified.");
  EXPECT_TRUE(sent_.empty());
  // The "./" keeps a name that starts with a dash from being read as an option by the composer.
  EXPECT_EQ(vs::shell::MailArguments("-x.vls"), (std::vector<std::string>{"xdg-email", "--attach", "./-x.vls"}));
}

}  // namespace
}  // namespace vs::doctest
