#include "ui/framework/gdi_wrappers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "ui/framework/app.h"
#include "ui/framework/wnd.h"

// A null handle is refused before anything is deleted, so a creator whose GDI call failed returns
// FALSE and leaves the previous object in place.
BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  DeleteObject();
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach clears the member before the GDI call, so the wrapper is empty afterwards even when the
  // deletion fails.
  const BOOL ok = ::DeleteObject(Detach());
  return ok;
}

int CGdiObject::GetObject(int size, void* out) const { return ::GetObject(m_hObject, size, out); }

BOOL CGdiObject::CreateStockObject(int index) {
  // Stock objects are shared: never deleted.
  m_hObject = GetStockObject(index);
  return m_hObject != nullptr;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
BOOL CBrush::CreateHatchBrush(int index, COLORREF color) { return Attach(::CreateHatchBrush(index, color)); }
BOOL CBrush::CreatePatternBrush(HBITMAP bitmap) { return Attach(::CreatePatternBrush(bitmap)); }
BOOL CFont::CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, const char* faceName) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // The structure starts zeroed and at most size - 1 characters are copied, so a longer name is
  // cut and still ends in a null.
  if (faceName) std::strncpy(lf.lfFaceName, faceName, sizeof(lf.lfFaceName) - 1);
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CBitmap::LoadBitmap(const char* name) { return Attach(::LoadBitmap(AfxGetInstanceHandle(), name)); }

namespace {

// Image lists with an object of their own, and the stand-ins FromHandle made for the others.
std::unordered_map<HIMAGELIST, CImageList*>& PermanentLists() {
  static std::unordered_map<HIMAGELIST, CImageList*> map;
  return map;
}

class CTempImageList : public CImageList {
 public:
  explicit CTempImageList(HIMAGELIST list) { m_hImageList = list; }
  ~CTempImageList() override { m_hImageList = nullptr; }
};

std::unordered_map<HIMAGELIST, std::unique_ptr<CTempImageList>>& TemporaryLists() {
  static std::unordered_map<HIMAGELIST, std::unique_ptr<CTempImageList>> map;
  return map;
}

}  // namespace

CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Attach(HIMAGELIST list) {
  if (!list || m_hImageList) return FALSE;
  m_hImageList = list;
  PermanentLists()[list] = this;
  TemporaryLists().erase(list);
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  if (list) {
    auto it = PermanentLists().find(list);
    // If two objects attached the same handle, the later one holds the entry; the earlier one must
    // not remove it.
    if (it != PermanentLists().end() && it->second == this) PermanentLists().erase(it);
  }
  m_hImageList = nullptr;
  return list;
}

CImageList* CImageList::FromHandle(HIMAGELIST list) {
  if (!list) return nullptr;
  if (auto it = PermanentLists().find(list); it != PermanentLists().end()) return it->second;
  auto& temp = TemporaryLists()[list];
  if (!temp) temp = std::make_unique<CTempImageList>(list);
  return temp.get();
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Create(const char* bitmapName, int cx, int grow, COLORREF mask) {
  CBitmap bitmap;
  if (!bitmap.LoadBitmap(bitmapName)) return FALSE;
  BITMAP info{};
  bitmap.GetBitmap(&info);
  // The test of cx comes first and guards the division. A bitmap 64 pixels wide with cx 16 gives
  // an initial size of 4 images, each as high as the bitmap.
  if (cx <= 0 || !Create(cx, info.bmHeight, ILC_COLOR32 | ILC_MASK, info.bmWidth / cx, grow)) return FALSE;
  if (Add(&bitmap, mask) < 0) {
    DeleteImageList();
    return FALSE;
  }
  return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  return ImageList_AddMasked(m_hImageList, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr, mask);
}

int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
  return ImageList_Add(m_hImageList, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr,
                       mask ? static_cast<HBITMAP>(*mask) : nullptr);
}

BOOL CImageList::Remove(int index) { return ImageList_Remove(m_hImageList, index); }

int CImageList::GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  // The handle is kept in a local because Detach clears the member, and the map entry still has to
  // be found by it after the list is destroyed.
  HIMAGELIST list = Detach();
  const BOOL ok = ImageList_Destroy(list);
  // This may be the stand-in itself: nothing of it is used after.
  TemporaryLists().erase(list);
  return ok;
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }
// This object must already hold a region, for example from CreateRectRgn: the GDI call rewrites an
// existing destination and creates none.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  return ::CombineRgn(static_cast<HRGN>(m_hObject), a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                      b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
}
BOOL CRgn::PtInRegion(POINT p) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), p.x, p.y); }

CDC::~CDC() {
  if (owned_) DeleteDC();
}

// An attached handle is borrowed: the destructor leaves it alone, and whoever obtained it releases
// it. Only CreateCompatibleDC sets owned_.
BOOL CDC::Attach(HDC hdc) {
  if (!hdc) return FALSE;
  m_hDC = hdc;
  owned_ = false;
  return TRUE;
}

HDC CDC::Detach() {
  HDC hdc = m_hDC;
  m_hDC = nullptr;
  owned_ = false;
  return hdc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  owned_ = m_hDC != nullptr;
  return owned_;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  const BOOL ok = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  owned_ = false;
  return ok;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT old{};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  return old;
}

