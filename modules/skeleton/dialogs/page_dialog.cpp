/*
 * Runs a page object behind a dialog built from the module's resources. The page's address travels
 * as the creation parameter into WM_INITDIALOG, which stores it in DWLP_USER, and later messages
 * find the page there. Colour messages are answered from the page's four colours with a brush the
 * page keeps, and commands go to the page itself. The combo helpers carry a list's items and
 * selection between plain state and the control.
 */
#include "modules/skeleton/dialogs/page_dialog.h"

#include "modules/skeleton/module_state.h"
#include "modules/skeleton/writer_settings_page.h"
#include "ui/window_functions.h"

namespace page_dialog {

// Deletes the previous brush first, so a handle from an earlier call is dead after this one. The
// system does not free a brush returned for a colour message, so it has to be kept here.
HBRUSH KeptBrush::Make(COLORREF colour) {
  Reset();
  brush_ = CreateSolidBrush(colour);
  return brush_;
}

void KeptBrush::Reset() {
  if (brush_) DeleteObject(brush_);
  brush_ = nullptr;
}

bool IsColourMessage(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

INT_PTR AnswerColour(const Colours& colours, KeptBrush& brush, UINT message, WPARAM wParam) {
  if (!IsColourMessage(message)) return 0;
  const bool dialog = message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC;
  // Values 0 and 1 are the background and text of dialogs and statics, 2 and 3 those of the other
  // controls: an edit box takes 2 and 3.
  const DWORD back = colours.value[dialog ? 0 : 2];
  const DWORD text = colours.value[dialog ? 1 : 3];
  auto dc = reinterpret_cast<HDC>(wParam);
  if (text != kNoColour) SetTextColor(dc, text);
  if (back == kNoColour) return 0;
  HBRUSH made = brush.Make(back);
  SetBkColor(dc, back);
  return reinterpret_cast<INT_PTR>(made);
}

HWND CreateModuleDialog(int id, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogParam(ModuleState().resourceHandle, MAKEINTRESOURCE_DIALOG(id), parent, proc, param);
}

INT_PTR RunModuleDialog(int id, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogBoxParam(ModuleState().resourceHandle, MAKEINTRESOURCE_DIALOG(id), parent, proc, param);
}

void PlacePage(HWND page, const LONG* rectangle) {
  if (!rectangle) return;
  SetWindowPos(page, nullptr, rectangle[0], rectangle[1], 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void ShowCombo(HWND dialog, int id, const FormList& list) {
  HWND combo = GetDlgItem(dialog, id);
  if (!combo) return;
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (const FormItem& item : list.items) {
    const auto at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    // A failed add returns a negative value, which must not be used as an index.
    if (at >= 0) SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(item.data));
  }
  // A selection of -1 clears the combo.
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(list.selection), 0);
  ShowControl(dialog, id, list.visible, list.enabled);
}

void ReadCombo(HWND dialog, int id, FormList& list) {
  const auto at = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
  // With three items, indexes 0 to 2 are kept; 3 or CB_ERR becomes -1.
  list.selection = at >= 0 && at < static_cast<LRESULT>(list.items.size()) ? static_cast<int>(at) : -1;
}

void ShowControl(HWND dialog, int id, bool visible, bool enabled) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return;
  ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
  EnableWindow(control, enabled ? TRUE : FALSE);
}

PageWindow::~PageWindow() {
  // The window can outlive the page; with the pointer cleared, Procedure ignores its later
  // messages.
  if (window_ && IsWindow(window_)) SetWindowLongPtr(window_, DWLP_USER, 0);
}

HWND PageWindow::CreateWindowPage(int id, HWND parent, const LONG* rectangle) {
  // Stored before creation because WM_INITDIALOG, which reads it, arrives before CreateDialogParam
  // returns.
  if (rectangle) {
    place_[0] = rectangle[0];
    place_[1] = rectangle[1];
  }
  return CreateModuleDialog(id, parent, &PageWindow::Procedure, reinterpret_cast<LPARAM>(this));
}

INT_PTR PageWindow::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<PageWindow*>(lParam);
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    page->window_ = dialog;
    PlacePage(dialog, page->place_);
    page->Initialise();
    return TRUE;
  }
  auto* page = reinterpret_cast<PageWindow*>(GetWindowLongPtr(dialog, DWLP_USER));
  // Messages such as WM_SETFONT come before WM_INITDIALOG, when no page is stored yet.
  if (!page) return 0;
  if (message == WM_DESTROY) {
    page->window_ = nullptr;
    SetWindowLongPtr(dialog, DWLP_USER, 0);
    return 0;
  }
  // Colour messages are among the few whose result a dialog procedure returns directly, so the
  // brush handle is not put in DWLP_MSGRESULT.
  if (IsColourMessage(message)) return AnswerColour(page->WindowColours(), page->brush_, message, wParam);
  if (message == WM_COMMAND) return page->Command(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
  return 0;
}

// A writer page's colours as the page keeps them.
Colours ColoursOf(const WriterSettingsPage& page) {
  Colours colours;
  for (int i = 0; i < 4; ++i) colours.value[i] = page.Colour(i);
  return colours;
}

}  // namespace page_dialog
