// Drawing: device contexts, bitmaps, pens, brushes, lines, rectangles, block
// transfers and text.
//
// A device context draws through QPainter onto a memory bitmap or, inside
// WM_PAINT, onto the window's widget. Handles name entries of the handle table,
// so stale ones are refused.
#pragma once

#include "media/bitmap_header.h"
#include "ui/geometry.h"
#include "ui/paint.h"

using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HRGN__;
using HRGN = HRGN__*;

#define RGB(r, g, b)                                                                             \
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
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brush styles and hatches
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;  // HS_x for BS_HATCHED, the HBITMAP for BS_PATTERN
};

// Mapping modes
#define MM_TEXT 1
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// Binary raster operations (SetROP2)
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations (BitBlt)
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define NOTSRCCOPY 0x00330008
#define MERGECOPY 0x00C000CA
#define DSTINVERT 0x00550009
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// System colours; COLOR_x + 1 cast to HBRUSH names the colour's brush where a brush is taken.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT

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
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Bitmap layouts
#define BI_RGB 0
#define DIB_RGB_COLORS 0

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// What GetObject reports of a bitmap.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;  // a DIB section's pixels, else null
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define DEFAULT_QUALITY 0
#define PROOF_QUALITY 2
#define FW_NORMAL 400
#define FW_BOLD 700

struct LOGFONTA {
  LONG lfHeight;  // negative: the character height in pixels; positive: the cell height
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTA;

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICA;

// ExtTextOut options
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Device contexts. A null `hdc` for CreateCompatibleDC means the screen.
VS_API HDC CreateCompatibleDC(HDC hdc);
VS_API BOOL DeleteDC(HDC hdc);
// A window's client-area context. It draws, as BeginPaint's does, on the
// window's own pixels, which show when Qt next paints the window; drawing
// outside WM_PAINT shows without a WM_PAINT being sent.
VS_API HDC GetDC(HWND hwnd);
VS_API int ReleaseDC(HWND hwnd, HDC hdc);
// The same over the whole window, frame included, from its top-left corner.
// A null window or the desktop's gives the screen's context, which measures the
// screen and draws nowhere; ReleaseDC takes it back with either handle.
VS_API HDC GetWindowDC(HWND hwnd);
// The window a context draws on; null for a memory context.
VS_API HWND WindowFromDC(HDC hdc);

// GetDeviceCaps: sizes in pixels, 96 pixels an inch, 32 bits a pixel.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define RC_BITBLT 1
#define RC_DI_BITMAP 0x0080
#define RC_STRETCHBLT 0x0800
VS_API int GetDeviceCaps(HDC hdc, int index);

// Objects
VS_API HGDIOBJ GetStockObject(int which);
// Answers the object it replaces, null on a failure.
VS_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
VS_API BOOL DeleteObject(HGDIOBJ object);
VS_API HPEN CreatePen(int style, int width, COLORREF color);
VS_API HBRUSH CreateSolidBrush(COLORREF color);
// PS_GEOMETRIC pens take their end caps and joins and are `width` logical units wide; cosmetic
// ones are a pixel wide. Only solid brushes; no user styles.
VS_API HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
// Lines of `hatch` (HS_x) in the colour; the gaps show the background colour when the background
// mode is OPAQUE at the time of drawing, what is below when TRANSPARENT.
VS_API HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// A copy of the bitmap's pixels repeated from the brush origin; the bitmap may be deleted after.
VS_API HBRUSH CreatePatternBrush(HBITMAP bitmap);
VS_API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// Bitmaps fill a BITMAP, brushes a LOGBRUSH and fonts a LOGFONTA; answers the size copied (the
// size needed when `buffer` is null), 0 on a failure.
VS_API int GetObjectA(HGDIOBJ object, int size, void* buffer);
#define GetObject GetObjectA
// A face the system lacks falls back to a similar one; without a face name the pitch and family
// choose one (fixed pitch or FF_MODERN a monospaced face, FF_ROMAN a serif one, else a sans-serif
// one). The face name must be terminated.
VS_API HFONT CreateFontIndirectA(const LOGFONTA* font);
#define CreateFontIndirect CreateFontIndirectA
// A 32-bit bitmap the size asked; its pixels start black.
VS_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// 32 bits per pixel, BI_RGB, no section: `*bits` receives the pixels, blue
// first in each one, rows bottom-up for a positive height. Drawing through a
// context shows in the bits once the call returns.
VS_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Copies `width` x `height` pixels of a 24- or 32-bit BI_RGB bitmap, from (`sourceX`, `sourceY`)
// of its own coordinates (from the bottom for bottom-up rows), to (`x`, `y`) of the context; only
// scan lines `startScan` to `startScan + lines` of the bits are given. Answers the lines drawn.
VS_API int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                             UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

// 0 for an unknown index. The brushes are stock objects.
VS_API DWORD GetSysColor(int index);
VS_API HBRUSH GetSysColorBrush(int index);

// State
VS_API int SetROP2(HDC hdc, int mode);
VS_API int GetROP2(HDC hdc);
VS_API COLORREF SetTextColor(HDC hdc, COLORREF color);
VS_API COLORREF SetBkColor(HDC hdc, COLORREF color);
VS_API int SetBkMode(HDC hdc, int mode);
VS_API COLORREF GetTextColor(HDC hdc);
VS_API COLORREF GetBkColor(HDC hdc);
VS_API int GetBkMode(HDC hdc);
// Where patterns and hatches start, in device pixels.
VS_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous);
VS_API BOOL GetBrushOrgEx(HDC hdc, POINT* origin);

