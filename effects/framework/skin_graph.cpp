#include "effects/framework/skin_graph.h"

namespace vs::fx {

LRESULT SkinGraph::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) OnPaint(window);
  return CallOldWndProc(window, message, wParam, lParam);
}

}  // namespace vs::fx
