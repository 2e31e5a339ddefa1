/*
 * Drives a transport controller through playing, pausing, recording, shuttling and marker jumps,
 * with a fake view and shell standing in for the windows around it. Most cases put tracks into a
 * document, bind the view with SetDocument, issue commands, then read the outcome from the view's
 * state word, the calls and errors kept by the fakes, or the undo history. A take needs
 * StartJournal first and then two steps: StartRecording arms it, and the next TogglePause sets it
 * running. The disk budget cases need no controller and feed invented volumes to plain functions.
 * Where real playback or recording must advance, the code polls with a fixed number of short
 * sleeps.
 */
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "common/stream/stream_exception.h"
#include "engine/core/track_interfaces.h"
#include "kernel/time.h"
#include "transport_fixture.h"

namespace transport_test {

using vs::com::ComPtr;
namespace tw = transport_word;

// One second as a count of sample frames, so 60 * kSecond is 2,646,000 frames. The 64-bit type
// keeps products such as the 101 hours in the time display case from overflowing.
constexpr int64_t kSecond = 44100;

// ASSERT_EQ returns from this helper alone, so after a failure here the calling test still goes
// on, without its track or clip.
void TransportTest::AddTrackWithData(int64_t frames) {
  ComPtr<ITrack> track;
  ASSERT_EQ(doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), S_OK);
  ASSERT_EQ(track->InsertClip(vs::editortest::ClipOf(vs::editortest::MakeInstance(frames).Get()).Get(), 0, 0), S_OK);
}

// Creates two record-enabled tracks and gives them no clip. Data found on track 0 after a take
// must therefore come from the recording, which the undo checks rely on.
void TransportTest::AddArmedTracks() {
  for (int i = 0; i < 2; ++i) {
    ComPtr<ITrack> track;
    ASSERT_EQ(doc.GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1), S_OK);
    track->SetFlag(kTrackRecordEnabled, 1);
  }
}

// The empty path is refused before stat is called. A stat failure of whatever cause counts as
// absent, and a directory counts as existing.
bool FileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Takes the first command of the undo enumeration as the newest step. The bracketed results keep a
// failed enumeration apart from an empty one, and neither can equal a real step name such as
// "Record". The buffer is zeroed and its last byte held back from GetName, so the text stays
// terminated.
std::string UndoName(TestDocument& doc) {
  ComPtr<IEnumEditCommand> undo;
  if (doc.GetHistory()->EnumUndo(undo.ReleaseAndGetAddressOf()) < 0) return "<none>";
  ComPtr<IEditCommand> newest;
  if (undo->Next(newest.ReleaseAndGetAddressOf()) != S_OK) return "<empty>";
  char name[128] = {};
  newest->GetName(name, sizeof name - 1);
  return name;
}

// Waits (bounded) until the running take has written something.
bool WaitForRecorded(CQnControlView& controller) {
  // At most 500 passes of 10 ms, roughly five seconds. The position is refreshed in each pass
  // before it is read, and a false result lets the caller's ASSERT_TRUE end the test instead of
  // hanging it.
  for (int i = 0; i < 500; ++i) {
    controller.UpdatePosition(false);
    if (controller.Position() > 0) return true;
    Sleep(10);
  }
  return false;
}

// Keeps bits 2, 4 and 8 and drops the loop, record-while-playing and nothing-to-play bits. A word
// of 130 (128 + 2) gives 2, so a mode that happens to be set does not disturb a comparison of the
// run state.
uint32_t RunBits(uint32_t word) { return word & (tw::kPlaying | tw::kPaused | tw::kRecording); }

// ---------------------------------------------------------------- state and commands

TEST_F(TransportTest, CommandsAndNotificationsWalkTheStateTable) {
  AddTrackWithData(60 * kSecond);
  controller->SetDocument(view.get());
  EXPECT_EQ(RunBits(view->word), 0u);

  controller->Play();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying);
  controller->TogglePause();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying | tw::kPaused);
  controller->Play();  // resumes
  EXPECT_EQ(RunBits(view->word), tw::kPlaying);
  controller->TogglePause();
  controller->TogglePause();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying);
  // The end of the data stops the transport without a word.
  controller->OnEngineNotify(kCodeEndOfData);
  EXPECT_EQ(RunBits(view->word), 0u);
  EXPECT_TRUE(shell.errors.empty());

  // Stopped: the end of data does nothing; an unknown positive code is ignored; a failure is shown.
  view->calls.clear();
  controller->OnEngineNotify(kCodeEndOfData);
  // The sign bit separates the cases: 0x03EA0001 is positive as a 32-bit HRESULT and is passed
  // over, while 0x83E80001 is negative and must reach ReportError.
  controller->OnEngineNotify(static_cast<HRESULT>(0x03EA0001));
  EXPECT_TRUE(view->calls.empty());
  controller->OnEngineNotify(static_cast<HRESULT>(0x83E80001u));
  EXPECT_EQ(shell.errors, std::vector<HRESULT>{static_cast<HRESULT>(0x83E80001u)});

  // Playing: a failure stops the transport, then is shown.
  controller->Play();
  controller->OnEngineNotify(static_cast<HRESULT>(0x83E80002u));
  EXPECT_EQ(RunBits(view->word), 0u);
  EXPECT_EQ(shell.errors.back(), static_cast<HRESULT>(0x83E80002u));
}

