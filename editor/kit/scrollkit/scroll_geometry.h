// The arithmetic of one scroll bar, apart from any window: where its arrows, page areas and thumb
// lie along its length, which part a point falls on, and the position a dragged thumb stands for.
#pragma once

#include "ui/controls.h"

namespace scrollkit {

// Parts of a bar, as the custom-draw notification names them.
enum Part : int {
  kNone = -1,
  kArrowUp = 0,    // left or up arrow
  kArrowDown = 1,  // right or down arrow
  kPageUp = 2,     // track before the thumb
  kPageDown = 3,   // track after the thumb
  kThumb = 5,
};

// Offsets along the bar, from its start: [0, arrowEnd) arrow, [arrowEnd, thumbStart) page,
// [thumbStart, thumbEnd) thumb, [thumbEnd, pageEnd) page, [pageEnd, length) arrow. Without a thumb
// thumbStart == thumbEnd == arrowEnd and the whole track is the first page area.
struct Layout {
  int length = 0;
  int arrowEnd = 0;
  int thumbStart = 0;
  int thumbEnd = 0;
  int pageEnd = 0;
  bool hasThumb = false;
};

// The bar's range and page as SetScrollInfo left them.
struct Range {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
};

// The highest position the range allows: max - page + 1 with a page, else max.
int MaxPosition(const Range& range);
// Whether there is anything to scroll.
bool CanScroll(const Range& range);
// `arrowLength` < 0 or more than half the bar: the arrows share the length. A thumb shorter than
// `minThumb` is lengthened; a thumb that does not fit in the track is left out.
Layout LayOut(int length, int arrowLength, const Range& range, int minThumb);
Part PartAt(const Layout& layout, int offset);
// The position of a thumb dragged to start at `thumbStart`, within min..MaxPosition.
int PositionForThumb(const Layout& layout, const Range& range, int thumbStart);

}  // namespace scrollkit
