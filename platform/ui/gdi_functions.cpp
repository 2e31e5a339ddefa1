// The flat drawing functions over device contexts.
#include <QPolygon>
#include <cstdlib>
#include <cstring>

#include "kernel/errors.h"
#include "ui/dc.h"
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

constexpr int kMaxBitmapSide = 1 << 15;

// How a binary raster operation combines the pen colour with the screen: the
// mode and the colour to use, or false when nothing is drawn.
bool ApplyRop2(QPainter& painter, int rop2, QColor& color) {
  switch (rop2) {
    case R2_COPYPEN:
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      return true;
    case R2_XORPEN:
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      return true;
    case R2_NOTXORPEN:
      painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
      return true;
    case R2_NOT:
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      return true;
    case R2_BLACK:
      color = Qt::black;
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      return true;
    case R2_WHITE:
      color = Qt::white;
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      return true;
    default:
      return false;
  }
}

bool KnownRop2(int rop2) {
  switch (rop2) {
    case R2_COPYPEN:
    case R2_XORPEN:
    case R2_NOTXORPEN:
    case R2_NOT:
    case R2_BLACK:
    case R2_WHITE:
    case R2_NOP:
      return true;
    default:
      return false;
  }
}

// The pixels of a thin line from `from` up to, not including, `to`: each pixel
// once, so a raster operation drawn twice undoes itself.
QPolygon ThinLinePixels(QPoint from, QPoint to) {
  QPolygon points;
  int dx = std::abs(to.x() - from.x()), sx = from.x() < to.x() ? 1 : -1;
  int dy = -std::abs(to.y() - from.y()), sy = from.y() < to.y() ? 1 : -1;
  int error = dx + dy;
  QPoint p = from;
  while (p != to) {
    points << p;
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
  return points;
}

}  // namespace

VS_API HDC CreateCompatibleDC(HDC hdc) {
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
  vs::ui::WindowPeer* peer = vs::ui::PeerTable::Instance().Find(hwnd);
  if (!peer) return nullptr;
  return vs::ui::InsertDc(std::make_shared<DeviceContext>(hwnd, peer->ClientRectInWidget().size()));
}

VS_API int ReleaseDC(HWND hwnd, HDC hdc) {
  auto dc = vs::kernel::HandleTable::Instance().Get<DeviceContext>(reinterpret_cast<HANDLE>(hdc));
  if (!dc || dc->IsMemory() || dc->Window() != hwnd) return 0;
  vs::kernel::HandleTable::Instance().Remove(reinterpret_cast<HANDLE>(hdc));
  return 1;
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
  return previous ? previous->handle : nullptr;
}

VS_API BOOL DeleteObject(HGDIOBJ object) {
  auto target = GdiAs<GdiObject>(object);
  if (!target) return FALSE;
  // Contexts have their own calls; a context still holding the object keeps it
  // alive.
  if (std::dynamic_pointer_cast<DeviceContext>(target)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!target->stock) vs::kernel::HandleTable::Instance().Remove(static_cast<HANDLE>(object));
  return TRUE;
}

VS_API HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_NULL || width < 0) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  return static_cast<HPEN>(vs::ui::InsertGdiObject(std::make_shared<GdiPen>(style, width, color & 0xFFFFFF)));
}

VS_API HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(vs::ui::InsertGdiObject(std::make_shared<GdiBrush>(color & 0xFFFFFF, false)));
}

VS_API HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font || !memchr(font->lfFaceName, 0, LF_FACESIZE)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  return static_cast<HFONT>(vs::ui::InsertGdiObject(std::make_shared<vs::ui::GdiFont>(vs::ui::ToQFont(*font))));
}

VS_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (!DcOf(hdc)) return nullptr;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  return static_cast<HBITMAP>(vs::ui::InsertGdiObject(std::make_shared<GdiBitmap>(width, height, false)));
}

VS_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
  if (bits) *bits = nullptr;
  if (hdc && !DcOf(hdc)) return nullptr;
  if (!info || usage != DIB_RGB_COLORS || section || offset) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 || header.biCompression != BI_RGB ||
      header.biWidth <= 0 || height <= 0 || header.biWidth > kMaxBitmapSide || height > kMaxBitmapSide) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto bitmap = std::make_shared<GdiBitmap>(header.biWidth, height, header.biHeight > 0);
  if (bits) *bits = bitmap->Bits();
  return static_cast<HBITMAP>(vs::ui::InsertGdiObject(std::move(bitmap)));
}

VS_API int SetROP2(HDC hdc, int mode) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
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

VS_API BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->position.x(), dc->position.y()};
  dc->position = QPoint(x, y);
  return TRUE;
}

VS_API BOOL LineTo(HDC hdc, int x, int y) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QPoint from = dc->position, to(x, y);
  dc->position = to;
  QColor color = ToQColor(dc->pen->color);
  DeviceContext::Painter painter(*dc);
  if (!painter || dc->pen->IsNull() || !ApplyRop2(*painter, dc->rop2, color)) return TRUE;
  if (dc->pen->width <= 1 && dc->pen->style == PS_SOLID) {
    painter->setPen(QPen(color, 0));
    painter->drawPoints(ThinLinePixels(from, to));
  } else {
    QPen qpen = dc->pen->ToQPen();
    qpen.setColor(color);
    painter->setPen(qpen);
    painter->drawLine(QPointF(from) + QPointF(0.5, 0.5), QPointF(to) + QPointF(0.5, 0.5));
  }
  return TRUE;
}