TEST_F(TransportTest, TakeStatesFromArmedToPausedTake) {
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->StartRecording();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying | tw::kPaused | tw::kRecording);
  // The word cannot tell an armed take from a paused one, as both read 2 + 4 + 8 = 14.
  // IsTakeStarted does: it is false here, true after the first TogglePause, and still true when
  // the take is paused again.
  EXPECT_FALSE(controller->IsTakeStarted());
  // Armed: Record and Pause show on, nothing is recorded yet.
  EXPECT_EQ(controller->GetButtonFrame(kButtonRecord) & 4, 4);
  EXPECT_EQ(controller->GetButtonFrame(kButtonPause) & 4, 4);
  controller->UpdatePosition(false);
  EXPECT_EQ(controller->Position(), 0);

  controller->TogglePause();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying | tw::kRecording);
  EXPECT_TRUE(controller->IsTakeStarted());
  controller->TogglePause();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying | tw::kPaused | tw::kRecording);
  EXPECT_TRUE(controller->IsTakeStarted());
  controller->Play();
  EXPECT_EQ(RunBits(view->word), tw::kPlaying | tw::kRecording);
  // While a take runs another view is not bound.
  FakeView other(doc, shell);
  controller->SetDocument(&other);
  EXPECT_EQ(controller->BoundView(), view.get());
  controller->Stop();
  EXPECT_EQ(RunBits(view->word), 0u);
  EXPECT_FALSE(controller->IsTakeStarted());
}

// Editing and Record stay off from the arming through every resume of the take, whether Pause or
// Play resumes it, and come back when it stops.
TEST_F(TransportTest, AResumedTakeKeepsEditingAndRecordOffUntilItStops) {
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->StartRecording();
  // The same three checks run at five points of the take, so the step name goes into the message
  // to show which point failed.
  auto off = [&](const char* step) {
    EXPECT_FALSE(shell.editWindowsEnabled) << step;
    EXPECT_FALSE(controller->CanEdit()) << step;
    EXPECT_FALSE(controller->CanRecord()) << step;
  };
  off("armed");
  controller->TogglePause();
  off("started by Pause");
  controller->TogglePause();
  off("paused");
  controller->TogglePause();
  off("resumed by Pause");
  controller->TogglePause();
  controller->Play();
  off("resumed by Play");
  controller->Stop();
  EXPECT_TRUE(shell.editWindowsEnabled);
  EXPECT_TRUE(controller->CanEdit());
  EXPECT_TRUE(controller->CanRecord());
}

TEST_F(TransportTest, EnablingRules) {
  AddTrackWithData(kSecond);
  // Without a view every rule is false.
  EXPECT_FALSE(controller->CanPlay() || controller->CanStop() || controller->CanLoop() || controller->CanEdit() ||
               controller->CanRecord() || controller->CanRecordWhilePlaying() || controller->CanSetAutomation());
  controller->SetDocument(view.get());
  // Each row sets the fake's state directly instead of reaching it by commands, so the rules are
  // checked as functions of the word, the write flag and the stored position. Compare rows to see
  // one input at work: a stored position of 500 enables Stop while nothing runs, write automation
  // takes away Loop alone, and pausing playback forbids seeking and editing but allows Play.
  struct Case {
    uint32_t word;
    bool writeAutomation;
    int64_t stored;
    // loop, toStart, seek, play, stop, pause, record, automation, recordWhilePlaying, edit
    bool rules[10];
  } cases[] = {
      {0, false, -1, {1, 1, 0, 1, 0, 0, 1, 1, 1, 1}},
      {0x80, false, -1, {1, 1, 0, 0, 0, 0, 1, 1, 1, 1}},
      {0, false, 500, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1}},
      {0, true, -1, {0, 1, 0, 1, 0, 0, 1, 1, 1, 1}},
      {tw::kPlaying, false, -1, {1, 0, 1, 0, 1, 1, 0, 1, 1, 1}},
      {tw::kPlaying | 0x80, false, -1, {1, 0, 0, 0, 1, 1, 0, 1, 1, 1}},
      {tw::kPlaying | tw::kPaused, false, -1, {1, 0, 0, 1, 1, 1, 0, 1, 1, 0}},
      {tw::kPlaying | tw::kPaused | tw::kRecording, false, -1, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
      {tw::kPlaying | tw::kRecording, false, -1, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    view->word = c.word;
    shell.write = c.writeAutomation;
    view->stored = c.stored;
    // The order must match the columns of rules, since the two arrays are compared by index. A
    // failure naming rule 3, for instance, concerns CanPlay.
    const bool got[10] = {controller->CanLoop(),     controller->CanGoToStart(),     controller->CanSeek(),
                          controller->CanPlay(),     controller->CanStop(),          controller->CanPause(),
                          controller->CanRecord(),   controller->CanSetAutomation(), controller->CanRecordWhilePlaying(),
                          controller->CanEdit()};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], c.rules[i]) << "word " << c.word << " rule " << i;
  }
}

