// The objects drawing handles name: pens, brushes and bitmaps (inside the layer
// only).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRegion>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/handles.h"
#include "ui/gdi.h"

namespace vs::ui {

class GdiBitmap;
class GdiBrush;

class GdiObject : public kernel::KernelObject {
 public:
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  // Only DeleteObject removes drawing objects.
  bool ClosedByCloseHandle() const override { return false; }
  // Stock objects survive DeleteObject.
  bool stock = false;
  // The handle naming it, so SelectObject can answer the object it replaced.
  HGDIOBJ handle = nullptr;
};

// Puts a drawing object in the handle table and answers its handle.
HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object);
// The stock objects (created on first use, never deleted); null for an unknown
// one.
std::shared_ptr<GdiObject> StockObject(int which);
// The classic colour scheme; CLR_INVALID for an unknown index.
COLORREF SystemColor(int index);
// A system colour's stock brush, or null.
std::shared_ptr<GdiBrush> SystemBrush(int index);
// A brush handle, or COLOR_x + 1 for a system colour's; on failure ERROR_INVALID_HANDLE and null.
std::shared_ptr<GdiBrush> BrushOf(HBRUSH brush);
// The 1x1 bitmap a memory context holds until another is selected.
std::shared_ptr<GdiBitmap> DefaultBitmap();

QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);

class GdiPen : public GdiObject {
 public:
  // `style` as ExtCreatePen takes it: the line style, and for a geometric pen
  // its type, end caps and joins.
  GdiPen(int style, int width, COLORREF color) : style(style & PS_STYLE_MASK), width(width), color(color), flags(style) {}
  bool IsNull() const { return style == PS_NULL; }
  bool Geometric() const { return (flags & PS_TYPE_MASK) == PS_GEOMETRIC; }
  // Drawn pixel by pixel: one pixel wide after the mapping and solid.
  bool Thin(double scale) const { return style != PS_NULL && (width == 0 || width * scale <= 1.5) && (style == PS_SOLID || style == PS_INSIDEFRAME); }
  // The Qt pen in logical units; colour replaced by the caller when needed.
  QPen ToQPen() const;
  const int style;
  const int width;
  const COLORREF color;
  const int flags;
};

class GdiBrush : public GdiObject {
 public:
  // `hollow`: the null brush, which paints nothing.
  GdiBrush(COLORREF color, bool hollow) : color(color), hollow(hollow) {}
  // A hatch in `color` (HS_x); its gaps take the context's background.
  GdiBrush(int hatch, COLORREF color) : color(color), hollow(false), hatch(hatch) {}
  // A pattern: the image repeats from the brush origin. Where one colour has to
  // stand for it, its top-left pixel does.
  explicit GdiBrush(const QImage& pattern)
      : color(pattern.isNull() ? 0 : FromQColor(pattern.pixelColor(0, 0))), hollow(false), pattern(pattern) {}
  const COLORREF color;
  const bool hollow;
  const int hatch = -1;
  const QImage pattern;
};

// An 8x8 tile of hatch `style` in `color`, the gaps in `background` or clear.
QImage HatchTile(int style, COLORREF color, std::optional<COLORREF> background);

class GdiFont : public GdiObject {
 public:
  GdiFont(const QFont& font, const LOGFONTA& logical) : font(font), logical(logical) {}
  const QFont font;
  // The description it was made from.
  const LOGFONTA logical;
};

class GdiRegion : public GdiObject {
 public:
  explicit GdiRegion(const QRegion& region) : region(region) {}
  QRegion region;
};

// The font a logical description asks for.
QFont ToQFont(const LOGFONTA& logical);

// A 32-bit bitmap. A bottom-up DIB keeps the caller's row order in its bits and
// draws through a top-down copy made for each drawing call.
class GdiBitmap : public GdiObject {
 public:
  // `section`: a DIB section, whose bits the caller holds.
  GdiBitmap(int width, int height, bool bottomUp, bool section = false);
  bool IsSection() const { return section_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void* Bits() { return bits_.data(); }
  // The image to draw on or read from, current with the bits; Commit() after
  // drawing.
  QImage& Image();
  void Commit();

 private:
  int width_;
  int height_;
  bool bottomUp_;
  bool section_;
  std::vector<uint32_t> bits_;
  QImage image_;
};

// Looks a drawing object up as T; on failure ERROR_INVALID_HANDLE and null.
template <typename T>
std::shared_ptr<T> GdiAs(HGDIOBJ object) {
  return kernel::HandleAs<T>(static_cast<HANDLE>(object));
}

}  // namespace vs::ui
