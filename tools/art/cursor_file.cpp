/*
 * Builds a cursor file in memory: a directory with one entry, then a bitmap of colour rows
 * followed by a one-bit mask. The bitmap is assembled first because the entry records its size.
 * U16 and U32 append numbers low byte first, whatever the host's byte order.
 */
#include "cursor_file.h"

#include <QtEndian>

namespace art {

namespace {

void U16(QByteArray& out, int v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}

void U32(QByteArray& out, quint32 v) {
  U16(out, static_cast<int>(v & 0xFFFF));
  U16(out, static_cast<int>(v >> 16));
}

}  // namespace

QByteArray CursorFile(const QImage& source, int hotX, int hotY) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();
  // One bit per pixel, rounded up to 32-bit units: width 32 gives 4 bytes, 33 gives 8.
  const int maskStride = ((w + 31) / 32) * 4;
  QByteArray dib;
  // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
  U32(dib, 40);
  U32(dib, static_cast<quint32>(w));
  U32(dib, static_cast<quint32>(2 * h));
  U16(dib, 1);
  U16(dib, 32);
  U32(dib, 0);
  U32(dib, static_cast<quint32>(w * h * 4 + maskStride * h));
  U32(dib, 0);
  U32(dib, 0);
  U32(dib, 0);
  U32(dib, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) U32(dib, image.pixel(x, y));
  }
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(maskStride, '\0');
    for (int x = 0; x < w; ++x) {
      // A set bit marks a fully transparent pixel, leftmost pixel highest: x = 10 sets 0x20 in
      // byte 1.
      if (qAlpha(image.pixel(x, y)) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    dib.append(row);
  }
  QByteArray out;
  U16(out, 0);
  U16(out, 2);  // a cursor
  U16(out, 1);
  out.append(static_cast<char>(w));
  out.append(static_cast<char>(h));
  out.append('\0');
  out.append('\0');
  U16(out, hotX);
  U16(out, hotY);
  U32(out, static_cast<quint32>(dib.size()));
  U32(out, 6 + 16);
  out.append(dib);
  return out;
}

}  // namespace art
