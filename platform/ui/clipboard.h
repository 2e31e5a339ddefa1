// The clipboard. Text formats go to the system clipboard; the data of registered formats stays in
// the process, and the system clipboard holds a token of it, so that the data is offered only while
// no other program has replaced the clipboard's contents. GUI thread only.
#pragma once

#include "com/global_memory.h"
#include "ui/window_functions.h"

#define CF_TEXT 1
#define CF_UNICODETEXT 13

// The same number as RegisterWindowMessage gives the name, as the platform shares the two.
VS_API UINT RegisterClipboardFormat(LPCSTR name);
VS_API UINT RegisterClipboardFormatA(LPCSTR name);
VS_API BOOL OpenClipboard(HWND owner);
VS_API BOOL CloseClipboard();
// Clears the contents; the opener becomes the owner.
VS_API BOOL EmptyClipboard();
// The clipboard takes `data` (a global memory handle: CF_TEXT UTF-8 and CF_UNICODETEXT UTF-16,
// terminated) and frees it when the contents are replaced. Delayed rendering (null data) is not
// offered: ERROR_INVALID_PARAMETER.
VS_API HANDLE SetClipboardData(UINT format, HANDLE data);
// A handle the clipboard owns, valid until the clipboard is closed or emptied.
VS_API HANDLE GetClipboardData(UINT format);
VS_API BOOL IsClipboardFormatAvailable(UINT format);
VS_API int CountClipboardFormats();
// 0 starts; answers 0 after the last.
VS_API UINT EnumClipboardFormats(UINT format);
VS_API HWND GetClipboardOwner();