TEST_F(TransportTest, RecordWhilePlayingTakeDisablesPause) {
  AddTrackWithData(60 * kSecond);
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->ToggleRecordWhilePlaying();
  controller->StartRecording();
  // Pause is still needed here, because it is what starts the armed take. Once the take runs over
  // playing tracks it is refused, unlike in a plain take, which can be paused and resumed.
  EXPECT_TRUE(controller->CanPause());
  controller->TogglePause();
  EXPECT_TRUE(controller->IsTakeStarted());
  EXPECT_FALSE(controller->CanPause());
  controller->Stop();
  EXPECT_EQ(UndoName(doc), "Record");
}

TEST_F(TransportTest, LoopRecordWhilePlayingAndWriteAutomationExcludeEachOther) {
  controller->SetDocument(view.get());
  // Starts at a value that is no loop mode, so a GetLoopMode that wrote nothing would not pass for
  // 1. The engine's mode is read along with the controller's flag because the two have to change
  // together.
  LONG mode = -1;
  controller->ToggleLoop();
  doc.GetMultiTrack()->GetLoopMode(&mode);
  EXPECT_TRUE(controller->IsLoop());
  EXPECT_EQ(mode, 1);
  controller->ToggleRecordWhilePlaying();
  doc.GetMultiTrack()->GetLoopMode(&mode);
  EXPECT_FALSE(controller->IsLoop());
  EXPECT_TRUE(controller->IsRecordWhilePlaying());
  EXPECT_EQ(mode, 0);
  controller->ToggleLoop();
  EXPECT_TRUE(controller->IsLoop());
  EXPECT_FALSE(controller->IsRecordWhilePlaying());
  controller->ToggleWriteAutomation();
  EXPECT_TRUE(shell.write);
  EXPECT_FALSE(controller->IsLoop());
  EXPECT_FALSE(controller->CanLoop());
  controller->ToggleReadAutomation();
  EXPECT_TRUE(shell.read);
}

TEST_F(TransportTest, WithoutASoundControllerCommandsDoNothing) {
  // Built on the shell alone and given a null document, so the commands have neither an engine nor
  // a view to work on. They must return quietly and leave the word at 0.
  CQnControlView bare(&shell);
  bare.SetDocument(nullptr);
  bare.Play();
  bare.StartRecording();
  bare.TogglePause();
  EXPECT_EQ(bare.Word(), 0u);
}

// ---------------------------------------------------------------- play