// Logical coordinates. device = (logical - window origin) * viewport extent / window extent +
// viewport origin; MM_TEXT ignores the extents (one unit a pixel), MM_ISOTROPIC keeps the units
// square by shrinking a viewport extent. Clip regions are in device coordinates.
VS_API int SetMapMode(HDC hdc, int mode);
VS_API int GetMapMode(HDC hdc);
VS_API BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE previous);
VS_API BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE previous);
VS_API BOOL GetWindowExtEx(HDC hdc, LPSIZE extent);
VS_API BOOL GetViewportExtEx(HDC hdc, LPSIZE extent);
VS_API BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous);
VS_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);
VS_API BOOL GetWindowOrgEx(HDC hdc, POINT* origin);
VS_API BOOL GetViewportOrgEx(HDC hdc, POINT* origin);
VS_API BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous);
VS_API BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* previous);
VS_API BOOL DPtoLP(HDC hdc, POINT* points, int count);
VS_API BOOL LPtoDP(HDC hdc, POINT* points, int count);

// Drawing. Lines leave out their end point; rectangles their right and bottom
// edges.
VS_API BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
VS_API BOOL LineTo(HDC hdc, int x, int y);
VS_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
VS_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// A one-pixel border inside the rectangle in the brush's colour.
VS_API int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
// The selected brush combined with the screen: PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS.
VS_API BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
VS_API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// A rectangle whose corners are quarter ellipses `width` by `height` big.
VS_API BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
VS_API BOOL Polyline(HDC hdc, const POINT* points, int count);
// `polylines` polylines of counts[k] points each, one after the other in `points`.
VS_API BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines);
// Outlined with the pen and filled with the brush (alternate filling).
VS_API BOOL Polygon(HDC hdc, const POINT* points, int count);
VS_API COLORREF GetPixel(HDC hdc, int x, int y);
VS_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
VS_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// BitBlt scaled to the destination size (nearest pixel); a negative size mirrors.
VS_API BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, DWORD rop);
// Inverts every pixel of the rectangle, so a second call undoes the first.
VS_API BOOL InvertRect(HDC hdc, const RECT* rect);

// Text is UTF-8, lengths in bytes. Text is drawn with its box's top-left at the
// point, in the text colour, over the background colour when the background
// mode is OPAQUE.
VS_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
#define TextOut TextOutA
// ETO_OPAQUE fills `rect` with the background colour first, whatever the background mode;
// ETO_CLIPPED keeps the text inside it. `rect` may be null when neither is asked.
VS_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT* dx);
#define ExtTextOut ExtTextOutA
VS_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size);
#define GetTextExtentPoint32 GetTextExtentPoint32A
VS_API BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);
#define GetTextMetrics GetTextMetricsA

