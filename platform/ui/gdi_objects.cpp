// Pens, brushes, bitmaps and the stock objects.
#include "ui/gdi_objects.h"

#include <QFontMetrics>
#include <array>
#include <cstring>
#include <mutex>

namespace vs::ui {

// Turns GDI-style descriptions of pens, hatches, fonts and bitmaps into the Qt objects that draw
// them, and builds the shared objects programs can use without creating them. The conversions keep
// no state, whereas the stock objects, system brushes and default bitmap are each built on first
// request behind a once_flag. Building marks an object as stock and then passes it through
// InsertGdiObject, which gives it its handle. A bitmap's pixels live in its own buffer, and a
// drawing call on it runs Image(), then the painting, then Commit().
QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

// Goes channel by channel because COLORREF keeps red in its low byte while QRgb keeps blue there.
// Alpha is dropped, so a translucent colour comes back as its plain RGB.
COLORREF FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

QPen GdiPen::ToQPen() const {
  static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  QPen qpen(ToQColor(color));
  // Only PS_SOLID to PS_DASHDOTDOT index the table. Other styles fall back to a solid line,
  // PS_NULL among them, so a caller has to test IsNull() itself before drawing with the result.
  qpen.setStyle(style >= PS_SOLID && style <= PS_DASHDOTDOT ? kStyles[style] : Qt::SolidLine);
  // The platform's own dash lengths, in pen widths (pixels for a cosmetic pen).
  switch (style) {
    case PS_DASH:
      qpen.setDashPattern({18, 6});
      break;
    case PS_DOT:
      qpen.setDashPattern({3, 3});
      break;
    case PS_DASHDOT:
      qpen.setDashPattern({9, 6, 3, 6});
      break;
    case PS_DASHDOTDOT:
      qpen.setDashPattern({9, 3, 3, 3, 3, 3});
      break;
    default:
      break;
  }
  if (width <= 1 && !Geometric()) {
    // A cosmetic pen is one device pixel wide whatever the mapping.
    qpen.setWidth(0);
    qpen.setCosmetic(true);
  } else {
    // A geometric pen of width 0 is raised to 1 here, since Qt treats a zero width as cosmetic and
    // the line would stop scaling with the mapping.
    qpen.setWidthF(std::max(1, width));
  }
  // Pens created without cap or join flags take the default branches and get round caps and round
  // joins.
  switch (flags & PS_ENDCAP_MASK) {
    case PS_ENDCAP_FLAT:
      qpen.setCapStyle(Qt::FlatCap);
      break;
    case PS_ENDCAP_SQUARE:
      qpen.setCapStyle(Qt::SquareCap);
      break;
    default:
      qpen.setCapStyle(Qt::RoundCap);
  }
  switch (flags & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
      qpen.setJoinStyle(Qt::BevelJoin);
      break;
    case PS_JOIN_MITER:
      qpen.setJoinStyle(Qt::MiterJoin);
      break;
    default:
      qpen.setJoinStyle(Qt::RoundJoin);
  }
  return qpen;
}

// An unknown style sets no pixels, which leaves a tile of plain background. The lines are placed
// to continue across tile edges: HS_BDIAGONAL, for one, runs from (7, 0) down to (0, 7).
QImage HatchTile(int style, COLORREF color, std::optional<COLORREF> background) {
  QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
  tile.fill(background ? ToQColor(*background) : QColor(Qt::transparent));
  // The ink is fully opaque, so its premultiplied value equals its plain one and setPixel can
  // store it unconverted.
  const QRgb ink = ToQColor(color).rgba();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (style) {
        case HS_HORIZONTAL:
          on = y == 3;
          break;
        case HS_VERTICAL:
          on = x == 4;
          break;
        case HS_FDIAGONAL:
          on = x == y;
          break;
        case HS_BDIAGONAL:
          on = x + y == 7;
          break;
        case HS_CROSS:
          on = y == 3 || x == 4;
          break;
        case HS_DIAGCROSS:
          on = x == y || x + y == 7;
          break;
        default:
          break;
      }
      if (on) tile.setPixel(x, y, ink);
    }
  }
  return tile;
}

