// The program's MDI main frame: tool bar and status bar, the frame timer, progress relays, dropped
// files, the Control menu, and saving the layout when it closes.
#pragma once

#include <functional>

#include "editor/shell/control_menu.h"
#include "ui/framework/control_bars.h"
#include "ui/framework/frames.h"

// Messages of the frame.
inline constexpr UINT kCdReadProgressMessage = 0x0400 + 4096;  // WM_USER+4096: wParam done, lParam total
inline constexpr UINT_PTR kFrameTimer = 454;
inline constexpr UINT kFrameTimerPeriod = 500;

// Creation hooks of the CD dialogs, registered by the CD dialogs once they exist. Each runs its
// dialog modally; the extract hook gets the frame's CD-read cancel event.
struct CdDialogHooks {
  std::function<void(CWnd* owner, HANDLE cancelEvent)> extract;
  std::function<void(CWnd* owner, CView* activeView)> burn;
};
void SetCdDialogHooks(CdDialogHooks hooks);

class CMainFrame : public CMDIFrameWnd {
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

  void SetSharedMenu(HMENU menu);
  void ShowProcessingMessage(WPARAM code);
  bool IsTransportBusy();
  bool QueryControllerState();
  bool IsControllerRecording();
  bool CanCloseAll();
  // Writes "Position", the bar state and the tool windows' positions.
  void SaveLayout();
  void SavePlacement();

  // The controller view, once the tool windows exist.
  ControllerLink* GetControllerView() const { return controller_; }
  void SetControllerView(ControllerLink* controller) { controller_ = controller; }
  HANDLE CdReadCancelEvent() const { return cdCancel_; }
  CToolBar& ToolBar() { return toolBar_; }
  CStatusBar& StatusBar() { return statusBar_; }
  UINT_PTR FrameTimerId() const { return timerId_; }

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

  HANDLE cdCancel_ = nullptr;
  BOOL surroundPannerShown_ = FALSE;
  CStatusBar statusBar_;
  CToolBar toolBar_;
  CImageList normalImages_;
  CImageList disabledImages_;
  ControllerLink* controller_ = nullptr;
  int settingsPage_ = 0;
  UINT_PTR timerId_ = 0;
  BOOL appActive_ = FALSE;
  bool dropping_ = false;
};
