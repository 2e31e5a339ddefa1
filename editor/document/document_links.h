// How the multitrack document reaches the rest of the editor: the application, the main frame with
// its tool windows and MIDI port, and the multitrack view. Each link may be absent; the document
// then skips the step, as it does when a tool window does not exist.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/kit/tool_window_link.h"
#include "kernel/errors.h"
#include "kernel/types.h"
#include "user/windows.h"

class CDocument;
class CView;
class EditHost;
class HandleBarView;
class HandleModeOperations;
class MainFrameLink;
class ControllerHost;
class MixerHost;
class PluginList;
struct PluginRecord;
struct IFileHelper;
struct IFileObject;
struct IMultiTrack;
struct ISaveObject;

inline constexpr size_t kProjectHeaderBytes = 1014;

// The program-wide values of the open and save roads, held by the application.
struct ProgramFileValues {
  // The kind the open or save dialog last chose; -1 automatic.
  LONG fileTypeHint = -1;
  LONG lastSaveType = -1;
  std::array<BYTE, 744> lastSaveInfo{};
  // The file object the next opened document takes.
  vs::com::ComPtr<IFileObject> pendingFileObject;
};

// What the save dialog is given and what it gives back after OK.
struct SaveDialogRequest {
  LONG mode = 0;  // 0 export, 1 save as, 2 save a sound document
  CDocument* document = nullptr;
  std::string defaultName;
  DWORD flags = 0;
  std::string filter;
  IFileHelper* helper = nullptr;
  IMultiTrack* multiTrack = nullptr;
  // The offered entries: each refers to its 424-byte format record.
  std::vector<const BYTE*> formats;
  LONG defaultIndex = 0;
  WORD extraWord = 0;
  const void* extraBlock1 = nullptr;
  // The document's audio-information block (its count and items), which Copyright Info edits.
  WORD* infoCount = nullptr;
  void** infoItems = nullptr;
  ISaveObject* saveObject = nullptr;
  WORD bitsPerSample = 16;
  DWORD channelMask = 0;
  // After OK.
  std::string path;
  LONG filterIndex = 0;  // into `formats`
  LONG kind = -1;
  std::string formatText;
  std::string propertiesText;
  DWORD value = 0;
  std::array<BYTE, 40> waveFormat{};  // tag 0: none chosen
  LONG mixdown = 0;
  DWORD chosenMask = 0;
  // The advanced settings' save object (counted), or none.
  vs::com::ComPtr<ISaveObject> writer;
};

// The application's values and calls.
class DocumentAppLink {
 public:
  // The commands' host (error reports, texts, channel order, split and new-document modes).
  virtual EditHost* GetEditHost() = 0;
  // None before the main frame exists.
  virtual MainFrameLink* GetMainFrame() = 0;
  // The project header that new documents copy; its view option bits 7 to 9 are program-wide.
  virtual BYTE* GetDefaultHeader() = 0;
  // The "CommandLogging" setting read at start-up: documents keep edit journals while non-zero.
  virtual BOOL GetCommandLogging() = 0;
  virtual BOOL IsAsioEnabled() = 0;
  // The program-wide busy flag (BusyGuard).
  virtual BOOL IsBusy() = 0;
  virtual void SetBusy(BOOL busy) = 0;
  // Colour n of the skin table.
  virtual DWORD GetSkinColor(int n) = 0;
  virtual void RefreshAnalysisWnd(LPARAM value) = 0;
  virtual void RefreshMarkerList(int row) = 0;
  virtual void UpdateAllDocuments() = 0;
  // The file helper object, not counted; none when it could not be created.
  virtual IFileHelper* GetFileHelper() = 0;

  // ---- the open and save roads; the defaults are those of a program without the window ----
  virtual ProgramFileValues& FileValues();
  // The code's text in a message box with the caption; nothing for 0x83E80005.
  virtual int ReportError(HRESULT code, const char* caption, UINT type);
  // The save dialog: IDOK with the request's answers filled, else IDCANCEL.
  virtual int RunSaveDialog(SaveDialogRequest& request);
  // The open dialog in import mode: 1 with the chosen paths appended.
  virtual int OpenDocumentFiles(std::vector<std::string>& paths, UINT command, IMultiTrack* multiTrack);
  virtual void RequestReopenDocument(CDocument* document);
  virtual void CloseInPlaceEdit();
  // The window the file helper's jobs report to (message 1034), and the pump until the job's
  // progress closes (actions 4 to 6).
  virtual HWND GetProgressOwner();
  virtual void ResetProgressWait();
  virtual void PumpUntilProgressClosed();

  // ---- what the view reads and asks; the defaults are those of a program without the window ----
  // "WaveShowMode" (0 quick peaks, 1 detailed) and "ShowChannelLabel", as read at start-up.
  virtual LONG GetWaveShowMode() { return 0; }
  virtual LONG GetShowChannelLabel() { return 1; }
  // The marker label editor: whether one is open, and whether it takes typing.
  virtual BOOL IsInPlaceEditOpen() { return FALSE; }
  virtual BOOL IsInPlaceEditWritable() { return FALSE; }
  // Opens the label editor over a marker record (its 284-byte form): mode 1 editable, else the
  // read-only popup.
  virtual void ShowInPlaceEdit(void* /*markers*/, const BYTE* /*record*/, int /*mode*/) {}

