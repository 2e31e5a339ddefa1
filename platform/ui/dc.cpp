// Device contexts: their surfaces, the painter over them, the mapping mode and
// object selection.
#include "ui/dc.h"

#include <QPainterPath>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "kernel/errors.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

// The cast is static, so `which` must name a stock object that really is a pen; the brush and font
// forms below have the same precondition.
std::shared_ptr<GdiPen> StockPen(int which) { return std::static_pointer_cast<GdiPen>(StockObject(which)); }
std::shared_ptr<GdiBrush> StockBrush(int which) { return std::static_pointer_cast<GdiBrush>(StockObject(which)); }
std::shared_ptr<GdiFont> StockFont(int which) { return std::static_pointer_cast<GdiFont>(StockObject(which)); }

}  // namespace

// Among the constructors only this one sets `memory_` and `bitmap_` together, so code behind a
// `memory_` check may use the bitmap without a null test.
DeviceContext::DeviceContext()
    : pen(StockPen(BLACK_PEN)),
      brush(StockBrush(WHITE_BRUSH)),
      font(StockFont(SYSTEM_FONT)),
      memory_(true),
      bitmap_(DefaultBitmap()) {}

DeviceContext::DeviceContext(HWND hwnd, Area area, std::optional<QRegion> paintClip)
    : pen(StockPen(BLACK_PEN)),
      brush(StockBrush(WHITE_BRUSH)),
      font(StockFont(SYSTEM_FONT)),
      hwnd_(hwnd),
      area_(area),
      paintClip_(std::move(paintClip)) {}

// Looked up again at each use rather than stored, because the window may be destroyed while its
// context lives on.
WindowPeer* DeviceContext::Peer() const { return PeerTable::Instance().Peek(hwnd_); }

// The size is at least 1x1, since a painter cannot open on a null image. When a 100x50 widget
// becomes 120x40, the top 40 rows are copied, the lower 10 are lost and the 20 new columns are
// white. Resizing replaces the image, so a pixel pointer taken earlier no longer holds.
QImage& SurfaceOf(WindowPeer* peer) {
  const QSize size = peer->size().expandedTo(QSize(1, 1));
  if (peer->surface.size() != size) {
    QImage grown(size, QImage::Format_RGB32);
    grown.fill(Qt::white);
    if (!peer->surface.isNull()) {
      QPainter copy(&grown);
      copy.setCompositionMode(QPainter::CompositionMode_Source);
      copy.drawImage(0, 0, peer->surface);
    }
    peer->surface = std::move(grown);
    // The surface is shown over the whole widget, replacing what lay below: Qt need not paint the
    // parents under it, and may scroll its pixels in the backing store.
    peer->setAttribute(Qt::WA_OpaquePaintEvent);
  }
  return peer->surface;
}

// Besides giving the image this refreshes `origin_` and `reach_`, which the callers read right
// afterwards. With no peer both keep their former values, so a null result has to be checked
// first.
QImage* DeviceContext::WindowImage(WindowPeer* peer) {
  if (!peer) return nullptr;
  SurfaceOf(peer);
  if (area_ == Area::Client) {
    origin_ = peer->ClientOrigin();
    reach_ = QRegion(peer->ClientRectInWidget());
    // The paint clip is in client coordinates and the reach in surface pixels. With the client
    // origin at (4,30), a clip starting at (10,10) limits drawing from (14,40).
    if (paintClip_) reach_ &= paintClip_->translated(origin_);
  } else {
    origin_ = QPoint(0, 0);
    reach_ = QRegion(peer->rect());
  }
  return &peer->surface;
}

DeviceContext::Painter::Painter(DeviceContext& dc) : dc_(dc) {
  if (dc.memory_) {
    painter_.begin(&dc.bitmap_->Image());
  } else {
    peer_ = dc.Peer();
    QImage* image = dc.WindowImage(peer_);
    if (!image) return;
    // Comes after WindowImage, which has just worked out the reach passed here.
    peer_->BeforeDrawing(dc.reach_);
    if (!painter_.begin(image)) return;
    // Set before the translation because the reach is in surface pixels. The selected clip further
    // down is in device coordinates and so is set after it; swapping the order would displace one
    // of them by the origin.
    painter_.setClipRegion(dc.reach_);
    painter_.translate(dc.origin_);
  }
  if (!painter_.isActive()) return;
  if (dc.clip) painter_.setClipRegion(*dc.clip, Qt::IntersectClip);
  // Kept as the base that Logical() and Device() start from, so that repeated calls do not add up.
  device_ = painter_.worldTransform();
}

void DeviceContext::Painter::Logical() {
  // Qt applies the leftmost factor first: mapping, then half a pixel, then the window origin. In
  // MM_TEXT with zero origins and the client at (4,30), logical (10,10) lands on (14.5,40.5), the
  // centre of surface pixel (14,40).
  painter_.setWorldTransform(dc_.Mapping() * QTransform::fromTranslate(0.5, 0.5) * device_);
}

