// The effect pages' pictures: read from the skin library's resources and drawn with the picture
// calls. A skin image belongs to the control that loaded it; every image is made and drawn while
// the picture layer runs (a SkinControl exists).
#pragma once

#include <memory>
#include <string>

#include "com/stream.h"
#include "ui/gdi.h"
#include "ui/gdiplus_classes.h"

namespace vs::fx {

using SkinImage = std::unique_ptr<Gdiplus::Bitmap>;

// A new stream holding a copy of one resource of `module` (a null `type` is RT_RCDATA), or null:
// no module, no such resource, or no memory. The caller releases it.
IStream* LoadResourceStream(HMODULE module, LPCSTR name, LPCSTR type);

// Picture `number` of the skin library, or null when the library or the picture is missing. The
// library is mapped as a data file from the folder of the module that holds this code (the plug-in)
// and unmapped again before returning. Data that is no picture gives an image of 0 x 0.
SkinImage LoadSkinImage(int number);

// The folder the skin library is looked for in: the plug-in's own unless a test names another
// (empty restores it).
void SetSkinLibraryFolder(const std::string& folder);

// Width and height; 0 x 0 for null.
SIZE GetBitmapSize(const Gdiplus::Bitmap* image);

// The part of `image` from (sourceX, sourceY) with the size of the rectangle, unscaled.
void DrawImagePart(HDC dc, const Gdiplus::Bitmap* image, int left, int top, int right, int bottom, int sourceX,
                   int sourceY);
// The whole image scaled into the rectangle.
void DrawImageStretched(HDC dc, const Gdiplus::Bitmap* image, int left, int top, int right, int bottom);
// Copies at the natural size from the top-left corner, column by column; the last ones are cut.
void DrawImageTiled(HDC dc, const Gdiplus::Bitmap* image, int left, int top, int right, int bottom);

// The page background of width x height: light grey, the top band along the top edge and the
// bottom band along the bottom edge (the last copy of each squeezed to fit), a dark right column.
// Null when no bitmap can be made. A null `dc` uses the screen's.
HBITMAP CreateBackgroundBitmap(HDC dc, const Gdiplus::Bitmap* top, const Gdiplus::Bitmap* bottom, int width,
                               int height);

// Both corners of `rect` from screen to the client coordinates of `window`.
void ScreenRectToClient(HWND window, RECT* rect);

}  // namespace vs::fx
