/*
 * Paints the launcher's buttons and the chain dialog's small icons from formulas, so no source
 * pictures are needed. For the buttons, a table pairs a picture name with a drawing function;
 * LauncherPictures walks it, and ButtonPicture draws a face and then the glyph for each state. The
 * glyphs only stroke inside the box they are given, with the pen and brush already set by the
 * caller. Chain icons take a shorter path through Icon, which supplies a clear 16 x 16 canvas, and
 * Badge, which adds a coloured ground under the mark.
 */
#include "launcher_art.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>

namespace art {
namespace {

// The side of one square state cell in pixels; with four states a button picture is 160 x 40.
constexpr int kCell = 40;
// Face and ButtonPicture tell the states apart by index, so the count and their tests must change
// together.
constexpr int kStates = 4;
constexpr double kPi = 3.14159265358979323846;

using Glyph = std::function<void(QPainter&, const QRectF&)>;

// A wave across the box: y(t) for t in 0..1, in -1..1.
QPainterPath Curve(const QRectF& box, const std::function<double(double)>& y, int steps = 48) {
  QPainterPath path;
  // Runs to steps inclusive, so both ends of the box are reached: 48 steps give 49 points.
  // Functions with sharp jumps pass a higher count to keep the edges steep.
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    // Screen y grows downward, hence the minus: in a box 22 high, y = 1 lands 11 above the centre,
    // on the top edge. Values beyond -1..1 would leave the box, as nothing clips them.
    const QPointF point(box.left() + t * box.width(), box.center().y() - y(t) * box.height() / 2);
    if (i == 0) path.moveTo(point);
    else path.lineTo(point);
  }
  return path;
}

// Completes `cycles` full periods while t goes from 0 to 1, starting at zero and rising.
double Sine(double t, double cycles = 2) { return std::sin(2 * kPi * cycles * t); }

// A repeatable jagged line.
double Jag(double t) {
  // Cuts t into 24 steps, within which the value is constant.
  const int i = static_cast<int>(t * 24);
  // The remainder 0..16 maps to -1..1: step 0 gives 13, hence 0.625, and step 1 gives 10, hence
  // 0.25. Using arithmetic instead of a random source keeps the picture the same in every run.
  return ((i * 7919 + 13) % 17) / 8.0 - 1.0;
}

// Draws the shaft, then two barbs 5 units long, each half a radian off the direction back along
// the shaft. For an arrow pointing right they end about 4.4 units left of the tip and 2.4 above
// and below it.
void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
  for (double side : {-0.5, 0.5}) {
    const double a = angle + kPi + side;
    p.drawLine(to, to + QPointF(5 * std::cos(a), 5 * std::sin(a)));
  }
}

// Each bar fills the middle 60% of its slot, leaving 20% on either side. The sine of the index
// varies the heights between 30% and 100% of the box, the same way every time; count must not be
// zero.
void Bars(QPainter& p, const QRectF& box, int count) {
  const double w = box.width() / count;
  for (int i = 0; i < count; ++i) {
    const double h = box.height() * (0.3 + 0.7 * std::fabs(std::sin(i * 1.3 + 0.4)));
    p.drawRect(QRectF(box.left() + i * w + w * 0.2, box.bottom() - h, w * 0.6, h));
  }
}

void Cross(QPainter& p, const QRectF& box) {
  p.drawLine(box.topLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomLeft());
}

// The name becomes the picture's name and so its file name without the extension. The function may
// be called for several cells, so it must place everything relative to the box it gets.
struct LauncherGlyph {
  const char* name;
  Glyph draw;
};

