// A device context: the drawing state and the surface it draws on (inside the
// layer only).
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <memory>
#include <optional>

#include "ui/gdi_objects.h"

class QWidget;

namespace vs::ui {

class DeviceContext : public GdiObject {
 public:
  // A memory context: draws on its selected bitmap, a 1x1 one at first.
  DeviceContext();
  // A window's paint context: draws on `widget` (the client area at `origin`,
  // inside `clip`).
  DeviceContext(HWND hwnd, QWidget* widget, const QPoint& origin, const QRegion& clip);
  // A window's context outside a paint: draws on a discarded image of the
  // client size.
  DeviceContext(HWND hwnd, const QSize& client);

  HWND Window() const { return hwnd_; }
  bool IsMemory() const { return memory_; }

  // Opens a painter on the surface with the context's origin and clip; null
  // when nothing can be drawn (a paint context whose widget is not being
  // painted). Closing it brings bitmaps current.
  class Painter {
   public:
    explicit Painter(DeviceContext& dc);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    QPainter* operator->() { return &painter_; }
    QPainter& operator*() { return painter_; }
    explicit operator bool() const { return painter_.isActive(); }

   private:
    DeviceContext& dc_;
    QPainter painter_;
  };

  // The surface's pixels to read (memory and measuring contexts), else null.
  const QImage* Pixels();

  // Replaces the selected object of its kind; returns the previous one, or null
  // for a kind a context cannot hold (last error set).
  std::shared_ptr<GdiObject> Select(const std::shared_ptr<GdiObject>& object);

  std::shared_ptr<GdiPen> pen;
  std::shared_ptr<GdiBrush> brush;
  std::shared_ptr<GdiFont> font;
  int rop2 = R2_COPYPEN;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  QPoint position;
  // The selected clip; none when empty.
  std::optional<QRegion> clip;

  // What the surface covers, in the context's coordinates.
  QRect Bounds() const;

 private:
  HWND hwnd_ = nullptr;
  bool memory_ = false;
  std::shared_ptr<GdiBitmap> bitmap_;
  QWidget* widget_ = nullptr;
  QPoint origin_;
  QRegion clip_;
  QImage scratch_;
};

// Looks a device context up; on failure ERROR_INVALID_HANDLE and null.
std::shared_ptr<DeviceContext> DcOf(HDC hdc);
// Puts a context in the handle table.
HDC InsertDc(std::shared_ptr<DeviceContext> dc);

}  // namespace vs::ui
