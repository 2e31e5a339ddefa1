/*
 * Draws the pictures of the skin table, and a few for the About box, with plain QPainter shapes.
 * SkinPictures walks the table and passes rows to Draw, which clears an image of the row's size
 * and picks a painter function by the row's look. Many of those functions then branch on parts of
 * the row's name, so renaming a row can change its picture. A row with several cells is a
 * horizontal strip of equally wide states, and the cell index chooses colours and the pressed
 * offset. Bevel and Letter leave their own pen or font set on the painter.
 */
#include "skin_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSet>
#include <cmath>

#include "editor/kit/skin_table.h"

namespace art {
namespace {

using skin::ImageRow;
using skin::Look;

// The table packs a colour with red in the low byte, so 0x00C08040 gives red 0x40, green 0x80 and
// blue 0xC0. The index is not checked and must lie inside kSkinColors.
QColor Skin(int n) {
  const unsigned c = skin::kSkinColors[n];
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

const QColor kFace(78, 82, 92);
// Also the ink of a disabled symbol. Symbol compares its ink with this colour to tell that a
// record button is disabled, so Button must keep passing exactly this value for that state.
const QColor kFaceLight(120, 126, 138);
const QColor kFaceDark(40, 42, 48);
const QColor kLit(90, 220, 120);
const QColor kWarm(240, 170, 60);
const QColor kHot(230, 70, 60);

QString Name(const ImageRow& row) { return QString::fromLatin1(row.name); }

// Light falls from the top left: a raised face has bright top and left edges and dark bottom and
// right ones, and a sunken face swaps them. The second pair is drawn last, so it owns the top
// right and bottom left corner pixels, which both pairs touch. QRect's right and bottom are
// inclusive, so the lines stay inside r and do not run into the next cell.
void Bevel(QPainter& p, const QRect& r, bool sunken, const QColor& face) {
  p.fillRect(r, face);
  const QColor light = sunken ? kFaceDark : face.lighter(150);
  const QColor dark = sunken ? face.lighter(140) : kFaceDark;
  p.setPen(light);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(dark);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

// Seven segments in a box; `mask` bits a..g.
void Segments(QPainter& p, const QRectF& box, int mask, const QColor& on) {
  const double w = box.width(), h = box.height(), t = std::max(1.5, w / 6.0);
  const double x0 = box.left() + t / 2, x1 = box.right() - t / 2, y0 = box.top() + t / 2,
               ym = box.center().y(), y1 = box.bottom() - t / 2;
  // The order is the bit order: top, upper right, lower right, bottom, lower left, upper left,
  // middle. The ends are drawn back by half a thickness and the caps are flat, so strokes meet at
  // the corners without overlapping.
  const QLineF seg[7] = {{x0 + t / 2, y0, x1 - t / 2, y0}, {x1, y0 + t / 2, x1, ym - t / 2},
                         {x1, ym + t / 2, x1, y1 - t / 2}, {x0 + t / 2, y1, x1 - t / 2, y1},
                         {x0, ym + t / 2, x0, y1 - t / 2}, {x0, y0 + t / 2, x0, ym - t / 2},
                         {x0 + t / 2, ym, x1 - t / 2, ym}};
  (void)w;
  (void)h;
  // Bit i of the mask belongs to seg[i]; a mask of 0x06 lights the two strokes on the right. Unlit
  // strokes are still drawn, at less than a quarter of the brightness, like the resting segments
  // of a real display.
  for (int i = 0; i < 7; ++i) {
    p.setPen(QPen((mask >> i & 1) ? on : on.darker(420), t, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(seg[i]);
  }
}

// Cells 0-9, ':', '.', ' '.
void Glyphs(QPainter& p, const ImageRow& row) {
  static const int kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // cells must not be zero. When the width does not divide evenly, the rest stays at the right end
  // as plain background: 135 pixels in 13 cells gives 10 each and leaves 5.
  const int cw = row.width / row.cells;
  p.fillRect(0, 0, row.width, row.height, QColor(14, 22, 18));
  const QColor on(120, 240, 160);
  for (int c = 0; c < row.cells; ++c) {
    const QRectF cell(c * cw + 1.5, 1.5, cw - 3.0, row.height - 3.0);
    if (c < 10) {
      Segments(p, cell, kDigits[c], on);
    } else if (c == 10) {
      const double d = std::max(2.0, cw / 5.0);
      p.fillRect(QRectF(cell.center().x() - d / 2, cell.top() + cell.height() * 0.28, d, d), on);
      p.fillRect(QRectF(cell.center().x() - d / 2, cell.top() + cell.height() * 0.66, d, d), on);
    } else if (c == 11) {
      const double d = std::max(2.0, cw / 5.0);
      p.fillRect(QRectF(cell.center().x() - d / 2, cell.bottom() - d, d, d), on);
    }
  }
}

QPolygonF Triangle(QRectF r, int direction) {  // 0 left, 1 right, 2 up, 3 down
  QPolygonF t;
  switch (direction) {
    case 0: t << QPointF(r.left(), r.center().y()) << r.topRight() << r.bottomRight(); break;
    case 1: t << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft(); break;
    case 2: t << QPointF(r.center().x(), r.top()) << r.bottomRight() << r.bottomLeft(); break;
    default: t << r.topLeft() << r.topRight() << QPointF(r.center().x(), r.bottom()); break;
  }
  return t;
}

// The pixel size is 72 percent of the box height with a floor of 7, so a 20 pixel box gets 14. The
// width plays no part, so a word such as WRITE needs a box wide enough for it.
void Letter(QPainter& p, const QRectF& r, const QString& text, const QColor& ink) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(std::max(7, static_cast<int>(r.height() * 0.72)));
  font.setBold(true);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(r, Qt::AlignCenter, text);
}

// The symbol of a button, by its name, inside `r`.
void Symbol(QPainter& p, const QString& name, QRectF r, const QColor& ink) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  const double s = std::min(r.width(), r.height());
  // Most symbols are laid out in a centred square of 60 percent of the shorter side. In a 20 by 16
  // box s is 16 and the square is 9.6 wide, which leaves a margin for the bevel.
  const QRectF sq(r.center().x() - s * 0.3, r.center().y() - s * 0.3, s * 0.6, s * 0.6);
  // The first matching part wins, so the order of the tests is part of the rule: a name that holds
  // two of the parts gets the earlier symbol. A name that holds none, such as pan_speaker, leaves
  // the bare button face.
  auto has = [&](const char* part) { return name.contains(QLatin1String(part)); };
  if (has("group")) {
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(sq.left(), sq.top() + i * sq.height() / 3, sq.width(), sq.height() / 5));
  } else if (has("mono")) {
    Letter(p, r, QStringLiteral("1"), ink);
  } else if (has("stereo")) {
    Letter(p, r, QStringLiteral("2"), ink);
  } else if (has("btrack")) {
    Letter(p, r, QStringLiteral("B"), ink);
  } else if (has("monitor")) {
    Letter(p, r, QStringLiteral("MON"), ink);
  } else if (has("level")) {
    Letter(p, r, QStringLiteral("LV"), ink);
  } else if (has("play")) {
    p.drawPolygon(Triangle(sq, 1));
  } else if (has("stop")) {
    p.drawRect(sq.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05));
  } else if (has("pause")) {
    p.drawRect(QRectF(sq.left() + s * 0.05, sq.top(), s * 0.18, sq.height()));
    p.drawRect(QRectF(sq.right() - s * 0.23, sq.top(), s * 0.18, sq.height()));
  } else if (has("_rec") || has("rec_btn")) {
    p.setBrush(ink == kFaceLight ? ink : kHot);
    p.drawEllipse(sq);
  } else if (has("totop")) {
    p.drawRect(QRectF(sq.left(), sq.top(), s * 0.1, sq.height()));
    p.drawPolygon(Triangle(sq.adjusted(s * 0.12, 0, 0, 0), 0));
  } else if (has("back") || has("prevcue")) {
    // Half of the square, drawn twice, makes the double arrow. The cue variant adds a bar on the
    // side the arrows point to, beyond the square, so that the two buttons differ.
    const QRectF a(sq.left(), sq.top(), sq.width() / 2, sq.height());
    p.drawPolygon(Triangle(a, 0));
    p.drawPolygon(Triangle(a.translated(sq.width() / 2, 0), 0));
    if (has("prevcue")) p.drawRect(QRectF(sq.left() - s * 0.12, sq.top(), s * 0.08, sq.height()));
  } else if (has("next")) {
    const QRectF a(sq.left(), sq.top(), sq.width() / 2, sq.height());
    p.drawPolygon(Triangle(a, 1));
    p.drawPolygon(Triangle(a.translated(sq.width() / 2, 0), 1));
    if (has("nextcue")) p.drawRect(QRectF(sq.right() + s * 0.04, sq.top(), s * 0.08, sq.height()));
  } else if (has("loop")) {
    // An outline needs a pen and no brush; both are switched back afterwards so the arrow head on
    // the top edge is solid and has no border.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, std::max(1.5, s / 10)));
    p.drawRoundedRect(sq.adjusted(0, s * 0.1, 0, -s * 0.1), s * 0.15, s * 0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(Triangle(QRectF(sq.center().x(), sq.top(), s * 0.2, s * 0.2), 1));
  } else if (has("rauto")) {
    Letter(p, r, QStringLiteral("READ"), ink);
  } else if (has("wauto")) {
    Letter(p, r, QStringLiteral("WRITE"), ink);
  } else if (has("bgm")) {
    Letter(p, r, QStringLiteral("REC+PLAY"), ink);
  } else if (has("mute")) {
    Letter(p, r, QStringLiteral("M"), ink);
  } else if (has("solo")) {
    Letter(p, r, QStringLiteral("S"), ink);
  } else if (has("info")) {
    Letter(p, r, QStringLiteral("i"), ink);
  } else if (has("split")) {
    p.drawPolygon(Triangle(QRectF(sq.left(), sq.top(), sq.width() * 0.45, sq.height()), 0));
    p.drawPolygon(Triangle(QRectF(sq.center().x() + s * 0.05, sq.top(), sq.width() * 0.45, sq.height()), 1));
  } else if (has("mix_btn")) {
    p.drawPolygon(Triangle(QRectF(sq.left(), sq.top(), sq.width() * 0.45, sq.height()), 1));
    p.drawPolygon(Triangle(QRectF(sq.center().x() + s * 0.05, sq.top(), sq.width() * 0.45, sq.height()), 0));
  } else if (has("fold_vert")) {
    p.drawPolygon(Triangle(QRectF(sq.left(), sq.top(), sq.width(), sq.height() / 2), 2));
    p.drawPolygon(Triangle(QRectF(sq.left(), sq.center().y(), sq.width(), sq.height() / 2), 3));
  } else if (has("fold_horz")) {
    p.drawPolygon(Triangle(QRectF(sq.left(), sq.top(), sq.width() / 2, sq.height()), 0));
    p.drawPolygon(Triangle(QRectF(sq.center().x(), sq.top(), sq.width() / 2, sq.height()), 1));
  } else if (has("checkbox")) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.5));
    p.drawPolyline(QPolygonF() << QPointF(sq.left(), sq.center().y()) << QPointF(sq.center().x(), sq.bottom())
                               << sq.topRight());
  } else if (has("presetadd")) {
    p.drawRect(QRectF(sq.left(), sq.center().y() - s * 0.07, sq.width(), s * 0.14));
    p.drawRect(QRectF(sq.center().x() - s * 0.07, sq.top(), s * 0.14, sq.height()));
  } else if (has("presetdel")) {
    p.drawRect(QRectF(sq.left(), sq.center().y() - s * 0.07, sq.width(), s * 0.14));
  } else if (has("effect_btn")) {
    p.drawPolygon(Triangle(sq, 3));
  } else if (has("pan_point")) {
    p.setBrush(ink);
    p.drawEllipse(sq);
  }
}

