// DrawFrameControl: the standard control parts drawn in the system colours.
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "kernel/errors.h"
#include "ui/dc.h"

using vs::kernel::Fail;
using vs::ui::DcOf;
using vs::ui::DeviceContext;
using vs::ui::SystemColor;
using vs::ui::ToQColor;

namespace {

// Draws push buttons, check and radio marks, scroll arrows, caption buttons and menu marks from
// simple shapes. DrawFrameControl picks a branch by type, reads the part from the low byte of
// state and the look from the higher flags. Bordered parts get their face from Face, which draws
// through FillRect, FrameRect or DrawEdge on the HDC, and only afterwards is a painter opened for
// the glyph. Face works in logical units, while Arrow, Tick and CaptionGlyph expect rectangles
// already converted to device pixels. A painter that does not open still counts as success.
QColor Sys(int index) { return ToQColor(SystemColor(index)); }

// RECT ends one past the last pixel while QRect::right() is the last pixel itself, so the ends are
// summed: left 2 and width 10 give 12, where r.right() would give 11.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// A raised face (sunk when pushed), as push buttons and scroll arrows have it.
// Answers the face inside the border.
QRect Face(HDC hdc, const QRect& r, UINT state) {
  RECT edges = ToRect(r);
  UINT edge = (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED;
  if (state & DFCS_FLAT) {
    FillRect(hdc, &edges, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)));
    FrameRect(hdc, &edges, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNSHADOW + 1)));
    return r.adjusted(1, 1, -1, -1);
  }
  // BF_ADJUST writes the inside back into edges. Under MM_TEXT the two rings take two pixels a
  // side, so 0,0,20,20 comes back as 2,2,18,18.
  DrawEdge(hdc, &edges, edge, BF_RECT | BF_MIDDLE | BF_ADJUST);
  return QRect(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top);
}

// A filled triangle pointing `direction` (DFCS_SCROLLUP … RIGHT) centred in `r`.
void Arrow(QPainter& p, const QRectF& r, UINT direction, const QColor& color) {
  // The base is twice the height: a 15 by 15 area gives size 5, so a triangle 10 wide and 5 high.
  // The floor of 2 keeps it visible in tiny buttons.
  const double size = std::max(2.0, std::min(r.width(), r.height()) / 3);
  const QPointF c = r.center();
  QPolygonF tri;
  switch (direction) {
    case DFCS_SCROLLUP:
      tri << QPointF(c.x(), c.y() - size / 2) << QPointF(c.x() - size, c.y() + size / 2) << QPointF(c.x() + size, c.y() + size / 2);
      break;
    case DFCS_SCROLLLEFT:
      tri << QPointF(c.x() - size / 2, c.y()) << QPointF(c.x() + size / 2, c.y() - size) << QPointF(c.x() + size / 2, c.y() + size);
      break;
    case DFCS_SCROLLRIGHT:
      tri << QPointF(c.x() + size / 2, c.y()) << QPointF(c.x() - size / 2, c.y() - size) << QPointF(c.x() - size / 2, c.y() + size);
      break;
    // DFCS_SCROLLDOWN is handled here, together with codes that have no case above.
    default:
      tri << QPointF(c.x(), c.y() + size / 2) << QPointF(c.x() - size, c.y() - size / 2) << QPointF(c.x() + size, c.y() - size / 2);
      break;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(tri);
}

// A tick mark filling most of `r`.
void Tick(QPainter& p, const QRectF& r, const QColor& color) {
  QPen pen(color, std::max(1.5, r.width() / 6));
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPolygonF mark;
  // In a 10 by 10 area at the origin the stroke runs from (2, 5) down to (4.2, 7.2) and up to (8,
  // 2.8).
  mark << QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.5)
       << QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72)
       << QPointF(r.left() + r.width() * 0.8, r.top() + r.height() * 0.28);
  p.drawPolyline(mark);
}