QFont ToQFont(const LOGFONTA& logical) {
  QString face = QString::fromUtf8(logical.lfFaceName);
  QFont font;
  if (!face.isEmpty()) {
    font.setFamily(face);
  } else {
    // No face: the generic one the pitch and family ask for.
    const int family = logical.lfPitchAndFamily & 0xF0;
    if ((logical.lfPitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN) {
      font.setFamily(QStringLiteral("monospace"));
      font.setStyleHint(QFont::TypeWriter);
      font.setFixedPitch(true);
    } else if (family == FF_ROMAN) {
      font.setFamily(QStringLiteral("serif"));
      font.setStyleHint(QFont::Serif);
    } else {
      font.setFamily(QStringLiteral("sans-serif"));
      font.setStyleHint(QFont::SansSerif);
    }
  }
  // Qt gets only two weights: 600 becomes normal, 700 and above bold. Weight and slant are set
  // before the height because the metrics measured below depend on them.
  font.setWeight(logical.lfWeight >= FW_BOLD ? QFont::Bold : QFont::Normal);
  font.setItalic(logical.lfItalic != 0);
  font.setUnderline(logical.lfUnderline != 0);
  font.setStrikeOut(logical.lfStrikeOut != 0);
  LONG height = logical.lfHeight;
  if (height == 0) height = -12;
  // A negative height is the character size itself, so -12 gives 12 pixels.
  if (height < 0) {
    font.setPixelSize(-height);
  } else {
    // A cell height: scale the character size so ascent plus descent comes out at it.
    font.setPixelSize(height);
    // With a height of 16 and a measured cell of 19, the size becomes 16 * 16 / 19 = 13. The
    // division rounds down, and max keeps the size from reaching 0, which Qt rejects.
    int cell = QFontMetrics(font).height();
    if (cell > 0) font.setPixelSize(std::max(1, height * height / cell));
  }
  return font;
}

// The bits start zeroed, which is black. A top-down image borrows the storage of bits_, so
// resizing that vector would leave the image pointing at freed memory.
GdiBitmap::GdiBitmap(int width, int height, bool bottomUp, bool section)
    : width_(width),
      height_(height),
      bottomUp_(bottomUp),
      section_(section),
      bits_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {
  if (bottomUp_) {
    image_ = QImage(width_, height_, QImage::Format_RGB32);
  } else {
    // Top-down rows are the image's own: drawing lands in the bits directly.
    image_ = QImage(reinterpret_cast<uchar*>(bits_.data()), width_, height_, width_ * 4, QImage::Format_RGB32);
  }
}

// For a bottom-up bitmap each call overwrites the image from the bits, so calling it again before
// Commit() loses what was drawn in between. Rows are flipped: at height 3, image row 0 comes from
// buffer row 2.
QImage& GdiBitmap::Image() {
  if (bottomUp_) {
    for (int y = 0; y < height_; ++y) {
      std::memcpy(image_.scanLine(y), &bits_[static_cast<size_t>(height_ - 1 - y) * width_], width_ * 4);
    }
  }
  return image_;
}

// Applies the same flip in reverse. Top-down bitmaps return at once because their drawing is
// already in the bits.
void GdiBitmap::Commit() {
  if (!bottomUp_) return;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(&bits_[static_cast<size_t>(height_ - 1 - y) * width_], image_.constScanLine(y), width_ * 4);
  }
}

HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object) {
  // The raw pointer is taken first because the move below leaves `object` empty.
  GdiObject* raw = object.get();
  HANDLE handle = kernel::HandleTable::Instance().Insert(std::move(object));
  raw->handle = handle;
  return handle;
}

