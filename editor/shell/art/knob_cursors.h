// The knob's four cursors and the view's three, drawn here: a gripping hand over the thumb and a double arrow over the
// track, each for horizontal and vertical sliders. Written as cursor files with their hot spots.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

namespace art {

struct CursorFile {
  QString name;
  QByteArray bytes;
};

std::vector<CursorFile> KnobCursors();
// The multitrack view's cursors: the open hand with arrows over a track's data bar and the closed
// hand of a horizontal hold.
std::vector<CursorFile> ViewCursors();
// An image as a cursor file with its hot spot.
QByteArray CursorBytes(const QImage& image, int hotX, int hotY);

}  // namespace art
