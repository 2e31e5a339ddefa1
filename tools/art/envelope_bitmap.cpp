/*
 * Paints a labelled curve with QPainter and turns it into an uncompressed bitmap file in memory.
 * EnvelopeBitmap draws the grid first, then the curve, the dashed guides and the arrows, so later
 * strokes cover earlier ones. Bmp24 then reads the finished pixels and uses Put for the header
 * fields; writing the bytes to disk is left to the caller.
 */
#include "envelope_bitmap.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace art {

namespace {

void Put(QByteArray& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Bottom-up rows of blue, green, red, each row padded to four bytes.
QByteArray Bmp24(const QImage& image) {
  const int w = image.width(), h = image.height();
  // Rounds up to a multiple of four: 219 pixels need 657 bytes and take 660.
  const int rowBytes = (w * 3 + 3) / 4 * 4;
  QByteArray b;
  b.append("BM");
  // The headers take 14 + 40 = 54 bytes, so 117 rows of 660 bytes make a file of 77274.
  Put(b, 54 + rowBytes * h, 4);
  Put(b, 0, 4);
  Put(b, 54, 4);
  Put(b, 40, 4);
  Put(b, w, 4);
  Put(b, h, 4);
  Put(b, 1, 2);
  Put(b, 24, 2);
  Put(b, 0, 4);
  Put(b, rowBytes * h, 4);
  Put(b, 2835, 4);
  Put(b, 2835, 4);
  Put(b, 0, 4);
  Put(b, 0, 4);
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(rowBytes, '\0');
    for (int x = 0; x < w; ++x) {
      const QRgb p = image.pixel(x, y);
      row[3 * x] = static_cast<char>(qBlue(p));
      row[3 * x + 1] = static_cast<char>(qGreen(p));
      row[3 * x + 2] = static_cast<char>(qRed(p));
    }
    b.append(row);
  }
  return b;
}

void Arrow(QPainter& p, int from, int to, int y, const QString& label) {
  p.drawLine(from, y, to, y);
  for (int end : {from, to}) {
    // Both heads open inwards: the strokes run 4 pixels right from the left end and 4 left from
    // the right end.
    const int d = end == from ? 4 : -4;
    p.drawLine(end, y, end + d, y - 3);
    p.drawLine(end, y, end + d, y + 3);
  }
  p.drawText(QRect(from, y + 3, to - from, 14), Qt::AlignHCenter | Qt::AlignTop, label);
}

}  // namespace

BitmapFile EnvelopeBitmap() {
  // Drawn with SRCAND over the page: white stays the page's background.
  QImage image(219, 117, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QColor(214, 214, 214));
  for (int x = 10; x < 219; x += 16) p.drawLine(x, 6, x, 84);
  for (int y = 6; y <= 84; y += 13) p.drawLine(10, y, 210, y);
  const int base = 84, top = 19, rise0 = 26, rise1 = 66, fall0 = 146, fall1 = 194;
  p.setPen(QPen(Qt::black, 2));
  // Rows count downwards, so top is the smaller number. The line rises over 40 pixels, holds for
  // 80 and falls over 48.
  p.drawPolyline(QPolygon({QPoint(10, base), QPoint(rise0, base), QPoint(rise1, top), QPoint(fall0, top), QPoint(fall1, base), QPoint(210, base)}));
  p.setPen(QPen(QColor(96, 96, 96), 1, Qt::DashLine));
  for (int x : {rise0, rise1, fall0, fall1}) p.drawLine(x, top, x, 92);
  p.setPen(Qt::black);
  QFont font;
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  Arrow(p, rise0, rise1, 95, QStringLiteral("A"));
  Arrow(p, rise1, fall0, 95, QStringLiteral("B"));
  Arrow(p, fall0, fall1, 95, QStringLiteral("C"));
  // Finishes painting before Bmp24 reads the image.
  p.end();
  return {QStringLiteral("effects/timestretch/time_stretch_envelope.bmp"), Bmp24(image)};
}

}  // namespace art
