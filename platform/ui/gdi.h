// Drawing: device contexts, bitmaps, pens, brushes, lines, rectangles, block transfers and text.
//
// A device context draws through QPainter onto a memory bitmap or, inside WM_PAINT, onto the
// window's widget. Handles name entries of the handle table, so stale ones are refused.
#pragma once

#include "ui/geometry.h"
#include "ui/paint.h"

using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HFONT__;
using HFONT = HFONT__*;

#define RGB(r, g, b) \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((c) >> 8))
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))
#define CLR_INVALID 0xFFFFFFFF

#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// Pen styles
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5

// Binary raster operations (SetROP2)
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

// Ternary raster operations (BitBlt)
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Background modes
#define TRANSPARENT 1
#define OPAQUE 2

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// Bitmap layouts
#define BI_RGB 0
#define DIB_RGB_COLORS 0

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: the first row in memory is the top one
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Device contexts. A null `hdc` for CreateCompatibleDC means the screen.
VS_API HDC CreateCompatibleDC(HDC hdc);
VS_API BOOL DeleteDC(HDC hdc);
// A window's client-area context; drawing shows only inside WM_PAINT (BeginPaint), so outside it
// this context measures and its drawing is discarded.
VS_API HDC GetDC(HWND hwnd);
VS_API int ReleaseDC(HWND hwnd, HDC hdc);

// Objects
VS_API HGDIOBJ GetStockObject(int which);
// Answers the object it replaces, null on a failure.
VS_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
VS_API BOOL DeleteObject(HGDIOBJ object);
VS_API HPEN CreatePen(int style, int width, COLORREF color);
VS_API HBRUSH CreateSolidBrush(COLORREF color);
// A 32-bit bitmap the size asked; its pixels start black.
VS_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// 32 bits per pixel, BI_RGB, no section: `*bits` receives the pixels, blue first in each one, rows
// bottom-up for a positive height. Drawing through a context shows in the bits once the call returns.
VS_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);

// State
VS_API int SetROP2(HDC hdc, int mode);
VS_API int GetROP2(HDC hdc);
VS_API COLORREF SetTextColor(HDC hdc, COLORREF color);
VS_API COLORREF SetBkColor(HDC hdc, COLORREF color);
VS_API int SetBkMode(HDC hdc, int mode);

// Drawing. Lines leave out their end point; rectangles their right and bottom edges.
VS_API BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
VS_API BOOL LineTo(HDC hdc, int x, int y);
VS_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
VS_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
VS_API COLORREF GetPixel(HDC hdc, int x, int y);
VS_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
VS_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                   DWORD rop);
// `text` is UTF-8, `length` in bytes.
VS_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
#define TextOut TextOutA

namespace vs::ui {

// Makes BeginPaint hand out drawing device contexts (done when the library loads).
VS_PLATFORM_API void InstallGdiPaintHook();

}  // namespace vs::ui
