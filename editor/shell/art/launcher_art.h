// The effect launcher's pictures: one per button, four state cells side by side (normal, hot,
// disabled, pressed), each a face with a glyph of what the button does; and the marker of the VST
// dialog's parameter browser; and the effect chain's icons.
#pragma once

#include <vector>

#include "skin_pictures.h"

namespace art {

std::vector<SkinPicture> LauncherPictures();

// The effect chain dialog's 16 x 16 icons: its four small buttons and one per kind of entry.
std::vector<SkinPicture> ChainIcons();

}  // namespace art