TEST_F(TransportTest, PlaySetsTheLoopRangeFromTheFirstLiveLoopMarker) {
  AddTrackWithData(60 * kSecond);
  controller->SetDocument(view.get());
  int64_t s = -1, e = -1;
  // A leftover range of 7 to 7 makes the reset visible: with no loop marker in the document, Play
  // must write 0 to 0 over it.
  const int64_t old = 7;
  doc.GetMultiTrack()->SetLoopRange(&old, &old);
  controller->Play();
  doc.GetMultiTrack()->GetLoopRange(&s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
  controller->Stop();

  MarkerRecord first{};
  first.type = 4, first.track = -1, first.start = 1000, first.end = 2000;
  ASSERT_NE(doc.Add(&first, 0), 0);
  LONG id = first.id;
  // With the 1000 to 2000 marker deleted, Play has to pass over it and take 3000 to 9000 from the
  // second one. Choosing by collection order without regard to deletion would give the wrong
  // range.
  doc.Delete(&id, 0, 0);
  MarkerRecord second{};
  second.type = 4, second.track = -1, second.start = 3000, second.end = 9000;
  ASSERT_NE(doc.Add(&second, 0), 0);
  controller->Play();
  doc.GetMultiTrack()->GetLoopRange(&s, &e);
  EXPECT_EQ(s, 3000);
  EXPECT_EQ(e, 9000);
  EXPECT_EQ(shell.midi.size(), 0u) << "no MIDI controller in use";
}

TEST_F(TransportTest, PlayWhilePausedResumesWithoutReopening) {
  AddTrackWithData(60 * kSecond);
  controller->SetDocument(view.get());
  controller->Play();
  controller->TogglePause();
  LONG state = 0;
  controller->GetSoundCtrlState(&state);
  EXPECT_EQ(state, kCtrlPaused);
  // Cleared so that the count below covers the resume alone. A fresh start hides the edit cursor,
  // which makes that call the sign of playback having been opened again.
  view->calls.clear();
  controller->Play();
  controller->GetSoundCtrlState(&state);
  EXPECT_EQ(state, kCtrlRunning);
  EXPECT_EQ(std::count(view->calls.begin(), view->calls.end(), "HideEditCursor"), 0) << "not opened again";
}

TEST_F(TransportTest, PlayWithoutTracksFailsAndStops) {
  controller->SetDocument(view.get());
  // The exception leaves Play, so the controller must have undone its own changes before it
  // escapes: the run bits are clear and the edit windows are enabled again.
  EXPECT_THROW(controller->Play(), CVsSSException);
  EXPECT_EQ(RunBits(view->word), 0u);
  EXPECT_TRUE(shell.editWindowsEnabled);
}

// ---------------------------------------------------------------- a take from the null input

TEST_F(TransportTest, ATakeBecomesOneUndoableRecordStep) {
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->StartRecording();
  // The path is kept before Stop, because the finished take must have removed this file and the
  // check needs to know where it was.
  const std::string journal = controller->RecordingJournalPath();
  EXPECT_TRUE(FileExists(journal)) << journal;
  EXPECT_NE(journal.find("VNC"), std::string::npos);
  // The meters start with the arming, before TogglePause lets the take run, and they start once.
  EXPECT_EQ(std::count(shell.mixer.calls.begin(), shell.mixer.calls.end(), "StartMeterTimer"), 1);
  controller->TogglePause();
  ASSERT_TRUE(WaitForRecorded(*controller));
  controller->Stop();

  EXPECT_FALSE(FileExists(journal));
  EXPECT_EQ(UndoName(doc), "Record");
  EXPECT_EQ(view->commands.back(), 1009u) << "fit to window";
  EXPECT_TRUE(doc.Modified());
  int64_t s = 0, e = 0;
  EXPECT_GT(doc.GetTrackSpan(0, &s, &e), 0);
  // Reads the whole journal in binary mode, so no byte is translated. The search works across zero
  // bytes because std::string keeps its length.
  std::ifstream in(doc.JournalPath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("Record"), std::string::npos) << "the step is in the edit journal";

  // The tracks began empty, so a span of 0 after one Undo shows that the whole take is a single
  // step. Redo must then bring the recorded data back.
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc.GetTrackSpan(0, &s, &e), 0);
  ASSERT_EQ(doc.GetHistory()->Redo(), S_OK);
  EXPECT_GT(doc.GetTrackSpan(0, &s, &e), 0);
}

TEST_F(TransportTest, StopRightAfterStartStillFinishesTheTake) {
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->StartRecording();
  const std::string journal = controller->RecordingJournalPath();
  // The take is only armed at this point, yet stopping it follows the full ending: a "Record" step
  // is made, the recording journal is removed and no error is shown.
  controller->Stop();
  EXPECT_EQ(UndoName(doc), "Record");
  EXPECT_FALSE(FileExists(journal));
  EXPECT_TRUE(shell.errors.empty());
}

TEST_F(TransportTest, AViewDestroyedDuringATakeFinishesIt) {
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->StartRecording();
  controller->TogglePause();
  // The view object is still alive during this call, so the controller can finish the take through
  // it. Afterwards it must hold no pointer to the view.
  controller->ViewDestroyed(view.get());
  EXPECT_EQ(controller->BoundView(), nullptr);
  EXPECT_EQ(UndoName(doc), "Record");
}

// ---------------------------------------------------------------- record level

TEST_F(TransportTest, RecordLevelOnTheNullMixer) {
  ASSERT_TRUE(controller->HasRecordLevelControl());
  // Levels run from 0 to 10000 and are scaled to 16 bits, with the same value in both halves of
  // the DWORD. 5000 * 65535 / 10000 is 32767.5, cut to 0x7FFF; reading back, 32767 * 10000 / 65535
  // is 4999.9, cut to 4999. Both divisions round down, so a level may come back one lower.
  struct Case {
    int level;
    DWORD written;
    int readBack;
  } cases[] = {{10000, 0xFFFFFFFFu, 10000}, {5000, 0x7FFF7FFFu, 4999}, {0, 0, 0}};
  for (const Case& c : cases) {
    controller->SetRecordLevel(c.level);
    EXPECT_EQ(shell.recordMixer->Value(1), c.written) << c.level;
    int stored = -5;
    EXPECT_EQ(controller->GetRecordLevel(&stored), c.readBack);
    EXPECT_EQ(stored, c.readBack);
  }
  // Another source selected: its control is taken, and the strip hears the level.
  shell.recordMixer->Select(1);
  // The selection alone does not redirect the controller; the change notice makes it look up the
  // source again. Writes then go to control 2 instead of control 1.
  controller->OnMixerChange();
  controller->SetRecordLevel(10000);
  EXPECT_EQ(shell.recordMixer->Value(2), 0xFFFFFFFFu);
  EXPECT_EQ(shell.mixer.calls.back(), "SetInputLevel 10000");

  // Without a system mixer the return value is -1, but the output is set to 0 rather than left at
  // 7. Callers thus have to test the result, not the stored level.
  shell.withRecordMixer = false;
  controller->CreateSoundCtrl(0);
  EXPECT_FALSE(controller->HasRecordLevelControl());
  int stored = 7;
  EXPECT_EQ(controller->GetRecordLevel(&stored), -1);
  EXPECT_EQ(stored, 0);
}

