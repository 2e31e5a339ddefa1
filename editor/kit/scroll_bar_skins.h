// The scroll-bar pictures as drawing bitmaps, and the painter that draws a skinned bar's parts
// from them: arrows, page areas, thumb and the size box.
#pragma once

#include "ui/gdi.h"

namespace skin {
// Bars and parts as the scroll-bar kit numbers them.
enum : UINT { kBarHorizontal = 0, kBarVertical = 1, kBarSizeBox = 3 };
enum : UINT { kPartLeftUp = 0, kPartRightDown = 1, kPartPageLeftUp = 2, kPartPageRightDown = 3, kPartThumb = 5 };
enum : UINT { kStateSelected = 0x01, kStateDisabled = 0x04, kStateHot = 0x40 };
// The arrow cell of an item state: hot 0, selected 2, disabled 1, else 0.
int ScrollBarCell(UINT state);
}  // namespace skin

// Makes the bitmaps of pictures 105 to 118 over opaque black; 0 at the first failure.
BOOL LoadScrollBarSkins();
// The bitmap of picture n (105..118), null when not made.
HBITMAP GetScrollBarSkin(int n);
// Draws one part of a bar into the rectangle; always 1.
BOOL DrawSkinScrollBarPart(HDC dc, const RECT& rect, UINT bar, UINT part, UINT state);