VS_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).normalized();
  if (r.width() < 2 || r.height() < 2) return TRUE;
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  QColor penColor = ToQColor(dc->pen->color);
  QColor brushColor = ToQColor(dc->brush->color);
  if (!ApplyRop2(*painter, dc->rop2, penColor)) return TRUE;
  ApplyRop2(*painter, dc->rop2, brushColor);
  const bool outlined = !dc->pen->IsNull();
  if (!dc->brush->hollow) {
    // Without an outline the interior stops a pixel short on the right and
    // bottom.
    QRect inside = outlined ? r.adjusted(1, 1, -1, -1) : r.adjusted(0, 0, -1, -1);
    painter->fillRect(inside, brushColor);
  }
  if (!outlined) return TRUE;
  if (dc->pen->width <= 1 && dc->pen->style == PS_SOLID) {
    // Four edges meeting without overlap, so each pixel is drawn once.
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), penColor);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), penColor);
    painter->fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), penColor);
    painter->fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), penColor);
  } else {
    QPen qpen = dc->pen->ToQPen();
    qpen.setColor(penColor);
    qpen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(qpen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  return TRUE;
}

VS_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, 0);
  auto fill = vs::ui::BrushOf(brush);
  if (!fill) return 0;
  if (fill->hollow) return 1;
  DeviceContext::Painter painter(*dc);
  if (!painter) return 1;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)),
                    ToQColor(fill->color));
  return 1;
}

VS_API COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  const QImage* pixels = dc->Pixels();
  if (!pixels || !pixels->valid(x, y)) return CLR_INVALID;
  return vs::ui::FromQColor(pixels->pixelColor(x, y));
}

VS_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  DeviceContext::Painter painter(*dc);
  if (!painter) return CLR_INVALID;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(QRect(x, y, 1, 1), ToQColor(color));
  return color & 0xFFFFFF;
}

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
    case DSTINVERT:
    case BLACKNESS:
    case WHITENESS:
      return PatBlt(dest, x, y, width, height, rop);
    default:
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  auto from = DcOf(source);
  if (!from) return FALSE;
  const QImage* pixels = from->Pixels();
  // A paint context's pixels live in Qt's backing store, out of reach.
  if (!pixels) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return TRUE;
  // A copy first, so a context may copy onto itself.
  QImage block = pixels->copy(QRect(sourceX, sourceY, sourceWidth, sourceHeight).normalized());
  const bool mirrorX = (width < 0) != (sourceWidth < 0), mirrorY = (height < 0) != (sourceHeight < 0);
  if (mirrorX || mirrorY) block = block.mirrored(mirrorX, mirrorY);
  QRect area = QRect(x, y, width, height).normalized();
  if (block.size() != area.size()) block = block.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  DeviceContext::Painter painter(*target);
  if (!painter) return TRUE;
  painter->setCompositionMode(mode);
  painter->drawImage(area.topLeft(), block);
  return TRUE;
}

VS_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  if (width < 0 || height < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

VS_API BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QColor color = ToQColor(dc->brush->color);
  QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
  switch (rop) {
    case PATCOPY:
      break;
    case PATINVERT:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case DSTINVERT:
      mode = QPainter::RasterOp_NotDestination;
      break;
    case BLACKNESS:
      color = Qt::black;
      break;
    case WHITENESS:
      color = Qt::white;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The null brush leaves the pattern operations nothing to paint.
  if (dc->brush->hollow && (rop == PATCOPY || rop == PATINVERT)) return TRUE;
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  painter->setCompositionMode(mode);
  painter->fillRect(QRect(x, y, width, height).normalized(), color);
  return TRUE;
}

VS_API int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, 0);
  auto frame = vs::ui::BrushOf(brush);
  if (!frame) return 0;
  QRect r(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
  if (r.isEmpty() || frame->hollow) return 1;
  DeviceContext::Painter painter(*dc);
  if (!painter) return 1;
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  QColor color = ToQColor(frame->color);
  painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
  painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
  painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
  painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
  return 1;
}

namespace {

// Sets the painter up for a filled shape in the context's pen, brush and line operation; false
// when the operation draws nothing.
bool PrepareShape(QPainter& painter, const DeviceContext& dc) {
  QColor penColor = ToQColor(dc.pen->color), brushColor = ToQColor(dc.brush->color);
  if (!ApplyRop2(painter, dc.rop2, penColor)) return false;
  ApplyRop2(painter, dc.rop2, brushColor);
  if (dc.pen->IsNull()) {
    painter.setPen(Qt::NoPen);
  } else {
    QPen qpen = dc.pen->ToQPen();
    qpen.setColor(penColor);
    painter.setPen(qpen);
  }
  painter.setBrush(dc.brush->hollow ? QBrush(Qt::NoBrush) : QBrush(brushColor));
  return true;
}

}  // namespace

VS_API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).normalized();
  DeviceContext::Painter painter(*dc);
  if (!painter || !PrepareShape(*painter, *dc)) return TRUE;
  painter->drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  return TRUE;
}

VS_API BOOL Polygon(HDC hdc, const POINT* points, int count) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!points || count < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  QPolygonF polygon;
  for (int i = 0; i < count; ++i) polygon << QPointF(points[i].x + 0.5, points[i].y + 0.5);
  DeviceContext::Painter painter(*dc);
  if (!painter || !PrepareShape(*painter, *dc)) return TRUE;
  painter->drawPolygon(polygon, Qt::OddEvenFill);
  return TRUE;
}

VS_API BOOL Polyline(HDC hdc, const POINT* points, int count) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!points || count < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The current position is neither used nor moved.
  QPoint saved = dc->position;
  dc->position = QPoint(points[0].x, points[0].y);
  for (int i = 1; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
  dc->position = saved;
  return TRUE;
}

VS_API DWORD GetSysColor(int index) {
  COLORREF color = vs::ui::SystemColor(index);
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
  painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  painter->fillRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)), Qt::black);
  return TRUE;
}