// Cell i of a button strip: bit 0 disabled, bit 1 pressed, bit 2 on; a two-cell strip is off and on.
void Button(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  const int cw = row.width / row.cells;
  // In a strip that does not have two cells, these suffixes force the pressed or disabled state on
  // all cells, whatever the cell bits say. A strip of two cells ignores both.
  const bool pressedImage = name.endsWith(QLatin1String("_d"));
  const bool dimImage = name.endsWith(QLatin1String("_dim"));
  // The speaker switches come in groups of four per switch: on, off, pressed on, pressed off.
  const bool speakers = name == QLatin1String("pan_speaker");
  for (int c = 0; c < row.cells; ++c) {
    // For an ordinary strip cell 6 is binary 110, so it is on and pressed, and cell 5 is 101, on
    // and disabled, with a grey symbol on the blue face. In the speaker strip bit 0 means off
    // instead, so cells 0 and 2 are on and nothing there may count as disabled.
    const bool on = speakers ? (c & 1) == 0 : row.cells == 2 ? c == 1 : (c & 4) != 0;
    const bool disabled = speakers || row.cells == 2 ? false : (c & 1) != 0 || dimImage;
    const bool pressed = row.cells == 2 ? false : (c & 2) != 0 || pressedImage;
    const QRect cell(c * cw, 0, cw, row.height);
    const QColor face = on ? QColor(60, 110, 150) : kFace;
    Bevel(p, cell, pressed, face);
    QColor ink = disabled ? kFaceLight : (on ? QColor(255, 235, 150) : QColor(230, 232, 236));
    // The inset keeps the symbol off the bevel lines, and a pressed cell moves it one pixel down
    // and right so it follows the sunken face.
    const QRectF inner = QRectF(cell).adjusted(2, 2, -2, -2).translated(pressed ? 1 : 0, pressed ? 1 : 0);
    // A check box that is off shows no tick.
    if (on || name != QLatin1String("checkbox")) Symbol(p, name, inner, ink);
  }
}

