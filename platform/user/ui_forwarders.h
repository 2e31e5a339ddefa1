// The few UI entry points that components without a UI of their own call. They live in VsPlatform
// and reach the UI library once the program has loaded it (it installs its implementation with
// SetUiForwarders). Headless they write a debug line: a message box answers as the test hook or its
// default button says, and dialogs fail; cursors are not shown and their calls do nothing.
#pragma once

#include <functional>

#include "kernel/resources.h"
#include "user/windows.h"

// Message box types, icons, default buttons and answers.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

#define MAKEINTRESOURCE_DIALOG(id) reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)))

// The standard cursors.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

namespace vs::user {

// What the UI library provides.
class UiForwarders {
 public:
  virtual ~UiForwarders() = default;
  virtual int MessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
  virtual BOOL MessageBeep(UINT type) = 0;
  virtual INT_PTR DialogBoxParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc,
                                 LPARAM param) = 0;
  virtual HWND CreateDialogParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc,
                                 LPARAM param) = 0;
  virtual HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) = 0;
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
};

// Installed by the UI library when it starts; null removes it. Returns the previous one.
VS_PLATFORM_API UiForwarders* SetUiForwarders(UiForwarders* forwarders);

// Answers message boxes in place of the user (tests, headless runs); an empty function removes it.
// It sees the box whether or not the UI library is loaded.
using MessageBoxHook = std::function<int(const char* text, const char* caption, UINT type)>;
VS_PLATFORM_API MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The UI library's LoadCursor and SetCursor for components that do not link it; the global names
// are the UI library's own. Headless LoadCursor gives null and SetCursor does nothing and gives null.
VS_PLATFORM_API HCURSOR LoadCursor(HINSTANCE module, LPCSTR name);
VS_PLATFORM_API HCURSOR SetCursor(HCURSOR cursor);

// The period of a window's timer in milliseconds, 0 when the window has no timer of that id.
VS_PLATFORM_API UINT TimerPeriod(HWND hwnd, UINT_PTR id);

// The answer of a box's default button (MB_DEFBUTTONn of its type).
VS_PLATFORM_API int DefaultMessageBoxAnswer(UINT type);

}  // namespace vs::user

VS_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
VS_API int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
VS_API BOOL MessageBeep(UINT type);
VS_API INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
VS_API INT_PTR DialogBoxParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
VS_API HWND CreateDialogParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
VS_API HWND CreateDialogParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