// The glyph of a caption button centred in `r`.
void CaptionGlyph(QPainter& p, const QRectF& r, UINT kind, const QColor& color) {
  const double s = std::max(3.0, std::min(r.width(), r.height()) / 2);
  const QRectF g(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  QPen pen(color, std::max(1.0, s / 5));
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case DFCS_CAPTIONCLOSE:
      p.drawLine(g.topLeft(), g.bottomRight());
      p.drawLine(g.topRight(), g.bottomLeft());
      break;
    case DFCS_CAPTIONMIN:
      p.drawLine(QPointF(g.left(), g.bottom()), g.bottomRight());
      break;
    case DFCS_CAPTIONMAX:
      p.drawRect(g);
      p.drawLine(g.topLeft() + QPointF(0, pen.widthF()), g.topRight() + QPointF(0, pen.widthF()));
      break;
    case DFCS_CAPTIONRESTORE:
      // Two squares of two thirds the size, lower left and upper right. With s 9 they are 6 wide
      // and 3 apart, and with no brush both outlines show in full.
      p.drawRect(g.adjusted(0, s / 3, -s / 3, 0));
      p.drawRect(g.adjusted(s / 3, 0, 0, -s / 3));
      break;
    // Other kinds get a question mark. Since s is at least 3, the pixel size never drops below 4,
    // and Qt needs it above zero.
    default: {
      QFont font = p.font();
      font.setPixelSize(static_cast<int>(s * 1.6));
      font.setBold(true);
      p.setFont(font);
      p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
    }
  }
}

}  // namespace

