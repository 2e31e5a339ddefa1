// The program's MDI main frame: tool bar and status bar, the frame timer, progress relays, dropped
// files, the Control menu, and saving the layout when it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/document/document_links.h"
#include "editor/shell/control_menu.h"
#include "editor/kit/cd_tool_hooks.h"
#include "editor/kit/plugin_list.h"
#include "editor/kit/tool_window_hooks.h"
#include "ui/framework/control_bars.h"
#include "ui/framework/frames.h"

// Messages of the frame.
inline constexpr UINT kCdReadProgressMessage = 0x0400 + 4096;  // WM_USER+4096: wParam done, lParam total
inline constexpr UINT_PTR kFrameTimer = 454;
inline constexpr UINT kFrameTimerPeriod = 500;

class CQnMiniFrame;
class FadeHandleDialog;
class FadeInOutHandleDialog;
class HandleBarBase;

// The tool windows in the order of their slots.

// The desktop's sound mixer found on PATH, the default of "RecordingControlPath"; empty when none is
// installed.
std::string DefaultRecordingControlPath();

class CMainFrame : public CMDIFrameWnd, public MainFrameLink, public ToolFrameLink {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  BOOL DestroyWindow() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // When timer 454 runs: set again, so the next tick is a full period away.
  virtual void RestartTimer();

  void SetSharedMenu(HMENU menu) override;
  void ShowProcessingMessage(WPARAM code) override;
  void FocusProgressWindow() override;
  bool IsTransportBusy();
  BOOL QueryControllerState() override;
  BOOL IsControllerRecording() override;
  bool CanCloseAll();
  // Writes "Position", the bar state and the tool windows' positions.
  void SaveLayout();
  void SavePlacement();
  // Which recording-level program to start: -1 when the recording device of the "Record" value is
  // no USB device or no wave input of that name exists; 0 when its mixer cannot be opened or its
  // "Rec" line has no sources; else the number of the line's sources that have a control.
  static LONG PreferMakerMixer();
  static LONG PreferMakerMixer(const std::vector<std::string>& waveInNames);
  // Starts the program PreferMakerMixer chooses; FALSE, after message 11060, when it cannot.
  static BOOL StartRecordingControl();
  // Stores the program-wide ASIO switch and refits the mixer's frame to the strips it shows.
  void ApplyAsioMode(LONG mode);

  // The controller view, once the tool windows exist.
  ControllerLink* GetControllerView() const override { return controller_; }
  void SetControllerView(ControllerLink* controller) { controller_ = controller; }
  HANDLE CdReadCancelEvent() const { return cdCancel_; }
  CToolBar& ToolBar() { return toolBar_; }
  CStatusBar& StatusBar() { return statusBar_; }
  UINT_PTR FrameTimerId() const { return timerId_; }

