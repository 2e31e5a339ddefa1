// Property sheets: a modal dialog with a tab per page, each page a child dialog from its own
// template, created when first shown. Pages hear of activation (PSN_SETACTIVE), may refuse to be
// left (PSN_KILLACTIVE: a non-zero DWLP_MSGRESULT keeps the page), and apply their values
// (PSN_APPLY) on OK and on Apply; every page that was ever shown takes part.
#pragma once

#include "ui/dialogs.h"

struct PROPSHEETPAGE;
using LPPROPSHEETPAGE = PROPSHEETPAGE*;
using LPCPROPSHEETPAGE = const PROPSHEETPAGE*;
using LPFNPSPCALLBACK = UINT (*)(HWND hwnd, UINT message, LPPROPSHEETPAGE page);

// Field order as the platform's; pszTemplate takes a name or MAKEINTRESOURCE.
struct PROPSHEETPAGE {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCSTR pszTemplate;
  HICON hIcon;
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACK pfnCallback;
  UINT* pcRefParent;
};
using PROPSHEETPAGEA = PROPSHEETPAGE;

using PFNPROPSHEETCALLBACK = int (*)(HWND sheet, UINT message, LPARAM lParam);

struct PROPSHEETHEADER {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  LPCPROPSHEETPAGE ppsp;
  PFNPROPSHEETCALLBACK pfnCallback;
};
using PROPSHEETHEADERA = PROPSHEETHEADER;
using LPCPROPSHEETHEADER = const PROPSHEETHEADER*;

// Page flags
#define PSP_DEFAULT 0x0000
#define PSP_USETITLE 0x0008
#define PSP_HASHELP 0x0020
#define PSP_USECALLBACK 0x0080
// Sheet flags
#define PSH_DEFAULT 0x0000
#define PSH_PROPTITLE 0x0001
#define PSH_PROPSHEETPAGE 0x0008
#define PSH_NOAPPLYNOW 0x0080
#define PSH_HASHELP 0x0200
#define PSH_USECALLBACK 0x0100

// Page callback messages
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2
// Sheet callback messages
#define PSCB_INITIALIZED 1

// Notifications to the pages: WM_NOTIFY with a PSHNOTIFY whose hwndFrom is the sheet.
#define PSN_FIRST (0u - 200)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

struct PSHNOTIFY {
  NMHDR hdr;
  // PSN_APPLY: TRUE when the sheet closes (OK), FALSE for Apply; PSN_RESET: TRUE for the close box.
  LPARAM lParam;
};
using LPPSHNOTIFY = PSHNOTIFY*;

// Sheet messages
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLE (WM_USER + 111)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)

#define PSBTN_OK 1
#define PSBTN_APPLYNOW 2
#define PSBTN_CANCEL 3
#define PSBTN_HELP 4

// Control ids of the sheet's own buttons
#define ID_APPLY_NOW 0x3021
#define IDHELP 9
#define IDC_PROPSHEET_TAB 0x3020

// The sheet's modal run: 1 when it ended with OK, 0 with Cancel, -1 when it could not be made.
VS_API INT_PTR PropertySheet(LPCPROPSHEETHEADER header);
VS_API INT_PTR PropertySheetA(LPCPROPSHEETHEADER header);

inline void PropSheet_Changed(HWND sheet, HWND page) { SendMessage(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }
inline void PropSheet_UnChanged(HWND sheet, HWND page) { SendMessage(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0); }
inline BOOL PropSheet_SetCurSel(HWND sheet, HWND page, int index) {
  return static_cast<BOOL>(SendMessage(sheet, PSM_SETCURSEL, index, reinterpret_cast<LPARAM>(page)));
}
inline HWND PropSheet_GetCurrentPageHwnd(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
inline void PropSheet_PressButton(HWND sheet, int button) { PostMessage(sheet, PSM_PRESSBUTTON, button, 0); }
