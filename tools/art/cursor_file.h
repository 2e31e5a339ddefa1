// Writes a cursor file: one 32-bit image with its AND mask and hot spot.
#pragma once

#include <QByteArray>
#include <QImage>

namespace art {

QByteArray CursorFile(const QImage& image, int hotX, int hotY);

}  // namespace art
