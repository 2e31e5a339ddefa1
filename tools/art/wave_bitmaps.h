// The waveform pictures of the tone page (a sine, a square and a triangle) and of the modulator
// page (a sine, a rectangle, a sawtooth and a triangle): two periods each, black on white,
// 24 x 17 pixels, written as 16-colour bitmap files byte by byte.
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
std::vector<BitmapFile> ModulatorWaveBitmaps();

}  // namespace art
