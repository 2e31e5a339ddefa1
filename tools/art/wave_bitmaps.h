// The tone page's three waveform pictures: two periods of a sine, a square and a triangle, black on
// white, 24 x 17 pixels, written as 16-colour bitmap files byte by byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace art {

struct BitmapFile {
  QString file;  // relative to the repository
  QByteArray bytes;
};

std::vector<BitmapFile> ToneWaveBitmaps();

}  // namespace art