// Goes through OpenRecordMixer itself, not the shell's fake mixer. The selected source is tied to
// its volume control by name, because sources come as a list and controls carry their own ids.
TEST_F(TransportTest, TheSystemMixerOfTheNullInput) {
  // An unknown device name falls back to the default input.
  auto mixer = OpenRecordMixer("no such device", controller->m_hWnd);
  ASSERT_TRUE(mixer);
  std::vector<std::string> names;
  std::vector<bool> selected;
  ASSERT_TRUE(mixer->GetSources(&names, &selected));
  ASSERT_FALSE(names.empty());
  const auto chosen = std::find(selected.begin(), selected.end(), true);
  ASSERT_NE(chosen, selected.end());
  std::vector<RecordSourceMixer::Control> controls;
  ASSERT_TRUE(mixer->GetVolumeControls(&controls));
  // Names and selection flags are parallel lists, so the offset of the first true flag picks the
  // name. The assertion above keeps that offset from being the end of the list.
  const std::string& source = names[chosen - selected.begin()];
  auto control = std::find_if(controls.begin(), controls.end(), [&](const auto& c) { return c.lineName == source; });
  ASSERT_NE(control, controls.end()) << source;
  ASSERT_TRUE(mixer->WriteControl(control->id, 0x7FFF7FFFu));
  DWORD value = 0;
  ASSERT_TRUE(mixer->ReadControl(control->id, &value));
  EXPECT_EQ(value & 0xFFFF, 0x7FFFu);
}

// ---------------------------------------------------------------- disk and displays

DiskSpaceInfo::VolumeQuery Volume(int64_t free, const char* fileSystem) {
  // The query ignores its path and reports the same volume each time. The capture copies the
  // fileSystem pointer, not the text, so the string must outlive the query; the literals used here
  // do.
  return [=](const std::string&) {
    DiskSpaceInfo::Volume v;
    v.freeKnown = true;
    v.free = free;
    v.fileSystem = fileSystem;
    return v;
  };
}

constexpr int64_t GB = 1LL << 30, MB = 1LL << 20;

// The total allowed is a third of the free space plus what is already recorded, capped at 4 GB on
// FAT, less the recorded part and never below 0. For 20 GB free on FAT with 100 MB recorded, a
// third is over 6 GB, so the cap gives 4 GB - 100 MB. For 1 GB free with 2 GB recorded, a third of
// 3 GB is 1 GB, which the take has already passed, so 0 is left.
TEST(DiskBudget, RecordableBytes) {
  struct Case {
    const char* name;
    int64_t free;
    const char* fileSystem;
    bool recording;
    int64_t recorded;
    int64_t expected;
  } cases[] = {
      {"NTFS, idle", 3 * GB, "NTFS", false, 0, 1 * GB},
      {"FAT, 10 GB, idle", 10 * GB, "FAT32", false, 0, 10 * GB / 3},
      {"FAT, 20 GB, idle", 20 * GB, "FAT", false, 0, 4 * GB},
      {"FAT, 20 GB, take", 20 * GB, "FAT", true, 100 * MB, 4 * GB - 100 * MB},
      {"NTFS, take beyond the limit", 1 * GB, "NTFS", true, 2 * GB, 0},
      {"unreadable name: the free space counts", 3 * GB, "", false, 0, 1 * GB},
  };
  for (const Case& c : cases) {
    int64_t budget = 0;
    const DiskSpaceInfo disk = DiskSpaceInfo::Query("/tmp/x", Volume(c.free, c.fileSystem));
    EXPECT_EQ(RecordableBytes(disk, c.recording, c.recorded, &budget), c.expected) << c.name;
  }
}

TEST(DiskBudget, ARunningTakeCountsWhatItRecordsOnce) {
  const DiskSpaceInfo disk = DiskSpaceInfo::Query("/tmp", Volume(3 * GB, "NTFS"));
  // The budget is carried between calls. The first call during a take fixes it at (3 GB + 300 MB)
  // / 3, and subtracting the 300 MB gives the (3 GB - 600 MB) / 3 expected below. Later calls
  // subtract the new recorded amount from the same total, and an idle call sets it back to 0 for
  // the next take.
  int64_t budget = 0;
  const int64_t first = RecordableBytes(disk, true, 300 * MB, &budget);
  EXPECT_EQ(first, (3 * GB - 600 * MB) / 3);
  // 100 MB more recorded: 100 MB less to go, not the whole amount again.
  EXPECT_EQ(RecordableBytes(disk, true, 400 * MB, &budget), first - 100 * MB);
  EXPECT_EQ(RecordableBytes(disk, false, 0, &budget), 1 * GB);
  EXPECT_EQ(budget, 0);
}

