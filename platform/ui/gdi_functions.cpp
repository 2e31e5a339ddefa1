// The flat drawing functions over device contexts.
#include <QPainterPath>
#include <QPolygon>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <cstring>

#include "kernel/errors.h"
#include "ui/dc.h"
#include "ui/pixel_rows.h"
#include "ui/window_peer.h"

using vs::kernel::Fail;
using vs::ui::DcOf;
using vs::ui::DeviceContext;
using vs::ui::GdiAs;
using vs::ui::GdiBitmap;
using vs::ui::GdiBrush;
using vs::ui::GdiObject;
using vs::ui::GdiPen;
using vs::ui::ToQColor;

namespace {

// Provides the flat GDI calls over DeviceContext objects. Handles are resolved to shared objects
// first, and the pen, brush, mapping, raster operation, colours and current position stay in the
// context between calls: the setters and SelectObject change them, the drawing calls read them.
// Drawing turns logical coordinates into device pixels, then either writes straight into the
// surface through DirectPixels or goes through a Painter with a matching composition mode. Block
// transfers meet in StretchBlt when they need a source and in PatBlt when they do not. New objects
// enter the handle table and leave it through DeleteObject, DeleteDC or ReleaseDC.
constexpr int kMaxBitmapSide = 1 << 15;

// How a binary raster operation combines the pen colour with the screen: sets
// the mode (and the colour where the operation fixes it); false when nothing
// is drawn.
bool ApplyRop2(QPainter& painter, int rop2, QColor& color) {
  QPainter::CompositionMode mode;
  switch (rop2) {
    case R2_COPYPEN:
      mode = QPainter::CompositionMode_Source;
      break;
    case R2_XORPEN:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case R2_NOTXORPEN:
      mode = QPainter::RasterOp_NotSourceXorDestination;
      break;
    case R2_NOT:
      mode = QPainter::RasterOp_NotDestination;
      break;
    case R2_MASKPEN:
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case R2_MERGEPEN:
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    case R2_NOTMERGEPEN:
      mode = QPainter::RasterOp_NotSourceAndNotDestination;
      break;
    case R2_NOTMASKPEN:
      mode = QPainter::RasterOp_NotSourceOrNotDestination;
      break;
    case R2_NOTCOPYPEN:
      mode = QPainter::RasterOp_NotSource;
      break;
    case R2_MASKNOTPEN:
      mode = QPainter::RasterOp_NotSourceAndDestination;
      break;
    case R2_MASKPENNOT:
      mode = QPainter::RasterOp_SourceAndNotDestination;
      break;
    case R2_MERGENOTPEN:
      mode = QPainter::RasterOp_NotSourceOrDestination;
      break;
    case R2_MERGEPENNOT:
      mode = QPainter::RasterOp_SourceOrNotDestination;
      break;
    // Black and white ignore the pen, so the caller's colour is replaced and then copied plainly.
    // Callers must draw with the colour as it stands after this call.
    case R2_BLACK:
      color = Qt::black;
      mode = QPainter::CompositionMode_Source;
      break;
    case R2_WHITE:
      color = Qt::white;
      mode = QPainter::CompositionMode_Source;
      break;
    // R2_NOP ends here, and the painter's mode stays untouched.
    default:
      return false;
  }
  painter.setCompositionMode(mode);
  return true;
}

// The codes run without gaps from 1 to 16. Rop2 depends on that range, since it uses the code less
// one as a four-bit table. R2_NOP passes, so drawing calls have to deal with it themselves.
bool KnownRop2(int rop2) { return rop2 >= R2_BLACK && rop2 <= R2_WHITE; }

// How much a logical unit stretches on the device, for pen widths.
double PenScale(const DeviceContext& dc) {
  if (dc.mapMode == MM_TEXT) return 1.0;
  QTransform m = dc.Mapping();
  // The two axes are averaged, since a pen has one width: scales of 2 and 4 give 3. Absolute
  // values are taken because an axis may be flipped.
  return (std::abs(m.m11()) + std::abs(m.m22())) / 2;
}

// Visits the pixels of a thin line from `from` up to, not including, `to`: each
// pixel once, so a raster operation drawn twice undoes itself.
template <class Visit>
void ForThinLinePixels(QPoint from, QPoint to, Visit visit) {
  // Bresenham's walk, with dy held negative so that one error term serves both axes. From (0,0) to
  // (3,1), dx is 3, dy is -1 and error starts at 2; it visits (0,0), (1,0) and (2,1), then stops
  // on reaching the end. Equal ends visit nothing.
  int dx = std::abs(to.x() - from.x()), sx = from.x() < to.x() ? 1 : -1;
  int dy = -std::abs(to.y() - from.y()), sy = from.y() < to.y() ? 1 : -1;
  int error = dx + dy;
  QPoint p = from;
  while (p != to) {
    visit(p);
    int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      p.rx() += sx;
    }
    if (e2 <= dx) {
      error += dx;
      p.ry() += sy;
    }
  }
}