void DeviceContext::Painter::Device() { painter_.setWorldTransform(device_); }

DeviceContext::Painter::~Painter() {
  if (!painter_.isActive()) return;
  // The painter has to let go of the image before the bitmap is committed or the window is told of
  // the drawing.
  painter_.end();
  if (dc_.memory_) {
    dc_.bitmap_->Commit();
    return;
  }
  // What the context may have touched shows when the window next presents
  // its surface; outside a paint that has to be asked for.
  QRegion touched = dc_.reach_;
  // The clip and the confinement are in device coordinates while the reach is in surface pixels,
  // so both are shifted by the origin before they are intersected.
  if (dc_.clip) touched &= dc_.clip->translated(dc_.origin_);
  if (confined_) touched &= confined_->translated(dc_.origin_);
  if (!peer_ || touched.isEmpty()) return;
  peer_->Drawn(touched);
}

DeviceContext::DirectPixels::DirectPixels(DeviceContext& dc) : dc_(dc) {
  QRegion reach;
  QImage* image = nullptr;
  if (dc.memory_) {
    image = &dc.bitmap_->Image();
    reach = QRegion(image->rect());
  } else {
    peer_ = dc.Peer();
    image = dc.WindowImage(peer_);
    if (!image) return;
    origin_ = dc.origin_;
    // Shifted the other way from Painter, since the bounds are kept in device coordinates; At()
    // adds the origin back for each pixel.
    reach = dc.reach_.translated(-origin_);
  }
  if (dc.clip) reach &= *dc.clip;
  // A clip of several rectangles is the painter's to keep to.
  if (reach.rectCount() > 1) return;
  image_ = image;
  bounds_ = reach.boundingRect();
  if (peer_) peer_->BeforeDrawing(bounds_.translated(origin_));
  // The non-const bits() detaches an image whose pixels are shared, so writes through `base_`
  // reach this image alone.
  base_ = image_->bits();
  stride_ = image_->bytesPerLine();
}

DeviceContext::DirectPixels::~DirectPixels() {
  if (!image_) return;
  if (dc_.memory_) {
    dc_.bitmap_->Commit();
    return;
  }
  if (!peer_ || bounds_.isEmpty()) return;
  // The bounds are read at the end, so a Confine() made meanwhile narrows what is reported.
  peer_->Drawn(bounds_.translated(origin_));
}

// Takes the window origin to the viewport origin. With x extents 100 (window) and 200 (viewport)
// and origins 10 and 5, the scale is 2 and logical 60 becomes 120 + 5 - 20 = 105. MM_TEXT ignores
// the extents; the other modes need non-zero window extents.
QTransform DeviceContext::Mapping() const {
  if (mapMode == MM_TEXT) {
    return QTransform::fromTranslate(viewportOrg.x() - windowOrg.x(), viewportOrg.y() - windowOrg.y());
  }
  const double sx = static_cast<double>(viewportExt.width()) / windowExt.width();
  const double sy = static_cast<double>(viewportExt.height()) / windowExt.height();
  return QTransform(sx, 0, 0, sy, viewportOrg.x() - windowOrg.x() * sx, viewportOrg.y() - windowOrg.y() * sy);
}

