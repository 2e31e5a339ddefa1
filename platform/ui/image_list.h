// Image lists: rows of equal images that tool bars and other controls draw from, and bitmaps
// loaded from a module's resources.
//
// An image list is a handle; the controls that were given one keep using it (it is not copied),
// so images added or removed later show in them. The mask colour of ImageList_AddMasked makes
// those pixels transparent.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "ui/gdi.h"

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// Images of cx x cy pixels. Fails with ERROR_INVALID_PARAMETER for an empty size.
VS_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
VS_API BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the bitmap's cells, cut from the left at the list's width; -1 on failure, else the index
// of the first image added. A mask bitmap's white pixels are transparent.
VS_API int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
VS_API int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// -1 removes every image.
VS_API BOOL ImageList_Remove(HIMAGELIST list, int index);
VS_API int ImageList_GetImageCount(HIMAGELIST list);
VS_API BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
// Draws image `index` with its top left at (x, y); the masked pixels leave what is below.
VS_API BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);

// A module's BITMAP resource as a bitmap the caller deletes; null with ERROR_RESOURCE_NAME_NOT_FOUND
// when there is none.
VS_API HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);
VS_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

namespace vs::ui {

// The images of a list (ARGB, the masked pixels clear) and a count that changes with every change
// of the list, so a control can tell when to take them again. Null / 0 for an unknown handle.
VS_PLATFORM_API const std::vector<QImage>* ImageListImages(HIMAGELIST list);
VS_PLATFORM_API uint64_t ImageListGeneration(HIMAGELIST list);
// Adds cells cut from an image; the index of the first, or -1.
VS_PLATFORM_API int ImageListAddImage(HIMAGELIST list, const QImage& strip, int count);

}  // namespace vs::ui