QPolygon ThinLinePixels(QPoint from, QPoint to) {
  QPolygon points;
  // The walk moves along the longer axis at every step, so it yields exactly this many points.
  points.reserve(std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
  ForThinLinePixels(from, to, [&](QPoint p) { points << p; });
  return points;
}

// A thin line in device pixels, its end point left out.
void DrawThinLine(QPainter& painter, QPoint from, QPoint to, const QColor& color) {
  if (from == to) return;
  if (from.x() == to.x()) {
    // Vertical and horizontal lines are one block of pixels.
    int top = from.y() < to.y() ? from.y() : to.y() + 1;
    painter.fillRect(QRect(from.x(), top, 1, std::abs(to.y() - from.y())), color);
  } else if (from.y() == to.y()) {
    int left = from.x() < to.x() ? from.x() : to.x() + 1;
    painter.fillRect(QRect(left, from.y(), std::abs(to.x() - from.x()), 1), color);
  } else {
    // A pen of width 0 is cosmetic, one device pixel under any transform. The composition mode
    // must already be set by the caller, here as for the fills above.
    painter.setPen(QPen(color, 0));
    painter.drawPoints(ThinLinePixels(from, to));
  }
}

// A logical rectangle's edges given as GDI takes them, right and bottom outside.
QRect Edges(int left, int top, int right, int bottom) {
  // Corners may come in any order: left 10 and right 4 become left 4 and width 6. QRect::right()
  // of the result is the last column inside, here 9.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return QRect(left, top, right - left, bottom - top);
}

// Sets the painter up to stroke in the context's pen and line operation;
// false when the operation draws nothing.
bool PreparePen(QPainter& painter, const DeviceContext& dc) {
  if (dc.pen->IsNull()) return false;
  QColor color = ToQColor(dc.pen->color);
  if (!ApplyRop2(painter, dc.rop2, color)) return false;
  QPen qpen = dc.pen->ToQPen();
  // The colour is set again because ApplyRop2 may have put black or white in place of the pen's
  // own.
  qpen.setColor(color);
  painter.setPen(qpen);
  // Without this, drawing a path or rectangle would also fill it; the inside is FillShape's work.
  painter.setBrush(Qt::NoBrush);
  return true;
}

// Fills a device path with the context's brush in its line operation.
void FillShape(QPainter& painter, const DeviceContext& dc, const QPainterPath& path) {
  if (dc.brush->hollow) return;
  QColor color = ToQColor(dc.brush->color);
  if (!ApplyRop2(painter, dc.rop2, color)) return;
  // A differing colour means R2_BLACK or R2_WHITE replaced it, so the path takes that plain colour
  // instead of what FillDevice would paint from the brush.
  if (color != ToQColor(dc.brush->color)) {
    painter.fillPath(path, color);
    return;
  }
  vs::ui::FillDevice(painter, dc, *dc.brush, path);
}

}  // namespace

VS_API HDC CreateCompatibleDC(HDC hdc) {
  // A null handle is accepted, but a given one must be valid. The new context takes no settings
  // from it.
  if (hdc && !DcOf(hdc)) return nullptr;
  return vs::ui::InsertDc(std::make_shared<DeviceContext>());
}

VS_API BOOL DeleteDC(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  // Window contexts go back through ReleaseDC or EndPaint.
  if (!dc->IsMemory()) return Fail(ERROR_INVALID_HANDLE, FALSE);
  vs::kernel::HandleTable::Instance().Remove(reinterpret_cast<HANDLE>(hdc));
  return TRUE;
}

VS_API HDC GetDC(HWND hwnd) {
  // The screen's context measures; what is drawn on it goes nowhere.
  if (!hwnd || hwnd == GetDesktopWindow()) {
    return vs::ui::InsertDc(std::make_shared<DeviceContext>(GetDesktopWindow(), DeviceContext::Area::Window));
  }
  // Each successful call makes a new context, so pens, colours or mapping set on an earlier one do
  // not carry over.
  if (!vs::ui::PeerTable::Instance().Find(hwnd)) return nullptr;
  return vs::ui::InsertDc(std::make_shared<DeviceContext>(hwnd, DeviceContext::Area::Client));
}

VS_API HDC GetWindowDC(HWND hwnd) {
  if (!hwnd || hwnd == GetDesktopWindow()) return GetDC(nullptr);
  if (!vs::ui::PeerTable::Instance().Find(hwnd)) return nullptr;
  return vs::ui::InsertDc(std::make_shared<DeviceContext>(hwnd, DeviceContext::Area::Window));
}

VS_API HWND WindowFromDC(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc && !dc->IsMemory() ? dc->Window() : nullptr;
}

VS_API int ReleaseDC(HWND hwnd, HDC hdc) {
  auto dc = vs::kernel::HandleTable::Instance().Get<DeviceContext>(reinterpret_cast<HANDLE>(hdc));
  if (!dc || dc->IsMemory()) return 0;
  // The screen's context stores the desktop window although callers usually ask for it with null,
  // so null and the desktop handle both match it.
  const bool screen = dc->Window() == GetDesktopWindow() && (!hwnd || hwnd == GetDesktopWindow());
  // A context released with the wrong window answers 0 and keeps its handle.
  if (dc->Window() != hwnd && !screen) return 0;
  vs::kernel::HandleTable::Instance().Remove(reinterpret_cast<HANDLE>(hdc));
  return 1;
}

VS_API int GetDeviceCaps(HDC hdc, int index) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  switch (index) {
    case HORZRES:
      return dc->Bounds().width();
    case VERTRES:
      return dc->Bounds().height();
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case NUMCOLORS:
      // The GDI answer for devices with more than 8 bits a pixel, which have no colour table to
      // count.
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    default:
      return 0;
  }
}

VS_API HGDIOBJ GetStockObject(int which) {
  auto object = vs::ui::StockObject(which);
  return object ? object->handle : nullptr;
}

VS_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = DcOf(hdc);
  if (!dc) return nullptr;
  auto selected = GdiAs<GdiObject>(object);
  if (!selected) return nullptr;
  auto previous = dc->Select(selected);
  // Callers keep this handle to select the old object back when they are done.
  return previous ? previous->handle : nullptr;
}

VS_API BOOL DeleteObject(HGDIOBJ object) {
  auto target = GdiAs<GdiObject>(object);
  if (!target) return FALSE;
  // Contexts have their own calls; a context still holding the object keeps it
  // alive.
  if (std::dynamic_pointer_cast<DeviceContext>(target)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Stock objects stay in the table while the call still succeeds. CreateBrushIndirect can hand
  // out the stock null brush, so callers may delete what it gives them without checking.
  if (!target->stock) vs::kernel::HandleTable::Instance().Remove(static_cast<HANDLE>(object));
  return TRUE;
}

VS_API HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_NULL || width < 0) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  // Only the low 24 bits of a COLORREF are colour: 0x02336699 is kept as 0x336699.
  return static_cast<HPEN>(vs::ui::InsertGdiObject(std::make_shared<GdiPen>(style, width, color & 0xFFFFFF)));
}

