// The nine program-wide fonts the skinned windows select, and the digit font that draws text from
// cells of a skin picture.
#pragma once

#include "ui/framework/gdi_wrappers.h"

// Font n (0..8) of the shared set; null outside that range. Empty until CreateSharedFonts runs.
CFont* GetStaticGdiObject(int n);

class BitmapFont {
 public:
  virtual ~BitmapFont() = default;
  // Makes the nine shared fonts (again, if they exist); 1.
  virtual BOOL CreateSharedFonts();
  // Deletes the shared fonts (at exit).
  static void DeleteSharedFonts();

  void SetMetrics(int image, int cellWidth, int cellHeight, int cellCount);
  // The character's cell, unscaled, at (x, y); a character without a cell draws nothing.
  void DrawChar(HDC dc, int x, int y, char c) const;
  // Each character advances by one cell width, drawn or not.
  void DrawText(HDC dc, int x, int y, const char* text) const;
  // The cell of a character: digits 0-9, ':' 10, '.' 11, ' ' 12, ';' 13, '-' 14, else c - '0'.
  static int CellOf(char c);

 private:
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  int cellCount_ = 0;
  int image_ = -1;
};
