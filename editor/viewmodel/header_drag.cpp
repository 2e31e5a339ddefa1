/*
 * Maps a header's drop place to one action, testing toggle, delete and copy before a move.
 */
#include "editor/viewmodel/header_drag.h"

#include <algorithm>

HeaderDrop HeaderDropAction(int dragged, int t, int count, bool moved, bool copy) {
  HeaderDrop drop;
  if (!moved && t == dragged) {
    drop.kind = HeaderDrop::kToggle;
    drop.target = t;
    return drop;
  }
  if (t < 0) {
    drop.kind = HeaderDrop::kAskDelete;
    drop.target = dragged;
    return drop;
  }
  if (copy) {
    drop.kind = HeaderDrop::kCopy;
    drop.target = std::min(count, t);
    return drop;
  }
  if (t == dragged) return drop;
  if (t >= count) t = count - 1;
  // Dropping the last track past the end clamps onto itself and does nothing.
  if (t == dragged) return drop;
  drop.kind = HeaderDrop::kMove;
  // Dragging 1 onto 3 gives 4, 3 onto 1 gives 1.
  drop.target = t > dragged ? t + 1 : t;
  return drop;
}