VS_API HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  const DWORD line = style & PS_STYLE_MASK, type = style & PS_TYPE_MASK;
  // Custom dash arrays and brushes other than solid are refused, and a cosmetic pen must have
  // width 1. The limit of 0x7FFF also keeps the cast of width to int in range.
  if (!brush || styleCount || styles || line > PS_INSIDEFRAME || (type != PS_COSMETIC && type != PS_GEOMETRIC) ||
      (type == PS_COSMETIC && width != 1) || brush->lbStyle != BS_SOLID || width > 0x7FFF) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  return static_cast<HPEN>(vs::ui::InsertGdiObject(
      std::make_shared<GdiPen>(static_cast<int>(style), static_cast<int>(width), brush->lbColor & 0xFFFFFF)));
}

VS_API HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  // Hatch codes start at 0, and FillRect and GetObjectA recognise a hatched brush by hatch being
  // zero or more.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  return static_cast<HBRUSH>(vs::ui::InsertGdiObject(std::make_shared<GdiBrush>(hatch, color & 0xFFFFFF)));
}

VS_API HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto source = GdiAs<GdiBitmap>(bitmap);
  if (!source) return nullptr;
  // A copy, so the bitmap may go.
  QImage pattern = source->Image().copy();
  return static_cast<HBRUSH>(vs::ui::InsertGdiObject(std::make_shared<GdiBrush>(pattern)));
}

VS_API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  switch (brush->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
      return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
      // For BS_PATTERN the lbHatch field carries a bitmap handle instead of a hatch code.
      return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default:
      return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
}

VS_API int GetObjectA(HGDIOBJ object, int size, void* buffer) {
  auto target = GdiAs<GdiObject>(object);
  if (!target) return 0;
  // Shared by the kinds below: a null buffer asks for the size needed, a buffer that is too small
  // fails with 0 and is left unwritten, and otherwise the bytes copied are answered.
  auto give = [&](const void* data, int bytes) {
    if (!buffer) return bytes;
    if (size < bytes) return Fail(ERROR_INVALID_PARAMETER, 0);
    std::memcpy(buffer, data, static_cast<size_t>(bytes));
    return bytes;
  };
  if (auto bitmap = std::dynamic_pointer_cast<GdiBitmap>(target)) {
    // Pixels take 4 bytes, so a row of 100 is 400 bytes. Only a section shows its pixel address;
    // other bitmaps answer null there.
    BITMAP info{0, bitmap->Width(), bitmap->Height(), bitmap->Width() * 4, 1, 32, bitmap->IsSection() ? bitmap->Bits() : nullptr};
    return give(&info, sizeof info);
  }
  if (auto brush = std::dynamic_pointer_cast<GdiBrush>(target)) {
    // Later tests override earlier ones: solid is the starting point, then hollow, then hatch, and
    // a pattern wins over them.
    LOGBRUSH info{BS_SOLID, brush->color, 0};
    if (brush->hollow) info.lbStyle = BS_NULL;
    if (brush->hatch >= 0) info = LOGBRUSH{BS_HATCHED, brush->color, static_cast<ULONG_PTR>(brush->hatch)};
    if (!brush->pattern.isNull()) info = LOGBRUSH{BS_PATTERN, 0, 0};
    return give(&info, sizeof info);
  }
  if (auto font = std::dynamic_pointer_cast<vs::ui::GdiFont>(target)) return give(&font->logical, sizeof font->logical);
  return Fail(ERROR_INVALID_HANDLE, 0);
}

VS_API HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(vs::ui::InsertGdiObject(std::make_shared<GdiBrush>(color & 0xFFFFFF, false)));
}

VS_API HFONT CreateFontIndirectA(const LOGFONTA* font) {
  // The face name must have its terminating zero within LF_FACESIZE bytes, so that it can be read
  // as a string. The LOGFONT is kept beside the QFont because GetObjectA answers it unchanged.
  if (!font || !memchr(font->lfFaceName, 0, LF_FACESIZE)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  return static_cast<HFONT>(vs::ui::InsertGdiObject(std::make_shared<vs::ui::GdiFont>(vs::ui::ToQFont(*font), *font)));
}

VS_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (!DcOf(hdc)) return nullptr;
  // A side of 32768 is the largest accepted; 32769 is refused, as are zero and negative sizes.
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  return static_cast<HBITMAP>(vs::ui::InsertGdiObject(std::make_shared<GdiBitmap>(width, height, false)));
}

VS_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
  // Cleared before any check, so a failed call never leaves the caller holding an old pointer.
  if (bits) *bits = nullptr;
  if (hdc && !DcOf(hdc)) return nullptr;
  if (!info || usage != DIB_RGB_COLORS || section || offset) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // A negative height marks rows stored from the top down. The size uses the absolute value, and
  // the sign goes to GdiBitmap separately: -200 becomes height 200 with false for biHeight > 0.
  LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 || header.biCompression != BI_RGB ||
      header.biWidth <= 0 || height <= 0 || header.biWidth > kMaxBitmapSide || height > kMaxBitmapSide) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto bitmap = std::make_shared<GdiBitmap>(header.biWidth, height, header.biHeight > 0, true);
  // The pointer must be fetched before the move below, which leaves `bitmap` empty.
  if (bits) *bits = bitmap->Bits();
  return static_cast<HBITMAP>(vs::ui::InsertGdiObject(std::move(bitmap)));
}

VS_API int SetROP2(HDC hdc, int mode) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  // 0 can stand for failure because the valid codes start at 1. An unknown mode is refused here,
  // so it never reaches the drawing code through this call.
  if (!KnownRop2(mode)) return Fail(ERROR_INVALID_PARAMETER, 0);
  int previous = dc->rop2;
  dc->rop2 = mode;
  return previous;
}

VS_API int GetROP2(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->rop2 : 0;
}

VS_API COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->textColor;
  // With the top byte cleared, a stored colour can never equal CLR_INVALID, which has all 32 bits
  // set.
  dc->textColor = color & 0xFFFFFF;
  return previous;
}

