// The tool bar and the status bar of frames: control bars over the common tool-bar and status-bar
// controls, updated through the command routing.
#pragma once

#include <vector>

#include "ui/controls.h"
#include "ui/framework/frames.h"
#include "ui/image_list.h"

#define ID_SEPARATOR 0
// The status bar's key indicators; their texts come from the string table.
#define ID_INDICATOR_EXT 0xE700
#define ID_INDICATOR_CAPS 0xE701
#define ID_INDICATOR_NUM 0xE702
#define ID_INDICATOR_SCRL 0xE703
#define ID_INDICATOR_OVR 0xE704
#define ID_INDICATOR_REC 0xE705
#define ID_INDICATOR_KANA 0xE706
// Pane styles.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS 0x0100
#define SBPS_POPOUT 0x0200
#define SBPS_DISABLED 0x0400  // the update handler disabled it: its text is not shown
#define SBPS_STRETCH 0x0800

// The tool-bar control of a CToolBar, by its messages.
class VS_PLATFORM_API CToolBarCtrl {
 public:
  HWND m_hWnd = nullptr;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
  }
  // The lists the buttons draw from (the normal images, and those of disabled buttons); each
  // answers the list it replaced. The lists stay the caller's.
  CImageList* SetImageList(CImageList* list);
  CImageList* GetImageList() const;
  CImageList* SetDisabledImageList(CImageList* list);
  CImageList* GetDisabledImageList() const;
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, style)); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(TB_GETEXTENDEDSTYLE)); }
  BOOL SetButtonInfo(int id, TBBUTTONINFO* info) {
    return SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info)) != 0;
  }
  int GetButtonInfo(int id, TBBUTTONINFO* info) const {
    return static_cast<int>(SendMessage(TB_GETBUTTONINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(info)));
  }
  // Width in the low word, height in the high word.
  DWORD GetButtonSize() const { return static_cast<DWORD>(SendMessage(TB_GETBUTTONSIZE)); }
  // The button of command `id`, in the bar's client area.
  BOOL GetRect(int id, LPRECT rect) const {
    return SendMessage(TB_GETRECT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(rect)) != 0;
  }
  BOOL GetItemRect(int index, LPRECT rect) const {
    return SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)) != 0;
  }
  int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
  int CommandToIndex(UINT id) const { return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id)); }
  BOOL GetButton(int index, TBBUTTON* button) const {
    return SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button)) != 0;
  }
  BOOL EnableButton(int id, BOOL enable = TRUE) { return SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(id), MAKELPARAM(enable ? 1 : 0, 0)) != 0; }
  BOOL IsButtonEnabled(int id) const { return SendMessage(TB_ISBUTTONENABLED, static_cast<WPARAM>(id)) != 0; }
};

class VS_PLATFORM_API CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  // `ctrlStyle`: the control's TBSTYLE_ styles; `style`: window and bar styles (CBRS_). Tips are
  // asked for with CBRS_TOOLTIPS; CBRS_FLYBY shows the command's prompt in the frame's message pane
  // while the pointer is on a button.
  using CWnd::CreateEx;
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  // The buttons of a TOOLBAR resource, sized by its image size; the images of the bitmap of the
  // same name when the module has one.
  BOOL LoadToolBar(const char* name);
  BOOL LoadToolBar(UINT id) { return LoadToolBar(MAKEINTRESOURCE(id)); }
  // Buttons by command id; ID_SEPARATOR makes a gap. Image i goes to the i-th non-separator.
  BOOL SetButtons(const UINT* ids, int count);
  // The images of the buttons: a bitmap of equal cells side by side.
  BOOL SetBitmap(HBITMAP bitmap, SIZE image);
  void SetSizes(SIZE button, SIZE image);
  // A button's style (TBSTYLE_ / BTNS_ in the low byte, its TBSTATE_ in bits 16..23).
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  CToolBarCtrl& GetToolBarCtrl() const;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  int GetCount() const;
  BOOL IsButtonEnabled(UINT id) const;
  BOOL IsButtonChecked(UINT id) const;
  void GetItemRect(int index, LPRECT rect) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 private:
  mutable CToolBarCtrl ctrl_;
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

// A bar made from a dialog template (a child dialog along the top of its frame): the commands and
// notifications of its controls go to the frame's command routing, and its controls are enabled
// through the frame's update handlers.
class VS_PLATFORM_API CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)
 public:
  // `style`: the bar's alignment (CBRS_TOP, CBRS_BOTTOM) and bar styles; the template's size is
  // the bar's thickness.
  BOOL Create(CWnd* parent, UINT idTemplate, UINT style, UINT id);
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  // Push buttons without a handler are disabled when `disableIfNoHandler` is set; other controls
  // are left as they are.
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 private:
  static INT_PTR BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  CSize size_;
};