void Arrow(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  const int direction = name.contains(QLatin1String("left")) ? 0 : name.contains(QLatin1String("right")) ? 1
                        : name.contains(QLatin1String("up")) ? 2 : 3;
  const int cw = row.width / row.cells;
  for (int c = 0; c < row.cells; ++c) {
    const QRect cell(c * cw, 0, cw, row.height);
    Bevel(p, cell, c == 2, c == 3 ? kFaceLight : kFace);
    const QColor ink = c == 1 ? kFaceLight : QColor(230, 232, 236);
    const double s = std::min(cw, row.height) * 0.4;
    // QRect's centre is rounded down to a whole pixel and half a pixel is added. A cell of 17
    // pixels from 0 has centre 8 and gives 8.5, its exact middle; one of 16 has centre 7 and gives
    // 7.5, half a pixel towards the top left.
    QRectF t(cell.center().x() + 0.5 - s / 2, cell.center().y() + 0.5 - s / 2, s, s);
    if (c == 2) t.translate(1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(Triangle(t, direction));
  }
}

void Panel(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  const QRect all(0, 0, row.width, row.height);
  // Later tests override earlier ones, except that bg2 lightens whatever base was chosen before
  // it, so it has to come last.
  QColor base = Skin(52);
  if (name.startsWith(QLatin1String("mixer"))) base = Skin(17).lighter(120);
  if (name.startsWith(QLatin1String("track_"))) base = QColor(58, 62, 72);
  if (name.contains(QLatin1String("bg2"))) base = base.lighter(115);
  p.fillRect(all, base);
  p.setPen(base.lighter(140));
  p.drawLine(all.topLeft(), all.topRight());
  p.drawLine(all.topLeft(), all.bottomLeft());
  p.setPen(Skin(13).darker(130));
  p.drawLine(all.bottomLeft(), all.bottomRight());
  p.drawLine(all.topRight(), all.bottomRight());
  // The frame lies one pixel outside the filled area: well(12, 7, 145, 18) fills x 12 to 156 and
  // frames it at 11 and 157. The rectangle stays hollow because the painter that Draw creates
  // starts without a brush, so wells have to be drawn before a brush is set.
  auto well = [&](int x, int y, int w, int h) {
    p.fillRect(x, y, w, h, QColor(14, 22, 18));
    p.setPen(base.darker(160));
    p.drawRect(x - 1, y - 1, w + 1, h + 1);
  };
  // These positions are pixels of fixed panel layouts and do not follow the row's size, so a
  // change of a panel's size in the table leaves the wells where they are.
  if (name == QLatin1String("ctrl_base")) {
    well(12, 7, 145, 18);
    well(212, 67, 74, 13);
  } else if (name == QLatin1String("bctrl_base")) {
    well(10, 10, 211, 30);
    well(306, 96, 101, 17);
  } else if (name.startsWith(QLatin1String("mixer")) && row.height >= 400) {
    // Strips: a name field on top, a meter well from y 132, a fader slot beside it.
    well(6, 6, row.width - 12, 14);
    well(row.width - 18, 132, 12, 160);
    p.fillRect(row.width / 2 - 10, 132, 3, 160, QColor(20, 20, 24));
    if (name.contains(QLatin1String("pro")) || name.contains(QLatin1String("pan_track"))) well(4, 130, 64, 64);
  } else if (name == QLatin1String("mixer_pan") || name == QLatin1String("pan_all")) {
    // Short mixer pictures can reach this branch because the strip branch asks for a height of 400
    // or more. The fill leaves the one pixel border drawn above.
    p.fillRect(all.adjusted(1, 1, -1, -1), QColor(24, 30, 40));
    p.setPen(QPen(QColor(70, 90, 120), 1, Qt::DotLine));
    p.drawLine(QPointF(row.width / 2.0, 2), QPointF(row.width / 2.0, row.height - 2));
    p.drawLine(QPointF(2, row.height / 2.0), QPointF(row.width - 2, row.height / 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(row.width * 0.15, row.height * 0.15, row.width * 0.7, row.height * 0.7));
  } else if (name == QLatin1String("pan_base")) {
    well(25, 58, 176, 176);
  } else if (name == QLatin1String("track_number") || name == QLatin1String("track_name")) {
    p.fillRect(all.adjusted(1, 1, -1, -1), QColor(30, 32, 38));
  } else if (name == QLatin1String("view_topleft") || name == QLatin1String("view_top") ||
             name == QLatin1String("view_ruler2")) {
    p.setPen(Skin(11));
    p.drawLine(0, row.height - 1, row.width - 1, row.height - 1);
  } else if (name == QLatin1String("el_base_top") || name == QLatin1String("effect_bg")) {
    for (int y = 2; y < row.height - 2; y += 4) {
      p.setPen(base.lighter(108));
      p.drawLine(2, y, row.width - 3, y);
    }
  }
}

void Tile(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  const QRect all(0, 0, row.width, row.height);
  if (name == QLatin1String("view_ruler")) {
    p.fillRect(all, Skin(52));
    p.setPen(Skin(11));
    p.drawLine(0, row.height - 1, row.width - 1, row.height - 1);
    p.setPen(Skin(53));
    p.drawLine(0, row.height - 6, 0, row.height - 2);
    p.drawLine(8, row.height - 4, 8, row.height - 2);
  } else if (name == QLatin1String("navi_bg")) {
    p.fillRect(all, QColor(34, 38, 46));
    p.setPen(QColor(46, 52, 62));
    p.drawLine(0, 0, row.width - 1, 0);
    // The line stops halfway across, so copies placed next to each other give a dashed line.
    p.drawLine(0, row.height / 2, row.width / 2, row.height / 2);
  } else if (name == QLatin1String("track_bar")) {
    p.fillRect(all, QColor(70, 100, 140));
    p.setPen(QColor(90, 124, 168));
    p.drawLine(0, 0, row.width - 1, row.height - 1);
  } else {
    p.fillRect(all, QColor(58, 62, 72));
    p.setPen(QColor(44, 46, 54));
    p.drawLine(0, row.height - 1, row.width - 1, row.height - 1);
  }
}

void Meter(QPainter& p, const ImageRow& row) {
  const int w = row.width / 2;
  p.fillRect(0, 0, row.width, row.height, QColor(10, 10, 12));
  for (int y = 0; y + 1 < row.height; y += 3) {
    // The level falls from 1 at the top. With a height of 100, row 12 is at 0.88 and hot, row 18
    // at 0.82 and warm, and row 36 at 0.64 and green.
    const double level = 1.0 - static_cast<double>(y) / row.height;
    const QColor lit = level > 0.85 ? kHot : level > 0.65 ? kWarm : kLit;
    p.fillRect(1, y, w - 2, 2, lit);
    p.fillRect(w + 1, y, w - 2, 2, lit.darker(400));
  }
}

void Mark(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  QColor colour(240, 200, 40);
  if (name.startsWith(QLatin1String("mark_s")) || name.startsWith(QLatin1String("mark_e"))) colour = QColor(80, 200, 110);
  if (name.startsWith(QLatin1String("loop"))) colour = QColor(90, 150, 240);
  if (name.startsWith(QLatin1String("fade")) || name.startsWith(QLatin1String("pan_point"))) colour = QColor(240, 240, 240);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const double w = row.width, h = row.height;
  QPolygonF flag;
  // Names ending in _e have the pole on the right and the flag to the left, the mirror image of
  // the default. This test comes first, so a fade or pan_point name with that ending also gets a
  // flag instead of a square handle.
  if (name.endsWith(QLatin1String("_e"))) {
    flag << QPointF(w, 0) << QPointF(w, h) << QPointF(w - 1.5, h) << QPointF(w - 1.5, h * 0.6) << QPointF(0, h * 0.3);
  } else if (name.startsWith(QLatin1String("fade")) || name == QLatin1String("pan_point_s")) {
    // A square handle: a coloured rim 2 pixels wide around a dark middle. No flag points exist in
    // this branch, so it returns before the polygon is drawn.
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    p.setBrush(QColor(40, 40, 48));
    p.drawRect(QRectF(3, 3, w - 6, h - 6));
    return;
  } else {
    flag << QPointF(0, 0) << QPointF(0, h) << QPointF(1.5, h) << QPointF(1.5, h * 0.6) << QPointF(w, h * 0.3);
  }
  p.drawPolygon(flag);
}

void Line(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  QColor colour = QColor(240, 200, 40);
  if (name == QLatin1String("loop_line")) colour = QColor(90, 150, 240);
  if (name == QLatin1String("sec_line")) colour = QColor(80, 200, 110);
  if (name.startsWith(QLatin1String("line_"))) colour = name.endsWith('1') ? Skin(11) : Skin(13);
  for (int y = 0; y < row.height; ++y) {
    for (int x = 0; x < row.width; ++x) {
      // A line one pixel wide is dashed, three rows drawn and one left out; wider pictures are
      // solid. The transparent fill changes nothing, so the gap depends on Draw having cleared the
      // image.
      const bool dash = row.width == 1 ? (y % 4) < 3 : true;
      p.fillRect(x, y, 1, 1, dash ? colour : QColor(0, 0, 0, 0));
    }
  }
}

void Icon(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  const QRectF all(0, 0, row.width, row.height);
  if (name.startsWith(QLatin1String("Zoom"))) {
    p.setPen(QPen(QColor(20, 20, 24), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(1, row.height / 2.0), QPointF(row.width - 1, row.height / 2.0));
    if (name.startsWith(QLatin1String("ZoomI"))) p.drawLine(QPointF(row.width / 2.0, 1), QPointF(row.width / 2.0, row.height - 1));
  } else if (name.endsWith(QLatin1String("resize"))) {
    p.fillRect(all, Skin(52));
    p.setPen(QColor(150, 154, 162));
    // Diagonals for the lower right corner: in a 16 pixel square the line for 4 runs from (4, 15)
    // to (15, 4), and the following ones get shorter.
    for (int i = 4; i < row.width; i += 4) p.drawLine(i, row.height - 1, row.width - 1, i);
  } else if (name == QLatin1String("pan_speaker")) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 222, 228));
    p.drawRect(QRectF(3, 5, 4, 6));
    p.drawPolygon(QPolygonF() << QPointF(7, 5) << QPointF(12, 1) << QPointF(12, 15) << QPointF(7, 11));
  } else if (name == QLatin1String("multi_icon")) {
    for (int i = 0; i < 3; ++i) {
      p.fillRect(QRectF(1, 1 + i * 5, 14, 4), QColor(60, 110, 150));
      p.fillRect(QRectF(3, 2.5 + i * 5, 10, 1), QColor(200, 230, 255));
    }
  }
}