VS_API COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->bkColor;
  dc->bkColor = color & 0xFFFFFF;
  return previous;
}

VS_API int SetBkMode(HDC hdc, int mode) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) return Fail(ERROR_INVALID_PARAMETER, 0);
  int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

VS_API COLORREF GetTextColor(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}

VS_API COLORREF GetBkColor(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}

VS_API int GetBkMode(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->bkMode : 0;
}

VS_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->brushOrigin.x(), dc->brushOrigin.y()};
  // The origin is where a pattern brush starts repeating. FillRect passes it to FillPattern, which
  // takes it as device pixels, not logical units.
  dc->brushOrigin = QPoint(x, y);
  return TRUE;
}

VS_API BOOL GetBrushOrgEx(HDC hdc, POINT* origin) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!origin) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *origin = POINT{dc->brushOrigin.x(), dc->brushOrigin.y()};
  return TRUE;
}

VS_API int SetMapMode(HDC hdc, int mode) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return Fail(ERROR_INVALID_PARAMETER, 0);
  int previous = dc->mapMode;
  // Setting the mode already in force leaves the extents alone. Going to MM_TEXT resets both to 1
  // by 1, while MM_ANISOTROPIC keeps the ones it finds.
  if (mode != previous) {
    dc->mapMode = mode;
    if (mode == MM_TEXT) {
      dc->windowExt = dc->viewportExt = QSize(1, 1);
    } else if (mode == MM_ISOTROPIC) {
      dc->AdjustIsotropic();
    }
  }
  return previous;
}

VS_API int GetMapMode(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->mapMode : 0;
}

namespace {

// Sets one of the extents; MM_TEXT keeps its own, a zero extent is refused.
BOOL SetExtent(HDC hdc, int x, int y, LPSIZE previous, QSize DeviceContext::*extent) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  // The old extent is answered before the checks, so the caller gets it even under MM_TEXT or when
  // a zero is refused.
  if (previous) *previous = SIZE{((*dc).*extent).width(), ((*dc).*extent).height()};
  // The call succeeds but changes nothing. A program must therefore leave MM_TEXT with SetMapMode
  // before it sets extents.
  if (dc->mapMode == MM_TEXT) return TRUE;
  // A zero extent would leave the mapping with a scale of zero or a division by zero.
  if (x == 0 || y == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  (*dc).*extent = QSize(x, y);
  dc->AdjustIsotropic();
  return TRUE;
}

BOOL GetExtent(HDC hdc, LPSIZE extent, QSize DeviceContext::*which) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!extent) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *extent = SIZE{((*dc).*which).width(), ((*dc).*which).height()};
  return TRUE;
}

BOOL SetOrigin(HDC hdc, int x, int y, POINT* previous, QPoint DeviceContext::*origin, bool offset) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  // A reference into the context, so the old value has to be copied out before the next assignment
  // changes it.
  QPoint& value = (*dc).*origin;
  if (previous) *previous = POINT{value.x(), value.y()};
  // Starting from (10, 20), x 5 and y -5 give (15, 15) as an offset and (5, -5) as a new origin.
  // Unlike the extents, origins change under MM_TEXT too.
  value = offset ? value + QPoint(x, y) : QPoint(x, y);
  return TRUE;
}

BOOL GetOrigin(HDC hdc, POINT* origin, QPoint DeviceContext::*which) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!origin) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *origin = POINT{((*dc).*which).x(), ((*dc).*which).y()};
  return TRUE;
}

}  // namespace

VS_API BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE previous) {
  return SetExtent(hdc, x, y, previous, &DeviceContext::windowExt);
}
VS_API BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE previous) {
  return SetExtent(hdc, x, y, previous, &DeviceContext::viewportExt);
}
VS_API BOOL GetWindowExtEx(HDC hdc, LPSIZE extent) { return GetExtent(hdc, extent, &DeviceContext::windowExt); }
VS_API BOOL GetViewportExtEx(HDC hdc, LPSIZE extent) { return GetExtent(hdc, extent, &DeviceContext::viewportExt); }
VS_API BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous) {
  return SetOrigin(hdc, x, y, previous, &DeviceContext::windowOrg, false);
}
VS_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
  return SetOrigin(hdc, x, y, previous, &DeviceContext::viewportOrg, false);
}
VS_API BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
  return SetOrigin(hdc, dx, dy, previous, &DeviceContext::windowOrg, true);
}
VS_API BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
  return SetOrigin(hdc, dx, dy, previous, &DeviceContext::viewportOrg, true);
}
VS_API BOOL GetWindowOrgEx(HDC hdc, POINT* origin) { return GetOrigin(hdc, origin, &DeviceContext::windowOrg); }
VS_API BOOL GetViewportOrgEx(HDC hdc, POINT* origin) { return GetOrigin(hdc, origin, &DeviceContext::viewportOrg); }

VS_API BOOL DPtoLP(HDC hdc, POINT* points, int count) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  // Null points are accepted with a count of 0. The points are converted in place.
  if (count < 0 || (!points && count > 0)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (int i = 0; i < count; ++i) {
    QPoint p = dc->ToLogical(QPoint(points[i].x, points[i].y));
    points[i] = POINT{p.x(), p.y()};
  }
  return TRUE;
}

VS_API BOOL LPtoDP(HDC hdc, POINT* points, int count) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (count < 0 || (!points && count > 0)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (int i = 0; i < count; ++i) {
    QPoint p = dc->ToDevice(QPoint(points[i].x, points[i].y));
    points[i] = POINT{p.x(), p.y()};
  }
  return TRUE;
}

VS_API BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->position.x(), dc->position.y()};
  // The position is kept in logical units, so a mapping changed before the next LineTo also moves
  // the pixel where that line starts.
  dc->position = QPoint(x, y);
  return TRUE;
}