std::shared_ptr<GdiObject> StockObject(int which) {
  static std::once_flag once;
  static std::array<std::shared_ptr<GdiObject>, DEFAULT_GUI_FONT + 1>* objects = nullptr;
  std::call_once(once, [] {
    // The nine initialisers rely on the numbering of the stock constants, WHITE_BRUSH (0) to
    // NULL_PEN (8), so their order must not change. The array is never freed, so it stays usable
    // during static destruction.
    objects = new std::array<std::shared_ptr<GdiObject>, DEFAULT_GUI_FONT + 1>{
        std::make_shared<GdiBrush>(RGB(255, 255, 255), false),
        std::make_shared<GdiBrush>(RGB(192, 192, 192), false),
        std::make_shared<GdiBrush>(RGB(128, 128, 128), false),
        std::make_shared<GdiBrush>(RGB(64, 64, 64), false),
        std::make_shared<GdiBrush>(RGB(0, 0, 0), false),
        std::make_shared<GdiBrush>(RGB(0, 0, 0), true),
        std::make_shared<GdiPen>(PS_SOLID, 0, RGB(255, 255, 255)),
        std::make_shared<GdiPen>(PS_SOLID, 0, RGB(0, 0, 0)),
        std::make_shared<GdiPen>(PS_NULL, 0, RGB(0, 0, 0)),
    };
    LOGFONTA system{};
    system.lfHeight = -12;
    std::strcpy(system.lfFaceName, "DejaVu Sans");
    (*objects)[SYSTEM_FONT] = std::make_shared<GdiFont>(ToQFont(system), system);
    (*objects)[DEFAULT_GUI_FONT] = std::make_shared<GdiFont>(ToQFont(system), system);
    (*objects)[ANSI_VAR_FONT] = std::make_shared<GdiFont>(ToQFont(system), system);
    (*objects)[DEVICE_DEFAULT_FONT] = std::make_shared<GdiFont>(ToQFont(system), system);
    // The face name stays empty so that ToQFont picks its generic monospace font from the pitch
    // and family.
    LOGFONTA fixed{};
    fixed.lfHeight = -12;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    for (int which : {OEM_FIXED_FONT, ANSI_FIXED_FONT, SYSTEM_FIXED_FONT}) {
      (*objects)[static_cast<size_t>(which)] = std::make_shared<GdiFont>(ToQFont(fixed), fixed);
    }
    for (auto& object : *objects) {
      // Slots without an object, such as DEFAULT_PALETTE, stay null and get no handle.
      if (!object) continue;
      object->stock = true;
      InsertGdiObject(object);
    }
  });
  if (which < 0 || which > DEFAULT_GUI_FONT) return nullptr;
  return (*objects)[static_cast<size_t>(which)];
}

namespace {
constexpr int kSystemColors = COLOR_MENUBAR + 1;
}  // namespace

COLORREF SystemColor(int index) {
  static const COLORREF kColors[kSystemColors] = {
      RGB(200, 200, 200), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
      RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
      RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225),
      CLR_INVALID,        RGB(0, 0, 255),     RGB(16, 132, 208),  RGB(181, 181, 181), RGB(49, 106, 197),
      RGB(192, 192, 192),
  };
  // Index 25 names no colour.
  return index >= 0 && index < kSystemColors ? kColors[index] : CLR_INVALID;
}

std::shared_ptr<GdiBrush> SystemBrush(int index) {
  static std::once_flag once;
  static std::array<std::shared_ptr<GdiBrush>, kSystemColors>* brushes = nullptr;
  std::call_once(once, [] {
    brushes = new std::array<std::shared_ptr<GdiBrush>, kSystemColors>;
    for (int i = 0; i < kSystemColors; ++i) {
      // The slot of an index without a colour stays null, and callers receive that null.
      if (SystemColor(i) == CLR_INVALID) continue;
      auto brush = std::make_shared<GdiBrush>(SystemColor(i), false);
      brush->stock = true;
      InsertGdiObject(brush);
      (*brushes)[static_cast<size_t>(i)] = std::move(brush);
    }
  });
  return index >= 0 && index < kSystemColors ? (*brushes)[static_cast<size_t>(index)] : nullptr;
}

std::shared_ptr<GdiBrush> BrushOf(HBRUSH brush) {
  auto value = reinterpret_cast<uintptr_t>(brush);
  // Small values are colour numbers, not handles: COLOR_WINDOW + 1 is 6, which selects index 5,
  // the white brush. Zero fails the test and goes on to the handle lookup.
  if (value >= 1 && value <= kSystemColors) return SystemBrush(static_cast<int>(value) - 1);
  return GdiAs<GdiBrush>(brush);
}

std::shared_ptr<GdiBitmap> DefaultBitmap() {
  static std::once_flag once;
  static std::shared_ptr<GdiBitmap>* bitmap = nullptr;
  std::call_once(once, [] {
    // One top-down bitmap serves every caller, so they all share its single pixel.
    bitmap = new std::shared_ptr<GdiBitmap>(std::make_shared<GdiBitmap>(1, 1, false));
    (*bitmap)->stock = true;
    InsertGdiObject(*bitmap);
  });
  return *bitmap;
}

}  // namespace vs::ui
