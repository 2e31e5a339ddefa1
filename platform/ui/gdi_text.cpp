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

QFont DefaultFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  return font;
}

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
  QFont font = DefaultFont();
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
  QFont font = DefaultFont();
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
