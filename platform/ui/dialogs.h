// Dialogs from the dialog templates of a module's resources, their keyboard navigation and the
// message boxes.
//
// A dialog's size and its controls' places are in dialog units of its font (the template's FONT;
// the face is always the pinned dialog face, DejaVu Sans, so layouts are the same everywhere): a
// horizontal unit is a quarter of the font's average character width, a vertical one an eighth of
// its height. Controls are created in template order, which is their tab order and their order
// among the dialog's children; WS_GROUP starts a group. DialogBoxParam (user/ui_forwarders.h) runs
// a modal loop with IsDialogMessage until EndDialog; CreateDialogParam makes a modeless dialog, or
// with WS_CHILD | DS_CONTROL a child dialog inside another window (a settings page), whose
// controls take part in its parent dialog's navigation. The dialog procedure's answer for most
// messages is in the DWLP_MSGRESULT slot; DWLP_USER is free for the caller. GUI thread only.
#pragma once

#include <string>

#include "ui/controls.h"
#include "user/ui_forwarders.h"

#define WC_DIALOG "#32770"

// Dialog styles
#define DS_ABSALIGN 0x0001
#define DS_SYSMODAL 0x0002
#define DS_SETFONT 0x0040
#define DS_MODALFRAME 0x0080
#define DS_NOIDLEMSG 0x0100
#define DS_SETFOREGROUND 0x0200
#define DS_3DLOOK 0x0004
#define DS_FIXEDSYS 0x0008
#define DS_NOFAILCREATE 0x0010
#define DS_CONTROL 0x0400
#define DS_CENTER 0x0800
#define DS_CENTERMOUSE 0x1000

// Dialog messages
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
#define WM_NEXTDLGCTL 0x0028
#define WM_ENTERIDLE 0x0121
#define MSGF_DIALOGBOX 0

VS_API LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VS_API LRESULT DefDlgProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Ends a modal dialog with `result` once its procedure returns (the loop then destroys it); a
// modeless dialog is hidden.
VS_API BOOL EndDialog(HWND dialog, INT_PTR result);
// Handles navigation keys for `dialog` (Tab, the arrows in groups, Enter, Escape, mnemonics) and
// dispatches every other message of its windows; FALSE for a message of another window.
VS_API BOOL IsDialogMessage(HWND dialog, LPMSG msg);
VS_API BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
VS_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
VS_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
VS_API HWND GetDlgItem(HWND dialog, int id);
VS_API int GetDlgCtrlID(HWND control);
VS_API LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
VS_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
VS_API BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
VS_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
VS_API UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int maxCount);
VS_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount);
VS_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// `translated` (optional) tells whether the text was a number in range.
VS_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
VS_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
VS_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other radio buttons of first..last.
VS_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Dialog units of `dialog` to pixels.
VS_API BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The base units of the default dialog font: the width in the low word, the height in the high.
VS_API LONG GetDialogBaseUnits();

inline INT_PTR DialogBox(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc) {
  return DialogBoxParam(module, templateName, parent, proc, 0);
}
inline HWND CreateDialog(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc) {
  return CreateDialogParam(module, templateName, parent, proc, 0);
}

namespace vs::ui {

// A control took the focus: the dialog it belongs to moves its default-button look.
void NoteDialogFocus(HWND control);

}  // namespace vs::ui