TEST(DiskBudget, RootOfAPath) {
  // A network path keeps both server and share, with the closing separator, as its root. A name
  // without any root comes back unchanged.
  EXPECT_EQ(DiskSpaceInfo::RootOf("\\\\server\\share\\folder\\x"), "\\\\server\\share\\");
  EXPECT_EQ(DiskSpaceInfo::RootOf("/tmp/vs/x"), "/");
  EXPECT_EQ(DiskSpaceInfo::RootOf("C:\\temp"), "C:\\");
  EXPECT_EQ(DiskSpaceInfo::RootOf("name"), "name");
}

TEST_F(TransportTest, TimeAndCounterTexts) {
  struct Case {
    int64_t frames;
    const char* text;
  } times[] = {{44100, "00:00:01.00"}, {22050, "00:00:00.50"}, {0, "00:00:00.00"}, {3600 * kSecond * 101, "101:00:00.00"}};
  // Fractions are hundredths, so 22050 frames, half a second, give .50. The hour field widens past
  // two digits instead of wrapping, as the 101 hours show.
  for (const Case& c : times) {
    controller->SetPosition(c.frames);
    EXPECT_EQ(controller->TimeText(), c.text);
  }
  // 176400 bytes a second; a third of the volume is shown.
  controller->SetVolumeQuery(Volume(3 * 176400LL * 3600, "NTFS"));
  EXPECT_EQ(controller->CounterText(), "  1:00:00");
  controller->SetVolumeQuery(Volume(3 * 176400LL * 3600 * 1000, "NTFS"));
  EXPECT_EQ(controller->CounterText(), "1000:00:0") << "cut to nine characters";
}

TEST_F(TransportTest, AFullDiskStopsTheTakeOnce) {
  AddArmedTracks();
  ASSERT_EQ(doc.StartJournal(), S_OK);
  controller->SetDocument(view.get());
  controller->SetVolumeQuery(Volume(0, "NTFS"));
  controller->StartRecording();
  controller->TogglePause();
  ASSERT_TRUE(WaitForRecorded(*controller));
  EXPECT_EQ(controller->CounterText(), "  0:00:00");
  // The counter is asked a second time before messages are pumped. The full disk is found while
  // the text is made, and the error list must still hold a single kCodeDiskFull after Pump.
  controller->CounterText();
  vs::ui::testing::Pump();
  EXPECT_EQ(shell.errors, std::vector<HRESULT>{kCodeDiskFull});
  EXPECT_FALSE(controller->IsRecording());
  EXPECT_EQ(UndoName(doc), "Record");
}

// ---------------------------------------------------------------- window

TEST_F(TransportTest, ButtonFramesHitTestingAndToolTips) {
  AddTrackWithData(60 * kSecond);
  controller->SetDocument(view.get());
  const RECT play = controller->ButtonRect(kButtonPlay);
  EXPECT_EQ(play.left, 30);
  EXPECT_EQ(play.top, 31);
  // The skin image holds eight frames side by side, so a button is an eighth of its width.
  EXPECT_EQ(play.right - play.left, GetSkinImageSize(30).cx / 8);
  const POINT inPlay{play.left + 2, play.top + 2};
  const RECT stop = controller->ButtonRect(kButtonStop);
  const POINT inStop{stop.left + 2, stop.top + 2};
  const RECT next = controller->ButtonRect(kButtonNextMarker);

  EXPECT_EQ(controller->HitTest(inPlay.x, inPlay.y), kButtonPlay);
  EXPECT_EQ(controller->HitTest(inStop.x, inStop.y), kButtonNone) << "a disabled button is not hit";
  EXPECT_EQ(controller->HitTest(1, 1), kButtonNone);
  view->busy = true;
  EXPECT_EQ(controller->GetButtonFrame(kButtonPlay), 1);
  view->busy = false;
  EXPECT_EQ(controller->GetButtonFrame(kButtonPlay), 0);
  EXPECT_EQ(controller->GetButtonFrame(kButtonStop), 1);
  view->word = tw::kPlaying;
  // Frame 5 is 4 for a lit button plus 1 for a disabled one: Play is lit while playing but cannot
  // be pressed. Frame 2, seen further down, is the pressed look.
  EXPECT_EQ(controller->GetButtonFrame(kButtonPlay), 5);
  EXPECT_EQ(controller->GetButtonFrame(kButtonNextMarker), 0);
  view->word = tw::kPlaying | tw::kPaused;
  EXPECT_EQ(controller->GetButtonFrame(kButtonNextMarker), 1);
  // Next Marker is drawn disabled while paused and yet is hit, whereas the disabled Stop above is
  // not. Hit testing therefore must not rely on the frame alone for this button.
  EXPECT_EQ(controller->HitTest(next.left + 1, next.top + 1), kButtonNextMarker) << "counts always";
  view->word = tw::kRecordWhilePlaying;
  EXPECT_EQ(controller->GetButtonFrame(kButtonRecordWhilePlaying), 1);
  view->word = 0;

  const auto& tools = controller->Tools();
  ASSERT_EQ(tools.size(), 13u);
  EXPECT_EQ(tools[0].text, "Loop");
  EXPECT_EQ(tools[11].text, "Next Marker");
  EXPECT_EQ(tools[11].rect.left, next.left);
  EXPECT_EQ(tools[12].text, "Previous Marker");
  // The skinned tip holds the same tools behind its empty first node.
  ASSERT_NE(controller->Tips(), nullptr);
  EXPECT_EQ(controller->Tips()->ToolCount(), 14);

  // Pressed and released over the button: its action; released elsewhere: nothing.
  controller->OnLButtonDown(inPlay);
  EXPECT_EQ(controller->GetButtonFrame(kButtonPlay), 2);
  controller->OnLButtonUp(POINT{1, 1});
  EXPECT_FALSE(controller->IsPlaying());
  controller->OnLButtonDown(inPlay);
  controller->OnLButtonUp(inPlay);
  EXPECT_TRUE(controller->IsPlaying());
  EXPECT_EQ(controller->Pressed(), 0);
  controller->OnLButtonDown(POINT{1, 1});
  EXPECT_EQ(controller->Pressed(), 0);

  // A double click in the time display while stopped resets the time.
  controller->Stop();
  controller->SetPosition(5000);
  controller->OnLButtonDblClk(POINT{50, 15});
  EXPECT_EQ(controller->Position(), 0);

  // The large layout; its tips come with the next mouse contact, over the new rectangles.
  controller->SetSmall(false);
  EXPECT_EQ(controller->ButtonRect(kButtonPlay).left, 44);
  EXPECT_EQ(controller->ButtonRect(kButtonPlay).top, 48);
  EXPECT_EQ(controller->Tips(), nullptr);
  controller->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  ASSERT_NE(controller->Tips(), nullptr);
  EXPECT_EQ(controller->Tools()[3].rect.left, 44);
}