  // ---- what Mix Tracks to New asks ----
  // A new multitrack document through the framework's File New (the default: the first template's
  // newest document); none when the framework made none.
  virtual CDocument* NewMultiTrackDocument();

 protected:
  ~DocumentAppLink() = default;
};

class MultiTrackViewLink;

// The tool windows that attach to a view.
enum class ViewToolWindow {
  Controller,
  SelectionControl,
  MarkerList,
  Analysis,
  VideoPreview,
  Mixer,
  EffectLauncher,
  FadeInHandle,
  FadeOutHandle,
};
inline constexpr ViewToolWindow kViewToolWindows[] = {
    ViewToolWindow::Controller, ViewToolWindow::SelectionControl, ViewToolWindow::MarkerList,
    ViewToolWindow::Analysis,   ViewToolWindow::VideoPreview,     ViewToolWindow::Mixer,
    ViewToolWindow::EffectLauncher, ViewToolWindow::FadeInHandle, ViewToolWindow::FadeOutHandle};

// The main frame's tool windows and the external MIDI controller. Every call on an absent window
// does nothing and answers as the window's getter returning none would.
class MainFrameLink {
 public:
  // A tool window that exists; none creates it, so that a closing view never brings one up.
  virtual ToolWindowLink* FindToolWindow(ViewToolWindow which) { (void)which; return nullptr; }
  // The main window is shown: detached tool windows then repaint at once.
  virtual BOOL IsMainWindowVisible() { return FALSE; }

  // The transport Controller.
  virtual BOOL HasController() = 0;
  // 1 when the Controller reports state 2 (running) or 3 (paused), or a failing query.
  virtual BOOL QueryControllerState() = 0;
  // 1 while the Controller reports that it is active.
  virtual BOOL IsControllerRecording() = 0;
  virtual HRESULT ControllerStop() = 0;
  virtual HRESULT ControllerUpdateDisplay() = 0;
  virtual void ControllerCheckRecordFormat() = 0;
  virtual void ControllerRestartMonitoring() = 0;
  virtual HRESULT ControllerUpdateMonitoring() = 0;
  virtual BOOL ControllerIsMonitoring() = 0;

  // The Mixer and the surround panner.
  virtual void MixerRefresh() = 0;
  virtual HRESULT MixerRebuild() = 0;
  virtual void MixerRedrawMaster() = 0;
  virtual void MixerSetStripPositionFrom(LONG track, int64_t position, void* source) = 0;
  // Moves the panner's handle to the values at the position, unless it is the source, shows
  // another track (track -1: any) or is being dragged.
  virtual void SurroundPannerFollow(LONG track, int64_t position, void* source) = 0;

  // The Selection Control, created on first use; refreshed only while visible.
  virtual void SelectionControlRefresh() = 0;
  virtual void MarkerListSelectItem(int row) = 0;
  virtual void EffectLauncherRecalcLayout() = 0;

  // The external MIDI controller.
  virtual BOOL IsMidiInUse() = 0;
  virtual void MidiSendControlMessage(int element, BOOL on) = 0;

  // Sets timer 454 again, so that the cursor line's next blink is a full period away.
  virtual void RestartBlinkTimer() {}
  // The processing message (the code's progress record) in the progress window, and its focus, so
  // that its Cancel is the way to stop a job.
  virtual void ShowProcessingMessage(WPARAM code) { (void)code; }
  virtual void FocusProgressWindow() {}

  // The frequency analysis window: the activated view attaches itself; a view that goes detaches
  // itself when it is the attached one; the play-position update lets it follow playback.
  virtual void AnalysisSetView(CView* view) { (void)view; }
  virtual void AnalysisViewGone(CView* view) { (void)view; }
  virtual void AnalysisFollow(CView* view, int64_t position) { (void)view, (void)position; }

  // ---- what the effect commands and the envelope edit mode ask ----
  // Entry `index` of the DirectX (0), VST (1) or DMO (2) plug-in list; none outside it.
  virtual const PluginRecord* GetPluginRecord(int list, int index) { (void)list, (void)index; return nullptr; }
  // The whole DirectX (0), VST (1) or DMO (2) plug-in list; none before it is built.
  virtual const PluginList* GetPluginList(int list) { (void)list; return nullptr; }

