#include "skin_art.h"

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <functional>

namespace art {

namespace {

using Shape = std::function<bool(double x, double y)>;

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(0);
  return image;
}

int Mix(int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); }

QRgb Grey(int v, int alpha = 255) { return qRgba(v, v, v, alpha); }

// A vertical grey ramp from `top` on the first row to `bottom` on the last.
QImage Gradient(int w, int h, int top, int bottom) {
  QImage image = Blank(w, h);
  for (int y = 0; y < h; ++y) {
    const int v = Mix(top, bottom, h > 1 ? static_cast<double>(y) / (h - 1) : 0.0);
    for (int x = 0; x < w; ++x) image.setPixel(x, y, Grey(v));
  }
  return image;
}

// Inside a rectangle with corners rounded by `radius`, tested at the pixel's centre.
bool InRoundedRect(int x, int y, int w, int h, double radius) {
  const double px = x + 0.5, py = y + 0.5;
  const double cx = std::clamp(px, radius, w - radius), cy = std::clamp(py, radius, h - radius);
  return std::hypot(px - cx, py - cy) <= radius;
}

// A push button face: one colour, a darker rim, a light line under the top rim and a shaded one
// over the bottom rim; the corners outside the rounding stay transparent.
QImage ButtonFace(int w, int h, QRgb face) {
  QImage image = Blank(w, h);
  const int r = qRed(face), g = qGreen(face), b = qBlue(face);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!InRoundedRect(x, y, w, h, 4.0)) continue;
      const bool rim = !InRoundedRect(x - 1, y, w, h, 4.0) || !InRoundedRect(x + 1, y, w, h, 4.0) ||
                       !InRoundedRect(x, y - 1, w, h, 4.0) || !InRoundedRect(x, y + 1, w, h, 4.0);
      double k = 1.0;
      if (rim) {
        k = 0.55;
      } else if (y == 1) {
        k = 1.06;
      } else if (y == h - 2) {
        k = 0.9;
      }
      image.setPixel(x, y, qRgba(std::min(255, Mix(0, r, k)), std::min(255, Mix(0, g, k)), std::min(255, Mix(0, b, k)), 255));
    }
  }
  return image;
}

// The groove a thumb runs in, across `length` pixels: from the outside in, a soft shadow, a dark
// edge, the floor, and a light edge below; the rest is transparent.
struct GrooveRow {
  QRgb color;
};

const GrooveRow kGroove[] = {
    {qRgba(0, 0, 0, 40)},     {qRgba(96, 96, 104, 255)},  {qRgba(64, 60, 80, 255)},
    {qRgba(120, 112, 150, 255)}, {qRgba(255, 255, 255, 220)}, {qRgba(0, 0, 0, 24)},
};
constexpr int kGrooveRows = 6;

QImage Track(bool horizontal) {
  QImage image = Blank(32, 22);
  // The groove's middle lies two pixels above or left of the track's middle, as the thumb's does.
  const int first = horizontal ? 22 / 2 - 2 - kGrooveRows / 2 + 1 : 32 / 2 - 2 - kGrooveRows / 2 + 1;
  for (int i = 0; i < kGrooveRows; ++i) {
    if (horizontal) {
      for (int x = 0; x < 32; ++x) image.setPixel(x, first + i, kGroove[i].color);
    } else {
      for (int y = 0; y < 22; ++y) image.setPixel(first + i, y, kGroove[i].color);
    }
  }
  return image;
}

// A thumb: a rounded body shaded from `light` at the top to `dark` at the bottom (left to right
// for a vertical one), a rim and three grip lines across the direction of travel.
QImage Thumb(int w, int h, bool horizontal, QRgb light, QRgb dark, QRgb rim) {
  QImage image = Blank(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!InRoundedRect(x, y, w, h, 3.0)) continue;
      const bool edge = !InRoundedRect(x - 1, y, w, h, 3.0) || !InRoundedRect(x + 1, y, w, h, 3.0) ||
                        !InRoundedRect(x, y - 1, w, h, 3.0) || !InRoundedRect(x, y + 1, w, h, 3.0);
      if (edge) {
        image.setPixel(x, y, rim);
        continue;
      }
      const double t = horizontal ? static_cast<double>(y) / (h - 1) : static_cast<double>(x) / (w - 1);
      QRgb c = qRgba(Mix(qRed(light), qRed(dark), t), Mix(qGreen(light), qGreen(dark), t),
                     Mix(qBlue(light), qBlue(dark), t), 255);
      const int along = horizontal ? x : y, across = horizontal ? y : x;
      const int middle = (horizontal ? w : h) / 2, span = horizontal ? h : w;
      if ((along == middle - 3 || along == middle || along == middle + 3) && across >= 4 && across < span - 4) c = rim;
      image.setPixel(x, y, c);
    }
  }
  return image;
}

