// A small application of the framework around the multitrack document: one template with the
// document, a child frame and a view that records what the document asks of it; an application
// link and a main-frame link that record their calls; message boxes answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "ui/framework/framework.h"

namespace vs::doctest {

struct CallLog {
  std::vector<std::string> calls;
  int Count(const std::string& call) const;
  void Clear() { calls.clear(); }
};

class RecordingMainFrame final : public MainFrameLink {
 public:
  BOOL HasController() override { return controller; }
  BOOL QueryControllerState() override { return controller && (state == 2 || state == 3); }
  BOOL IsControllerRecording() override { return controller && active; }
  HRESULT ControllerStop() override;
  HRESULT ControllerUpdateDisplay() override;
  void ControllerCheckRecordFormat() override { log.calls.push_back("controller:check"); }
  void ControllerRestartMonitoring() override { log.calls.push_back("controller:restart"); }
  HRESULT ControllerUpdateMonitoring() override;
  BOOL ControllerIsMonitoring() override { return monitoring; }
  void MixerRefresh() override { log.calls.push_back("mixer:refresh"); }
  HRESULT MixerRebuild() override;
  void MixerRedrawMaster() override { log.calls.push_back("mixer:master"); }
  void MixerSetStripPositionFrom(LONG track, int64_t, void*) override;
  void SurroundPannerFollow(LONG track, int64_t, void*) override;
  void SelectionControlRefresh() override { log.calls.push_back("selection:refresh"); }
  void MarkerListSelectItem(int row) override;
  void EffectLauncherRecalcLayout() override { log.calls.push_back("launcher:layout"); }
  BOOL IsMidiInUse() override { return midi; }
  void MidiSendControlMessage(int element, BOOL on) override { midiMessages.emplace_back(element, on != 0); }
  // Entry 0 of list `pluginList` is `plugin`.
  const PluginRecord* GetPluginRecord(int list, int index) override {
    return list == pluginList && index == 0 ? plugin : nullptr;
  }
  void ShowFadeHandleWindow(int mode, BOOL on, HandleBarView* operations) override;
  BOOL GetAutomationRead() override { return automationRead; }
  void MarkerListSetTypeFilter(CDocument*, UINT unit) override;

  BOOL controller = TRUE;
  LONG state = 1;
  BOOL active = FALSE;
  BOOL monitoring = FALSE;
  BOOL midi = FALSE;
  BOOL automationRead = FALSE;
  int pluginList = -1;
  const PluginRecord* plugin = nullptr;
  // The operations the last handle window was shown over.
  HandleBarView* handleOperations = nullptr;
  // The program's busy flag, as the controller would read it when it redraws.
  const BOOL* busy = nullptr;
  HRESULT monitoringResult = S_OK;
  HRESULT stopResult = S_OK;
  std::vector<std::pair<int, bool>> midiMessages;
  CallLog log;
};

class RecordingAppLink final : public DocumentAppLink {
 public:
  RecordingAppLink();
  EditHost* GetEditHost() override { return &host; }
  MainFrameLink* GetMainFrame() override { return hasMainFrame ? &mainFrame : nullptr; }
  BYTE* GetDefaultHeader() override { return header.Data(); }
  BOOL GetCommandLogging() override { return commandLogging; }
  BOOL IsAsioEnabled() override { return asio; }
  BOOL IsBusy() override { return busy; }
  void SetBusy(BOOL on) override { busy = on; }
  DWORD GetSkinColor(int n) override { return 0x00102030u + static_cast<DWORD>(n); }
  void RefreshAnalysisWnd(LPARAM) override {}
  void RefreshMarkerList(int) override {}
  void UpdateAllDocuments() override {}
  IFileHelper* GetFileHelper() override { return fileHelper; }
  ProgramFileValues& FileValues() override { return fileValues; }
  // Records the code and caption, then shows the code in a message box with that caption.
  int ReportError(HRESULT code, const char* caption, UINT type) override;
  int RunSaveDialog(SaveDialogRequest& request) override { return saveDialog ? saveDialog(request) : IDCANCEL; }
  // 1 with `openPaths` when there are any.
  int OpenDocumentFiles(std::vector<std::string>& paths, UINT command, IMultiTrack* multiTrack) override;
  void RequestReopenDocument(CDocument* document) override { reopened.push_back(document); }

  vs::editortest::TestHost host;
  RecordingMainFrame mainFrame;
  ProjectHeader header;
  BOOL hasMainFrame = TRUE;
  BOOL commandLogging = FALSE;
  BOOL asio = FALSE;
  BOOL busy = FALSE;
  IFileHelper* fileHelper = nullptr;
  ProgramFileValues fileValues;
  std::function<int(SaveDialogRequest&)> saveDialog;
  std::vector<std::pair<HRESULT, std::string>> reported;
  std::vector<std::string> openPaths;
  std::vector<CDocument*> reopened;
};

// The view of the test's template: records the document's calls; its edit mode is the test's.
class CRecordingTrackView : public CView, public MultiTrackViewLink {
  DECLARE_DYNCREATE(CRecordingTrackView)
 public:
  void OnDraw(CDC*) override {}
  int GetEditMode() override { return editMode; }
  void SetEditMode(int mode) override { editMode = mode; }
  void SetHandleModeOperations(HandleModeOperations* operations) override { handleOperations = operations; }
  int64_t GetPlayCursorPosition() override { return playCursor; }
  int64_t GetSelectionEndPosition() override { return selectionEnd; }
  void TimeCounterSetUnitAndRate(DWORD unit, double framesPerSecond) override;
  void TrackValueColumnSetFormat(DWORD unit, int signedMode) override;
  void RepaintTrackPanes() override { log.calls.push_back("panes:repaint"); }
  void RepaintTrackRows(LONG track) override;
  void RefreshAll() override { log.calls.push_back("view:refresh"); }
  void UpdateZoomStatus() override { log.calls.push_back("view:zoomstatus"); }
  void FreezeDisplay(BOOL freeze) override;
  void UpdatePlaySelectionState() override { log.calls.push_back("view:playselection"); }
  void OverviewRefresh() override { log.calls.push_back("overview:refresh"); }
  void PlayCursorRebuildRows() override { log.calls.push_back("overlay:rows"); }
  void InvalidateSelectionArea(int firstRow, int lastRow, int64_t first, int64_t last) override;

  int editMode = 0;
  HandleModeOperations* handleOperations = nullptr;
  int64_t playCursor = -1;
  int64_t selectionEnd = -1;
  CallLog log;
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void Pump();
  // A new document through the framework's File New; null when the framework discarded it.
  CQnMultiTrackDoc* NewDocument();
  CRecordingTrackView* ViewOf(CQnMultiTrackDoc* document);
  // Appends a track of `channels` channels holding `frames` frames of audio (0: empty).
  void AddTrack(CQnMultiTrackDoc* document, WORD channels, int64_t frames = 0);
  // The engine's view of track t: flag bits, insert mask, silenced.
  static LONG EngineFlags(CQnMultiTrackDoc* document, LONG track);
  static LONG EngineMask(CQnMultiTrackDoc* document, LONG track);
  static LONG EngineSilenced(CQnMultiTrackDoc* document, LONG track);
  static SampleRange EngineRange(CQnMultiTrackDoc* document);

  std::unique_ptr<RecordingAppLink> app_;
  std::unique_ptr<CWinApp> winApp_;
  // Message boxes: each shown text, answered from `answers` (IDOK when empty).
  std::vector<std::string> boxes_;
  std::vector<std::string> captions_;
  std::deque<int> answers_;
};

}  // namespace vs::doctest