namespace {

// A binary raster operation on 24-bit colours: its code less one is the truth
// table, indexed by pen bit * 2 + screen bit.
uint32_t Rop2(int rop, uint32_t screen, uint32_t pen) {
  // R2_XORPEN is 7, so its table is 6: bits 2 and 4 keep the places where just one of pen and
  // screen is set. R2_COPYPEN is 13, table 12, which leaves the pen alone.
  const unsigned table = static_cast<unsigned>(rop - 1);
  uint32_t out = 0;
  if (table & 1) out |= ~pen & ~screen;
  if (table & 2) out |= ~pen & screen;
  if (table & 4) out |= pen & ~screen;
  if (table & 8) out |= pen & screen;
  // The inversions above also flip the top byte, so it is dropped and set to opaque again.
  return 0xFF000000u | (out & 0xFFFFFFu);
}

// A thin solid line drawn pixel by pixel straight into the surface, which
// `pixels` opened: a waveform is thousands of them a frame, and an inverted
// cursor line is drawn on the window at every move.
// `pen` is the pen's colour as 24 bits.
void DirectThinLine(DeviceContext& dc, DeviceContext::DirectPixels& pixels, uint32_t pen, QPoint from, QPoint to) {
  if (from == to || dc.rop2 == R2_NOP) return;
  const QRect& bounds = pixels.Bounds();
  const int rop = dc.rop2;
  // A plain copy does not need the old pixel, so the common case skips the truth table.
  auto put = [&](uint32_t* p) { *p = rop == R2_COPYPEN ? 0xFF000000u | pen : Rop2(rop, *p, pen); };
  if (from.x() == to.x() || from.y() == to.y()) {
    QRect run = from.x() == to.x()
                    ? QRect(from.x(), from.y() < to.y() ? from.y() : to.y() + 1, 1, std::abs(to.y() - from.y()))
                    : QRect(from.x() < to.x() ? from.x() : to.x() + 1, from.y(), std::abs(to.x() - from.x()), 1);
    // The run is clipped once, so the loops below need no test for each pixel. The end pixel was
    // already left out, by the same sums as in DrawThinLine.
    run &= bounds;
    if (run.isEmpty()) return;
    uint32_t* p = pixels.At(run.topLeft());
    const qsizetype step = pixels.RowStep();
    if (run.width() == 1) {
      // A waveform's columns: one pixel a row.
      for (int row = run.top(); row <= run.bottom(); ++row, p += step) put(p);
      return;
    }
    // A run wider than one pixel is horizontal, so this loop handles a single row.
    for (int row = run.top(); row <= run.bottom(); ++row, p += step) {
      if (rop == R2_COPYPEN) {
        std::fill(p, p + run.width(), 0xFF000000u | pen);
      } else {
        for (int i = 0; i < run.width(); ++i) put(p + i);
      }
    }
  } else if (bounds.contains(from) && bounds.contains(to)) {
    // Every pixel of the line lies in the box of its ends.
    ForThinLinePixels(from, to, [&](QPoint p) { put(pixels.At(p)); });
  } else {
    // A line that leaves the surface is still walked from its true start, so the visible part
    // falls on the same pixels as it would unclipped.
    ForThinLinePixels(from, to, [&](QPoint p) {
      if (bounds.contains(p)) put(pixels.At(p));
    });
  }
}

// Polylines of counts[k] points each, one after the other in `points`, in the context's pen:
// thin ones pixel by pixel, straight into the surface when it allows, so that the surface is
// opened once for all of them. `pairsAsLines` draws two-point polylines of a wide pen as LineTo
// does; Polyline strokes them as paths.
void StrokePolylines(DeviceContext& dc, const POINT* points, const DWORD* counts, DWORD polylines, bool pairsAsLines) {
  // R2_NOP is turned away before a surface is opened. This is also why the result of ApplyRop2 can
  // be ignored in the thin branch further down.
  if (dc.pen->IsNull() || dc.rop2 == R2_NOP) return;
  const bool thin = dc.pen->Thin(PenScale(dc));
  auto device = [&](const POINT& p) { return dc.ToDevice(QPoint(p.x, p.y)); };
  if (thin) {
    // Scoped to this block, so a surface that refuses direct access is let go before the painter
    // below is opened.
    DeviceContext::DirectPixels pixels(dc);
    if (pixels) {
      // rgb() has red in the high byte, as the surface does, while a COLORREF has it in the low
      // one: red is 0x0000FF there and 0xFF0000 here.
      const uint32_t pen = ToQColor(dc.pen->color).rgb() & 0xFFFFFFu;
      const POINT* line = points;
      // The pointer moves on before k does, so it skips the points of the polyline just drawn.
      // With counts 2 and 3, the second one starts at points[2].
      for (DWORD k = 0; k < polylines; line += counts[k], ++k) {
        // Segments leave out their end pixel and the next one starts on it, so joints are drawn
        // once and the last point of the polyline stays undrawn.
        for (DWORD i = 1; i < counts[k]; ++i) DirectThinLine(dc, pixels, pen, device(line[i - 1]), device(line[i]));
      }
      return;
    }
  }
  DeviceContext::Painter painter(dc);
  if (!painter) return;
  if (thin) {
    QColor color = ToQColor(dc.pen->color);
    ApplyRop2(*painter, dc.rop2, color);
    const POINT* line = points;
    for (DWORD k = 0; k < polylines; line += counts[k], ++k) {
      for (DWORD i = 1; i < counts[k]; ++i) DrawThinLine(*painter, device(line[i - 1]), device(line[i]), color);
    }
    return;
  }
  if (!PreparePen(*painter, dc)) return;
  // From here the painter applies the mapping itself, so the wide pen gets the points in logical
  // units, without `device`.
  painter.Logical();
  const POINT* line = points;
  for (DWORD k = 0; k < polylines; line += counts[k], ++k) {
    if (pairsAsLines && counts[k] == 2) {
      painter->drawLine(QPoint(line[0].x, line[0].y), QPoint(line[1].x, line[1].y));
      continue;
    }
    QPolygon polygon;
    for (DWORD i = 0; i < counts[k]; ++i) polygon << QPoint(line[i].x, line[i].y);
    // One path, so the joins are the pen's.
    painter->drawPolyline(polygon);
  }
}

}  // namespace

