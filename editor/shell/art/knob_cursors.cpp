#include "knob_cursors.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace art {

namespace {

constexpr int kSize = 32;

// A horizontal double arrow across the middle; `grip` adds a closed hand over it.
QImage DrawCursor(bool grip, bool vertical) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (vertical) p.setTransform(QTransform().translate(kSize, 0).rotate(90));
  QPainterPath arrow;
  arrow.moveTo(2, 16);
  arrow.lineTo(8, 10);
  arrow.lineTo(8, 14);
  arrow.lineTo(24, 14);
  arrow.lineTo(24, 10);
  arrow.lineTo(30, 16);
  arrow.lineTo(24, 22);
  arrow.lineTo(24, 18);
  arrow.lineTo(8, 18);
  arrow.lineTo(8, 22);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::black);
  p.drawPath(arrow);
  if (grip) {
    // Four knuckles and a palm.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(10, 4, 12, 10), 3, 3);
    for (int k = 0; k < 4; ++k) p.drawLine(12 + 3 * k, 4, 12 + 3 * k, 8);
    p.drawRect(QRect(12, 13, 8, 3));
  }
  return image;
}

}  // namespace

QByteArray CursorBytes(const QImage& image, int hotX, int hotY) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(image)) return {};
  // A cursor file is an icon file of type 2 whose entry keeps the hot spot in place of the planes
  // and the bit count.
  if (bytes.size() < 22) return {};
  bytes[2] = 2;
  bytes[10] = static_cast<char>(hotX);
  bytes[11] = 0;
  bytes[12] = static_cast<char>(hotY);
  bytes[13] = 0;
  return bytes;
}

std::vector<CursorFile> KnobCursors() {
  return {{"SlideHandH.cur", CursorBytes(DrawCursor(true, false), 16, 16)},
          {"SlideHandV.cur", CursorBytes(DrawCursor(true, true), 16, 16)},
          {"SlideArrowH.cur", CursorBytes(DrawCursor(false, false), 16, 16)},
          {"SlideArrowV.cur", CursorBytes(DrawCursor(false, true), 16, 16)}};
}

}  // namespace art
