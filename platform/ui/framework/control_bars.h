// The tool bar and the status bar of frames: control bars over the common tool-bar and status-bar
// controls, updated through the command routing.
#pragma once

#include <vector>

#include "ui/framework/frames.h"

#define ID_SEPARATOR 0
// Pane styles.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS 0x0100
#define SBPS_POPOUT 0x0200
#define SBPS_DISABLED 0x0400  // the update handler disabled it: its text is not shown
#define SBPS_STRETCH 0x0800

class VS_PLATFORM_API CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  // Buttons by command id; ID_SEPARATOR makes a gap. Image i goes to the i-th non-separator.
  BOOL SetButtons(const UINT* ids, int count);
  // The images of the buttons: a bitmap of equal cells side by side.
  BOOL SetBitmap(HBITMAP bitmap, SIZE image);
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  int GetCount() const;
  BOOL IsButtonEnabled(UINT id) const;
  BOOL IsButtonChecked(UINT id) const;
  void GetItemRect(int index, LPRECT rect) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
};

class VS_PLATFORM_API CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id: its text from the string table (none for ID_SEPARATOR), width from the text.
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(panes_.size()); }
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  // Lays the panes out over the bar's width: the stretching pane (else the first) takes the rest.
  void UpdatePanes();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Pane {
    UINT id;
    UINT style;
    int width;
    CString text;
  };
  std::vector<Pane> panes_;
};