// ---------------------------------------------------------------- navigation

int64_t EnginePosition(CQnControlView& controller) {
  int64_t position = -1;
  controller.GetPlayPosition(&position);
  return position;
}

TEST_F(TransportTest, FastForwardAtTheEnd) {
  AddTrackWithData(60 * kSecond);
  controller->SetDocument(view.get());
  controller->Play();
  // Half a second before the end, so that one step forward overshoots the data. With the loop on,
  // the engine must then be found in the first half of the minute.
  controller->SetPosition(60 * kSecond - kSecond / 2);
  controller->ToggleLoop();
  controller->SeekForward();
  EXPECT_LT(EnginePosition(*controller), 30 * kSecond) << "wraps to the start";
  // Without loop it parks at the end: the transport is not stopped by the step, but by the end of
  // the data the engine then reports.
  controller->ToggleLoop();
  controller->SetPosition(60 * kSecond - kSecond / 2);
  controller->SeekForward();
  EXPECT_TRUE(controller->IsPlaying());
  // The end of the data is reported by the running engine, so messages have to be pumped for it to
  // reach the controller. The limit of 500 passes keeps a missing report from hanging the test.
  for (int i = 0; i < 500 && controller->IsPlaying(); ++i) {
    vs::ui::testing::Pump();
    Sleep(10);
  }
  EXPECT_FALSE(controller->IsPlaying());
  EXPECT_TRUE(shell.errors.empty());
}

TEST_F(TransportTest, RewindPastTheSelectionStartStops) {
  AddTrackWithData(60 * kSecond);
  doc.SetSelection(10 * kSecond, 20 * kSecond, 1);
  controller->SetDocument(view.get());
  controller->Play();
  // Half a second after the selection start, so one step back would pass it. The controller must
  // stop exactly at 10 seconds rather than play on from before the selection.
  controller->SetPosition(10 * kSecond + kSecond / 2);
  controller->SeekBackward();
  EXPECT_FALSE(controller->IsPlaying());
  EXPECT_EQ(controller->Position(), 10 * kSecond);
}

