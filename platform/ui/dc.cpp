// Device contexts: their surfaces, the painter over them and object selection.
#include "ui/dc.h"

#include <QWidget>

#include "kernel/errors.h"

namespace vs::ui {

namespace {

std::shared_ptr<GdiPen> StockPen(int which) { return std::static_pointer_cast<GdiPen>(StockObject(which)); }
std::shared_ptr<GdiBrush> StockBrush(int which) { return std::static_pointer_cast<GdiBrush>(StockObject(which)); }

}  // namespace

DeviceContext::DeviceContext()
    : pen(StockPen(BLACK_PEN)),
      brush(StockBrush(WHITE_BRUSH)),
      font(std::static_pointer_cast<GdiFont>(StockObject(SYSTEM_FONT))),
      memory_(true),
      bitmap_(DefaultBitmap()) {}

DeviceContext::DeviceContext(HWND hwnd, QWidget* widget, const QPoint& origin, const QRegion& clip)
    : pen(StockPen(BLACK_PEN)),
      brush(StockBrush(WHITE_BRUSH)),
      font(std::static_pointer_cast<GdiFont>(StockObject(SYSTEM_FONT))),
      hwnd_(hwnd),
      widget_(widget),
      origin_(origin),
      clip_(clip) {}

DeviceContext::DeviceContext(HWND hwnd, const QSize& client)
    : pen(StockPen(BLACK_PEN)),
      brush(StockBrush(WHITE_BRUSH)),
      font(std::static_pointer_cast<GdiFont>(StockObject(SYSTEM_FONT))),
      hwnd_(hwnd),
      scratch_(client.expandedTo(QSize(1, 1)), QImage::Format_RGB32) {
  scratch_.fill(Qt::white);
}

DeviceContext::Painter::Painter(DeviceContext& dc) : dc_(dc) {
  if (dc.memory_) {
    painter_.begin(&dc.bitmap_->Image());
  } else if (dc.widget_) {
    if (!painter_.begin(dc.widget_)) return;
    painter_.translate(dc.origin_);
    painter_.setClipRegion(dc.clip_);
  } else {
    painter_.begin(&dc.scratch_);
  }
  if (painter_.isActive() && dc.clip) painter_.setClipRegion(*dc.clip, Qt::IntersectClip);
}

QRect DeviceContext::Bounds() const {
  if (memory_) return QRect(0, 0, bitmap_->Width(), bitmap_->Height());
  if (widget_) return clip_.boundingRect();
  return scratch_.rect();
}

DeviceContext::Painter::~Painter() {
  if (!painter_.isActive()) return;
  painter_.end();
  if (dc_.memory_) dc_.bitmap_->Commit();
}

const QImage* DeviceContext::Pixels() {
  if (memory_) return &bitmap_->Image();
  if (!widget_) return &scratch_;
  return nullptr;
}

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

std::shared_ptr<DeviceContext> DcOf(HDC hdc) { return kernel::HandleAs<DeviceContext>(reinterpret_cast<HANDLE>(hdc)); }

HDC InsertDc(std::shared_ptr<DeviceContext> dc) { return reinterpret_cast<HDC>(InsertGdiObject(std::move(dc))); }

}  // namespace vs::ui
