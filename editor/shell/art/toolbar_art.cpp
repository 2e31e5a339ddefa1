/*
 * Paints the toolbar's pictures in code and returns them as one strip, along with a greyed copy of
 * such a strip and the frame's icon. Routines holds one small paint function per picture, in strip
 * order, many of them built on shared shapes such as Page, Wave and Arrow. ToolBarStrip runs each
 * function on a cell of its own and copies the result into the strip, where kMask marks the
 * see-through pixels. DisabledStrip relies on the same mask colour. FrameIcon stands apart and
 * keeps real alpha.
 */
#include "toolbar_art.h"

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <functional>

namespace art {
namespace {

const QColor kInk(32, 32, 48);
const QColor kPaper(250, 250, 244);
const QColor kWave(0, 110, 190);
const QColor kAccent(200, 60, 40);
const QColor kGreen(40, 150, 70);
const QColor kGold(220, 170, 40);

using Draw = std::function<void(QPainter&)>;

// The half-pixel coordinates put the one pixel pen exactly on whole pixels, because ToolBarStrip
// turns antialiasing on; whole numbers would blur the outline over two. The fill hides what was
// drawn before, so overlapping pages have to be drawn from back to front.
void Page(QPainter& p, QRectF r = QRectF(4.5, 2.5, 11, 15)) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r);
}

// Runs the given number of full sine waves across r in 24 straight pieces, so 3 cycles leave 8
// pieces for each wave. Screen y grows downwards, hence the minus that makes the wave rise first.
void Wave(QPainter& p, QRectF r, const QColor& colour = kWave, int cycles = 2) {
  QPainterPath path;
  const int steps = 24;
  for (int i = 0; i <= steps; ++i) {
    const double x = r.left() + r.width() * i / steps;
    const double phase = static_cast<double>(i) / steps * cycles * 6.283185307;
    const double y = r.center().y() - std::sin(phase) * r.height() / 2;
    if (i == 0) path.moveTo(x, y);
    else path.lineTo(x, y);
  }
  p.setPen(QPen(colour, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// from and to must differ, since d is divided by its length. u points along the arrow and n across
// it. From (8, 10.5) to (19, 10.5) the tip is at x 20.5 and the base at x 15.5, from y 7.5 to
// 13.5, so the head reaches 1.5 past the given end point.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
  p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  const QPointF d = to - from;
  const double len = std::hypot(d.x(), d.y());
  const QPointF u = d / len, n(-u.y(), u.x());
  QPolygonF head;
  head << to + u * 1.5 << to - u * 3.5 + n * 3 << to - u * 3.5 - n * 3;
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(head);
}

void Lens(QPainter& p, bool plus, bool amplitude) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(210, 235, 250));
  p.drawEllipse(QRectF(3.5, 3.5, 10, 10));
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12.5, 12.5), QPointF(17, 17));
  p.setPen(QPen(kAccent, 1.5));
  p.drawLine(QPointF(6, 8.5), QPointF(11, 8.5));
  if (plus) p.drawLine(QPointF(8.5, 6), QPointF(8.5, 11));
  if (amplitude) {
    p.setPen(QPen(kWave, 1.2));
    p.drawLine(QPointF(18.5, 3), QPointF(18.5, 10));
    p.drawLine(QPointF(17, 4.5), QPointF(18.5, 3));
    p.drawLine(QPointF(20, 4.5), QPointF(18.5, 3));
  }
}

void Window(QPainter& p, const QColor& title) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(QRectF(2.5, 3.5, 16, 14));
  p.fillRect(QRectF(3, 4, 15, 3), title);
}

void Track(QPainter& p, double y, const QColor& colour) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(225, 232, 240));
  p.drawRect(QRectF(2.5, y, 16, 6));
  Wave(p, QRectF(4, y + 1, 13, 4), colour, 3);
}

