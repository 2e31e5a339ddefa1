// Text output and DrawText's layout: measuring, alignment, prefixes and end
// ellipses.
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QStringList>
#include <QTextLayout>
#include <QThread>
#include <cstring>
#include <memory>

#include "kernel/errors.h"
#include "ui/dc.h"

using vs::kernel::Fail;
using vs::ui::DcOf;
using vs::ui::DeviceContext;
using vs::ui::ToQColor;

namespace {

// One line as DrawText shows it, and which of its characters a prefix
// underlines (-1: none).
struct ShownLine {
  QString text;
  qsizetype underline = -1;
};

// "&x" shows x underlined, "&&" shows one ampersand; a lone "&" at the end is
// dropped.
ShownLine WithoutPrefixes(const QString& text) {
  ShownLine out;
  out.text.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 >= text.size()) break;
      ++i;
      // The last prefix is the one underlined.
      if (text[i] != u'&') out.underline = out.text.size();
    }
    out.text += text[i];
  }
  return out;
}

// Breaks a line that is wider than `width` between words; a word wider than the
// box stands on a line of its own, or is broken where it must with
// `breakWords`. The blanks at a break are dropped.
QList<ShownLine> BreakWords(const ShownLine& line, const QFontMetrics& metrics, int width, bool breakWords) {
  QList<ShownLine> out;
  const QString& text = line.text;
  qsizetype start = 0;
  while (true) {
    if (metrics.horizontalAdvance(text.mid(start)) <= width || start >= text.size()) {
      out.append(ShownLine{text.mid(start), -1});
      break;
    }
    // The longest run that fits, preferring to end before a blank.
    qsizetype fit = start;
    while (fit < text.size() && metrics.horizontalAdvance(text.mid(start, fit - start + 1)) <= width) ++fit;
    qsizetype cut = fit;
    if (fit < text.size() && text[fit] != u' ') {
      qsizetype blank = fit > start ? text.lastIndexOf(u' ', fit - 1) : -1;
      if (blank >= start) {
        cut = blank;
      } else if (!breakWords) {
        // The first word alone is too wide: it overflows rather than splits.
        cut = text.indexOf(u' ', start);
        if (cut < 0) cut = text.size();
      }
    }
    // At least one character on each line, so the loop ends.
    if (cut <= start) cut = start + 1;
    out.append(ShownLine{text.mid(start, cut - start), -1});
    start = cut;
    while (start < text.size() && text[start] == u' ') ++start;
    if (start >= text.size()) break;
  }
  // The underline goes to the piece that holds its character.
  if (line.underline >= 0) {
    qsizetype at = 0;
    for (ShownLine& piece : out) {
      qsizetype begin = text.indexOf(piece.text, at);
      if (begin < 0) break;
      if (line.underline >= begin && line.underline < begin + piece.text.size()) {
        piece.underline = line.underline - begin;
        break;
      }
      at = begin + piece.text.size();
    }
  }
  return out;
}

// Single lines laid out once and drawn from their glyphs after: a paint draws the same labels as
// the last one, and laying a line out costs more than drawing its glyphs. The glyphs and their
// positions are the ones QPainter::drawText lays out for the line, so the pixels are the same.
// Kept on the GUI thread only, as Qt keeps its font engines per thread, and let go with the
// application, before the font engines.
class ShapedLines {
 public:
  // The cache of the calling thread; null off the GUI thread.
  static ShapedLines* OfThisThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    if (!Instance()) {
      Instance() = std::make_unique<ShapedLines>();
      qAddPostRoutine([] { Instance().reset(); });
    }
    return Instance().get();
  }

  // Draws `text` with its baseline's left end at `origin`, as painter.drawText(origin, text) would;
  // false, having drawn nothing, for a line it does not keep.
  bool Draw(QPainter& painter, HGDIOBJ fontHandle, const QFont& font, const QPoint& origin, const QString& text) {
    if (!Keeps(painter, font, text)) return false;
    const Key key{fontHandle, painter.device()->logicalDpiY(), painter.layoutDirection(), text};
    auto found = lines_.find(key);
    if (found == lines_.end()) {
      if (lines_.size() >= kMostLines) lines_.clear();
      found = lines_.insert(key, Layout(painter, font, text));
    }
    for (const QGlyphRun& run : *found) painter.drawGlyphRun(origin, run);
    return true;
  }

 private:
  static constexpr qsizetype kMostLines = 1024;

  struct Key {
    HGDIOBJ font;
    int dpi;
    Qt::LayoutDirection direction;
    QString text;
    bool operator==(const Key& other) const {
      return font == other.font && dpi == other.dpi && direction == other.direction && text == other.text;
    }
  };
  friend size_t qHash(const Key& key, size_t seed) {
    return qHashMulti(seed, reinterpret_cast<quintptr>(key.font), key.dpi, static_cast<int>(key.direction), key.text);
  }

  static std::unique_ptr<ShapedLines>& Instance() {
    static std::unique_ptr<ShapedLines> instance;
    return instance;
  }

  // Printable ASCII, which reads left to right in either direction but right to left, in a plain
  // line of a size Qt draws from its glyph cache: there the layout's glyph positions are drawText's
  // to the 1/64 pixel, and both draw through the same cache.
  static bool Keeps(QPainter& painter, const QFont& font, const QString& text) {
    if (text.isEmpty() || !painter.device() || painter.layoutDirection() == Qt::RightToLeft ||
        !painter.worldTransform().isIdentity() || font.underline() || font.strikeOut() || font.overline()) {
      return false;
    }
    for (QChar c : text) {
      if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    }
    const int pixels = QFontInfo(QFont(font, painter.device())).pixelSize();
    return pixels > 0 && pixels < 48;
  }

  // The line's glyph runs with positions from its baseline's left end.
  static QList<QGlyphRun> Layout(QPainter& painter, const QFont& font, const QString& text) {
    QTextLayout layout(text, font, painter.device());
    QTextOption option;
    option.setTextDirection(painter.layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setPosition(QPointF(0, 0));
    layout.endLayout();
    if (!line.isValid()) return {};
    QList<QGlyphRun> runs = line.glyphRuns();
    const QPointF baseline(0, line.ascent());
    for (QGlyphRun& run : runs) {
      QList<QPointF> positions = run.positions();
      for (QPointF& p : positions) p -= baseline;
      run.setPositions(positions);
    }
    return runs;
  }

  QHash<Key, QList<QGlyphRun>> lines_;
};