void Thumb(QPainter& p, const ImageRow& row) {
  const bool dim = Name(row).endsWith(QLatin1String("_dim"));
  const QRect all(0, 0, row.width, row.height);
  Bevel(p, all, false, dim ? QColor(70, 72, 78) : QColor(170, 176, 188));
  p.setPen(dim ? QColor(90, 92, 98) : QColor(30, 30, 36));
  if (row.width > row.height) p.drawLine(2, row.height / 2, row.width - 3, row.height / 2);
  else p.drawLine(row.width / 2, 2, row.width / 2, row.height - 3);
}

// Scroll thumb ends and centres, and the tracks.
void Scroll(QPainter& p, const ImageRow& row) {
  const QString name = Name(row);
  // Direction and part both come from the name. The line and _bg_ tests return early, so what is
  // left below is a piece of the thumb.
  const bool horizontal = name.contains(QLatin1String("rl"));
  const QRect all(0, 0, row.width, row.height);
  if (name.contains(QLatin1String("line"))) {
    p.fillRect(all, QColor(34, 36, 42));
    p.setPen(QColor(24, 25, 30));
    if (horizontal) p.drawLine(0, row.height / 2, row.width - 1, row.height / 2);
    else p.drawLine(row.width / 2, 0, row.width / 2, row.height - 1);
    return;
  }
  if (name.contains(QLatin1String("_bg_"))) {
    p.fillRect(all, QColor(54, 56, 62));
    return;
  }
  // The thumb: a raised bar across the thickness with rounded ends in the caps.
  p.fillRect(all, QColor(34, 36, 42));
  const QColor body(130, 140, 160), edge(200, 206, 218);
  if (horizontal) {
    QRect bar(0, 2, row.width, row.height - 4);
    // An end piece stops one pixel short on its outer side and reaches its inner side; a piece
    // without an end in its name fills the full length, so the parts join without a gap.
    if (name.endsWith(QLatin1String("left"))) bar.setLeft(1);
    if (name.endsWith(QLatin1String("right"))) bar.setRight(row.width - 2);
    p.fillRect(bar, body);
    p.setPen(edge);
    p.drawLine(bar.left(), bar.top(), bar.right(), bar.top());
    if (name.endsWith(QLatin1String("left"))) p.drawLine(bar.left(), bar.top(), bar.left(), bar.bottom());
  } else {
    QRect bar(2, 0, row.width - 4, row.height);
    if (name.endsWith(QLatin1String("top"))) bar.setTop(1);
    if (name.endsWith(QLatin1String("bottom"))) bar.setBottom(row.height - 2);
    p.fillRect(bar, body);
    p.setPen(edge);
    p.drawLine(bar.left(), bar.top(), bar.left(), bar.bottom());
    if (name.endsWith(QLatin1String("top"))) p.drawLine(bar.left(), bar.top(), bar.right(), bar.top());
  }
}