// The position in the array is the picture's place in the strip, so moving an entry changes which
// cell it fills. A missing entry would still compile and leave an empty function, which throws
// when ToolBarStrip calls it; one too many does not compile.
std::array<Draw, kToolBarImages> Routines() {
  return {{
      // New
      [](QPainter& p) { Page(p); p.setPen(QPen(kGold, 1.5)); p.drawLine(14, 2, 18, 6); p.drawLine(18, 2, 14, 6); },
      // Open
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGold);
        QPolygonF folder;
        folder << QPointF(2.5, 6.5) << QPointF(7.5, 6.5) << QPointF(9, 8) << QPointF(17.5, 8) << QPointF(17.5, 17.5)
               << QPointF(2.5, 17.5);
        p.drawPolygon(folder);
        Arrow(p, QPointF(11, 14), QPointF(11, 2), kGreen);
      },
      // Save
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kWave);
        p.drawRect(QRectF(3.5, 3.5, 14, 14));
        p.fillRect(QRectF(6, 4, 9, 5), kPaper);
        p.fillRect(QRectF(7, 12, 7, 5), QColor(90, 90, 100));
      },
      // Import
      [](QPainter& p) { Page(p, QRectF(8.5, 3.5, 10, 14)); Arrow(p, QPointF(1, 10.5), QPointF(12, 10.5), kGreen); },
      // Export
      [](QPainter& p) { Page(p, QRectF(2.5, 3.5, 10, 14)); Arrow(p, QPointF(8, 10.5), QPointF(19, 10.5), kAccent); },
      // Open as multichannel
      [](QPainter& p) {
        for (int i = 0; i < 3; ++i) Track(p, 2.5 + i * 6, i == 1 ? kAccent : kWave);
      },
      // Undo
      [](QPainter& p) {
        p.setPen(QPen(kWave, 2));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so 0
        // with a span of 180 * 16 is the upper half. The arrow then leads down from its left end;
        // Redo mirrors this at the right end.
        p.drawArc(QRectF(5, 5, 12, 11), 0, 180 * 16);
        Arrow(p, QPointF(5.5, 9), QPointF(5.5, 15), kWave);
      },
      // Redo
      [](QPainter& p) {
        p.setPen(QPen(kWave, 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 5, 12, 11), 0, 180 * 16);
        Arrow(p, QPointF(15.5, 9), QPointF(15.5, 15), kWave);
      },
      // Cut
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(7, 3), QPointF(13, 13));
        p.drawLine(QPointF(14, 3), QPointF(8, 13));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 13, 5, 5));
        p.drawEllipse(QRectF(12, 13, 5, 5));
      },
      // Copy
      [](QPainter& p) { Page(p, QRectF(3.5, 2.5, 9, 12)); Page(p, QRectF(8.5, 6.5, 9, 12)); },
      // Paste
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(170, 120, 60));
        p.drawRect(QRectF(3.5, 4.5, 12, 14));
        Page(p, QRectF(9.5, 8.5, 9, 11));
        p.fillRect(QRectF(7, 3, 5, 3), QColor(120, 120, 130));
      },
      // Trim
      [](QPainter& p) {
        Wave(p, QRectF(2, 5, 17, 10), QColor(150, 170, 190), 3);
        // A partly transparent white veil fades the grey wave between the two cut lines, so it has
        // to come after that wave and before the blue one.
        p.fillRect(QRectF(6, 4, 9, 12), QColor(255, 255, 255, 150));
        Wave(p, QRectF(6, 5, 9, 10), kWave, 2);
        p.setPen(QPen(kAccent, 1));
        p.drawLine(6, 3, 6, 17);
        p.drawLine(15, 3, 15, 17);
      },
      // Add track
      [](QPainter& p) {
        Track(p, 3.5, kWave);
        Track(p, 10.5, kWave);
        p.setPen(QPen(kGreen, 2));
        p.drawLine(QPointF(16, 13), QPointF(16, 20));
        p.drawLine(QPointF(12.5, 16.5), QPointF(19.5, 16.5));
      },
      // Delete track
      [](QPainter& p) {
        Track(p, 3.5, kWave);
        Track(p, 10.5, kWave);
        p.setPen(QPen(kAccent, 2));
        p.drawLine(QPointF(12.5, 13), QPointF(19, 19.5));
        p.drawLine(QPointF(19, 13), QPointF(12.5, 19.5));
      },
      [](QPainter& p) { Lens(p, true, false); },
      [](QPainter& p) { Lens(p, true, true); },
      [](QPainter& p) { Lens(p, false, false); },
      [](QPainter& p) { Lens(p, false, true); },
      // Fit to window
      [](QPainter& p) {
        Window(p, kWave);
        Arrow(p, QPointF(10.5, 12), QPointF(4.5, 12), kAccent);
        Arrow(p, QPointF(10.5, 12), QPointF(16.5, 12), kAccent);
      },
      // Volume envelopes
      [](QPainter& p) {
        Wave(p, QRectF(2, 6, 17, 10), QColor(150, 170, 190), 3);
        p.setPen(QPen(kGreen, 1.5));
        p.drawPolyline(QPolygonF() << QPointF(2, 15) << QPointF(8, 5) << QPointF(13, 8) << QPointF(19, 4));
      },
      // Left - right
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.drawLine(2, 11, 19, 11);
        Arrow(p, QPointF(10.5, 11), QPointF(3, 11), kWave);
        Arrow(p, QPointF(10.5, 11), QPointF(18, 11), kAccent);
      },
      // Front - rear
      [](QPainter& p) {
        Arrow(p, QPointF(10.5, 11), QPointF(10.5, 3), kWave);
        Arrow(p, QPointF(10.5, 11), QPointF(10.5, 19), kAccent);
      },
      // Controller
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(60, 60, 70));
        p.drawRoundedRect(QRectF(2.5, 5.5, 16, 11), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF() << QPointF(6, 8) << QPointF(11, 11) << QPointF(6, 14));
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(12, 8.5, 5, 5));
      },
      // Mixer
      [](QPainter& p) {
        for (int i = 0; i < 3; ++i) {
          const double x = 4.5 + i * 6;
          p.setPen(QPen(kInk, 1));
          p.drawLine(QPointF(x, 3), QPointF(x, 18));
          p.fillRect(QRectF(x - 2, 5 + i * 4, 5, 3), i == 1 ? kAccent : kWave);
        }
      },
      // Marker list
      [](QPainter& p) {
        Page(p, QRectF(3.5, 2.5, 14, 16));
        for (int i = 0; i < 4; ++i) {
          p.fillRect(QRectF(5, 5 + i * 3.5, 2, 2), kAccent);
          p.fillRect(QRectF(8, 5.5 + i * 3.5, 8, 1), kInk);
        }
      },
      // Selection control
      [](QPainter& p) {
        Wave(p, QRectF(2, 5, 17, 10), kWave, 3);
        p.fillRect(QRectF(7, 3, 7, 14), QColor(40, 40, 120, 90));
        p.setPen(QPen(kInk, 1));
        p.drawLine(7, 18, 14, 18);
      },
      // Video preview
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(40, 40, 50));
        p.drawRect(QRectF(2.5, 4.5, 16, 12));
        for (int i = 0; i < 4; ++i) p.fillRect(QRectF(4 + i * 4, 5.5, 2, 1.5), kPaper);
        p.fillRect(QRectF(5, 8, 11, 6), QColor(120, 180, 230));
      },
      // Effect launcher
      [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGold);
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
          // Ten corners 36 degrees apart alternate between radius 8 and 3.5, which gives five
          // points. The start at -90 degrees places the first one straight up, at (10.5, 3).
          const double r = i % 2 ? 3.5 : 8.0, a = -1.5708 + i * 0.6283;
          star << QPointF(10.5 + r * std::cos(a), 11 + r * std::sin(a));
        }
        p.drawPolygon(star);
      },
      // Surround panner
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(225, 232, 240));
        p.drawEllipse(QRectF(2.5, 2.5, 16, 16));
        p.setBrush(kAccent);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(11, 6, 4, 4));
        p.setBrush(kWave);
        for (QPointF c : {QPointF(5, 5), QPointF(16, 5), QPointF(5, 16), QPointF(16, 16)}) p.drawEllipse(c, 1.5, 1.5);
      },
      // Sample type
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawLine(2, 11, 19, 11);
        p.setBrush(kWave);
        for (int i = 0; i < 7; ++i) {
          // The stem runs from the axis at y 11 to a sample of a sine, at most 6 away: i = 2 gives
          // about 5.2, above the axis, and i = 4 about 13.7, below it.
          const double x = 3.5 + i * 2.4, y = 11 - std::sin(i * 0.9) * 6;
          p.drawLine(QPointF(x, 11), QPointF(x, y));
          p.drawEllipse(QPointF(x, y), 1, 1);
        }
      },
      // Recording control
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(200, 200, 210));
        p.drawRoundedRect(QRectF(7.5, 2.5, 6, 11), 3, 3);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(5, 7, 11, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(10.5, 17), QPointF(10.5, 19.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(15, 2, 4, 4));
      },
      // Split waveform
      [](QPainter& p) {
        Wave(p, QRectF(2, 3, 17, 6), kWave, 3);
        Wave(p, QRectF(2, 13, 17, 6), kAccent, 3);
        p.setPen(QPen(kInk, 1, Qt::DashLine));
        p.drawLine(2, 11, 19, 11);
      },
  }};
}

}  // namespace