TEST_F(TransportTest, JWhileStoppedShuttlesBackToTheStart) {
  AddTrackWithData(60 * kSecond);
  doc.SetSelection(5 * kSecond, 5 * kSecond, 1);
  controller->SetDocument(view.get());
  // The argument true stands for J and false for K. The first press moves the cursor back one
  // second, from 5 to 4, and starts playback with a temporary loop.
  controller->OnChar(true);
  int64_t s = 0, e = 0;
  doc.GetOrderedSelection(&s, &e);
  EXPECT_EQ(s, 4 * kSecond);
  EXPECT_TRUE(controller->IsPlaying());
  EXPECT_TRUE(controller->IsRepeating());
  EXPECT_EQ(controller->ShuttleDirection(), -1);
  EXPECT_TRUE(controller->TempLoopSet());
  // The temporary loop lasts until the first timer tick, which must also put the engine's loop
  // mode back to 0. Left on, it would outlive the shuttle.
  controller->OnRepeatTimer();
  EXPECT_FALSE(controller->TempLoopSet());
  LONG mode = -1;
  doc.GetMultiTrack()->GetLoopMode(&mode);
  EXPECT_EQ(mode, 0);
  for (int tick = 0; tick < 20 && controller->IsPlaying(); ++tick) controller->OnRepeatTimer();
  EXPECT_FALSE(controller->IsPlaying());
  EXPECT_FALSE(controller->IsRepeating());
  doc.GetOrderedSelection(&s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
}

TEST_F(TransportTest, JTwiceEndsTheShuttleAndKTurnsIt) {
  AddTrackWithData(60 * kSecond);
  // Starting in the middle of the minute keeps both ends of the data out of reach, so the shuttle
  // can end only through the keys or Stop.
  doc.SetSelection(30 * kSecond, 30 * kSecond, 1);
  controller->SetDocument(view.get());
  controller->OnChar(true);
  ASSERT_EQ(controller->ShuttleDirection(), -1);
  controller->OnChar(true);
  EXPECT_FALSE(controller->IsRepeating());
  EXPECT_TRUE(controller->IsPlaying());
  controller->OnChar(true);
  EXPECT_EQ(controller->ShuttleDirection(), -1);
  // K during a backward shuttle turns it straight to forward, while a second J merely ends the
  // repeating and leaves playback running.
  controller->OnChar(false);
  EXPECT_EQ(controller->ShuttleDirection(), 1);
  controller->Stop();
  EXPECT_FALSE(controller->IsRepeating());
}

TEST_F(TransportTest, NextAndPreviousMarker) {
  AddTrackWithData(60 * kSecond);
  controller->SetDocument(view.get());
  auto cursor = [&] {
    int64_t s = 0, e = 0;
    doc.GetOrderedSelection(&s, &e);
    return e;
  };
  doc.SetSelection(5000, 5000, 1);
  controller->GoToNextMarker();
  EXPECT_EQ(cursor(), 5000) << "no marker, no selected track";

  // These stand for the edges of the selected tracks. From 5000 the jumps go to the nearest later
  // edge, 20000 and then 90000, and after that to the document's length of 2,646,000 frames.
  view->bounds = {0, 20000, 90000};
  controller->GoToNextMarker();
  EXPECT_EQ(cursor(), 20000);
  controller->GoToNextMarker();
  EXPECT_EQ(cursor(), 90000);
  controller->GoToNextMarker();
  EXPECT_EQ(cursor(), doc.GetTotalLength()) << "the document end after the last boundary";
  controller->GoToPreviousMarker();
  EXPECT_EQ(cursor(), 90000);

  // With the edges gone, the marker supplies the stops. Both its ends count, so from 5000, inside
  // 1000 to 40000, next gives the end and previous the start.
  view->bounds.clear();
  MarkerRecord span{};
  span.type = 2, span.track = -1, span.start = 1000, span.end = 40000;
  ASSERT_NE(doc.Add(&span, 0), 0);
  doc.SetSelection(5000, 5000, 1);
  controller->GoToNextMarker();
  EXPECT_EQ(cursor(), 40000) << "through the end of a marker spanning the cursor";
  controller->GoToPreviousMarker();
  EXPECT_EQ(cursor(), 1000);
  // A range collapses first.
  doc.SetSelection(2000, 3000, 1);
  controller->GoToNextMarker();
  EXPECT_EQ(cursor(), 40000);
}

TEST_F(TransportTest, MidiLightsFollowTheTransport) {
  AddTrackWithData(60 * kSecond);
  shell.midiInUse = true;
  controller->SetDocument(view.get());
  controller->Play();
  using L = std::vector<std::pair<int, bool>>;
  // Each pair is a light and whether it is on. Light 3 goes on with playback and off at Stop, and
  // light 2 follows the forward shuttle key. Whole lists are compared, so the order of the
  // messages matters as well.
  EXPECT_EQ(shell.midi, (L{{1, false}, {2, false}, {4, false}, {3, true}}));
  shell.midi.clear();
  controller->OnShuttleKey(1, true);
  EXPECT_EQ(shell.midi, (L{{1, false}, {2, true}, {4, false}, {3, true}}));
  EXPECT_EQ(controller->Pressed(), kButtonFastForward);
  shell.midi.clear();
  // Releasing the key sends just lights 1 and 2 off. Light 3 is not touched, because playback goes
  // on until Stop.
  controller->OnShuttleKey(1, false);
  EXPECT_EQ(shell.midi, (L{{1, false}, {2, false}}));
  shell.midi.clear();
  controller->Stop();
  EXPECT_EQ(shell.midi, (L{{1, false}, {2, false}, {4, false}, {3, false}}));
}

}  // namespace transport_test