// The caption picture; its parts are cut at fixed rectangles.
void Frame(QPainter& p, const ImageRow& row) {
  // The window sample fills 61 by 61 pixels at the top left; the buttons lie to its right and
  // below. The furthest reach x 97 and y 76, so the picture needs at least 98 by 77 pixels to hold
  // them all.
  p.fillRect(0, 0, row.width, row.height, Skin(0));
  const QColor border = Skin(2), band = Skin(3);
  p.fillRect(0, 0, 61, 61, border);
  p.fillRect(QRect(4, 0, 53, 24), band);
  // Alternate rows of the caption are repainted a little lighter, from 100 percent at the top to
  // 122 percent at row 22. These lines also cross the side borders, so the outer edges are drawn
  // after them.
  for (int y = 0; y < 24; y += 2) {
    p.setPen(band.lighter(100 + y));
    p.drawLine(0, y, 60, y);
  }
  p.setPen(border.lighter(160));
  p.drawLine(0, 0, 60, 0);
  p.drawLine(0, 0, 0, 60);
  p.setPen(border.darker(160));
  p.drawLine(0, 60, 60, 60);
  p.drawLine(60, 0, 60, 60);
  p.fillRect(QRect(4, 24, 53, 33), Skin(52));
  // Buttons of two cells (normal, pressed) of 14 pixels.
  auto button = [&](int x, int y, int h, const QString& symbol) {
    for (int c = 0; c < 2; ++c) {
      const QRect cell(x + c * 14, y, 14, h);
      Bevel(p, cell, c == 1, c == 1 ? band.darker(130) : band);
      Letter(p, QRectF(cell).translated(c, c), symbol, QColor(240, 240, 245));
    }
  };
  button(70, 5, 13, QStringLiteral("_"));
  button(70, 21, 14, QString(QChar(0x25A1)));
  button(70, 37, 14, QString(QChar(0x00D7)));
  button(70, 53, 13, QString(QChar(0x02C4)));
  button(1, 64, 13, QStringLiteral("S"));
  button(32, 64, 13, QStringLiteral("L"));
}