QImage ToolBarStrip() {
  QImage strip(kCellWidth * kToolBarImages, kCellHeight, QImage::Format_RGB32);
  strip.fill(kMask);
  const auto routines = Routines();
  for (int i = 0; i < kToolBarImages; ++i) {
    // Each picture gets its own image, so strokes that run past the cell's edge are cut off and
    // cannot reach the neighbour.
    QImage cell(kCellWidth, kCellHeight, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    {
      QPainter p(&cell);
      p.setRenderHint(QPainter::Antialiasing, true);
      routines[static_cast<size_t>(i)](p);
    }
    // Anti-aliased edges are flattened onto the mask colour, then kept off it so no drawn pixel
    // reads as transparent.
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        const QRgb c = cell.pixel(x, y);
        const int a = qAlpha(c);
        // Pixels under about a quarter coverage are dropped and keep the mask colour the strip was
        // filled with.
        if (a < 64) continue;
        // The cell format is premultiplied and pixel() returns it that way, so a channel already
        // carries its alpha and just the grey 192 is weighted here. A channel of 200 at alpha 128
        // is stored as 100 and gives (100 * 255 + 192 * 127) / 255 = 195.
        QRgb out = qRgb((qRed(c) * 255 + 192 * (255 - a)) / 255, (qGreen(c) * 255 + 192 * (255 - a)) / 255,
                        (qBlue(c) * 255 + 192 * (255 - a)) / 255);
        if ((out & 0xFFFFFF) == (kMask & 0xFFFFFF)) out = qRgb(191, 191, 191);
        strip.setPixel(i * kCellWidth + x, y, out);
      }
    }
  }
  return strip;
}

