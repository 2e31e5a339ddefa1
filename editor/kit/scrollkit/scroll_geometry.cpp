/*
 * Turns a bar's length and scroll range into pixel offsets, and pixel offsets back into parts and
 * positions. LayOut builds the Layout that the other calculations read, so PositionForThumb needs
 * the same range the Layout was made from. Nothing is kept between calls, and the range products
 * are taken in 64 bits so that wide ranges do not overflow.
 */
#include "editor/kit/scrollkit/scroll_geometry.h"

#include <algorithm>

namespace scrollkit {

int MaxPosition(const Range& range) {
  if (range.page == 0) return range.max;
  return std::max(range.min, range.max - static_cast<int>(range.page) + 1);
}

bool CanScroll(const Range& range) { return range.max > range.min && MaxPosition(range) > range.min; }

Layout LayOut(int length, int arrowLength, const Range& range, int minThumb) {
  Layout l;
  l.length = std::max(0, length);
  int arrow = arrowLength < 0 ? 0 : arrowLength;
  if (2 * arrow > l.length) arrow = l.length / 2;
  l.arrowEnd = arrow;
  l.pageEnd = l.length - arrow;
  l.thumbStart = l.thumbEnd = l.arrowEnd;
  const int track = l.pageEnd - l.arrowEnd;
  if (!CanScroll(range) || track <= 0) return l;
  const long long span = static_cast<long long>(range.max) - range.min + 1;
  // For length 200, arrows of 16, range 0..99 and page 10, the track is 168, the thumb 168 * 10 /
  // 100 = 16, and position 46 gives offset 152 * 46 / 90 = 77.
  int thumb = range.page == 0 ? arrow : static_cast<int>(track * static_cast<long long>(range.page) / span);
  thumb = std::max(thumb, std::max(minThumb, 1));
  if (thumb >= track) return l;
  const long long travel = static_cast<long long>(MaxPosition(range)) - range.min;
  const int pos = std::clamp(range.pos, range.min, MaxPosition(range));
  const int offset = travel > 0 ? static_cast<int>((track - thumb) * (static_cast<long long>(pos) - range.min) / travel) : 0;
  l.hasThumb = true;
  l.thumbStart = l.arrowEnd + offset;
  l.thumbEnd = l.thumbStart + thumb;
  return l;
}

Part PartAt(const Layout& l, int offset) {
  if (offset < 0 || offset >= l.length) return kNone;
  if (offset < l.arrowEnd) return kArrowUp;
  if (offset >= l.pageEnd) return kArrowDown;
  if (!l.hasThumb) return kPageUp;
  if (offset < l.thumbStart) return kPageUp;
  if (offset < l.thumbEnd) return kThumb;
  return kPageDown;
}

int PositionForThumb(const Layout& l, const Range& range, int thumbStart) {
  const int thumb = l.thumbEnd - l.thumbStart;
  const int travel = (l.pageEnd - l.arrowEnd) - thumb;
  if (!l.hasThumb || travel <= 0) return range.min;
  const int offset = std::clamp(thumbStart - l.arrowEnd, 0, travel);
  const long long positions = static_cast<long long>(MaxPosition(range)) - range.min;
  // Adding half the travel rounds to the nearest position: offset 77 of 152 over 90 steps gives
  // 46, where plain division would give 45.
  return range.min + static_cast<int>((offset * positions + travel / 2) / travel);
}

}  // namespace scrollkit