VS_API BOOL LineTo(HDC hdc, int x, int y) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  // The start is copied before the position is overwritten below. The position moves even when the
  // pen draws nothing.
  const POINT line[2] = {{dc->position.x(), dc->position.y()}, {x, y}};
  const DWORD count = 2;
  dc->position = QPoint(x, y);
  StrokePolylines(*dc, line, &count, 1, true);
  return TRUE;
}

namespace {

// The outline and inside of a shape in device coordinates, drawn with the
// context's pen and brush. A thin solid pen on a rectangle draws each pixel
// once, so raster operations undo themselves.
void DrawShape(DeviceContext& dc, DeviceContext::Painter& painter, const QPainterPath& outline,
               const QPainterPath& inside) {
  // The fill goes first, so the outline lies on top of it.
  FillShape(*painter, dc, inside);
  if (!PreparePen(*painter, dc)) return;
  QPen qpen = painter->pen();
  // The path is in device pixels but the pen's width is logical, so it is scaled here: width 3 at
  // scale 2 strokes 6 pixels. Cosmetic pens keep their width.
  if (!qpen.isCosmetic()) qpen.setWidthF(qpen.widthF() * PenScale(dc));
  painter->setPen(qpen);
  painter->drawPath(outline);
}

}  // namespace

VS_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QRect device = dc->ToDevice(Edges(left, top, right, bottom));
  const QRect r = device;
  if (device.width() < 2 || device.height() < 2 || dc->rop2 == R2_NOP) return TRUE;
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  const bool outlined = !dc->pen->IsNull();
  // Without an outline the inside stops a pixel short on the right and bottom.
  QPainterPath inside;
  // For 10 by 6 pixels the outlined inside is 8 by 4, starting at (1, 1), and without an outline
  // it is 9 by 5 from the corner.
  inside.addRect(outlined ? device.adjusted(1, 1, -1, -1) : device.adjusted(0, 0, -1, -1));
  FillShape(*painter, *dc, inside);
  if (!outlined) return TRUE;
  if (dc->pen->Thin(PenScale(*dc))) {
    QColor color = ToQColor(dc->pen->color);
    ApplyRop2(*painter, dc->rop2, color);
    // Four edges meeting without overlap, so each pixel is drawn once.
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    // The sides skip the two corner rows, which the top and bottom already cover. For 10 by 6 that
    // makes 10 + 10 + 4 + 4 = 28 pixels, none of them twice; an overlap would cancel itself under
    // R2_XORPEN.
    painter->fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), color);
    painter->fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), color);
    return TRUE;
  }
  if (!PreparePen(*painter, *dc)) return TRUE;
  QPen qpen = painter->pen();
  qpen.setJoinStyle(Qt::MiterJoin);
  if (!qpen.isCosmetic()) qpen.setWidthF(qpen.widthF() * PenScale(*dc));
  painter->setPen(qpen);
  // Moves the path to pixel centres, so that a stroke one pixel wide fills exactly the border
  // pixels.
  QRectF frame = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
  // A frame pen keeps its whole width inside the rectangle.
  if (dc->pen->style == PS_INSIDEFRAME) {
    // With width 5, half is 2, so the path sits 2.5 inside the edge and the stroke covers 0 to 5.
    // A width of 1 needs no further shift.
    const double half = std::max(0.0, qpen.widthF() / 2 - 0.5);
    frame.adjust(half, half, -half, -half);
  }
  painter->drawRect(frame);
  return TRUE;
}

VS_API BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QRect device = dc->ToDevice(Edges(left, top, right, bottom));
  if (device.width() < 2 || device.height() < 2 || dc->rop2 == R2_NOP) return TRUE;
  const QTransform m = dc->Mapping();
  // The width given is that of the whole corner ellipse, so the radius is half of it, capped by
  // the rectangle: width 8 at scale 2 is 16, but a device width of 10 limits it to radius 5.
  const double rx = std::min(std::abs(width * m.m11()), static_cast<double>(device.width())) / 2;
  const double ry = std::min(std::abs(height * m.m22()), static_cast<double>(device.height())) / 2;
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  QRectF box = QRectF(device).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(box, rx, ry);
  DrawShape(*dc, painter, outline, outline);
  return TRUE;
}

namespace {

// The pattern repeats from `origin` (device pixels) over the pixels' bounds, opaque as the
// painter's Source fill leaves it. A row repeats the one a pattern's height above it.
void FillPattern(DeviceContext::DirectPixels& pixels, const QImage& pattern, const QPoint& origin) {
  const QRect& run = pixels.Bounds();
  const int w = pattern.width(), h = pattern.height();
  if (run.isEmpty() || w <= 0 || h <= 0) return;
  // The remainder of a negative number is negative in C++, so w is added and the remainder taken
  // again: left 0, origin 3 and w 8 give -3, then 5.
  const int firstColumn = ((run.left() - origin.x()) % w + w) % w;
  for (int row = run.top(); row <= run.bottom(); ++row) {
    uint32_t* to = pixels.At(QPoint(run.left(), row));
    // Once a full pattern height is drawn, rows are copied from the surface itself: with h 8, row
    // 8 from the top repeats row 0.
    if (row - h >= run.top()) {
      vs::ui::MovePixels(to, pixels.At(QPoint(run.left(), row - h)), static_cast<size_t>(run.width()));
      continue;
    }
    // The rows are read as 32-bit pixels, so the caller must pass a Format_RGB32 pattern, as
    // FillRect checks.
    const auto* tile = reinterpret_cast<const uint32_t*>(pattern.constScanLine(((row - origin.y()) % h + h) % h));
    for (int x = 0, column = firstColumn; x < run.width();) {
      // Copies up to the end of the tile, then starts it again from column 0. With w 8, first
      // column 5 and a run of 20, the pieces are 3, 8, 8 and 1.
      const int n = std::min(w - column, run.width() - x);
      for (int i = 0; i < n; ++i) to[x + i] = tile[column + i] | 0xFF000000u;
      x += n;
      column = 0;
    }
  }
}

}  // namespace

