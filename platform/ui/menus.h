// Menus: menu bars and pop-up menus from resources or built by code, enabling and checking by
// command or by position, WM_INITMENU / WM_INITMENUPOPUP before a menu opens, WM_COMMAND when an
// item is chosen, and accelerator tables.
#pragma once

#include "ui/window_functions.h"

#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212

// Item flags.
#define MF_INSERT 0x00000000
#define MF_CHANGE 0x00000080
#define MF_APPEND 0x00000100
#define MF_DELETE 0x00000200
#define MF_REMOVE 0x00001000
#define MF_BYCOMMAND 0x00000000
#define MF_BYPOSITION 0x00000400
#define MF_SEPARATOR 0x00000800
#define MF_ENABLED 0x00000000
#define MF_GRAYED 0x00000001
#define MF_DISABLED 0x00000002
#define MF_UNCHECKED 0x00000000
#define MF_CHECKED 0x00000008
#define MF_STRING 0x00000000
#define MF_BITMAP 0x00000004
#define MF_OWNERDRAW 0x00000100
#define MF_POPUP 0x00000010
#define MF_MENUBARBREAK 0x00000020
#define MF_MENUBREAK 0x00000040
#define MF_HILITE 0x00000080
#define MF_DEFAULT 0x00001000
#define MF_RIGHTJUSTIFY 0x00004000

// TrackPopupMenu.
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
#define TPM_RETURNCMD 0x0100

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

struct HACCEL__;
using HACCEL = HACCEL__*;

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
using LPACCEL = ACCEL*;

VS_API HMENU CreateMenu();
VS_API HMENU CreatePopupMenu();
// Destroys the menu and its pop-ups.
VS_API BOOL DestroyMenu(HMENU menu);
// The MENU resource of the module; a null instance finds it in the program's modules as FindResource does.
VS_API HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
VS_API HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
VS_API BOOL IsMenu(HMENU menu);
// `idOrPopup` is the command, or with MF_POPUP the pop-up menu (which the menu then owns).
VS_API BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
VS_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
VS_API BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
VS_API BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
VS_API BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
VS_API BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// RemoveMenu keeps a removed pop-up alive; DeleteMenu destroys it.
VS_API BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
VS_API BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Both answer the previous state (MF_ENABLED/MF_GRAYED/MF_DISABLED, MF_CHECKED) or -1 (0xFFFFFFFF)
// for no such item. By command, pop-ups are searched too.
VS_API DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags);
VS_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The state flags; for a pop-up the item count in the high byte of the low word and MF_POPUP.
VS_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
VS_API int GetMenuItemCount(HMENU menu);
// -1 for a pop-up or no such item.
VS_API UINT GetMenuItemID(HMENU menu, int position);
VS_API HMENU GetSubMenu(HMENU menu, int position);
VS_API int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags);
VS_API int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags);

// A frame's menu bar: SetMenu swaps it (the old one stays the caller's) and recomputes the frame.
VS_API BOOL SetMenu(HWND hwnd, HMENU menu);
VS_API HMENU GetMenu(HWND hwnd);
VS_API BOOL DrawMenuBar(HWND hwnd);

// Runs the pop-up menu modally at a screen point: WM_INITMENU, WM_INITMENUPOPUP (for each pop-up as it
// opens), then WM_COMMAND is posted for the chosen item, or with TPM_RETURNCMD its command answered.
VS_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND hwnd, LPCRECT rect);
VS_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, void* params);

VS_API HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
VS_API HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
VS_API HACCEL CreateAcceleratorTable(LPACCEL entries, int count);
VS_API BOOL DestroyAcceleratorTable(HACCEL table);
// A key message matching an entry sends WM_COMMAND (high word 1) to `hwnd` and answers TRUE,
// unless the command's item in the window's menu is disabled.
VS_API int TranslateAccelerator(HWND hwnd, HACCEL table, LPMSG msg);
VS_API int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);
