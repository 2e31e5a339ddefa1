// The document's roads with the real engine, file helper and stream modules: open a file, edit it,
// save it as a sound file or a project, and the decisions and refusals on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/document/journal_record.h"
#include "editor/document/tests/road_fixture.h"
#include "engine/core/engine_exports.h"
#include "engine/devices/device_exports.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "testing/test_support.h"
#include "user/messages.h"
#include "user/windows.h"

namespace vs::doctest {
namespace {

// The bytes of a RIFF chunk of a WAV file; empty when absent.
std::vector<BYTE> WaveChunk(const std::string& path, const char* id) {
  const std::vector<BYTE> bytes = wave_test::ReadBytes(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<uint32_t>(bytes[at + 7]) << 24;
    if (std::memcmp(bytes.data() + at, id, 4) == 0 && at + 8 + size <= bytes.size())
      return std::vector<BYTE>(bytes.begin() + static_cast<long>(at) + 8, bytes.begin() + static_cast<long>(at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return {};
}

uint32_t Word(const std::vector<BYTE>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A message-only window that counts the sound controller's notifications.
class ControllerListener {
 public:
  static constexpr UINT kMessage = 0x0400 + 77;
  ControllerListener() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsRoadControllerListener";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ControllerListener() { DestroyWindow(hwnd); }
  // Pumps until a notification finds the controller stopped; false after the time limit.
  bool WaitForStop(ISoundCtrl* controller) {
    for (int turn = 0; turn < 3000; ++turn) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      if (notifications > seen) {
        seen = notifications;
        LONG state = 0;
        if (controller->GetState(&state) >= 0 && state == kCtrlStopped) return true;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
  }
  HWND hwnd = nullptr;
  int notifications = 0;
  int seen = 0;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ControllerListener*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self && message == kMessage) {
      ++self->notifications;
      return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
};

CQnMultiTrackDoc* OpenDocument(CWinApp* app, const std::string& path) {
  return dynamic_cast<CQnMultiTrackDoc*>(app->OpenDocumentFile(path.c_str()));
}

bool HasUndoStep(CQnMultiTrackDoc* document) {
  ComPtr<IEnumEditCommand> steps;
  ComPtr<IEditCommand> first;
  return document->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) >= 0 &&
         steps->Next(first.ReleaseAndGetAddressOf()) == S_OK;
}

std::string LabelOf(CQnMultiTrackDoc* document, LONG track) {
  MarkerRecord label;
  return document->Markers().GetTrackLabel(track, &label) ? std::string(label.name) : std::string();
}

// Open a WAV, play it, cut, undo and redo, save it as WAV, save it as a project, and reopen that.
TEST_F(RoadTest, MainRoadOpensPlaysEditsAndSavesAsWaveAndProject) {
  setenv("VS_AUDIO", "null-fast", 1);
  app_->commandLogging = TRUE;
  const std::string wave = MakeSound("main road.wav", "-r 44100 -b 16 -c 2", 1.5);
  ASSERT_FALSE(wave.empty());
  const std::vector<int16_t> original = Decode16(wave);
  ASSERT_EQ(original.size(), 2u * 66150);

  // 1. One stereo track that plays the file's samples, labelled with its name; not undoable.
  CQnMultiTrackDoc* doc = OpenDocument(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr) << (boxes_.empty() ? std::string() : boxes_.back());
  ASSERT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetTrackChannels(0), 2);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  EXPECT_EQ(LabelOf(doc, 0), "main road.wav");
  EXPECT_FALSE(HasUndoStep(doc));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetDocumentKind(), kFileKindWave);

  // 2. Played through the engine's sound controller on the null device until it stops.
  {
    ComPtr<ISoundCtrl> controller;
    ASSERT_EQ(VnCreateSoundCtrl(IID_ISoundCtrl, controller.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
    ComPtr<ISoundCtrlDevices> devices;
    ASSERT_EQ(controller.As(&devices), S_OK);
    ASSERT_EQ(devices->SetDevices(doc->GetMultiTrack(), 1), S_OK);
    ComPtr<IDeviceEventSource> notify;
    ASSERT_EQ(controller.As(&notify), S_OK);
    ControllerListener listener;
    ASSERT_EQ(notify->AddWindowSink(listener.hwnd, ControllerListener::kMessage, 7), S_OK);
    doc->GetEditTool()->SetSelection(0, 0, 1);
    ASSERT_EQ(controller->Start(0), S_OK);
    EXPECT_TRUE(listener.WaitForStop(controller.Get()));
    notify->RemoveAllSinks();
  }

  // 3. Cut a range of both channels; Undo brings it back, Redo takes it again.
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(10000, 30000, 1);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  std::vector<int16_t> cut = original;
  cut.erase(cut.begin() + 2 * 10000, cut.begin() + 2 * 30000);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bCut Ctrl+Z");
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  doc->OnCmdMsg(kCommandRedo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  tool->SetSelection(5000, 5000, 1);
  doc->OnCmdMsg(kCommandNewCuePoint, 0, nullptr, nullptr);
  ASSERT_TRUE(doc->IsModified());

  // 4. Save writes the file without the cut range, clears the history and starts a new journal.
  const std::string oldJournal = doc->GetJournalPath();
  boxes_.clear();
  doc->OnCmdMsg(ID_FILE_SAVE, 0, nullptr, nullptr);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(Decode16(wave), cut);
  EXPECT_FALSE(HasUndoStep(doc));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_NE(doc->GetJournalPath(), oldJournal);
  EXPECT_FALSE(std::filesystem::exists(oldJournal));
  {
    ComPtr<IEditJournal> journal;
    ASSERT_GE(doc->GetHistory()->QueryInterface(IID_IEditJournal, journal.ReleaseAndGetVoidAddressOf()), 0);
    const std::vector<JournalScanEntry> found = ScanJournalFolder();
    bool named = false;
    for (const JournalScanEntry& entry : found) named = named || (entry.path == doc->GetJournalPath() && entry.documentPath == wave);
    EXPECT_TRUE(named) << "the new journal names the saved file";
  }
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);

  // 5. Save As a project of the newest generation through the save dialog.
  ComPtr<ITrack> track;
  ASSERT_GE(doc->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
  track->SetVolume(0.75f);
  track->SetPan(-0.25f);
  const std::string project = vs::testing::TestPath("main road.vls");
  std::filesystem::remove(project);
  ScriptSaveDialog(kFileKindProject4, project);
  doc->OnCmdMsg(ID_FILE_SAVE_AS, 0, nullptr, nullptr);
  for (LONG kind : offeredKinds_) EXPECT_TRUE(IsProjectKind(kind)) << "Save As offers projects only";
  ASSERT_TRUE(std::filesystem::exists(project));
  EXPECT_EQ(std::string(doc->GetPathName().GetString()), project);
  EXPECT_EQ(doc->GetDocumentKind(), kFileKindProject4);
  EXPECT_FALSE(doc->IsModified());
  std::vector<MarkerRecord> markersBefore;
  doc->Markers().GetAll(&markersBefore);
  doc->OnCloseDocument();

  // 6. The project reopens with the same tracks, samples, markers and mixing values.
  CQnMultiTrackDoc* again = OpenDocument(winApp_.get(), project);
  ASSERT_NE(again, nullptr) << (boxes_.empty() ? std::string() : boxes_.back());
  ASSERT_EQ(again->GetTrackCount(), 1);
  EXPECT_EQ(again->GetTrackChannels(0), 2);
  EXPECT_EQ(TrackSamples(again, 0), cut);
  ComPtr<ITrack> reopened;
  ASSERT_GE(again->GetMultiTrack()->GetTrack(0, reopened.ReleaseAndGetAddressOf()), 0);
  float volume = 0, pan = 0;
  reopened->GetVolume(&volume);
  reopened->GetPan(&pan);
  EXPECT_FLOAT_EQ(volume, 0.75f);
  EXPECT_FLOAT_EQ(pan, -0.25f);
  EXPECT_EQ(again->Markers().GetCount(kFileMarkerCue), 1);
  MarkerRecord cue{};
  for (LONG i = 0; again->Markers().GetAt(i, &cue); ++i) {
    if ((cue.type & 0xFF) == kFileMarkerCue) break;
  }
  EXPECT_EQ(cue.start, 5000);
  EXPECT_FALSE(HasUndoStep(again));
  unsetenv("VS_AUDIO");
}

TEST_F(RoadTest, ExportWritesTheTracksAndTheLoopAndMarkersInsideTheData) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  const int64_t length = doc->GetTotalLength();
  ASSERT_EQ(length, 4000);
  MarkerCollection& markers = doc->Markers();
  auto add = [&](LONG type, int64_t start, int64_t end) {
    MarkerRecord record{};
    record.type = type;
    record.track = -1;
    record.start = start;
    record.end = end;
    std::snprintf(record.name, sizeof(record.name), "at %lld", static_cast<long long>(start));
    ASSERT_TRUE(markers.Add(&record));
  };
  add(kFileMarkerLoop, 1000, length);
  add(kFileMarkerCue, 500, 500);
  add(kFileMarkerCue, 4001, 4001);  // beyond the data: not written
  const std::string target = vs::testing::TestPath("export.wav");
  std::filesystem::remove(target);
  ScriptSaveDialog(kFileKindWave, target);
  answers_ = {IDNO};  // keep this document rather than open the written file
  ASSERT_TRUE(doc->RunSaveDialog(0));
  for (LONG kind : offeredKinds_) EXPECT_FALSE(IsProjectKind(kind)) << "export offers sound formats only";
  EXPECT_EQ(Decode16(target), TrackSamples(doc, 0));
  // The loop's end at the length is written one sample back.
  const std::vector<BYTE> smpl = WaveChunk(target, "smpl");
  ASSERT_EQ(smpl.size(), 60u);
  EXPECT_EQ(Word(smpl, 12), 60u) << "unity note";
  EXPECT_EQ(Word(smpl, 28), 1u) << "one loop";
  EXPECT_EQ(Word(smpl, 44), 1000u);
  EXPECT_EQ(Word(smpl, 48), static_cast<uint32_t>(length - 1));
  const std::vector<BYTE> cues = WaveChunk(target, "cue ");
  ASSERT_GE(cues.size(), 4u);
  EXPECT_EQ(Word(cues, 0), 1u) << "the cue point beyond the data is left out";
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  EXPECT_TRUE(doc->GetPathName().IsEmpty()) << "an export does not rename the document";
}

TEST_F(RoadTest, CutUndoAndRedoChangeTheTrackAndNameTheUndoStep) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 3000);
  const std::vector<int16_t> original = TrackSamples(doc, 0);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(1000, 1500, 1);
  EXPECT_TRUE(Update(doc, kCommandCut).enabled);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bCtrl+Z");
  EXPECT_FALSE(Update(doc, kCommandUndo).enabled);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  EXPECT_TRUE(app_->host.errors.empty()) << std::hex << app_->host.errors.front();
  std::vector<int16_t> cut = original;
  cut.erase(cut.begin() + 2000, cut.begin() + 3000);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  EXPECT_TRUE(doc->IsModified());
  const ProbeCmdUI undo = Update(doc, kCommandUndo);
  EXPECT_EQ(undo.text, "&Undo\bCut Ctrl+Z");
  EXPECT_TRUE(undo.enabled);
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(Update(doc, kCommandRedo).text, "&Redo\bCut Ctrl+Y");
  doc->OnCmdMsg(kCommandRedo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
}

TEST_F(RoadTest, MarkerAndTrackCommandsAreEnabledByTheDocumentsState) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 3000);
  EXPECT_FALSE(Update(doc, kCommandAddSurroundTrack).enabled) << "a stereo document takes no 5.1 track";
  EXPECT_TRUE(Update(doc, kCommandAddStereoTrack).enabled);
  doc->AddTrack(6);
  EXPECT_EQ(doc->GetTrackCount(), 1);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(100, 900, 1);
  EXPECT_TRUE(Update(doc, kCommandNewLoop).enabled);
  EXPECT_FALSE(Update(doc, kCommandNewCuePoint).enabled) << "with a range, New Section applies";
  doc->OnCmdMsg(kCommandNewLoop, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerLoop), 1);
  EXPECT_FALSE(Update(doc, kCommandNewLoop).enabled) << "a second loop";
  doc->OnCmdMsg(kCommandNewSection, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerSection), 1);
  // During playback a cue point can still be set, a section not.
  app_->mainFrame.state = 2;
  tool->SetSelection(400, 400, 1);
  EXPECT_TRUE(Update(doc, kCommandNewCuePoint).enabled);
  EXPECT_FALSE(Update(doc, kCommandNewSection).enabled);
  app_->mainFrame.state = 1;
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerLoop), 0);
  doc->OnCmdMsg(kCommandAddMonoTrack, 0, nullptr, nullptr);
  EXPECT_EQ(doc->GetTrackCount(), 2);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bAdd Track Ctrl+Z");
}

}  // namespace
}  // namespace vs::doctest