// Builds the table afresh on each call; its order is the order of the pictures LauncherPictures
// returns.
std::vector<LauncherGlyph> Glyphs() {
  // The returned function outlives this call, so it captures cycles by value. The inner lambda may
  // capture by reference because Curve uses it before returning.
  const auto wave = [](double cycles) {
    return [cycles](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, [&](double t) { return Sine(t, cycles); })); };
  };
  // Draws the jagged line with a mark on top. The mark is copied into the result, since the
  // argument is gone by the time the glyph is drawn.
  const auto noisy = [](const std::function<void(QPainter&, const QRectF&)>& mark) {
    return [mark](QPainter& p, const QRectF& b) {
      p.drawPath(Curve(b, Jag, 24));
      mark(p, b);
    };
  };
  return {
      {"el_d_level",
       [](QPainter& p, const QRectF& b) {
         // The 24 x 22 box shrinks to 14 x 10 here, keeping the wave clear of the arrow at the
         // right.
         p.drawPath(Curve(b.adjusted(0, 6, -10, -6), [](double t) { return Sine(t); }));
         Arrow(p, QPointF(b.right() - 3, b.bottom()), QPointF(b.right() - 3, b.top()));
       }},
      {"el_d_dcoffset",
       [](QPainter& p, const QRectF& b) {
         p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
         // Shifts the box up by 6 without resizing it. At half amplitude the wave swings 5.5
         // units, so its lowest point stays just above the centre line.
         p.drawPath(Curve(b.adjusted(0, -6, 0, -6), [](double t) { return 0.5 * Sine(t); }));
       }},
      {"el_d_normalize",
       [](QPainter& p, const QRectF& b) {
         p.drawLine(b.topLeft(), b.topRight());
         p.drawLine(b.bottomLeft(), b.bottomRight());
         p.drawPath(Curve(b, [](double t) { return Sine(t); }));
       }},
      {"el_d_reverse",
       [](QPainter& p, const QRectF& b) {
         // The factor 1 - t makes the wave die away to the right; the top 8 units stay free for
         // the arrow pointing left.
         p.drawPath(Curve(b.adjusted(0, 8, 0, 0), [](double t) { return (1 - t) * Sine(t, 3); }));
         Arrow(p, QPointF(b.right(), b.top() + 3), QPointF(b.left(), b.top() + 3));
       }},
      {"el_d_smoothing", [](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, [](double t) { return 0.7 * Sine(t, 1); })); }},
      {"el_d_fmsound",
       [](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, [](double t) { return Sine(t + 0.08 * Sine(t, 3), 3); }, 80)); }},
      {"el_d_tone", wave(2)},
      {"el_d_silence",
       [](QPainter& p, const QRectF& b) { p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y())); }},
      {"el_d_noise", [](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, Jag, 24)); }},
      {"el_d_mute",
       [](QPainter& p, const QRectF& b) {
         // Flat in the middle and sounding at both ends; 72 steps keep the jumps nearly upright.
         p.drawPath(Curve(b, [](double t) { return t > 0.3 && t < 0.7 ? 0.0 : Sine(t, 3); }, 72));
       }},
      {"el_d_fade",
       [](QPainter& p, const QRectF& b) {
         // The factor t lets the wave grow from nothing to full height.
         p.drawPath(Curve(b, [](double t) { return t * Sine(t, 4); }, 80));
         p.drawLine(b.bottomLeft(), b.topRight());
       }},
      {"el_d_envelope",
       [](QPainter& p, const QRectF& b) {
         const QPointF points[] = {{b.left(), b.bottom() - 4}, {b.left() + 8, b.top() + 4}, {b.center().x(), b.center().y()},
                                   {b.right() - 6, b.top() + 8}, {b.right(), b.bottom() - 2}};
         p.drawPolyline(points, 5);
         // Subtracting 1.5 centres each 3 x 3 handle on its point.
         for (const QPointF& point : points) p.drawRect(QRectF(point - QPointF(1.5, 1.5), QSizeF(3, 3)));
       }},
      {"el_d_geq10", [](QPainter& p, const QRectF& b) { Bars(p, b, 10); }},
      {"el_d_geq20", [](QPainter& p, const QRectF& b) { Bars(p, b, 20); }},
      {"el_d_peq",
       [](QPainter& p, const QRectF& b) {
         // A bell curve that peaks at 0.9 in the middle and settles at about -0.7 at the ends, so
         // it stays inside the box.
         p.drawPath(Curve(b, [](double t) { return 1.6 * std::exp(-40 * (t - 0.5) * (t - 0.5)) - 0.7; }));
       }},
      {"el_d_ffteq",
       [](QPainter& p, const QRectF& b) {
         for (int i = 0; i < 12; ++i) {
           const double x = b.left() + (i + 0.5) * b.width() / 12;
           // Dividing by 24 picks the first twelve steps of the jagged pattern; its absolute value
           // sets line heights between 20% and 100% of the box.
           p.drawLine(QPointF(x, b.bottom()), QPointF(x, b.bottom() - b.height() * (0.2 + 0.8 * std::fabs(Jag(i / 24.0)))));
         }
       }},
      {"el_d_filter",
       [](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, [](double t) { return t < 0.5 ? 0.6 : 0.6 - 3.2 * (t - 0.5); })); }},
      {"el_d_compressor",
       [](QPainter& p, const QRectF& b) {
         // The sine is raised to 1.4 and cut at 0.5, which gives flat tops. The line below sits a
         // quarter of the height down, exactly where y = 0.5 falls, so change the two together.
         p.drawPath(Curve(b, [](double t) { return std::clamp(1.4 * Sine(t), -0.5, 0.5); }, 64));
         p.drawLine(QPointF(b.left(), b.top() + b.height() / 4), QPointF(b.right(), b.top() + b.height() / 4));
       }},
      {"el_d_noisegate",
       [](QPainter& p, const QRectF& b) {
         // The opposite of the mute picture: only the middle part carries a wave.
         p.drawPath(Curve(b, [](double t) { return t < 0.35 || t > 0.65 ? 0.0 : Sine(t, 6); }, 72));
       }},
      {"el_d_hissnoise", noisy([](QPainter& p, const QRectF& b) { p.drawLine(b.topRight(), b.bottomLeft()); })},
      {"el_d_humnoise",
       [](QPainter& p, const QRectF& b) {
         p.drawPath(Curve(b, [](double t) { return 0.6 * Sine(t, 1.5); }));
         p.drawLine(b.topRight(), b.bottomLeft());
       }},
      {"el_d_cracklenoise",
       [](QPainter& p, const QRectF& b) {
         // Each spike is 0.06 wide; with 96 steps six points fall on it, enough to show a flat
         // peak.
         p.drawPath(Curve(b, [](double t) { return std::fabs(t - 0.3) < 0.03 || std::fabs(t - 0.7) < 0.03 ? 1.0 : 0.3 * Sine(t); }, 96));
         p.drawLine(b.topRight(), b.bottomLeft());
       }},
      {"el_d_learnnoise", noisy([](QPainter& p, const QRectF& b) { p.drawEllipse(b.center(), 8.0, 8.0); })},
      {"el_d_removenoise", noisy([](QPainter& p, const QRectF& b) { Cross(p, b.adjusted(6, 4, -6, -4)); })},
      {"el_d_delay",
       [](QPainter& p, const QRectF& b) {
         for (int i = 0; i < 3; ++i) {
           const double x = b.left() + 3 + i * b.width() / 3, h = b.height() * (1.0 - i * 0.3);
           // The lines shrink to 100%, 70% and 40% of the height, like fading repeats.
           p.drawLine(QPointF(x, b.bottom()), QPointF(x, b.bottom() - h));
         }
       }},
      {"el_d_reverb",
       [](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, [](double t) { return std::exp(-4 * t) * Sine(t, 5); }, 96)); }},
      {"el_d_pitchshift",
       [](QPainter& p, const QRectF& b) {
         // The cycle count grows with t, so the waves crowd together toward the right, reaching
         // three full cycles at the end.
         p.drawPath(Curve(b.adjusted(0, 6, -10, 0), [](double t) { return Sine(t, 1 + 2 * t); }, 64));
         Arrow(p, QPointF(b.right() - 3, b.bottom()), QPointF(b.right() - 3, b.top()));
       }},
      {"el_d_timestretch",
       [](QPainter& p, const QRectF& b) {
         p.drawPath(Curve(b.adjusted(0, 0, 0, -8), [](double t) { return Sine(t, 1); }));
         // Both arrows start at the middle, 2 units above the bottom, and run apart; the wave's
         // box ends 8 units higher to leave them room.
         Arrow(p, b.center() + QPointF(0, b.height() / 2 - 2), QPointF(b.left(), b.bottom() - 2));
         Arrow(p, b.center() + QPointF(0, b.height() / 2 - 2), QPointF(b.right(), b.bottom() - 2));
       }},
      {"el_d_modulator",
       [](QPainter& p, const QRectF& b) { p.drawPath(Curve(b, [](double t) { return Sine(t, 1) * Sine(t, 6); }, 96)); }},
      {"el_d_lofi",
       [](QPainter& p, const QRectF& b) {
         // The floor holds the sine over twelve time steps and the rounding keeps only thirds of
         // the height. For t = 0.2 the held time is 2/12, the sine 0.87, and the result 1.
         p.drawPath(Curve(b, [](double t) { return std::round(3 * Sine(std::floor(t * 12) / 12, 1)) / 3; }, 96));
       }},
      {"el_d_attributes",
       [](QPainter& p, const QRectF& b) {
         // Four boxes in slots a quarter of the width: in the 24-unit box a slot is 6 wide and its
         // rectangle 3.
         for (int i = 0; i < 4; ++i) p.drawRect(QRectF(b.left() + i * b.width() / 4 + 1, b.top() + 6, b.width() / 4 - 3, b.height() - 12));
       }},
      {"el_c_monostereo",
       [](QPainter& p, const QRectF& b) {
         p.drawRect(QRectF(b.left(), b.center().y() - 3, 8, 6));
         // The arrow ends 4 units past the centre, short of the blocks at the right edge, which
         // start 8 units before it.
         Arrow(p, QPointF(b.left() + 10, b.center().y()), QPointF(b.center().x() + 4, b.center().y()));
         p.drawRect(QRectF(b.right() - 8, b.top() + 2, 8, 6));
         p.drawRect(QRectF(b.right() - 8, b.bottom() - 8, 8, 6));
       }},
      {"el_c_stereomono",
       [](QPainter& p, const QRectF& b) {
         p.drawRect(QRectF(b.left(), b.top() + 2, 8, 6));
         p.drawRect(QRectF(b.left(), b.bottom() - 8, 8, 6));
         Arrow(p, QPointF(b.left() + 10, b.center().y()), QPointF(b.center().x() + 4, b.center().y()));
         p.drawRect(QRectF(b.right() - 8, b.center().y() - 3, 8, 6));
       }},
      {"el_c_vocalcancel",
       [](QPainter& p, const QRectF& b) {
         p.drawPath(Curve(b, [](double t) { return Sine(t, 2); }));
         Cross(p, b.adjusted(8, 4, -8, -4));
       }},
      {"el_c_invert",
       [](QPainter& p, const QRectF& b) {
         p.drawPath(Curve(b, [](double t) { return Sine(t, 1); }));
         p.drawPath(Curve(b, [](double t) { return -Sine(t, 1); }));
       }},
      {"el_c_normalize",
       [](QPainter& p, const QRectF& b) {
         // Two halves with a gap of 2 units between them, each getting its own limit line and
         // wave.
         const QRectF top(b.left(), b.top(), b.width(), b.height() / 2 - 1), bottom(b.left(), b.center().y() + 1, b.width(), b.height() / 2 - 1);
         for (const QRectF& r : {top, bottom}) {
           p.drawLine(r.topLeft(), r.topRight());
           p.drawPath(Curve(r, [](double t) { return Sine(t, 2); }));
         }
       }},
  };
}

