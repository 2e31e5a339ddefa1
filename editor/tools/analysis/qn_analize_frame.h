// The frequency analysis tool window's frame: its menu, the bar with the track list and the
// Refresh button, the two-pane status bar, and the analysis window as its only pane. Commands go
// to the analysis window first.
#pragma once

#include "ui/framework/control_bars.h"
#include "ui/framework/frames.h"

class CQnAnalizeWnd;

class CQnAnalizeFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CQnAnalizeFrame)
 public:
  CQnAnalizeFrame() = default;
  // Registers "QnAnalizeFrame" and creates the frame owned by `parent`, hidden.
  BOOL Create(CWnd* parent);
  // The analysis window as the frame's pane; null when it cannot be made.
  CQnAnalizeWnd* CreateView();
  CQnAnalizeWnd* AnalizeWnd() const { return view_; }
  CDialogBar* Bar() { return bar_.m_hWnd ? &bar_ : nullptr; }
  HWND TrackList() const;
  CStatusBar& Status() { return status_; }
  // Status pane 0 (cursor readout) or 1 (analysed track).
  void SetPaneText(int pane, const char* text);
  // The bar's controls follow their update handlers now.
  void UpdateBar();

  void RecalcLayout(BOOL notify = TRUE) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  int AverageCharWidth();
  void LayoutPanes(bool creating);

  CDialogBar bar_;
  CStatusBar status_;
  CQnAnalizeWnd* view_ = nullptr;
};

// Registers the window's creation hook with the main frame's tool-window registry.
void InstallAnalysisWindow();