// The longest start of `line` that fits in `width` with "..." after it.
QString WithEndEllipsis(const QString& line, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(line) <= width) return line;
  const QString dots = QStringLiteral("...");
  qsizetype n = line.size();
  while (n > 0 && metrics.horizontalAdvance(line.left(n) + dots) > width) --n;
  return line.left(n) + dots;
}

}  // namespace

VS_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (length < 0 || (!text && length > 0)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  QString string = QString::fromUtf8(text, length);
  const QFont& font = dc->font->font;
  QFontMetrics metrics(font);
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  const QPoint at = dc->ToDevice(QPoint(x, y));
  x = at.x();
  y = at.y();
  if (dc->bkMode == OPAQUE) {
    painter->fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()), ToQColor(dc->bkColor));
  }
  painter->setFont(font);
  painter->setPen(ToQColor(dc->textColor));
  painter->drawText(QPoint(x, y + metrics.ascent()), string);
  return TRUE;
}

VS_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                        const INT* dx) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if ((!text && length > 0) || (!rect && (options & (ETO_OPAQUE | ETO_CLIPPED)))) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const QRect box =
      rect ? dc->ToDevice(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1))) : QRect();
  if ((options & ETO_OPAQUE) && length == 0) {
    // The background alone, straight into the pixels: the way to fill a rectangle in one colour
    // without making a brush, hundreds of times a paint.
    DeviceContext::DirectPixels pixels(*dc);
    if (pixels) {
      pixels.Confine(box);
      pixels.Fill(0xFF000000u | (ToQColor(dc->bkColor).rgb() & 0xFFFFFFu));
      return TRUE;
    }
  }
  QString string = QString::fromUtf8(text, static_cast<qsizetype>(length));
  const QFont& font = dc->font->font;
  QFontMetrics metrics(font);
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  const QPoint at = dc->ToDevice(QPoint(x, y));
  x = at.x();
  y = at.y();
  if (options & ETO_OPAQUE) painter->fillRect(box, ToQColor(dc->bkColor));
  if (options & ETO_CLIPPED) painter->setClipRect(box, Qt::IntersectClip);
  if (string.isEmpty()) return TRUE;
  if (dc->bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
    painter->fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()), ToQColor(dc->bkColor));
  }
  painter->setFont(font);
  painter->setPen(ToQColor(dc->textColor));
  if (!dx) {
    painter->drawText(QPoint(x, y + metrics.ascent()), string);
    return TRUE;
  }
  // Explicit advances: one per byte of the text, as the caller counts them.
  int left = x;
  qsizetype byte = 0;
  for (qsizetype i = 0; i < string.size(); ++i) {
    QString glyph = string.mid(i, string[i].isHighSurrogate() ? 2 : 1);
    painter->drawText(QPoint(left, y + metrics.ascent()), glyph);
    QByteArray encoded = glyph.toUtf8();
    for (qsizetype b = 0; b < encoded.size() && byte < static_cast<qsizetype>(length); ++b) left += dx[byte++];
    i += glyph.size() - 1;
  }
  return TRUE;
}

VS_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!size || length < 0 || (!text && length > 0)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  QFontMetrics metrics(dc->font->font);
  size->cx = metrics.horizontalAdvance(QString::fromUtf8(text, length));
  size->cy = metrics.height();
  return TRUE;
}