// States: 0 normal, 1 hot, 2 disabled, 3 pressed.
void Face(QPainter& p, const QRect& cell, int state) {
  const QColor face = state == 2 ? QColor(200, 200, 200) : state == 3 ? QColor(150, 196, 190) : QColor(244, 244, 240);
  p.fillRect(cell, face);
  // When pressed, the two edge colours trade roles: `light` holds the darker one, so the top and
  // left edges turn dark and the face looks sunk.
  const QColor light = state == 3 ? QColor(96, 120, 116) : QColor(255, 255, 255);
  const QColor dark = state == 3 ? QColor(255, 255, 255) : QColor(128, 128, 128);
  p.setPen(light);
  p.drawLine(cell.topLeft(), cell.topRight());
  p.drawLine(cell.topLeft(), cell.bottomLeft());
  p.setPen(dark);
  p.drawLine(cell.bottomLeft(), cell.bottomRight());
  p.drawLine(cell.topRight(), cell.bottomRight());
  if (state == 1) {
    p.setPen(QColor(0, 169, 157));
    // An outline one pixel wide extends one pixel past the rectangle's width and height, so taking
    // 2 off the right and bottom leaves the ring one pixel inside the cell on all sides.
    p.drawRect(cell.adjusted(1, 1, -2, -2));
  }
}

