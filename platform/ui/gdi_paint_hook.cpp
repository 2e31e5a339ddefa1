// The paint hook that makes BeginPaint hand out drawing device contexts.
#include <QWidget>

#include "ui/dc.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

class GdiPaintHook : public PaintHook {
 public:
  HDC BeginPaint(HWND hwnd, QWidget* widget, const QPoint& clientOrigin, const QRegion& clip) override {
    if (widget) return InsertDc(std::make_shared<DeviceContext>(hwnd, widget, clientOrigin, clip));
    // Outside a Qt paint nothing can show: a context to measure with.
    WindowPeer* peer = PeerTable::Instance().Peek(hwnd);
    QSize client = peer ? peer->ClientRectInWidget().size() : QSize(1, 1);
    return InsertDc(std::make_shared<DeviceContext>(hwnd, client));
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
      painter->fillRect(painter->window(), ToQColor(brush->color));
    }
    return true;
  }
};

}  // namespace

void InstallGdiPaintHook() { SetPaintHook(std::make_shared<GdiPaintHook>()); }

namespace {
const bool kInstalled = (InstallGdiPaintHook(), true);
}  // namespace

}  // namespace vs::ui
