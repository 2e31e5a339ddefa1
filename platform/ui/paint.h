// Invalidation, the update region and WM_PAINT / WM_ERASEBKGND.
//
// A window's update region collects what InvalidateRect (or the display) asks to repaint. The
// window gets WM_PAINT when Qt paints its widget; BeginPaint inside it hands out a device context
// made by the installed paint hook, sends WM_ERASEBKGND when an erase is pending and validates the
// region. Drawing itself belongs to the hook's device contexts.
#pragma once

#include <memory>

#include "ui/geometry.h"
#include "user/windows.h"

class QWidget;
class QRegion;
class QPoint;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// RedrawWindow
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// ScrollWindowEx
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// Any thread: from another thread the request is carried out on the GUI thread. A null window
// invalidates every visible window. Rectangles are client coordinates; null means the client area.
VS_API BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
VS_API BOOL ValidateRect(HWND hwnd, LPCRECT rect);
// Non-zero when the update region is not empty; `rect` (optional) receives its bounds.
VS_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Paints at once when the update region is not empty.
VS_API BOOL UpdateWindow(HWND hwnd);
// The region form of the flags takes no region here: `update` must be null.
VS_API BOOL RedrawWindow(HWND hwnd, LPCRECT rect, void* update, UINT flags);
// GUI thread. While a window is locked, neither it nor its children paint; what they were asked to
// paint waits, and the whole window is painted again when it is unlocked (a null window). One window
// at a time: locking a second one fails.
VS_API BOOL LockWindowUpdate(HWND hwnd);
VS_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
VS_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// Moves the pixels of `scroll` (the client area when null) by (dx, dy), and the update region with
// them; the uncovered part is invalidated (ScrollWindow always, ScrollWindowEx with SW_INVALIDATE)
// and its bounds returned in `updated`. Children move along when the whole client area scrolls
// (ScrollWindow) or with SW_SCROLLCHILDREN. ScrollWindowEx answers the region kind, ERROR (0) on a
// failure; `updateRegion` must be null.
VS_API BOOL ScrollWindow(HWND hwnd, int dx, int dy, LPCRECT scroll, LPCRECT clip);
VS_API int ScrollWindowEx(HWND hwnd, int dx, int dy, LPCRECT scroll, LPCRECT clip, void* updateRegion,
                          LPRECT updated, UINT flags);

namespace vs::ui {

// The drawing side of painting, filled by the drawing layer. Called on the GUI thread.
class VS_PLATFORM_API PaintHook {
 public:
  virtual ~PaintHook();
  // A device context for BeginPaint. `widget` is the window's widget while Qt paints it (a
  // QPainter may be opened on it), null when BeginPaint runs outside a paint (nothing shows).
  // `clientOrigin` is the client area's top-left in widget pixels; `clip` the update region in client
  // coordinates. Null refuses (BeginPaint then fails with the hook's last error).
  virtual HDC BeginPaint(HWND hwnd, QWidget* widget, const QPoint& clientOrigin, const QRegion& clip) = 0;
  virtual void EndPaint(HWND hwnd, HDC dc) = 0;
  // DefWindowProc's WM_ERASEBKGND: fills the context's clip area with the class background brush
  // (null: nothing); true when it erased.
  virtual bool EraseBackground(HWND hwnd, HDC dc, HBRUSH classBrush) = 0;
  // While Qt paints the widget, after WM_PAINT: shows what device contexts drew in `region`
  // (widget coordinates). Nothing by default.
  virtual void Present(HWND hwnd, QWidget* widget, const QRegion& region);
};

// Installs the hook (null: the built-in one, whose device contexts draw nothing). GUI thread.
VS_PLATFORM_API void SetPaintHook(std::shared_ptr<PaintHook> hook);

}  // namespace vs::ui