// DrawText formats
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_EDITCONTROL 0x00002000
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// Lines break at newlines unless DT_SINGLELINE; DT_VCENTER and DT_BOTTOM place
// a single line; DT_WORDBREAK also breaks lines that are too wide between
// words (a word wider than the box stands alone and overflows it, or with
// DT_EDITCONTROL is broken where it must). An ampersand is
// dropped and underlines the character after it ("&&" shows one ampersand)
// unless DT_NOPREFIX; DT_HIDEPREFIX leaves out the underline, DT_PREFIXONLY
// draws only it. DT_CALCRECT draws nothing and sets the rectangle's right and
// bottom to the text's extent. DT_END_ELLIPSIS cuts each line that is too wide
// and ends it with "..."; with DT_MODIFYSTRING the cut text is written back
// into `text`, which must have room for four more bytes than `length` (a cut
// text that needs more, as several cut lines can, is not written back). A negative
// `length` means zero-terminated. Answers the height of the text, 0 on a
// failure.
VS_API int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format);
#define DrawText DrawTextA

// DrawEdge borders, edges and sides
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_ADJUST 0x2000

// A three-dimensional border of one-pixel lines in the system colours, outer then inner, on the
// sides asked. BF_MIDDLE fills what is left with COLOR_BTNFACE; BF_ADJUST leaves that in `rect`.
VS_API BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);
// DrawFrameControl kinds and states
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFCS_CAPTIONCLOSE 0x0000
#define DFCS_CAPTIONMIN 0x0001
#define DFCS_CAPTIONMAX 0x0002
#define DFCS_CAPTIONRESTORE 0x0003
#define DFCS_CAPTIONHELP 0x0004
#define DFCS_MENUARROW 0x0000
#define DFCS_MENUCHECK 0x0001
#define DFCS_MENUBULLET 0x0002
#define DFCS_MENUARROWRIGHT 0x0004
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_SCROLLSIZEGRIP 0x0008
#define DFCS_SCROLLSIZEGRIPRIGHT 0x0010
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_TRANSPARENT 0x0800
#define DFCS_HOT 0x1000
#define DFCS_ADJUSTRECT 0x2000
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000

// A standard control part in the system colours, fitted to the rectangle: caption buttons, menu
// marks, scroll arrows and the size grip, check boxes, radio buttons and push buttons in the
// state asked. DFCS_ADJUSTRECT (push buttons) leaves the inside of the border in `rect`.
VS_API BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state);
// A dotted border inverted with XOR, so a second call removes it.
VS_API BOOL DrawFocusRect(HDC hdc, const RECT* rect);

// Regions. The region calls answer NULLREGION, SIMPLEREGION or COMPLEXREGION, 0 on a failure.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

VS_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
VS_API HRGN CreateRectRgnIndirect(const RECT* rect);
// `dest` receives `a` combined with `b` (`b` is unused by RGN_COPY).
VS_API int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
VS_API BOOL PtInRegion(HRGN region, int x, int y);
VS_API int GetRgnBox(HRGN region, LPRECT rect);
VS_API BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush);
// A border `width` by `height` pixels inside the region's edges, in the brush.
VS_API BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height);
VS_API BOOL InvertRgn(HDC hdc, HRGN region);
// The pixels inside the polygon (ALTERNATE or WINDING), right and bottom edges outside as for
// rectangles.
#define ALTERNATE 1
#define WINDING 2
VS_API HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
VS_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
VS_API int OffsetRgn(HRGN region, int dx, int dy);
VS_API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
VS_API BOOL EqualRgn(HRGN a, HRGN b);

// Clipping. The context keeps a copy of the region; null clears the clip.
VS_API int SelectClipRgn(HDC hdc, HRGN region);
// The selected clip copied into `region`: 1, or 0 when the context has none (`region` untouched),
// -1 on a failure.
VS_API int GetClipRgn(HDC hdc, HRGN region);
VS_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
VS_API int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
// The bounds of what can be drawn: the clip, else the whole surface.
VS_API int GetClipBox(HDC hdc, LPRECT rect);

namespace vs::ui {

// Makes BeginPaint hand out drawing device contexts (done when the library
// loads).
VS_PLATFORM_API void InstallGdiPaintHook();

}  // namespace vs::ui
