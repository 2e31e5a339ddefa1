// The paint hook that makes BeginPaint hand out drawing device contexts and
// shows windows' surfaces.
#include <QWidget>

#include "ui/dc.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

class GdiPaintHook : public PaintHook {
 public:
  HDC BeginPaint(HWND hwnd, QWidget*, const QPoint&, const QRegion& clip) override {
    // Inside a Qt paint or not, the drawing lands on the window's surface and
    // shows from there.
    return InsertDc(std::make_shared<DeviceContext>(hwnd, DeviceContext::Area::Client, clip));
  }

  void EndPaint(HWND, HDC dc) override { kernel::HandleTable::Instance().Remove(reinterpret_cast<HANDLE>(dc)); }

  bool EraseBackground(HWND, HDC hdc, HBRUSH classBrush) override {
    auto dc = DcOf(hdc);
    if (!dc || !classBrush) return false;
    auto brush = BrushOf(classBrush);
    if (!brush) return false;
    if (brush->hollow) return true;
    DeviceContext::Painter painter(*dc);
    if (painter) {
      painter->setCompositionMode(QPainter::CompositionMode_Source);
      // The painter's clip keeps the fill to the update region.
      FillDevice(*painter, *dc, *brush, dc->Bounds());
    }
    return true;
  }

  void Present(HWND, QWidget* widget, const QRegion& region) override {
    auto* peer = dynamic_cast<WindowPeer*>(widget);
    // A window nothing has drawn on shows what lies below it, as a control
    // painted by its own widget expects.
    if (!peer || peer->surface.isNull()) return;
    const QImage& surface = SurfaceOf(peer);
    QPainter painter(widget);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Each part under a clip of its own rectangle: the paint's clip leaves out opaque children, and
    // under a clip of many rectangles Qt blends span by span on its pool threads instead of copying.
    for (const QRect& part : region) {
      painter.setClipRect(part);
      painter.drawImage(part.topLeft(), surface, part);
    }
  }
};

}  // namespace

void InstallGdiPaintHook() { SetPaintHook(std::make_shared<GdiPaintHook>()); }

namespace {
const bool kInstalled = (InstallGdiPaintHook(), true);
}  // namespace

}  // namespace vs::ui