// The title pictures' look: the skin's dark blue fading down, crossed by three damped waves whose
// middle, amplitude and period change from one to the next.
struct WaveLook {
  // mid and midStep are fractions of the height, the others are pixels. The Step values are
  // applied once per layer: added to mid and period, taken from amplitude. A full wave is 2 pi
  // times period long, about 138 pixels for 22. At a distance of spread from centre the wave has
  // about 37 percent of its height. Callers fill the fields by position, so their order matters.
  double mid, midStep, amplitude, amplitudeStep, period, periodStep, centre, spread;
};

void TitleBackground(QPainter& p, int width, int height, const WaveLook& look) {
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, Skin(2));
  sky.setColorAt(1, Skin(5).darker(150));
  p.fillRect(QRectF(0, 0, width, height), sky);
  p.setRenderHint(QPainter::Antialiasing);
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath wave;
    const double mid = height * (look.mid + layer * look.midStep), amplitude = look.amplitude - layer * look.amplitudeStep;
    for (int x = 0; x <= width; x += 2) {
      const double y = mid - amplitude * std::sin(x / (look.period + layer * look.periodStep)) *
                                 std::exp(-std::pow((x - look.centre) / look.spread, 2));
      // The path has to start at the first point, otherwise the first line would come from the
      // origin.
      if (x == 0) wave.moveTo(x, y);
      else wave.lineTo(x, y);
    }
    p.setPen(QPen(QColor(120 + layer * 40, 200, 255, 220 - layer * 50), 2.0 - layer * 0.4));
    p.drawPath(wave);
  }
}

