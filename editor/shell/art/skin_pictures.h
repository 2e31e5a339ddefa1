// The editor's skin: every picture of the skin table drawn from its size, cells and look, in the
// skin's own colours. Flat shapes, so the same Qt draws the same bytes on every build.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace art {

struct SkinPicture {
  QString name;  // file name without extension
  QImage image;
};

// One picture per distinct name of the table, then the named pictures.
std::vector<SkinPicture> SkinPictures();

// The About box's pictures, resources of the program: its banner and the credits' two pictures.
std::vector<SkinPicture> AboutPictures();

}  // namespace art