QPoint DeviceContext::ToDevice(const QPoint& logical) const {
  if (mapMode == MM_TEXT) return logical + viewportOrg - windowOrg;
  QPointF p = Mapping().map(QPointF(logical));
  // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

QPoint DeviceContext::ToLogical(const QPoint& device) const {
  if (mapMode == MM_TEXT) return device - viewportOrg + windowOrg;
  QPointF p = Mapping().inverted().map(QPointF(device));
  return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

// Both corners are mapped, not the size, so that neighbours still meet after rounding. At scale
// 1.5, the spans 1-2 and 2-3 become 2-3 and 3-5, without a gap. The far corner is left plus width
// because QRect::right() is one less; min and abs cope with a flipped axis.
QRect DeviceContext::ToDevice(const QRect& logicalEdges) const {
  QPoint a = ToDevice(logicalEdges.topLeft());
  QPoint b = ToDevice(QPoint(logicalEdges.left() + logicalEdges.width(), logicalEdges.top() + logicalEdges.height()));
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

// A window extent of 100x100 on a viewport of 200x100 has scales 2 and 1, so the viewport's width
// drops to 100. The shrunk extent keeps its sign, which carries the axis direction, and is at
// least 1 in magnitude so that the mapping can still be inverted.
void DeviceContext::AdjustIsotropic() {
  if (mapMode != MM_ISOTROPIC) return;
  const double sx = std::abs(static_cast<double>(viewportExt.width()) / windowExt.width());
  const double sy = std::abs(static_cast<double>(viewportExt.height()) / windowExt.height());
  if (sx > sy) {
    const int w = static_cast<int>(std::lround(std::abs(windowExt.width()) * sy));
    viewportExt.setWidth(viewportExt.width() < 0 ? -std::max(1, w) : std::max(1, w));
  } else if (sy > sx) {
    const int h = static_cast<int>(std::lround(std::abs(windowExt.height()) * sx));
    viewportExt.setHeight(viewportExt.height() < 0 ? -std::max(1, h) : std::max(1, h));
  }
}

QRect DeviceContext::Bounds() const {
  if (memory_) return QRect(0, 0, bitmap_->Width(), bitmap_->Height());
  if (hwnd_ == GetDesktopWindow()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QRect(QPoint(0, 0), screen->geometry().size()) : QRect(0, 0, 1, 1);
  }
  WindowPeer* peer = Peer();
  if (!peer) return QRect();
  QRect all = area_ == Area::Client ? QRect(QPoint(0, 0), peer->ClientRectInWidget().size()) : QRect(QPoint(), peer->size());
  // A paint clip of several rectangles is reported as the one rectangle around them.
  if (paintClip_ && area_ == Area::Client) return (QRegion(all) & *paintClip_).boundingRect();
  return all;
}

const QImage* DeviceContext::Pixels(QPoint* offset) {
  *offset = QPoint(0, 0);
  if (memory_) return &bitmap_->Image();
  QImage* image = WindowImage(Peer());
  if (image) *offset = origin_;
  return image;
}

// Tries each kind in turn. The previous object is handed back so the caller can select it again
// later; a null `object` matches no kind and ends at ERROR_INVALID_HANDLE.
std::shared_ptr<GdiObject> DeviceContext::Select(const std::shared_ptr<GdiObject>& object) {
  if (auto p = std::dynamic_pointer_cast<GdiPen>(object)) {
    auto previous = pen;
    pen = p;
    return previous;
  }
  if (auto b = std::dynamic_pointer_cast<GdiBrush>(object)) {
    auto previous = brush;
    brush = b;
    return previous;
  }
  if (auto f = std::dynamic_pointer_cast<GdiFont>(object)) {
    auto previous = font;
    font = f;
    return previous;
  }
  if (auto bm = std::dynamic_pointer_cast<GdiBitmap>(object)) {
    // Only memory contexts hold bitmaps.
    if (!memory_) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto previous = bitmap_;
    bitmap_ = bm;
    return previous;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

QBrush ToQBrush(const DeviceContext& dc, const GdiBrush& brush) {
  if (brush.hollow) return QBrush(Qt::NoBrush);
  if (brush.hatch < 0 && brush.pattern.isNull()) return QBrush(ToQColor(brush.color));
  QImage tile;
  if (brush.hatch >= 0) {
    // Without a background colour the tile's gaps stay open, which FillDevice relies on when it
    // switches the composition mode.
    tile = HatchTile(brush.hatch, brush.color, dc.bkMode == OPAQUE ? std::optional<COLORREF>(dc.bkColor) : std::nullopt);
  } else {
    tile = brush.pattern;
  }
  QBrush qbrush(tile);
  // The pattern repeats from the brush origin in device pixels.
  qbrush.setTransform(QTransform::fromTranslate(dc.brushOrigin.x(), dc.brushOrigin.y()));
  return qbrush;
}

void FillDevice(QPainter& painter, const DeviceContext& dc, const GdiBrush& brush, const QPainterPath& area) {
  if (brush.hollow) return;
  // Source mode would write the open gaps over the pixels below. The painter stays in SourceOver
  // after the call.
  if (brush.hatch >= 0 && dc.bkMode != OPAQUE &&
      painter.compositionMode() == QPainter::CompositionMode_Source) {
    // The gaps of a transparent hatch keep what is below.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  painter.fillPath(area, ToQBrush(dc, brush));
}

void FillDevice(QPainter& painter, const DeviceContext& dc, const GdiBrush& brush, const QRect& area) {
  if (brush.hollow || area.isEmpty()) return;
  // A plain colour needs neither tile nor alignment and is filled directly; hatches and patterns
  // go through the path form.
  if (brush.hatch < 0 && brush.pattern.isNull()) {
    painter.fillRect(area, ToQColor(brush.color));
    return;
  }
  QPainterPath path;
  path.addRect(area);
  FillDevice(painter, dc, brush, path);
}

std::shared_ptr<DeviceContext> DcOf(HDC hdc) { return kernel::HandleAs<DeviceContext>(reinterpret_cast<HANDLE>(hdc)); }

HDC InsertDc(std::shared_ptr<DeviceContext> dc) { return reinterpret_cast<HDC>(InsertGdiObject(std::move(dc))); }

}  // namespace vs::ui