  // ---- tool windows: each getter creates its window on first call; none when it cannot ----
  VideoPreviewHost* GetVideoPreviewWnd();
  ControllerHost* GetControlFrame() override;
  SelectionHost* GetSelectionWnd();
  MarkerListHost* GetMarkerListWnd();
  AnalysisHost* GetAnalysisFrame();
  MixerHost* GetMixerView() override;
  EffectLauncherHost* GetEffectLauncherView();
  SurroundPannerHost* GetSurroundPannerWnd() override;
  // The handle bar of edit mode 1 (fade in/out) or 2 (envelope) in its own frame, made on first use.
  HandleBarBase* GetFadeHandleWindow(int mode);
  CFrameWnd* FadeHandleFrame(int mode) const;
  void ShowFadeHandleWindow(int mode, BOOL on, HandleBarView* operations) override;
  // Start-up: every getter in its order, then the controller gets the mixer.
  void CreateToolWindows();
  // -1 places every existing tool window.
  void PlaceToolWindowsDefault(int commandId);
  BOOL ReadToolWindowPos(const char* name, WINDOWPLACEMENT* placement, LONG* extra);
  void WriteToolWindowPos(const char* name, const WINDOWPLACEMENT& placement, LONG extra);
  void SaveToolWindowPositions();
  BOOL EnableToolWindowsFor(CDocument* document, BOOL busy) override;
  BOOL EnableTransportFor(CDocument* document, BOOL busy) override;
  BOOL IsSurroundPannerShown() const override { return surroundPannerShown_; }
  void SetSurroundPannerShown(BOOL shown) override { surroundPannerShown_ = shown; }
  // The frame of an existing tool window, none before it exists.
  CFrameWnd* ToolFrame(ToolWindow which) const override;
  ToolWindowHost* ToolHost(ToolWindow which) const override;
  void OnViewVideoPreview();
  void OnViewController();
  void OnViewSelection();
  void OnViewMarkerList();
  void OnViewAnalysis();
  void OnViewMixer();
  void OnViewSurroundPanner();
  void OnViewEffectLauncher();
  void OnUpdateViewToolWindow(CCmdUI* cmdUI);
  void OnUpdateViewMixer(CCmdUI* cmdUI);
  void OnUpdateViewSurroundPanner(CCmdUI* cmdUI);

  // ---- plug-in menus ----
  void BuildDirectXPluginMenu();
  void BuildVstPluginMenu();
  void BuildDmoPluginMenu();
  // Empties the submenu titled by string `titleId` in every menu that holds it.
  void ResetPluginMenu(UINT titleId);
  const PluginList* DirectXPlugins() const { return directXList_.get(); }
  const PluginList* VstPlugins() const { return vstList_.get(); }
  const PluginList* DmoPlugins() const { return dmoList_.get(); }
  const PluginRecord* GetPluginRecord(int list, int index) override;
  const PluginList* GetPluginList(int list) override;

  // ---- the document's link ----
  ToolWindowLink* FindToolWindow(ViewToolWindow which) override;
  BOOL IsMainWindowVisible() override { return m_hWnd && IsWindowVisible(); }
  BOOL HasController() override;
  HRESULT ControllerStop() override;
  HRESULT ControllerUpdateDisplay() override;
  void ControllerCheckRecordFormat() override;
  void ControllerRestartMonitoring() override;
  HRESULT ControllerUpdateMonitoring() override;
  BOOL ControllerIsMonitoring() override;
  void MixerRefresh() override;
  HRESULT MixerRebuild() override;
  void MixerRedrawMaster() override;
  void MixerSetStripPositionFrom(LONG track, int64_t position, void* source) override;
  void SurroundPannerFollow(LONG track, int64_t position, void* source) override;
  void SelectionControlRefresh() override;
  void MarkerListSelectItem(int row) override;
  void EffectLauncherRecalcLayout() override;
  BOOL GetAutomationRead() override;
  void MarkerListSetTypeFilter(CDocument* document, UINT unit) override;
  BOOL IsMidiInUse() override;
  void MidiSendControlMessage(int element, BOOL on) override;
  LRESULT OnMidiData(WPARAM device, LPARAM message);
  LRESULT OnMidiOutDone(WPARAM device, LPARAM header);
  class ControllerDispatch& MidiDispatch();
  void RestartBlinkTimer() override { RestartTimer(); }
  void AnalysisSetView(CView* view) override;
  void AnalysisViewGone(CView* view) override;
  void AnalysisFollow(CView* view, int64_t position) override;

