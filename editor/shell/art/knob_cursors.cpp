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

namespace {

// An outlined hand: open with spread fingers, or closed.
void DrawHand(QPainter& p, bool open) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  if (open) {
    for (int k = 0; k < 4; ++k) p.drawRoundedRect(QRect(10 + 3 * k, 4 + (k == 0 || k == 3 ? 2 : 0), 3, 9), 1, 1);
    p.drawRoundedRect(QRect(6, 12, 4, 6), 1, 1);
  } else {
    p.drawRoundedRect(QRect(10, 8, 12, 6), 2, 2);
    for (int k = 1; k < 4; ++k) p.drawLine(10 + 3 * k, 8, 10 + 3 * k, 11);
  }
  p.drawRoundedRect(QRect(10, 12, 12, 9), 3, 3);
}

void DrawSideArrows(QPainter& p) {
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::black);
  for (int side = 0; side < 2; ++side) {
    QPainterPath head;
    const int tip = side ? 31 : 0, base = side ? 26 : 5;
    head.moveTo(tip, 16);
    head.lineTo(base, 11);
    head.lineTo(base, 21);
    head.closeSubpath();
    p.drawPath(head);
  }
}

void DrawUpDownArrows(QPainter& p) {
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::black);
  for (int side = 0; side < 2; ++side) {
    QPainterPath head;
    const int tip = side ? 31 : 0, base = side ? 26 : 5;
    head.moveTo(16, tip);
    head.lineTo(11, base);
    head.lineTo(21, base);
    head.closeSubpath();
    p.drawPath(head);
  }
}

QImage DrawViewCursor(bool open) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawSideArrows(p);
  DrawHand(p, open);
  return image;
}

// The closed hand that holds a dragged track: with arrows up and down, a plus sign for a copy, or a
// cross for a track dropped outside the view.
enum class HoldMark { UpDown, Copy, Delete };
QImage DrawHoldCursor(HoldMark mark) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (mark == HoldMark::UpDown) DrawUpDownArrows(p);
  DrawHand(p, false);
  if (mark != HoldMark::UpDown) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRect(22, 22, 9, 9));
    p.setPen(QPen(Qt::white, 1));
    if (mark == HoldMark::Copy) {
      p.drawLine(24, 26, 28, 26);
      p.drawLine(26, 24, 26, 28);
    } else {
      p.drawLine(24, 24, 28, 28);
      p.drawLine(28, 24, 24, 28);
    }
  }
  return image;
}

// The arrow that carries dragged audio: with a plus sign where a drop copies it, a page where it
// makes a new document, or a barred circle where nothing can be dropped.
enum class DropMark { Copy, NewDocument, NoDrop };
QImage DrawDropCursor(DropMark mark) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (mark == DropMark::NoDrop) {
    p.setPen(QPen(Qt::black, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(6, 6, 20, 20));
    p.drawLine(10, 22, 22, 10);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(QRect(3, 3, 26, 26));
    return image;
  }
  QPainterPath arrow;
  arrow.moveTo(0, 0);
  arrow.lineTo(0, 16);
  arrow.lineTo(4, 12);
  arrow.lineTo(7, 19);
  arrow.lineTo(10, 18);
  arrow.lineTo(7, 11);
  arrow.lineTo(12, 11);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  if (mark == DropMark::Copy) {
    p.setBrush(Qt::black);
    p.drawRect(QRect(16, 18, 10, 10));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(18, 23, 24, 23);
    p.drawLine(21, 20, 21, 26);
  } else {
    QPainterPath page;
    page.moveTo(15, 14);
    page.lineTo(23, 14);
    page.lineTo(27, 18);
    page.lineTo(27, 29);
    page.lineTo(15, 29);
    page.closeSubpath();
    p.drawPath(page);
    p.drawLine(23, 14, 23, 18);
    p.drawLine(23, 18, 27, 18);
  }
  return image;
}

}  // namespace

std::vector<CursorFile> ViewCursors() {
  return {{"HandOffset.cur", CursorBytes(DrawViewCursor(true), 16, 16)},
          {"HoldH.cur", CursorBytes(DrawViewCursor(false), 16, 16)},
          {"HoldV.cur", CursorBytes(DrawHoldCursor(HoldMark::UpDown), 16, 16)},
          {"HoldCopy.cur", CursorBytes(DrawHoldCursor(HoldMark::Copy), 16, 16)},
          {"WaveDelete.cur", CursorBytes(DrawHoldCursor(HoldMark::Delete), 16, 16)},
          {"DragCopy.cur", CursorBytes(DrawDropCursor(DropMark::Copy), 0, 0)},
          {"DragNew.cur", CursorBytes(DrawDropCursor(DropMark::NewDocument), 0, 0)},
          {"NoDrop.cur", CursorBytes(DrawDropCursor(DropMark::NoDrop), 16, 16)}};
}

std::vector<CursorFile> KnobCursors() {
  return {{"SlideHandH.cur", CursorBytes(DrawCursor(true, false), 16, 16)},
          {"SlideHandV.cur", CursorBytes(DrawCursor(true, true), 16, 16)},
          {"SlideArrowH.cur", CursorBytes(DrawCursor(false, false), 16, 16)},
          {"SlideArrowV.cur", CursorBytes(DrawCursor(false, true), 16, 16)}};
}

}  // namespace art
