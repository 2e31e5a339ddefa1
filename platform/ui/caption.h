// The standard frame and caption of WS_CAPTION windows: where the caption and its boxes lie,
// painting them (WM_NCPAINT), and a press on a box (inside the layer only).
#pragma once

#include <QRect>

#include "ui/window_functions.h"

namespace vs::ui {

class WindowPeer;

// Window coordinates; a box that the styles leave out is empty.
struct CaptionLayout {
  QRect caption;
  QRect close;
  QRect maximize;
  QRect minimize;
  // Drawn but without effect: the other of the two boxes is asked for, this one is not.
  bool maximizeInactive = false;
  bool minimizeInactive = false;
};

CaptionLayout LayoutCaption(LONG style, DWORD exStyle, const QSize& window);
// The box's hit code at a window point (HTCLOSE, HTMAXBUTTON, HTMINBUTTON), or HTNOWHERE.
LRESULT CaptionBoxAt(const CaptionLayout& layout, const QPoint& at);
// Draws the frame's edges and the caption bar with the text and boxes.
void PaintCaptionFrame(WindowPeer* peer);
// Tracks a press on a box: drawn pressed while the pointer is on it; a release on it sends the
// box's SC_ command.
void TrackCaptionBox(WindowPeer* peer, LRESULT hit);

}  // namespace vs::ui