QImage ButtonPicture(const Glyph& glyph) {
  QImage image(kCell * kStates, kCell, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  for (int state = 0; state < kStates; ++state) {
    const QRect cell(state * kCell, 0, kCell, kCell);
    Face(p, cell, state);
    // Without the save and restore, smoothing and the glyph's pen would carry over to the next
    // cell, whose face edges need to be sharp.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = state == 2 ? QColor(150, 150, 150) : QColor(30, 60, 90);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double shift = state == 3 ? 1 : 0;
    // Leaves margins of 8 and 9 pixels, a 24 x 22 box. The pressed glyph moves one pixel right and
    // down with its face: in cell 3 the box starts at x = 129, y = 10.
    glyph(p, QRectF(cell.left() + 8 + shift, 9 + shift, kCell - 16, kCell - 18));
    p.restore();
  }
  return image;
}

// The browser's marker under the selected parameter: a small lit triangle.
QImage Marker() {
  QImage image(12, 10, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 220, 120));
  const QPointF points[] = {{0, 10}, {6, 0}, {12, 10}};
  p.drawPolygon(points, 3);
  return image;
}

// Calls `draw` before returning and does not keep it, so callers may pass lambdas that capture by
// reference.
QImage Icon(const std::function<void(QPainter&)>& draw) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return image;
}