VS_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, 0);
  auto fill = vs::ui::BrushOf(brush);
  if (!fill) return 0;
  if (fill->hollow) return 1;
  // The second QRect corner is inclusive, hence the minus 1. Edges is not used, so reversed
  // corners are not swapped here.
  QRect area = dc->ToDevice(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
  if (fill->hatch < 0 && fill->pattern.isNull()) {
    // A solid fill straight into the pixels: a ruler or a grid is hundreds of small ones a paint.
    DeviceContext::DirectPixels pixels(*dc);
    if (pixels) {
      // The area must be confined before the fill, because Fill takes no rectangle of its own.
      pixels.Confine(area);
      pixels.Fill(0xFF000000u | (ToQColor(fill->color).rgb() & 0xFFFFFFu));
      return 1;
    }
  } else if (fill->hatch < 0 && fill->pattern.format() == QImage::Format_RGB32) {
    // A pattern the same way: the panes' backgrounds are patterns over their whole width.
    DeviceContext::DirectPixels pixels(*dc);
    if (pixels) {
      pixels.Confine(area);
      FillPattern(pixels, fill->pattern, dc->brushOrigin);
      return 1;
    }
  }
  // Hatched brushes, patterns in other formats and surfaces without direct access are painted
  // here.
  DeviceContext::Painter painter(*dc);
  if (!painter) return 1;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter.Confine(area);
  vs::ui::FillDevice(*painter, *dc, *fill, area);
  return 1;
}

VS_API COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  QPoint offset;
  const QImage* pixels = dc->Pixels(&offset);
  QPoint p = dc->ToDevice(QPoint(x, y));
  // The image is indexed with the offset added, while the bounds and the clip are tested in the
  // context's own device pixels.
  if (!pixels || !pixels->valid(p + offset) || !dc->Bounds().contains(p) || (dc->clip && !dc->clip->contains(p))) {
    return CLR_INVALID;
  }
  return vs::ui::FromQColor(pixels->pixelColor(p + offset));
}

VS_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  DeviceContext::Painter painter(*dc);
  if (!painter) return CLR_INVALID;
  // The context's raster operation is not used: the pixel simply takes the colour. The answer is
  // the colour asked for, not one read back.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(QRect(dc->ToDevice(QPoint(x, y)), QSize(1, 1)), ToQColor(color));
  return color & 0xFFFFFF;
}

namespace {

// Whether two contexts draw on the same pixels.
bool SameSurface(DeviceContext& a, DeviceContext& b) {
  if (&a == &b) return true;
  if (a.IsMemory() != b.IsMemory()) return false;
  // Two memory contexts share pixels when they hold the same bitmap, two window contexts when they
  // belong to the same window.
  return a.IsMemory() ? a.Bitmap() == b.Bitmap() : a.Window() == b.Window();
}

}  // namespace