void Splash(QPainter& p, const ImageRow& row) {
  const QRectF all(0, 0, row.width, row.height);
  TitleBackground(p, row.width, row.height, {0.62, 0.08, 26.0, 7.0, 22.0, 9.0, 200.0, 170.0});
  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(40);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(245, 245, 250));
  p.drawText(QRectF(0, 34, row.width, 56), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("VelnorSound5"));
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(13);
  p.setFont(small);
  p.setPen(QColor(200, 210, 235));
  p.drawText(QRectF(0, 88, row.width, 20), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Multitrack sound editor"));
  p.drawText(QRectF(0, row.height - 28, row.width - 14, 20), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Starting..."));
  p.setPen(QColor(255, 255, 255, 90));
  p.setBrush(Qt::NoBrush);
  // Half a pixel in from each side centres the one pixel pen on the outermost pixels, which keeps
  // the line sharp with the antialiasing TitleBackground left on.
  p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

// One tab per state cell (normal, hot, current, pressed), with the group's mark: a wave for the
// effects, two channels for the channel tools.
void Tab(QPainter& p, const ImageRow& row) {
  const bool channels = Name(row).endsWith(QLatin1String("02"));
  const int width = row.width / row.cells;
  p.fillRect(0, 0, row.width, row.height, Skin(52));
  p.setRenderHint(QPainter::Antialiasing);
  for (int cell = 0; cell < row.cells; ++cell) {
    const int x = cell * width;
    // The path is left open at the bottom: filling closes it, but the outline does not, so the tab
    // has no line along its lower edge.
    QPainterPath tab;
    tab.moveTo(x, row.height);
    tab.lineTo(x + 6, 1);
    tab.lineTo(x + width - 7, 1);
    tab.lineTo(x + width - 1, row.height);
    const QColor face = cell == 2 ? QColor(226, 226, 226) : cell == 1 || cell == 3 ? QColor(120, 126, 138) : QColor(96, 104, 120);
    p.setPen(QColor(150, 154, 162));
    p.setBrush(face);
    p.drawPath(tab);
    p.setPen(QPen(cell == 2 ? QColor(30, 60, 90) : QColor(230, 230, 230), 1.5));
    p.setBrush(Qt::NoBrush);
    const double left = x + width / 2.0 - 12, mid = row.height / 2.0 + 1;
    if (channels) {
      p.drawRect(QRectF(left + 2, mid - 6, 20, 4));
      p.drawRect(QRectF(left + 2, mid + 2, 20, 4));
    } else {
      QPainterPath wave;
      for (int i = 0; i <= 24; ++i) {
        const QPointF point(left + i, mid - 5 * std::sin(i * 3.14159265358979 / 6));
        if (i == 0) wave.moveTo(point);
        else wave.lineTo(point);
      }
      p.drawPath(wave);
    }
  }
}

QImage Draw(const ImageRow& row) {
  QImage image(row.width, row.height, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and several painters leave parts of the picture
  // untouched, so it is cleared first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  // No default case, so a compiler can warn when a new look has no painter here; such a row would
  // come out fully transparent.
  switch (row.look) {
    case Look::Panel: Panel(p, row); break;
    case Look::Tile: Tile(p, row); break;
    case Look::Button: Button(p, row); break;
    case Look::Arrow: Arrow(p, row); break;
    case Look::Cap:
    case Look::Track: Scroll(p, row); break;
    case Look::Glyphs: Glyphs(p, row); break;
    case Look::Meter: Meter(p, row); break;
    case Look::Mark: Mark(p, row); break;
    case Look::Line: Line(p, row); break;
    case Look::Icon: Icon(p, row); break;
    case Look::Thumb: Thumb(p, row); break;
    case Look::Frame: Frame(p, row); break;
    case Look::Splash: Splash(p, row); break;
    case Look::Tab: Tab(p, row); break;
  }
  // The painter has to finish before the image is handed out, since it still points at it.
  p.end();
  return image;
}

}  // namespace

std::vector<SkinPicture> SkinPictures() {
  std::vector<SkinPicture> pictures;
  QSet<QString> drawn;
  for (const ImageRow& row : skin::kSkinImages) {
    // The first row with a name decides the picture, and later rows with that name are skipped.
    // The named pictures below are not checked against this set.
    if (drawn.contains(Name(row))) continue;
    drawn.insert(Name(row));
    pictures.push_back({Name(row), Draw(row)});
  }
  for (const ImageRow& row : skin::kNamedPictures) pictures.push_back({Name(row), Draw(row)});
  return pictures;
}

std::vector<SkinPicture> AboutPictures() {
  std::vector<SkinPicture> pictures;
  // The banner: the start-up picture's look at the box's width (237 dialog units are 356 pixels).
  const ImageRow banner{"AboutPicture", 356, 90, 1, Look::Splash, "About box"};
  // Left unfilled because TitleBackground paints all of it with an opaque gradient. The row is
  // used for its name and size alone; going through Draw would add the start-up texts.
  QImage image(banner.width, banner.height, QImage::Format_ARGB32);
  {
    QPainter p(&image);
    TitleBackground(p, banner.width, banner.height,
                    {0.5, 0.12, 20.0, 6.0, 18.0, 8.0, banner.width / 2.0, 150.0});
  }
  pictures.push_back({QString::fromLatin1(banner.name), image});
  // The credits: a loudspeaker for the audio libraries, a film strip for the codecs.
  QImage speaker(32, 32, QImage::Format_ARGB32);
  speaker.fill(QColor(240, 240, 240));
  {
    QPainter p(&speaker);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Skin(3));
    p.drawRect(QRectF(5, 11, 7, 10));
    p.drawPolygon(QPolygonF() << QPointF(12, 11) << QPointF(21, 4) << QPointF(21, 28) << QPointF(12, 21));
    p.setPen(QPen(Skin(3), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree from three o'clock, so this runs from 60 degrees
    // below to 60 above and opens towards the speaker.
    p.drawArc(QRectF(18, 9, 10, 14), -60 * 16, 120 * 16);
  }
  pictures.push_back({QStringLiteral("CreditsSound"), speaker});
  QImage film(32, 32, QImage::Format_ARGB32);
  film.fill(QColor(240, 240, 240));
  {
    QPainter p(&film);
    p.fillRect(QRect(3, 6, 26, 20), QColor(40, 40, 48));
    for (int i = 0; i < 5; ++i) {
      p.fillRect(QRect(5 + i * 5, 8, 3, 2), QColor(240, 240, 240));
      p.fillRect(QRect(5 + i * 5, 22, 3, 2), QColor(240, 240, 240));
    }
    p.fillRect(QRect(6, 12, 20, 8), QColor(90, 150, 240));
  }
  pictures.push_back({QStringLiteral("CreditsCodec"), film});
  return pictures;
}

}  // namespace art
