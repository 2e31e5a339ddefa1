/*
 * Shows a filter's own settings window as a property page. Activate lets the base class make its
 * dialog, then puts the window from CreateSettingsWindow in its place in m_hwnd. GetPageInfo makes
 * the same window once more inside a hidden host, only to measure its controls.
 */
#include "filters/stream_chain/settings_window_page.h"

#include <algorithm>

#include "kernel/resources.h"
#include "user/windows.h"

namespace {

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The bounding rectangle of `window`'s children in its client coordinates; empty without any.
RECT ChildBounds(HWND window) {
  RECT bounds{0, 0, 0, 0};
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    if (!GetWindowRect(child, &r)) continue;
    // GetWindowRect answers in screen coordinates; the rectangle is converted as two points.
    MapWindowPoints(nullptr, window, reinterpret_cast<LPPOINT>(&r), 2);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  return bounds;
}

}  // namespace

STDMETHODIMP CSettingsWindowPage::Activate(HWND parent, LPCRECT rect, BOOL modal) {
  const HRESULT activated = CBasePropertyPage::Activate(parent, rect, modal);
  if (FAILED(activated)) return activated;
  HWND dialog = m_hwnd;
  m_hwnd = CreateSettingsWindow(parent, rect);
  // The dialog goes even when no settings window could be made, and m_hwnd is then null.
  DestroyWindow(dialog);
  if (!m_hwnd) return E_OUTOFMEMORY;
  MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  ShowWindow(m_hwnd, SW_SHOWNORMAL);
  SetDirty();
  return S_OK;
}

STDMETHODIMP CSettingsWindowPage::GetPageInfo(PROPPAGEINFO* info) {
  const HRESULT base = CBasePropertyPage::GetPageInfo(info);
  if (FAILED(base)) return base;
  // This size stands unless the measuring below succeeds, so a failure there is no error for the
  // caller.
  info->size = SIZE{kDefaultWidth, kDefaultHeight};
  // The page's dialog is a child: it is made hidden inside a hidden window of its own.
  HWND host = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, kDefaultWidth, kDefaultHeight, nullptr, nullptr,
                             nullptr, nullptr);
  HWND dialog = host ? CreateDialogParam(ResourceModule(), MAKEINTRESOURCE(kDialogId), host, &QuietDialog, 0) : nullptr;
  if (dialog) {
    RECT rect{0, 0, kDefaultWidth, kDefaultHeight};
    if (HWND settings = CreateSettingsWindow(dialog, &rect)) {
      const RECT bounds = ChildBounds(settings);
      info->size = SIZE{bounds.right + 10, bounds.bottom + 10};
      // Destroyed from the inside out, since destroying a parent destroys its children too.
      DestroyWindow(settings);
    }
    DestroyWindow(dialog);
  }
  if (host) DestroyWindow(host);
  return S_OK;
}