VS_API BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const QRect logical(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  // This comes before the type is looked at, so an empty rectangle answers TRUE even for an
  // unknown type.
  if (logical.isEmpty()) return TRUE;
  const UINT kind = state & 0xFF;
  const bool inactive = (state & DFCS_INACTIVE) != 0;
  const QColor ink = inactive ? Sys(COLOR_GRAYTEXT) : Sys(COLOR_BTNTEXT);
  switch (type) {
    case DFC_BUTTON: {
      if (kind & DFCS_BUTTONPUSH) {
        QRect face = Face(hdc, logical, state);
        // The caller's rectangle is written only here, for push buttons; the other parts leave it
        // as it was.
        if (state & DFCS_ADJUSTRECT) *rect = ToRect(face);
        return TRUE;
      }
      const bool radio = (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) != 0;
      // The box sits square at the left, centred vertically.
      const int side = std::min(logical.width(), logical.height());
      // A rectangle 12 wide and 20 high gives side 12 and a box starting 4 below the top; a wide
      // one keeps its top.
      QRect box(logical.left(), logical.top() + (logical.height() - side) / 2, side, side);
      const QColor well = (inactive || (state & DFCS_PUSHED)) ? Sys(COLOR_BTNFACE) : Sys(COLOR_WINDOW);
      if (!radio) {
        // The border is drawn before the painter below is opened, because FrameRect and DrawEdge
        // open painters of their own on the same context.
        RECT edges = ToRect(box);
        if (state & (DFCS_FLAT | DFCS_MONO)) {
          FrameRect(hdc, &edges, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOWFRAME + 1)));
          edges = ToRect(box.adjusted(1, 1, -1, -1));
        } else {
          DrawEdge(hdc, &edges, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        }
        DeviceContext::Painter painter(*dc);
        if (!painter) return TRUE;
        QRect inside = dc->ToDevice(QRect(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top));
        painter->fillRect(inside, well);
        if (state & DFCS_CHECKED) {
          painter->setRenderHint(QPainter::Antialiasing, true);
          Tick(*painter, QRectF(inside), (kind & DFCS_BUTTON3STATE) ? Sys(COLOR_GRAYTEXT) : ink);
        }
        return TRUE;
      }
      DeviceContext::Painter painter(*dc);
      if (!painter) return TRUE;
      // The one-pixel pen straddles the path, so half a pixel comes off each side: in a 13-pixel
      // box the circle spans 0.5 to 12.5 and its stroke 0 to 13.
      QRectF circle = QRectF(dc->ToDevice(box)).adjusted(0.5, 0.5, -0.5, -0.5);
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(Sys(COLOR_BTNSHADOW), 1));
      painter->setBrush(well);
      painter->drawEllipse(circle);
      if (state & DFCS_CHECKED) {
        const double d = circle.width() / 2.6;
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        painter->drawEllipse(circle.center(), d / 2, d / 2);
      }
      return TRUE;
    }
    case DFC_SCROLL: {
      if (kind == DFCS_SCROLLSIZEGRIP || kind == DFCS_SCROLLSIZEGRIPRIGHT) {
        DeviceContext::Painter painter(*dc);
        if (!painter) return TRUE;
        QRect r = dc->ToDevice(logical);
        painter->fillRect(r, Sys(COLOR_BTNFACE));
        // Diagonal ridges in the bottom-right corner, light above dark.
        const int side = std::min(r.width(), r.height());
        const QPoint corner = r.bottomRight();
        // Three lines are drawn out of every four: offset 3 covers d 3 to 5, and d 6 keeps the
        // face colour as a gap before offset 7.
        for (int offset = 3; offset < side; offset += 4) {
          for (int k = 0; k < 3; ++k) {
            QColor color = k == 0 ? Sys(COLOR_BTNHIGHLIGHT) : Sys(COLOR_BTNSHADOW);
            const int d = offset + k;
            // A ridge cut short at the edge: from d equal to side on, the line's ends would leave
            // the square.
            if (d >= side) break;
            painter->setPen(QPen(color, 0));
            painter->drawLine(QPoint(corner.x() - d, corner.y()), QPoint(corner.x(), corner.y() - d));
          }
        }
        return TRUE;
      }
      QRect face = Face(hdc, logical, state);
      DeviceContext::Painter painter(*dc);
      if (!painter) return TRUE;
      painter->setRenderHint(QPainter::Antialiasing, true);
      QRectF glyph = QRectF(dc->ToDevice(face));
      // The shift comes after ToDevice, so a pushed glyph moves by one device pixel whatever the
      // mapping.
      if (state & DFCS_PUSHED) glyph.translate(1, 1);
      Arrow(*painter, glyph, kind == DFCS_SCROLLCOMBOBOX ? DFCS_SCROLLDOWN : kind, ink);
      return TRUE;
    }
    case DFC_CAPTION: {
      QRect face = Face(hdc, logical, state);
      DeviceContext::Painter painter(*dc);
      if (!painter) return TRUE;
      painter->setRenderHint(QPainter::Antialiasing, true);
      QRectF glyph = QRectF(dc->ToDevice(face));
      if (state & DFCS_PUSHED) glyph.translate(1, 1);
      CaptionGlyph(*painter, glyph, kind, ink);
      return TRUE;
    }
    case DFC_MENU: {
      // Marks only, on the menu's own background.
      DeviceContext::Painter painter(*dc);
      if (!painter) return TRUE;
      painter->setRenderHint(QPainter::Antialiasing, true);
      QRectF r = QRectF(dc->ToDevice(logical));
      const QColor mark = inactive ? Sys(COLOR_GRAYTEXT) : Sys(COLOR_MENUTEXT);
      if (kind == DFCS_MENUCHECK) {
        Tick(*painter, r, mark);
      } else if (kind == DFCS_MENUBULLET) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(mark);
        const double d = std::min(r.width(), r.height()) / 3;
        painter->drawEllipse(r.center(), d / 2, d / 2);
      } else {
        // The submenu arrow of right-to-left menus points left, hence the apparent swap of
        // directions.
        Arrow(*painter, r, kind == DFCS_MENUARROWRIGHT ? DFCS_SCROLLLEFT : DFCS_SCROLLRIGHT, mark);
      }
      return TRUE;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
}