bool InPolygon(const std::vector<QPointF>& poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y() > y) != (poly[j].y() > y) &&
        x < (poly[j].x() - poly[i].x()) * (y - poly[i].y()) / (poly[j].y() - poly[i].y()) + poly[i].x()) {
      in = !in;
    }
  }
  return in;
}

// A cursor: the shape in black with a white outline one pixel wide.
QImage CursorImage(const Shape& shape) {
  QImage image = Blank(32, 32);
  auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < 32 && y < 32 && shape(x + 0.5, y + 0.5); };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (in(x, y)) {
        image.setPixel(x, y, qRgba(0, 0, 0, 255));
      } else if (in(x - 1, y) || in(x + 1, y) || in(x, y - 1) || in(x, y + 1) || in(x - 1, y - 1) ||
                 in(x + 1, y + 1) || in(x - 1, y + 1) || in(x + 1, y - 1)) {
        image.setPixel(x, y, qRgba(255, 255, 255, 255));
      }
    }
  }
  return image;
}

// A double arrow along x through (cx, cy), `half` pixels each way; `swap` turns it upright.
Shape DoubleArrow(double cx, double cy, double half, double head, bool swap) {
  return [=](double x, double y) {
    if (swap) std::swap(x, y);
    const double ax = swap ? cy : cx, ay = swap ? cx : cy;
    const double dx = std::abs(x - ax), dy = std::abs(y - ay);
    if (dx > half) return false;
    if (dx > half - head) return dy <= (half - dx) * 0.9;
    return dy <= 1.0;
  };
}

Shape Pointer() {
  const std::vector<QPointF> arrow = {{1, 1}, {1, 17}, {5, 13}, {8, 19.5}, {10.5, 18.5}, {7.5, 12}, {13, 12}};
  return [arrow](double x, double y) { return InPolygon(arrow, x, y); };
}

Shape Either(Shape a, Shape b) {
  return [a, b](double x, double y) { return a(x, y) || b(x, y); };
}

}  // namespace

std::vector<Picture> SkinPictures() {
  const QString dir = QStringLiteral("effects/skin/images/");
  const QRgb thumbRim = qRgba(72, 60, 110, 255), dimRim = qRgba(150, 150, 150, 255);
  return {
      {dir + "effect_sheet_top.png", Gradient(19, 19, 167, 226)},
      {dir + "effect_sheet_btm.png", Gradient(19, 19, 226, 167)},
      {dir + "effect_btn_u.png", ButtonFace(100, 24, qRgb(234, 234, 234))},
      {dir + "effect_btn_d.png", ButtonFace(100, 24, qRgb(218, 177, 255))},
      {dir + "slider_rl_bg.png", Track(true)},
      {dir + "slider_ud_bg.png", Track(false)},
      {dir + "thumb_h.png", Thumb(19, 15, true, qRgba(252, 250, 255, 255), qRgba(186, 170, 228, 255), thumbRim)},
      {dir + "thumb_v.png", Thumb(15, 19, false, qRgba(252, 250, 255, 255), qRgba(186, 170, 228, 255), thumbRim)},
      {dir + "thumb_h_dim.png", Thumb(19, 15, true, qRgba(240, 240, 240, 255), qRgba(204, 204, 204, 255), dimRim)},
      {dir + "thumb_v_dim.png", Thumb(15, 19, false, qRgba(240, 240, 240, 255), qRgba(204, 204, 204, 255), dimRim)},
  };
}

std::vector<CursorPicture> SliderCursors() {
  const QString dir = QStringLiteral("effects/framework/cursors/");
  const Shape small = DoubleArrow(22, 25, 6, 3, false);
  const Shape smallUp = DoubleArrow(25, 22, 6, 3, true);
  return {
      {dir + "slide_hd_h.cur", CursorImage(DoubleArrow(16, 16, 12, 5, false)), 16, 16},
      {dir + "slide_hd_v.cur", CursorImage(DoubleArrow(16, 16, 12, 5, true)), 16, 16},
      {dir + "slide_ar.cur", CursorImage(Either(Pointer(), small)), 1, 1},
      {dir + "slide_av.cur", CursorImage(Either(Pointer(), smallUp)), 1, 1},
  };
}

}  // namespace art
