// What a drag of a track by its header does at its release.
#pragma once

struct HeaderDrop {
  enum Kind { kNothing, kToggle, kAskDelete, kCopy, kMove } kind = kNothing;
  int target = 0;  // the position the track is copied or moved to
};

// Track `dragged` of `count` released over target `t` (-1 outside the view); `moved` once the
// pointer went 5 pixels away, `copy` with Ctrl.
HeaderDrop HeaderDropAction(int dragged, int t, int count, bool moved, bool copy);
