// The controller over the real engine (null devices) and a real document, with the view, the program
// around it and the mixer window played by recording fakes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/document/testing/test_document.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/transport/control_view.h"
#include "editor/tools/transport/record_mixer.h"
#include "testing/test_support.h"
#include "ui/gdiplus.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"

namespace transport_test {

using vs::editortest::TestDocument;

// Logs each call as text in the order it arrives, so a test can check both what was called and the
// sequence. The level is part of the text, as in "SetInputLevel 3".
struct FakeMixer final : TransportMixer {
  void Refresh() override { calls.push_back("Refresh"); }
  void StartMeterTimer() override { calls.push_back("StartMeterTimer"); }
  void SetInputLevel(int level) override { calls.push_back("SetInputLevel " + std::to_string(level)); }
  void UpdateInputStrip() override { calls.push_back("UpdateInputStrip"); }
  std::vector<std::string> calls;
};

// Plays the program around the controller. Tests set its public fields to steer the answers and
// read them afterwards to see what the controller reported.
struct FakeShell final : TransportShell {
  bool GetAutomationRead() override { return read; }
  bool GetAutomationWrite() override { return write; }
  void ReportError(HRESULT code) override { errors.push_back(code); }
  void EnableEditWindows(bool enable) override { editWindowsEnabled = enable; }
  void RefreshAllViews() override { ++viewRefreshes; }
  bool IsMidiInUse() override { return midiInUse; }
  void MidiSend(int element, bool on) override { midi.emplace_back(element, on); }
  // Clearing hasMixer gives the controller a null mixer, the case of a program without a mixer
  // window.
  TransportMixer* Mixer() override { return hasMixer ? &mixer : nullptr; }
  bool IsAsioInUse() override { return false; }
  void RefreshAnalysis() override { ++analysisRefreshes; }
  HWND MainWindow() override { return nullptr; }
  std::unique_ptr<RecordSourceMixer> OpenRecordMixer(HWND) override {
    if (!withRecordMixer) return nullptr;
    auto mixer = std::make_unique<NullRecordMixer>();
    // Keeps a plain pointer for the test before ownership passes to the caller; it is valid only
    // while the caller holds the mixer. When withRecordMixer is off, the function returns earlier
    // and leaves this pointer as it was.
    recordMixer = mixer.get();
    return mixer;
  }
  std::string LoadText(UINT id) override {
    static const std::map<UINT, std::string> texts = {
        {21028, "Record"},       {20217, "%d:%02d:%02d"},    {22001, "Loop"},         {22002, "Go to Start"},
        {22003, "Rewind"},       {22004, "Play"},            {22005, "Fast Forward"}, {22006, "Stop"},
        {22007, "Pause"},        {22008, "Record"},          {22009, "Read Automation"},
        {22010, "Write Automation"}, {22011, "Record while playing"}, {22034, "Next Marker"},
        {22035, "Previous Marker"}};
    // An id that is not in the table gives an empty string, so a new text the controller loads has
    // to be added above to be seen in a test.
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }

  bool read = false, write = false, midiInUse = false, hasMixer = true, withRecordMixer = true;
  bool editWindowsEnabled = true;
  int viewRefreshes = 0, analysisRefreshes = 0;
  std::vector<HRESULT> errors;
  std::vector<std::pair<int, bool>> midi;
  FakeMixer mixer;
  NullRecordMixer* recordMixer = nullptr;
};

// Plays the multitrack view over a TestDocument. Some calls change state that later calls report,
// others are only logged, and automation switches go through to the FakeShell so that its getters
// return the new value.
class FakeView final : public TransportView {
 public:
  FakeView(TestDocument& document, FakeShell& shell) : doc(document), shell_(shell) {}
  EditDocument* Document() override { return &doc; }
  // The test and the controller share this one word, so a test can preset bits and see the
  // controller's changes at once.
  uint32_t& TransportWord() override { return word; }
  std::string DocumentPath() override { return "take.vls"; }
  std::string EditJournalPath() override { return doc.JournalPath(); }
  bool IsBusy() override { return busy; }
  // Idle is derived from the playing bit and not stored, so it follows any change to the word.
  bool IsTransportIdle() override { return !(word & transport_word::kPlaying); }
  // The result is in units of 1/10000 second: at 44100 Hz, 22050 samples give 5000. Converting to
  // double first keeps the fraction and avoids integer overflow.
  double SamplesToTime(int64_t samples) override {
    return static_cast<double>(samples) * 10000.0 / static_cast<double>(doc.GetSampleRate());
  }
  void HideEditCursor() override { calls.push_back("HideEditCursor"); }
  // Only a flag, with no timer behind it: the play cursor moves when SetPlayCursor is called, not
  // as time passes.
  void StartPlayDisplay() override { playTimer = true; }
  bool IsPlayTimerRunning() override { return playTimer; }
  void KillPlayTimer() override { playTimer = false; }
  int64_t StoredPlayPosition() override { return stored; }
  void ClearStoredPlayPosition() override { stored = -1; }
  void SetPlayCursor(int64_t position) override { playCursor = position; }
  void AfterStop() override { calls.push_back("AfterStop"); }
  // The view's Play/Stop and To Start as the real view routes them.
  void SendCommand(UINT id) override {
    commands.push_back(id);
    // Only this command is acted on, calling straight back into the controller; other ids are just
    // logged. With no controller set it is logged too.
    if (id == 1049 && controller) {
      if (controller->IsPlaying()) controller->Stop();
      else controller->Play();
    }
  }
  void SendKey(UINT key) override { keys.push_back(key); }
  void ShowCursorLine(bool show) override { calls.push_back(show ? "ShowCursor" : "HideCursor"); }
  void TakeFocus() override {}
  void RefreshCursorIfPlaying() override { calls.push_back("RefreshCursorIfPlaying"); }
  void InvalidateTrackPane() override { calls.push_back("InvalidateTrackPane"); }
  void SetAutomationRead(bool on) override { shell_.read = on; }
  void SetAutomationWrite(bool on) override { shell_.write = on; }
  bool FirstLoopMarker(int64_t* start, int64_t* end) override {
    MarkerRecord record;
    // Marker ids are tried from 1 upwards until GetById fails, so the loop relies on the ids
    // having no gap.
    for (LONG id = 1; doc.GetById(id, &record); ++id) {
      // Only the low byte of the type is compared, so a type of 0x104 also counts as a loop
      // marker. The outputs are written only when one is found.
      if (record.id > 0 && (record.type & 0xFF) == 4) {
        *start = record.start;
        *end = record.end;
        return true;
      }
    }
    return false;
  }
  // The nearest live marker whose start (or, for a marker spanning the position, end) lies in the
  // direction.
  LONG FindNearestMarker(int64_t position, LONG direction) override {
    MarkerRecord record;
    LONG best = -1;
    int64_t bestPoint = 0;
    for (LONG id = 1; doc.GetById(id, &record); ++id) {
      // A record whose id is not positive is skipped without ending the search, since live markers
      // may follow it.
      if (record.id <= 0) continue;
      int64_t point;
      if (direction > 0) {
        // From position 100 forward, a marker at 120 to 130 offers 120, while one spanning 50 to
        // 200 offers its end, 200. Comparisons are strict, so a point exactly at the position is
        // passed over and repeated steps move on.
        if (record.start > position) point = record.start;
        else if (record.end > position) point = record.end;
        else continue;
        // The strict comparison keeps the lower id when two markers offer the same point.
        if (best < 0 || point < bestPoint) best = id, bestPoint = point;
      } else {
        // Backward is the mirror image: from 100, a marker at 50 to 80 offers 80, and one spanning
        // 50 to 200 offers its start, 50. The largest point wins.
        if (record.end < position) point = record.end;
        else if (record.start < position) point = record.start;
        else continue;
        if (best < 0 || point > bestPoint) best = id, bestPoint = point;
      }
    }
    // Still -1 when no marker lies in that direction.
    return best;
  }
  std::vector<int64_t> SelectedTrackBoundaries() override { return bounds; }
  int64_t GetSelectionEnd() override {
    int64_t s = 0, e = 0;
    doc.GetOrderedSelection(&s, &e);
    return e;
  }
  void InvalidateSelectionArea(int64_t, int64_t) override { calls.push_back("InvalidateSelectionArea"); }
  void RebuildMixer() override { calls.push_back("RebuildMixer"); }

  TestDocument& doc;
  // Set by the fixture once both objects exist; a plain pointer that the view does not own.
  CQnControlView* controller = nullptr;
  uint32_t word = 0;
  // -1 means that no position is stored, the value ClearStoredPlayPosition puts back.
  int64_t stored = -1;
  // Starts at -2 so that a call with -1 or 0 can be told from no call at all.
  int64_t playCursor = -2;
  bool playTimer = false;
  bool busy = false;
  std::vector<int64_t> bounds;
  std::vector<std::string> calls;
  std::vector<UINT> commands, keys;

 private:
  FakeShell& shell_;
};

// Builds the controller with its fakes for each test and takes them down in reverse. The UI, GDI+
// and the skin images are ready before the controller's window exists, and they go only after it
// is gone.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Real-time null devices: playback must still run while a test steps through it.
    setenv("VS_AUDIO", "null", 1);
    ASSERT_TRUE(vs::ui::StartUi());
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&gdiplus_, &input, nullptr), Gdiplus::Ok);
    ASSERT_TRUE(skins_.Load(vs::testing::ProgramDir() + "/../images/"));
    controller = std::make_unique<CQnControlView>(&shell);
    ASSERT_TRUE(controller->CreateEx(0, nullptr, "Controller", WS_POPUP, 0, 0, 300, 90, nullptr, nullptr));
    ASSERT_TRUE(controller->CreateSoundCtrl(0));
    view = std::make_unique<FakeView>(doc, shell);
    view->controller = controller.get();
  }
  void TearDown() override {
    // A test may end while the transport is running, so it is stopped while the view, the document
    // and the window still exist.
    if (controller->IsPlaying() || controller->IsRecording()) controller->Stop();
    // A test may already have destroyed the window itself.
    if (::IsWindow(controller->m_hWnd)) controller->DestroyWindow();
    controller.reset();
    // Handles messages left over from the destroyed window before the images and the UI go away.
    vs::ui::testing::Pump();
    skins_.Unload();
    GdiplusShutdown(gdiplus_);
    vs::ui::StopUi();
  }
  // A stereo track holding `frames` of a tone, from 0.
  void AddTrackWithData(int64_t frames);
  // Two empty mono tracks armed for recording.
  void AddArmedTracks();

  // The shell and the document are declared before the view and the controller, which refer to
  // them, so they are destroyed after both.
  FakeShell shell;
  TestDocument doc;
  std::unique_ptr<FakeView> view;
  std::unique_ptr<CQnControlView> controller;

 private:
  SkinImageSet skins_;
  ULONG_PTR gdiplus_ = 0;
};

}  // namespace transport_test
