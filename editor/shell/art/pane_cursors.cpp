/*
 * Draws two hand cursors and hands them to CursorBytes, which encodes each with its hot spot or
 * returns no bytes on failure.
 */
#include "pane_cursors.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace art {

namespace {

constexpr int kSize = 32;

// A hand seen from its back: palm, thumb and the fingers; `pointing` raises the index finger alone.
QImage DrawHand(bool pointing) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  if (pointing) {
    p.drawRoundedRect(QRect(11, 1, 5, 16), 2, 2);
    for (int k = 0; k < 3; ++k) p.drawRoundedRect(QRect(16 + 4 * k, 11, 4, 7), 2, 2);
  } else {
    // The two outer fingers start 3 pixels lower than the middle ones.
    for (int k = 0; k < 4; ++k) p.drawRoundedRect(QRect(9 + 4 * k, 4 + (k == 0 || k == 3 ? 3 : 0), 4, 13), 2, 2);
  }
  QPainterPath thumb;
  thumb.moveTo(9, 18);
  thumb.lineTo(4, 13);
  thumb.lineTo(2, 15);
  thumb.lineTo(8, 24);
  thumb.closeSubpath();
  p.drawPath(thumb);
  // Drawn last so that the palm hides the roots of fingers and thumb.
  p.drawRoundedRect(QRect(8, 15, 20, 13), 4, 4);
  return image;
}

}  // namespace

std::vector<CursorFile> PaneCursors() {
  // The pointing hand's hot spot lies on its fingertip, the open hand's at the centre.
  return {{"FingerUp.cur", CursorBytes(DrawHand(true), 13, 1)}, {"OpenHand.cur", CursorBytes(DrawHand(false), 16, 16)}};
}

}  // namespace art