VS_API BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, DWORD rop) {
  auto target = DcOf(dest);
  if (!target) return FALSE;
  QPainter::CompositionMode mode;
  switch (rop) {
    case SRCCOPY:
      mode = QPainter::CompositionMode_Source;
      break;
    case SRCAND:
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case SRCPAINT:
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    case SRCINVERT:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case NOTSRCCOPY:
      mode = QPainter::RasterOp_NotSource;
      break;
    case DSTINVERT:
    case BLACKNESS:
    case WHITENESS:
    case PATCOPY:
    case PATINVERT:
      // Chosen before the source is looked up, so these operations work with a null source handle.
      return PatBlt(dest, x, y, width, height, rop);
    default:
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  auto from = DcOf(source);
  if (!from) return FALSE;
  if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return TRUE;
  QPoint offset;
  const QImage* pixels = from->Pixels(&offset);
  if (!pixels) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Both rectangles in device pixels; a negative size on one side mirrors.
  QRect area = target->ToDevice(Edges(x, y, x + width, y + height));
  QRect sourceArea =
      from->ToDevice(Edges(sourceX, sourceY, sourceX + sourceWidth, sourceY + sourceHeight)).translated(offset);
  const QPointF targetScale(target->Mapping().m11(), target->Mapping().m22());
  const QPointF sourceScale(from->Mapping().m11(), from->Mapping().m22());
  const bool mirrorX = (width < 0) != (sourceWidth < 0) || (targetScale.x() < 0) != (sourceScale.x() < 0);
  const bool mirrorY = (height < 0) != (sourceHeight < 0) || (targetScale.y() < 0) != (sourceScale.y() < 0);
  const bool plain = !mirrorX && !mirrorY && area.size() == sourceArea.size();
  // Copying row by row on one surface could overwrite source rows before they are read, so a
  // context copying onto itself takes the slower way with a separate block.
  if (rop == SRCCOPY && plain && pixels->format() == QImage::Format_RGB32 && !SameSurface(*target, *from)) {
    // A copy between 32-bit surfaces, row by row: a painted picture reaching its window.
    DeviceContext::DirectPixels direct(*target);
    if (direct) {
      direct.Confine(area);
      // Added to a target pixel, this gives its source pixel: with the area at (10, 10) and the
      // source at (3, 0), shift is (-7, -10) and row 10 reads source row 0.
      const QPoint shift = sourceArea.topLeft() - area.topLeft();
      // Clipped by the target and by the source image moved into target coordinates, so no read
      // falls outside the image.
      const QRect run = direct.Bounds() & pixels->rect().translated(-shift);
      for (int row = run.top(); row <= run.bottom(); ++row) {
        const auto* line = reinterpret_cast<const uint32_t*>(pixels->constScanLine(row + shift.y()));
        vs::ui::MovePixels(direct.At(QPoint(run.left(), row)), line + run.left() + shift.x(),
                           static_cast<size_t>(run.width()));
      }
      return TRUE;
    }
  }
  DeviceContext::Painter painter(*target);
  if (!painter) return TRUE;
  painter.Confine(area);
  painter->setCompositionMode(mode);
  if (plain && !SameSurface(*target, *from)) {
    // Straight from the source: the common copy of a finished memory picture.
    painter->drawImage(area.topLeft(), *pixels, sourceArea);
    return TRUE;
  }
  // A copy first, so a context may copy onto itself.
  QImage block = pixels->copy(sourceArea);
  if (mirrorX || mirrorY) block = block.mirrored(mirrorX, mirrorY);
  // Fast scaling picks existing pixels and blends none, so no new colours appear at the edges of a
  // stretched picture.
  if (block.size() != area.size()) block = block.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  painter->drawImage(area.topLeft(), block);
  return TRUE;
}

VS_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  // StretchBlt takes a negative size as mirroring, but it is refused here for the pattern
  // operations as well.
  if (width < 0 || height < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  switch (rop) {
    case DSTINVERT:
    case BLACKNESS:
    case WHITENESS:
    case PATCOPY:
    case PATINVERT:
      // These take no source.
      return PatBlt(dest, x, y, width, height, rop);
    default:
      // Both sizes are the same in logical units, yet the copy may still stretch when the two
      // contexts have different mappings.
      return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
  }
}

VS_API BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
  // Set when the result does not depend on the brush; left empty, the context's brush paints the
  // area.
  std::optional<QColor> fixed;
  switch (rop) {
    case PATCOPY:
      break;
    case PATINVERT:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case DSTINVERT:
      mode = QPainter::RasterOp_NotDestination;
      // The mode ignores the source colour, so black is arbitrary. It has to be set all the same,
      // or a null brush would stop the inversion below.
      fixed = Qt::black;
      break;
    case BLACKNESS:
      fixed = Qt::black;
      break;
    case WHITENESS:
      fixed = Qt::white;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The null brush leaves the pattern operations nothing to paint.
  if (dc->brush->hollow && !fixed) return TRUE;
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  painter->setCompositionMode(mode);
  QRect area = dc->ToDevice(Edges(x, y, x + width, y + height));
  painter.Confine(area);
  if (fixed) {
    painter->fillRect(area, *fixed);
  } else {
    vs::ui::FillDevice(*painter, *dc, *dc->brush, area);
  }
  return TRUE;
}

VS_API int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, 0);
  auto frame = vs::ui::BrushOf(brush);
  if (!frame) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top || frame->hollow) return 1;
  QRect r = dc->ToDevice(Edges(rect->left, rect->top, rect->right, rect->bottom));
  DeviceContext::Painter painter(*dc);
  if (!painter) return 1;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  QPainterPath border;
  // The strips overlap at the corners. Under the default odd-even rule a corner covered twice
  // would count as outside and stay unpainted.
  border.setFillRule(Qt::WindingFill);
  border.addRect(QRect(r.left(), r.top(), r.width(), 1));
  border.addRect(QRect(r.left(), r.bottom(), r.width(), 1));
  border.addRect(QRect(r.left(), r.top(), 1, r.height()));
  border.addRect(QRect(r.right(), r.top(), 1, r.height()));
  vs::ui::FillDevice(*painter, *dc, *frame, border);
  return 1;
}

VS_API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QRect device = dc->ToDevice(Edges(left, top, right, bottom));
  if (device.isEmpty() || dc->rop2 == R2_NOP) return TRUE;
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  QPainterPath outline;
  outline.addEllipse(QRectF(device).adjusted(0.5, 0.5, -0.5, -0.5));
  DrawShape(*dc, painter, outline, outline);
  return TRUE;
}

VS_API BOOL Polygon(HDC hdc, const POINT* points, int count) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!points || count < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (dc->rop2 == R2_NOP) return TRUE;
  QPolygonF polygon;
  for (int i = 0; i < count; ++i) {
    // Half a pixel is added after the conversion, so the corners lie on pixel centres.
    polygon << QPointF(dc->ToDevice(QPoint(points[i].x, points[i].y))) + QPointF(0.5, 0.5);
  }
  QPainterPath outline;
  outline.addPolygon(polygon);
  outline.closeSubpath();
  // Parts that the outline encloses twice stay empty, such as the middle of a five-pointed star
  // drawn in one stroke.
  outline.setFillRule(Qt::OddEvenFill);
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  DrawShape(*dc, painter, outline, outline);
  return TRUE;
}

VS_API BOOL Polyline(HDC hdc, const POINT* points, int count) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!points || count < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The current position is neither used nor moved.
  const DWORD counts = static_cast<DWORD>(count);
  // False makes a two-point polyline of a wide pen go through the path stroke, where LineTo and
  // PolyPolyline draw it as a line.
  StrokePolylines(*dc, points, &counts, 1, false);
  return TRUE;
}

VS_API BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!points || !counts) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The counts are checked before anything is drawn, so one that is too short leaves the surface
  // untouched. Zero polylines succeed and draw nothing.
  for (DWORD k = 0; k < polylines; ++k) {
    if (counts[k] < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // As Polyline for each, but the surface opened once: a waveform is thousands of short lines.
  StrokePolylines(*dc, points, counts, polylines, true);
  return TRUE;
}

VS_API DWORD GetSysColor(int index) {
  COLORREF color = vs::ui::SystemColor(index);
  // An unknown index answers 0, which is also the value of black, so callers cannot tell the two
  // apart.
  return color == CLR_INVALID ? 0 : color;
}

VS_API HBRUSH GetSysColorBrush(int index) {
  auto brush = vs::ui::SystemBrush(index);
  return brush ? static_cast<HBRUSH>(brush->handle) : nullptr;
}

VS_API BOOL InvertRect(HDC hdc, const RECT* rect) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  // This mode flips what is on the screen and ignores the black passed below, so inverting the
  // same rectangle twice restores it.
  painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  const QRect area = dc->ToDevice(Edges(rect->left, rect->top, rect->right, rect->bottom));
  painter.Confine(area);
  painter->fillRect(area, Qt::black);
  return TRUE;
}