// A letter-free badge: a rounded square in the kind's colour with a white mark.
QImage Badge(const QColor& color, const std::function<void(QPainter&)>& mark) {
  return Icon([&](QPainter& p) {
    p.setPen(color.darker(150));
    p.setBrush(color);
    // The half-pixel inset centres the one-pixel outline on pixel centres and keeps it within the
    // 16 x 16 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    // Set after the ground is painted, so a mark inherits a white pen and no fill and needs to
    // give only its lines.
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    mark(p);
  });
}

QImage ArrowIcon(bool up) {
  return Icon([&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 60, 90));
    // The tip lies at y = 3 with the base at 11 when pointing up, and at 13 with the base at 5
    // when pointing down, so both are 8 high.
    const QPointF points[] = {{8, up ? 3.0 : 13.0}, {2, up ? 11.0 : 5.0}, {14, up ? 11.0 : 5.0}};
    p.drawPolygon(points, 3);
  });
}

}  // namespace

std::vector<SkinPicture> ChainIcons() {
  const auto wave = [](QPainter& p) {
    QPainterPath path;
    for (int i = 0; i <= 12; ++i) {
      // One full sine period over x = 2..14 in thirteen points; i = 3 gives the crest at (5, 4).
      const QPointF point(2 + i, 8 - 4 * std::sin(i * kPi / 6));
      if (i == 0) path.moveTo(point);
      else path.lineTo(point);
    }
    p.drawPath(path);
  };
  return {
      {QStringLiteral("chain_up"), ArrowIcon(true)},
      {QStringLiteral("chain_down"), ArrowIcon(false)},
      {QStringLiteral("chain_delete"), Icon([](QPainter& p) {
         p.setPen(QPen(QColor(190, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(4, 4), QPointF(12, 12));
         p.drawLine(QPointF(12, 4), QPointF(4, 12));
       })},
      {QStringLiteral("chain_add"), Icon([](QPainter& p) {
         p.setPen(QPen(QColor(40, 140, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(8, 3), QPointF(8, 13));
         p.drawLine(QPointF(3, 8), QPointF(13, 8));
       })},
      {QStringLiteral("chain_vst"), Badge(QColor(200, 110, 30), [](QPainter& p) {
         p.drawLine(QPointF(4, 12), QPointF(4, 6));
         p.drawLine(QPointF(8, 12), QPointF(8, 4));
         p.drawLine(QPointF(12, 12), QPointF(12, 8));
       })},
      {QStringLiteral("chain_directx"), Badge(QColor(40, 110, 190), [](QPainter& p) {
         p.drawLine(QPointF(4, 4), QPointF(12, 12));
         p.drawLine(QPointF(12, 4), QPointF(4, 12));
       })},
      {QStringLiteral("chain_dmo"), Badge(QColor(120, 70, 170), [](QPainter& p) { p.drawEllipse(QPointF(8, 8), 4.0, 4.0); })},
      {QStringLiteral("chain_own"), Badge(QColor(0, 150, 140), wave)},
  };
}

std::vector<SkinPicture> LauncherPictures() {
  std::vector<SkinPicture> pictures;
  for (const LauncherGlyph& glyph : Glyphs()) pictures.push_back({QString::fromLatin1(glyph.name), ButtonPicture(glyph.draw)});
  // A single 12 x 10 picture, not a row of state cells like the others.
  pictures.push_back({QStringLiteral("VST_S"), Marker()});
  return pictures;
}

}  // namespace art