CPoint CDC::GetViewportOrg() const {
  POINT p{};
  ::GetViewportOrgEx(m_hDC, &p);
  return p;
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT old{};
  ::SetWindowOrgEx(m_hDC, x, y, &old);
  return old;
}

CSize CDC::SetViewportExt(int cx, int cy) {
  SIZE old{};
  ::SetViewportExtEx(m_hDC, cx, cy, &old);
  return old;
}

CSize CDC::SetWindowExt(int cx, int cy) {
  SIZE old{};
  ::SetWindowExtEx(m_hDC, cx, cy, &old);
  return old;
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}

// Filling through the opaque background of an empty text needs no brush, but the context's
// background colour stays changed afterwards.
void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  ::SetBkColor(m_hDC, color);
  ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  const CRect r(x, y, x + cx, y + cy);
  FillSolidRect(&r, color);
}

// The top and left lines stop one pixel short, so the top right and bottom left corners take the
// bottomRight colour. For a 10 by 6 rectangle at 0,0 the top line covers x 0 to 8, the left one y
// 0 to 4, and the right column is x 9 over the full height.
void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  const int x = rect->left, y = rect->top, cx = rect->right - rect->left, cy = rect->bottom - rect->top;
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

namespace {

// Every other pixel white, in a checkerboard; its inversion through PATINVERT is the dotted look.
HBRUSH CreateHalftoneBrush(HDC reference) {
  HDC memory = ::CreateCompatibleDC(reference);
  // The bitmap takes its colour format from the reference context; the memory context serves only
  // when there is none.
  HBITMAP bitmap = ::CreateCompatibleBitmap(reference ? reference : memory, 8, 8);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ::SetPixel(memory, x, y, (x + y) % 2 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  }
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  HBRUSH brush = ::CreatePatternBrush(bitmap);
  ::DeleteObject(bitmap);
  return brush;
}

// Inverts a frame of the given thickness inside r. The four bands must not overlap, since a pixel
// inverted twice would show no change.
void InvertFrame(HDC dc, const RECT& r, SIZE size, HBRUSH brush) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  const int cx = std::min<int>(size.cx, w), cy = std::min<int>(size.cy, h);
  HGDIOBJ old = ::SelectObject(dc, brush);
  ::PatBlt(dc, r.left, r.top, w, cy, PATINVERT);
  // The bottom band gets only the rows the top one left. With h 5 and cy 3 the top takes 3 rows
  // and the bottom 2, and side becomes -1, so no side bands are drawn.
  if (h > cy) ::PatBlt(dc, r.left, r.bottom - std::min(cy, h - cy), w, std::min(cy, h - cy), PATINVERT);
  const int side = h - 2 * cy;
  if (side > 0) {
    ::PatBlt(dc, r.left, r.top + cy, cx, side, PATINVERT);
    if (w > cx) ::PatBlt(dc, r.right - std::min(cx, w - cx), r.top + cy, std::min(cx, w - cx), side, PATINVERT);
  }
  ::SelectObject(dc, old);
}

}  // namespace

// Moves a drag frame: inverting the last rectangle again with the same size and brush restores the
// pixels under it, then the new one is drawn. Pass a null lastRect for the first frame and a null
// rect to erase the final one. A missing brush is replaced by the halftone, whose pattern is the
// same on each call, so a later call can erase it.
void CDC::DrawDragRect(LPCRECT rect, SIZE size, LPCRECT lastRect, SIZE lastSize, CBrush* brush, CBrush* lastBrush) {
  if (!rect && !lastRect) return;
  HBRUSH halftone = (!brush || (lastRect && !lastBrush)) ? CreateHalftoneBrush(m_hDC) : nullptr;
  if (lastRect) InvertFrame(m_hDC, *lastRect, lastSize, lastBrush ? static_cast<HBRUSH>(lastBrush->m_hObject) : halftone);
  if (rect) InvertFrame(m_hDC, *rect, size, brush ? static_cast<HBRUSH>(brush->m_hObject) : halftone);
  if (halftone) ::DeleteObject(halftone);
}

// A negative length means the text runs to its terminating null; text must not be null then.
BOOL CDC::TextOut(int x, int y, const char* text, int length) {
  if (length < 0) length = static_cast<int>(std::strlen(text));
  return ::TextOut(m_hDC, x, y, text, length);
}

CSize CDC::GetTextExtent(const char* text, int length) const {
  if (length < 0) length = static_cast<int>(std::strlen(text));
  SIZE size{};
  ::GetTextExtentPoint32(m_hDC, text, length, &size);
  return size;
}

// The window handle and m_ps are kept because EndPaint in the destructor needs the same pair.
CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->GetSafeHwnd()) { Attach(::BeginPaint(hwnd_, &m_ps)); }

CPaintDC::~CPaintDC() {
  ::EndPaint(hwnd_, &m_ps);
  Detach();
}

// A null window gives the device context of the whole screen.
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->GetSafeHwnd() : nullptr) { Attach(::GetDC(hwnd_)); }

// Detach hands over the handle and empties the base object, so the context is released here and
// not touched again by ~CDC.
CClientDC::~CClientDC() { ::ReleaseDC(hwnd_, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : hwnd_(wnd ? wnd->GetSafeHwnd() : nullptr) { Attach(::GetWindowDC(hwnd_)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(hwnd_, Detach()); }
