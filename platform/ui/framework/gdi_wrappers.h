// Wrappers of device contexts and GDI objects: each owns its handle (deleting it at the end) unless
// the handle was attached from elsewhere and detached again.
#pragma once

#include "kernel/resources.h"
#include "ui/framework/records.h"
#include "ui/gdi.h"
#include "ui/image_list.h"
#include "ui/paint.h"

class CWnd;

// Base of the pen, brush, font, bitmap and region wrappers. One untyped handle lives here and the
// destructor runs DeleteObject on it, so copying is disabled: two wrappers of one handle would
// delete it twice.
class VS_PLATFORM_API CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int size, void* out) const;
  BOOL CreateStockObject(int index);
};

class VS_PLATFORM_API CPen : public CGdiObject {
 public:
  CPen() = default;
  // A constructor cannot return the BOOL of CreatePen, so it is dropped here. Code that has to
  // notice a failure uses the default constructor and calls CreatePen itself.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class VS_PLATFORM_API CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // Explicit because COLORREF is a plain integer: otherwise a number passed where a const CBrush&
  // is expected would silently create a GDI brush.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateHatchBrush(int index, COLORREF color);
  BOOL CreatePatternBrush(HBITMAP bitmap);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class VS_PLATFORM_API CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONT* font);
  // Height in pixels (negative: character height), the rest as LOGFONT.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, const char* faceName);
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class VS_PLATFORM_API CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  // A bitmap resource of the program.
  BOOL LoadBitmap(const char* name);
  // MAKEINTRESOURCE stores the number in the pointer value itself, so id 130 reaches the overload
  // above as address 130 and not as text; that overload must not read its argument as a string
  // before telling the two apart.
  BOOL LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCE(id)); }
  int GetBitmap(BITMAP* info) const { return GetObject(sizeof(BITMAP), info); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

// An image list it owns (destroyed at the end) unless attached from elsewhere and detached again.
class VS_PLATFORM_API CImageList {
 public:
  CImageList() = default;
  virtual ~CImageList();
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  // An image list is no GDI object and DeleteObject cannot free it, hence a class apart from
  // CGdiObject with its own handle and the same ban on copying.
  HIMAGELIST m_hImageList = nullptr;
  HIMAGELIST GetSafeHandle() const { return this ? m_hImageList : nullptr; }
  operator HIMAGELIST() const { return GetSafeHandle(); }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // The cells of a bitmap resource, cx wide and as high as the bitmap, `mask` transparent.
  BOOL Create(const char* bitmapName, int cx, int grow, COLORREF mask);
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask) { return Create(MAKEINTRESOURCE(bitmapId), cx, grow, mask); }
  int Add(CBitmap* bitmap, COLORREF mask);
  int Add(CBitmap* bitmap, CBitmap* mask);
  BOOL Remove(int index);
  int GetImageCount() const;
  BOOL DeleteImageList();
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  // The object attached to a list, else one that stands for it without owning it.
  static CImageList* FromHandle(HIMAGELIST list);
};

class VS_PLATFORM_API CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b);
  BOOL CreateRectRgnIndirect(LPCRECT rect);
  int CombineRgn(const CRgn* a, const CRgn* b, int mode);
  BOOL PtInRegion(POINT p) const;
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

// A device context whose inline calls pass m_hDC to the global functions. The `::` in them
// matters: without it a name would resolve to the member and not reach GDI. Drawing state such as
// the selected objects, colours, origin and clip stays in the device context, so a caller that
// borrows one puts back what it changed.
class VS_PLATFORM_API CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  BOOL Attach(HDC hdc);
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();

  // Returns the raw handle of the object selected before. Keep it and select it back before the
  // wrapper passed in goes away, since GDI objects must not be deleted while selected. `object` is
  // dereferenced and must not be null.
  HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object->m_hObject); }
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, GetStockObject(index)); }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
  int GetMapMode() const { return ::GetMapMode(m_hDC); }
  CPoint SetViewportOrg(int x, int y);
  CPoint GetViewportOrg() const;
  CPoint SetWindowOrg(int x, int y);
  CSize SetViewportExt(int cx, int cy);
  CSize SetWindowExt(int cx, int cy);
  // With the default count only one point is converted; a RECT passed as points needs a count of
  // 2, one for each corner.
  void DPtoLP(LPPOINT points, int count = 1) const { ::DPtoLP(m_hDC, points, count); }
  void LPtoDP(LPPOINT points, int count = 1) const { ::LPtoDP(m_hDC, points, count); }
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  // The brush must not be null. GDI leaves out the right and bottom edges: a rectangle from 0 to
  // 10 fills pixels 0 to 9.
  void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject)); }
  void FillSolidRect(LPCRECT rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject)); }
  void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
  BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
  BOOL TextOut(int x, int y, const char* text, int length = -1);
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, const char* text, UINT length, const INT* dx = nullptr) {
    return ::ExtTextOut(m_hDC, x, y, options, rect, text, length, dx);
  }
  // `rect` is not const because DT_CALCRECT makes DrawText write the measured size into it instead
  // of drawing.
  int DrawText(const char* text, int length, LPRECT rect, UINT format) { return ::DrawText(m_hDC, text, length, rect, format); }
  CSize GetTextExtent(const char* text, int length = -1) const;
  BOOL GetTextMetrics(TEXTMETRIC* metrics) const { return ::GetTextMetrics(m_hDC, metrics); }
  // A null `src` is allowed for raster operations that read no source, such as BLACKNESS or
  // PATCOPY.
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, sx, sy, rop);
  }
  BOOL PatBlt(int x, int y, int cx, int cy, DWORD rop) { return ::PatBlt(m_hDC, x, y, cx, cy, rop); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
  // Can only narrow the clip region; to widen it again, go through SelectClipRgn.
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
  // GDI works on a copy of the region, so `rgn` may be destroyed afterwards. Null removes the clip
  // region.
  int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
  void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
  void InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }
  // Inverts the frame of `rect`, `size` wide and high, through `brush` (none: the 8 x 8 halftone
  // pattern), after inverting the frame of `lastRect` back with its own size and brush. Drawing a
  // frame twice restores the pixels; a null rectangle draws or erases nothing.
  void DrawDragRect(LPCRECT rect, SIZE size, LPCRECT lastRect, SIZE lastSize, CBrush* brush = nullptr,
                    CBrush* lastBrush = nullptr);

 protected:
  bool owned_ = false;
};

// BeginPaint / EndPaint around a WM_PAINT.
class VS_PLATFORM_API CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  // EndPaint needs the window as well as m_ps, so the handle is kept from construction on.
  HWND hwnd_;
};

// GetDC / ReleaseDC of a window's client area, or GetWindowDC of the whole window.
class VS_PLATFORM_API CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND hwnd_;
};

// Its origin is the corner of the whole window, caption and borders included, so client
// coordinates do not fit here without an offset.
class VS_PLATFORM_API CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 private:
  HWND hwnd_;
};
