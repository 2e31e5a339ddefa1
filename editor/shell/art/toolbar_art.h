// The editor's own pictures, drawn procedurally so that every build makes the same bytes: the 32
// tool-bar images (21 x 22 cells, mask colour 0xC0C0C0) in their normal and disabled sets, and the
// frame icon.
#pragma once

#include <QImage>

namespace art {

inline constexpr int kCellWidth = 21;
inline constexpr int kCellHeight = 22;
inline constexpr int kToolBarImages = 32;
inline constexpr QRgb kMask = 0xFFC0C0C0;

// The strip of all images, cell i at x = i * kCellWidth.
QImage ToolBarStrip();
// The same strip greyed: every drawn pixel becomes an etched grey, the mask stays.
QImage DisabledStrip(const QImage& strip);
// The frame icon at `size` pixels square.
QImage FrameIcon(int size);

}  // namespace art
