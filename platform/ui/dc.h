// A device context: the drawing state and the surface it draws on (inside the
// layer only).
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/gdi_objects.h"

namespace vs::ui {

class WindowPeer;

class DeviceContext : public GdiObject {
 public:
  // What a window context covers: the client area or the whole window.
  enum class Area { Client, Window };

  // A memory context: draws on its selected bitmap, a 1x1 one at first.
  DeviceContext();
  // A window's context: draws on the window's surface (see gdi_surface.h),
  // inside `paintClip` (client coordinates) when one is given, as BeginPaint
  // asks.
  DeviceContext(HWND hwnd, Area area, std::optional<QRegion> paintClip = std::nullopt);

  HWND Window() const { return hwnd_; }
  bool IsMemory() const { return memory_; }

  // Opens a painter on the surface in device coordinates, inside the context's
  // clip; null when nothing can be drawn (a window that is gone). Closing it
  // brings bitmaps current and shows window drawing.
  class Painter {
   public:
    explicit Painter(DeviceContext& dc);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    QPainter* operator->() { return &painter_; }
    QPainter& operator*() { return painter_; }
    explicit operator bool() const { return painter_.isActive(); }
    // Strokes in logical coordinates (the mapping mode), integer points on
    // pixel centres, until Device() goes back.
    void Logical();
    void Device();
    // The drawing stays within `device` (device pixels): only that much of the window is shown
    // again, not all the context may reach.
    void Confine(const QRect& device) { confined_ = confined_ ? (*confined_ & device) : device; }

   private:
    DeviceContext& dc_;
    QPainter painter_;
    QTransform device_;
    WindowPeer* peer_ = nullptr;
    std::optional<QRect> confined_;
  };

  // The pixels a context draws on, for drawing them one by one: where the
  // device origin lies in them and the one rectangle that may be touched. Empty
  // when the clip is more than one rectangle or there are no pixels. Ending it
  // brings bitmaps current and shows window drawing.
  class DirectPixels {
   public:
    explicit DirectPixels(DeviceContext& dc);
    ~DirectPixels();
    DirectPixels(const DirectPixels&) = delete;
    DirectPixels& operator=(const DirectPixels&) = delete;
    explicit operator bool() const { return image_ != nullptr; }
    // In device coordinates.
    const QRect& Bounds() const { return bounds_; }
    uint32_t* At(const QPoint& device) {
      return reinterpret_cast<uint32_t*>(base_ + (device.y() + origin_.y()) * stride_) + device.x() + origin_.x();
    }
    // From a pixel to the one below it.
    qsizetype RowStep() const { return stride_ / static_cast<qsizetype>(sizeof(uint32_t)); }
    // As Painter::Confine.
    void Confine(const QRect& device) { bounds_ &= device; }
    // Every pixel within the bounds set to `value`.
    void Fill(uint32_t value) {
      for (int row = bounds_.top(); row <= bounds_.bottom(); ++row) {
        uint32_t* p = At(QPoint(bounds_.left(), row));
        std::fill(p, p + bounds_.width(), value);
      }
    }

   private:
    DeviceContext& dc_;
    QImage* image_ = nullptr;
    WindowPeer* peer_ = nullptr;
    uchar* base_ = nullptr;
    qsizetype stride_ = 0;
    QPoint origin_;
    QRect bounds_;
  };

  // The surface's pixels to read (memory contexts and windows' surfaces), else
  // null; device point p is at p + `*offset` in them.
  const QImage* Pixels(QPoint* offset);

  // Replaces the selected object of its kind; returns the previous one, or null
  // for a kind a context cannot hold (last error set).
  std::shared_ptr<GdiObject> Select(const std::shared_ptr<GdiObject>& object);
  const std::shared_ptr<GdiBitmap>& Bitmap() const { return bitmap_; }

  std::shared_ptr<GdiPen> pen;
  std::shared_ptr<GdiBrush> brush;
  std::shared_ptr<GdiFont> font;
  int rop2 = R2_COPYPEN;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  QPoint position;
  // In device coordinates, like the pattern it aligns.
  QPoint brushOrigin;
  // The selected clip in device coordinates; none when empty.
  std::optional<QRegion> clip;

  // The mapping from logical to device coordinates.
  int mapMode = MM_TEXT;
  QPoint windowOrg, viewportOrg;
  QSize windowExt{1, 1}, viewportExt{1, 1};
  QTransform Mapping() const;
  QPoint ToDevice(const QPoint& logical) const;
  QPoint ToLogical(const QPoint& device) const;
  // A logical rectangle, right and bottom outside, as the device pixels it
  // covers (either orientation).
  QRect ToDevice(const QRect& logicalEdges) const;
  // Keeps MM_ISOTROPIC's units square by shrinking one viewport extent.
  void AdjustIsotropic();

  // What the surface covers, in device coordinates.
  QRect Bounds() const;

 private:
  HWND hwnd_ = nullptr;
  bool memory_ = false;
  Area area_ = Area::Client;
  std::optional<QRegion> paintClip_;
  std::shared_ptr<GdiBitmap> bitmap_;
  // Where a window context's device origin lies on the window's surface, and
  // what of the surface it may draw on; set when a painter opens.
  QPoint origin_;
  QRegion reach_;
  WindowPeer* Peer() const;
  // The surface a window context draws on, sized to the window; null when gone.
  QImage* WindowImage(WindowPeer* peer);
};

// The window's surface, sized to its widget: what was drawn stays at its place,
// new parts are white.
QImage& SurfaceOf(WindowPeer* peer);

// Looks a device context up; on failure ERROR_INVALID_HANDLE and null.
std::shared_ptr<DeviceContext> DcOf(HDC hdc);
// Puts a context in the handle table.
HDC InsertDc(std::shared_ptr<DeviceContext> dc);

// Fills `area` (device coordinates) with `brush` as the context paints it: its
// pattern aligned to the context's brush origin, a hatch's gaps in the
// background colour when the background mode is OPAQUE.
void FillDevice(QPainter& painter, const DeviceContext& dc, const GdiBrush& brush, const QPainterPath& area);
void FillDevice(QPainter& painter, const DeviceContext& dc, const GdiBrush& brush, const QRect& area);
// The Qt brush for `brush` in a painter working in device coordinates.
QBrush ToQBrush(const DeviceContext& dc, const GdiBrush& brush);

}  // namespace vs::ui
