// The folder buttons' picture of the Settings sheet: a yellow folder, drawn at any size.
#pragma once

#include <QImage>

namespace art {

QImage FolderIcon(int size);

}  // namespace art