VS_API BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (!metrics) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const QFont& font = dc->font->font;
  QFontMetrics qt(font);
  *metrics = TEXTMETRICA{};
  metrics->tmAscent = qt.ascent();
  metrics->tmDescent = qt.descent();
  metrics->tmHeight = qt.ascent() + qt.descent();
  metrics->tmInternalLeading = std::max(0, metrics->tmHeight - font.pixelSize());
  metrics->tmExternalLeading = std::max(0, qt.leading());
  metrics->tmAveCharWidth = qt.averageCharWidth();
  metrics->tmMaxCharWidth = qt.maxWidth();
  metrics->tmWeight = font.bold() ? FW_BOLD : FW_NORMAL;
  metrics->tmDigitizedAspectX = 96;
  metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = '?';
  metrics->tmBreakChar = ' ';
  metrics->tmItalic = font.italic() ? 1 : 0;
  metrics->tmUnderlined = font.underline() ? 1 : 0;
  metrics->tmStruckOut = font.strikeOut() ? 1 : 0;
  return TRUE;
}

VS_API int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!rect || (!text && length != 0)) return Fail(ERROR_INVALID_PARAMETER, 0);
  const size_t bytes = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  QString string = QString::fromUtf8(text, static_cast<qsizetype>(bytes));
  QStringList raw;
  if (format & DT_SINGLELINE) {
    raw << string.remove(u'\r').replace(u'\n', u' ');
  } else {
    raw = string.remove(u'\r').split(u'\n');
  }
  const QFont& font = dc->font->font;
  QFontMetrics metrics(font);
  const int boxWidth = rect->right - rect->left;
  QList<ShownLine> lines;
  for (const QString& line : raw) {
    ShownLine shown = (format & DT_NOPREFIX) ? ShownLine{line, -1} : WithoutPrefixes(line);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      lines.append(BreakWords(shown, metrics, std::max(1, boxWidth), (format & DT_EDITCONTROL) != 0));
    } else {
      lines.append(shown);
    }
  }
  if (format & DT_END_ELLIPSIS) {
    bool cut = false;
    for (ShownLine& line : lines) {
      QString shown = WithEndEllipsis(line.text, metrics, boxWidth);
      if (shown == line.text) continue;
      cut = true;
      if (line.underline >= shown.size() - 3) line.underline = -1;
      line.text = shown;
    }
    // The caller gave room for the longer text; only a cut changes it.
    if (cut && (format & DT_MODIFYSTRING) && text) {
      QStringList texts;
      for (const ShownLine& line : lines) texts << line.text;
      QByteArray shown = texts.join(u'\n').toUtf8();
      // The caller's room is the text and four more bytes, one ellipsis and the
      // terminator: cuts on several lines that would need more are left out.
      if (static_cast<size_t>(shown.size()) <= bytes + 3) {
        std::memcpy(const_cast<char*>(text), shown.constData(), static_cast<size_t>(shown.size()) + 1);
      }
    }
  }
  const int lineHeight = metrics.height();
  const int height = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int width = 0;
    for (const ShownLine& line : lines) width = std::max(width, metrics.horizontalAdvance(line.text));
    rect->right = rect->left + width;
    rect->bottom = rect->top + height;
    return height;
  }
  const QRect box = dc->ToDevice(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
  const QPoint corner = dc->ToDevice(QPoint(rect->left, rect->top));
  int top = corner.y();
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM)
      top = box.bottom() + 1 - lineHeight;
    else if (format & DT_VCENTER)
      top = box.top() + (box.height() - lineHeight) / 2;
  }
  DeviceContext::Painter painter(*dc);
  if (!painter) return height;
  if (!(format & DT_NOCLIP)) painter->setClipRect(box, Qt::IntersectClip);
  painter->setFont(font);
  const QColor ink = ToQColor(dc->textColor);
  painter->setPen(ink);
  // A left-aligned line on a transparent background needs no measuring: labels are drawn by the hundred.
  const bool measure = (format & (DT_RIGHT | DT_CENTER)) || dc->bkMode == OPAQUE;
  for (const ShownLine& line : lines) {
    const int width = measure ? metrics.horizontalAdvance(line.text) : 0;
    int left = box.left();
    if (format & DT_RIGHT)
      left = box.right() + 1 - width;
    else if (format & DT_CENTER)
      left = box.left() + (box.width() - width) / 2;
    if (!(format & DT_PREFIXONLY)) {
      if (dc->bkMode == OPAQUE) painter->fillRect(QRect(left, top, width, lineHeight), ToQColor(dc->bkColor));
      const QPoint origin(left, top + metrics.ascent());
      ShapedLines* shaped = ShapedLines::OfThisThread();
      if (!shaped || !shaped->Draw(*painter, dc->font->handle, font, origin, line.text)) {
        painter->drawText(origin, line.text);
      }
    }
    if (line.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      const int x = left + metrics.horizontalAdvance(line.text.left(line.underline));
      const int w = metrics.horizontalAdvance(line.text.mid(line.underline, 1));
      const int y = top + metrics.ascent() + std::max(1, metrics.underlinePos());
      painter->fillRect(QRect(x, y, w, std::max(1, metrics.lineWidth())), ink);
    }
    top += lineHeight;
  }
  return height;
}
