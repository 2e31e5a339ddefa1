// The skin: the 132 numbered pictures loaded at start-up, the three pattern brushes made from them,
// the colour table, and the drawing helpers every skinned window uses. Process-wide, used on the
// user-interface thread; written only at start-up and exit.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "editor/kit/skin_image.h"
#include "editor/kit/skin_table.h"

// Loads and unloads the numbered pictures and the pattern brushes.
class SkinImageSet {
 public:
  virtual ~SkinImageSet();
  // Loads every picture of the table from `folder` (ending in a separator), then checks the two
  // effect tabs and makes the brushes. A picture that cannot be loaded shows "ImageFile Not
  // Found:\n<path without extension>", releases everything and answers 0.
  virtual BOOL Load(const std::string& folder);
  // Safe to call again: it empties what it releases.
  virtual void Unload();
};

// Fills the colour table.
class SkinColorSet {
 public:
  virtual ~SkinColorSet() = default;
  virtual BOOL Load();
};
void InitSkinColors();

// Numbered pictures; a number outside 0..131 or an unloaded picture is absent, and the helpers then
// draw nothing and measure (0, 0).
SkinImage* GetSkinImage(int n);
SIZE GetSkinImageSize(int n);
void DrawSkinImage(HDC dc, int n, int x, int y);
void DrawSkinImagePart(HDC dc, int n, int left, int top, int right, int bottom, int sourceX, int sourceY);
void DrawSkinImageRegion(HDC dc, int n, int x, int y, int sourceX, int sourceY, int width, int height);
void DrawSkinImageTiled(HDC dc, int n, int left, int top, int right, int bottom);
void DrawSkinImageStretched(HDC dc, int n, int left, int top, int right, int bottom);
inline void DrawSkinImage(CDC* dc, int n, int x, int y) { DrawSkinImage(dc ? dc->m_hDC : nullptr, n, x, y); }
inline void DrawSkinImagePart(CDC* dc, int n, int l, int t, int r, int b, int sx, int sy) {
  DrawSkinImagePart(dc ? dc->m_hDC : nullptr, n, l, t, r, b, sx, sy);
}
inline void DrawSkinImageRegion(CDC* dc, int n, int x, int y, int sx, int sy, int w, int h) {
  DrawSkinImageRegion(dc ? dc->m_hDC : nullptr, n, x, y, sx, sy, w, h);
}
inline void DrawSkinImageTiled(CDC* dc, int n, int l, int t, int r, int b) {
  DrawSkinImageTiled(dc ? dc->m_hDC : nullptr, n, l, t, r, b);
}
inline void DrawSkinImageStretched(CDC* dc, int n, int l, int t, int r, int b) {
  DrawSkinImageStretched(dc ? dc->m_hDC : nullptr, n, l, t, r, b);
}
// A new bitmap, owned by the caller, of width x height (0 for the picture's own size) with the
// picture repeated from x = 0, a last narrower copy squeezed; null when it cannot be made. A null
// context stands for the screen.
HBITMAP CreateSkinTileBitmap(HDC dc, int n, int width, int height);
// The pattern brush of picture 24, 98 or 104; null for any other number.
HBRUSH GetSkinPatternBrush(int n);
// Entry n of the colour table; 0 outside 0..55.
COLORREF GetSkinColor(int n);

// The images folder of the running application, ending in a separator; empty while none runs.
const std::string& ApplicationImagesFolder();
void SetApplicationImagesFolder(std::string folder);
// The application's images folder, else the images folder beside the program folder.
std::string SkinImagesFolder();

namespace skin {
// Installs a picture into slot n (tests fill the table without files); null empties the slot.
void SetSkinImage(int n, std::unique_ptr<SkinImage> image);
}  // namespace skin