  int OnCreate(LPCREATESTRUCT cs);
  void OnInitMenu(HMENU menu);
  void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu);
  void OnDropFiles(HANDLE drop);
  LRESULT OnProgressRelay(WPARAM wParam, LPARAM lParam);
  LRESULT OnCdReadProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnReopenDocument(WPARAM wParam, LPARAM lParam);
  void OnClose();
  void OnNcLButtonDown(UINT hitTest, CPoint point);
  void OnPaletteChanged(CWnd* focus);
  BOOL OnQueryNewPalette();
  void OnTimer(UINT_PTR id);
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnActivateApp(BOOL active, DWORD threadId);
  void OnDestroyClipboard();
  BOOL OnQueryEndSession();
  void OnExtractAudioCd();
  void OnUpdateExtractAudioCd(CCmdUI* cmdUI);
  void OnBurnCdActive();
  void OnBurnCdFiles();
  void OnUpdateBurnCd(CCmdUI* cmdUI);
  void OnOpenAsMultichannel();
  void OnUpdateOpenAsMultichannel(CCmdUI* cmdUI);
  // File > Settings (settings sheet) and its update, which Audio Device Settings shares.
  void OnSettings();
  void OnUpdateSettings(CCmdUI* cmdUI);
  void OnRecordingControl();
  void OnAudioDeviceSettings();
  int SettingsPage() const { return settingsPage_; }
  void OnHelpContents();
  void OnHelpOnline();
  void OnHelpDemo();
  void OnUpdateHelpDemo(CCmdUI* cmdUI);
  void OnUpdateNeedsActiveView(CCmdUI* cmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  void SetupToolBar();
  void BuildControlMenu(HMENU popup);
  void UpdateFadePreviewItem(HMENU popup);
  void ShowAddTrackMenu(const RECT& buttonOnScreen);
  // The common part of the getters (main_frame_tools.cpp).
  ToolWindowHost* GetToolWindow(ToolWindow which);
  ToolWindowHost* CreateToolWindow(ToolWindow which);
  void PlaceToolWindow(ToolWindow which);
  // Default places for several tool windows at once, in columns from the right edge of the room
  // of the documents (the MDI client), so that they cover neither each other nor the first
  // document window; the windows shown by default come first. A window that fits nowhere takes
  // its offset from the main window's corner.
  void PlaceToolWindows(const std::vector<ToolWindow>& which);
  // The tool windows created without a saved place during the start-up, placed together at its end.
  std::vector<ToolWindow> deferredPlacements_;
  bool deferPlacements_ = false;

 public:
  // From here to the end of CreateToolWindows, tool windows without a saved place wait for their
  // default place: the start-up's documents may create some of them before the rest.
  void DeferToolWindowPlacement() { deferPlacements_ = true; }
  // Where the first document window goes (in the MDI client's coordinates), given its default
  // rectangle: as wide as the shown tool windows over the room of the documents leave it.
  CRect FirstDocumentRect(const CRect& proposed) const;

 private:
  void ToggleToolWindow(ToolWindow which);
  bool ToolWindowVisible(ToolWindow which) const;
  void DestroyToolWindows();
  void FillPluginSubmenu(HMENU popup);

  HANDLE cdCancel_ = nullptr;
  BOOL surroundPannerShown_ = FALSE;
  // The title carries the title of a maximized child.
  bool showsChildTitle_ = false;
  CStatusBar statusBar_;
  CToolBar toolBar_;
  CImageList normalImages_;
  CImageList disabledImages_;
  ControllerLink* controller_ = nullptr;
  int settingsPage_ = 0;
  std::shared_ptr<void> midiTargets_;
  std::unique_ptr<class ControllerDispatch> midiDispatch_;
  UINT_PTR timerId_ = 0;
  BOOL appActive_ = FALSE;
  bool dropping_ = false;
  struct ToolSlot {
    ToolWindowHost* host = nullptr;
    CFrameWnd* frame = nullptr;
    bool creating = false;
  };
  ToolSlot tools_[kToolWindowCount];
  std::unique_ptr<PluginList> directXList_;
  std::unique_ptr<PluginList> vstList_;
  std::unique_ptr<PluginList> dmoList_;
  std::unique_ptr<FadeInOutHandleDialog> fadeBar_;
  std::unique_ptr<FadeHandleDialog> envelopeBar_;
  CFrameWnd* fadeBarFrames_[2] = {};
};
