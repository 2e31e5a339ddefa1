// The knob's four cursors and the view's three, drawn here: a gripping hand over the thumb and a double arrow over the
// track, each for horizontal and vertical sliders. Written as cursor files with their hot spots.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace art {

struct CursorFile {
  QString name;
  QByteArray bytes;
};

std::vector<CursorFile> KnobCursors();
// The multitrack view's cursors: the open hand with arrows over a track's data bar, the closed
// hand of a horizontal hold, and the finger pointing up over the ruler gap box.
std::vector<CursorFile> ViewCursors();

}  // namespace art
