// The effect pages' skin: the ten pictures of the skin library and the slider's four cursors. Every
// pixel is computed, never antialiased by a painter, so that a run writes the same bytes each time.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace art {

struct Picture {
  QString file;  // relative to the repository
  QImage image;
};

struct CursorPicture {
  QString file;
  QImage image;  // 32 x 32
  int hotX;
  int hotY;
};

std::vector<Picture> SkinPictures();
std::vector<CursorPicture> SliderCursors();

}  // namespace art
