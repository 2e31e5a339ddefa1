// Text output and DrawText's layout: measuring, alignment, prefixes and end
// ellipses.
#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <cstring>

#include "kernel/errors.h"
#include "ui/dc.h"

using vs::kernel::Fail;
using vs::ui::DcOf;
using vs::ui::DeviceContext;
using vs::ui::ToQColor;

namespace {

// "&x" shows x, "&&" shows one ampersand.
QString WithoutPrefixes(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size())
      ++i;
    else if (text[i] == u'&')
      continue;
    out += text[i];
  }
  return out;
}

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
  QString string = QString::fromUtf8(text, static_cast<qsizetype>(length));
  const QFont& font = dc->font->font;
  QFontMetrics metrics(font);
  DeviceContext::Painter painter(*dc);
  if (!painter) return TRUE;
  const QRect box = rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)) : QRect();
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
  if (!(format & DT_NOPREFIX)) string = WithoutPrefixes(string);
  QStringList lines;
  if (format & DT_SINGLELINE) {
    lines << string.remove(u'\r').replace(u'\n', u' ');
  } else {
    lines = string.remove(u'\r').split(u'\n');
  }
  const QFont& font = dc->font->font;
  QFontMetrics metrics(font);
  const int boxWidth = rect->right - rect->left;
  if (format & DT_END_ELLIPSIS) {
    bool cut = false;
    for (QString& line : lines) {
      QString shown = WithEndEllipsis(line, metrics, boxWidth);
      cut = cut || shown != line;
      line = shown;
    }
    // The caller gave room for the longer text; only a cut changes it.
    if (cut && (format & DT_MODIFYSTRING) && text) {
      QByteArray shown = lines.join(u'\n').toUtf8();
      std::memcpy(const_cast<char*>(text), shown.constData(), static_cast<size_t>(shown.size()) + 1);
    }
  }
  const int lineHeight = metrics.height();
  const int height = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    rect->right = rect->left + width;
    rect->bottom = rect->top + height;
    return height;
  }
  const QRect box(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
  int top = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM)
      top = rect->bottom - lineHeight;
    else if (format & DT_VCENTER)
      top = rect->top + (box.height() - lineHeight) / 2;
  }
  DeviceContext::Painter painter(*dc);
  if (!painter) return height;
  if (!(format & DT_NOCLIP)) painter->setClipRect(box, Qt::IntersectClip);
  painter->setFont(font);
  painter->setPen(ToQColor(dc->textColor));
  for (const QString& line : lines) {
    const int width = metrics.horizontalAdvance(line);
    int left = rect->left;
    if (format & DT_RIGHT)
      left = rect->right - width;
    else if (format & DT_CENTER)
      left = rect->left + (boxWidth - width) / 2;
    if (dc->bkMode == OPAQUE) painter->fillRect(QRect(left, top, width, lineHeight), ToQColor(dc->bkColor));
    painter->drawText(QPoint(left, top + metrics.ascent()), line);
    top += lineHeight;
  }
  return height;
}