  // ---- what the view asks of its frame ----
  // The Controller and the mixer, made when they do not exist yet.
  virtual ControllerHost* GetControlFrame() { return nullptr; }
  virtual MixerHost* GetMixerView() { return nullptr; }
  // The controller view the frame drives; none until the tool windows exist.
  virtual ControllerLink* GetControllerView() const { return nullptr; }
  // The menu every document frame shares, for the view's edit mode.
  virtual void SetSharedMenu(HMENU menu) { (void)menu; }
  // The handle window of edit mode 1 (fade in/out) or 2 (envelope): on shows, focuses and enables
  // it over the document's handle operations; off disables it and lets go of them.
  virtual void ShowFadeHandleWindow(int mode, BOOL on, HandleBarView* operations) {
    (void)mode, (void)on, (void)operations;
  }
  // While an edit mode runs in the document, its tool windows and its transport are disabled (1).
  virtual BOOL EnableToolWindowsFor(CDocument* document, BOOL busy) { (void)document, (void)busy; return FALSE; }
  virtual BOOL EnableTransportFor(CDocument* document, BOOL busy) { (void)document, (void)busy; return FALSE; }
  // The Controller's Read Automation state: envelopes shape a mixdown only while it is on.
  virtual BOOL GetAutomationRead() { return FALSE; }
  // After Ruler Units: the Marker List, when it shows the document, lists in the new unit.
  virtual void MarkerListSetTypeFilter(CDocument* document, UINT unit) { (void)document, (void)unit; }

 protected:
  ~MainFrameLink() = default;
};

// What the document and its selection ask of the multitrack view and its panes.
class MultiTrackViewLink {
 public:
  // 0 normal, 1 fade in/out editing, 2 envelope editing; a non-zero mode locks ordinary editing.
  virtual int GetEditMode() = 0;
  // The document's operations that the handle commands drive while a mode runs; none outside it.
  virtual void SetHandleModeOperations(HandleModeOperations* operations) { (void)operations; }
  // The play cursor, -1 while none; the view's selection end, -1 while none.
  virtual int64_t GetPlayCursorPosition() = 0;
  virtual int64_t GetSelectionEndPosition() = 0;

  virtual void TimeCounterSetUnitAndRate(DWORD unit, double framesPerSecond) = 0;
  virtual void TrackValueColumnSetFormat(DWORD unit, int signedMode) = 0;
  virtual void RepaintTrackPanes() = 0;
  virtual void RepaintTrackRows(LONG track) = 0;
  virtual void RefreshAll() = 0;
  // Track pane and video strip keep (1) or drop (0) a snapshot and repaint from it meanwhile.
  virtual void FreezeDisplay(BOOL freeze) = 0;

  // Bit 7 of the transport-state byte follows CanPlaySelection.
  virtual void UpdatePlaySelectionState() = 0;
  virtual void OverviewRefresh() = 0;
  virtual void PlayCursorRebuildRows() = 0;

  // The changed area of a selection: rows [firstRow, lastRow] and samples [first, last].
  virtual void InvalidateSelectionArea(int firstRow, int lastRow, int64_t firstSample, int64_t lastSample) = 0;

  // ---- what the open, save and edit roads ask; the defaults are those of a view without them ----
  // The video strip; without one the open fails.
  virtual HRESULT VideoOpen(const char*) { return E_FAIL; }
  virtual void VideoClose() {}
  // The codec the strip reports it cannot decode; empty when it can.
  virtual std::string VideoMissingCodec() { return {}; }
  virtual void UpdateZoomStatus() {}
  virtual void ZoomToFit() {}
  virtual void RecalcLayout() {}
  virtual void UpdateScrollBars(BOOL /*horizontal*/, BOOL /*vertical*/) {}
  // Scrolls so that the position is visible.
  virtual void EnsureVisible(int64_t) {}
  virtual void ScrollToPosition(int64_t) {}
  // The right end of the horizontal scroll range: the end of the audio stays in the view.
  virtual void ScrollToRightEnd() {}
  virtual void ScrollToLastRow() {}
  virtual void ClampScrolling() {}
  // -1: none.
  virtual void SetEditCursor(int64_t) {}
  virtual void ShowCursorLine(BOOL) {}
  virtual void SyncToolWindows() {}
  // A key press posted to the view (Home, End) and a command sent to it.
  virtual void PostKey(UINT) {}
  // From any thread: the selection's windows are refreshed on the user-interface thread.
  virtual void PostSelectionRefresh() {}
  virtual void SendCommand(UINT) {}
  // No Controller, or one whose transport is not busy.
  virtual BOOL IsTransportIdle() { return TRUE; }
  // ---- what the control surface asks ----
  virtual BOOL IsExclusiveMode() { return FALSE; }
  virtual void ExtendSelectionByKey(int /*forward*/, int /*step*/) {}
  virtual void OnControllerStateChanged(int) {}
  // The gain as an edit of the track's control, through the view's control edit session.
  virtual void ApplyControllerGain(LONG /*track*/, float /*gain*/) {}
  // Timer 454's blink of the track pane's cursor line.
  virtual void BlinkCursorLine() {}
  // ---- what the envelope edit mode asks ----
  // 0 normal, 1 fade in/out editing, 2 envelope editing.
  virtual void SetEditMode(int) {}
  // The frame's menu after a change of the busy state or the edit mode.
  virtual void UpdateMenu() {}

 protected:
  ~MultiTrackViewLink() = default;
};

// The application's link, set once by the application; none in a program without one.
DocumentAppLink* GetDocumentAppLink();
void SetDocumentAppLink(DocumentAppLink* link);