// The strip must use kMask as its background, as ToolBarStrip's result does. Reading from strip
// and writing to out keeps a highlight from being taken for a drawn pixel.
QImage DisabledStrip(const QImage& strip) {
  QImage out(strip.size(), QImage::Format_RGB32);
  out.fill(kMask);
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      const QRgb c = strip.pixel(x, y);
      if ((c & 0xFFFFFF) == (kMask & 0xFFFFFF)) continue;
      // Dark pixels become the shadow grey with a white highlight below right; light ones vanish.
      if (qGray(c) < 170) {
        // Of the palette above, gold has a grey value of 166 and turns into shadow, while the
        // paper colour has 249 and disappears.
        out.setPixel(x, y, qRgb(128, 128, 128));
        // The highlight goes only where the source shows the mask, so it does not cover a
        // neighbour that has its own result; the range checks keep it inside the image.
        if (x + 1 < strip.width() && y + 1 < strip.height() && (strip.pixel(x + 1, y + 1) & 0xFFFFFF) == (kMask & 0xFFFFFF)) {
          out.setPixel(x + 1, y + 1, qRgb(255, 255, 255));
        }
      }
    }
  }
  return out;
}

QImage FrameIcon(int size) {
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The coordinates below belong to a 32 by 32 design and scale with the size, pen width included:
  // at size 16 the 2.2 line is 1.1 pixels wide.
  p.scale(size / 32.0, size / 32.0);
  QLinearGradient back(0, 0, 32, 32);
  back.setColorAt(0, QColor(30, 90, 170));
  back.setColorAt(1, QColor(10, 40, 90));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  QPainterPath wave;
  for (int i = 0; i <= 40; ++i) {
    // The envelope rises from 0 to about 1 at i = 20 and falls back to about 0, so the wave starts
    // and ends on the middle line at y 16 and stays within 10 of it.
    const double x = 4 + 24.0 * i / 40, envelope = std::sin(3.14159 * i / 40);
    const double y = 16 - std::sin(i * 0.8) * 10 * envelope;
    if (i == 0) wave.moveTo(x, y);
    else wave.lineTo(x, y);
  }
  p.setPen(QPen(QColor(255, 210, 80), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  return icon;
}

}  // namespace art
