/*
 * Builds nine GDI fonts from a constant table into one process-wide array, hands out pointers into
 * it, and draws short texts from equal cells of a skin picture. CreateSharedFonts refills the same
 * array slots, so a CFont pointer stays good while the handle inside it changes. SetMetrics has to
 * run before drawing, because the initial cell count of 0 puts every character out of range.
 */
#include "editor/kit/shared_fonts.h"

#include <array>
#include <cstring>

#include "editor/kit/skin_images.h"

namespace {

struct FontRow {
  const char* face;  // null: the system picks by height and pitch
  LONG height;
  LONG weight;
  BYTE charSet;
  BYTE pitchAndFamily;
};

// Faces the system lacks fall back through fontconfig to similar ones.
constexpr FontRow kFonts[9] = {
    {"MS Sans Serif", 12, FW_DONTCARE, DEFAULT_CHARSET, 0x30},
    {"MS Sans Serif", 12, FW_BOLD, DEFAULT_CHARSET, 0x30},
    {"Arial", 11, FW_DONTCARE, DEFAULT_CHARSET, 0x30},
    {nullptr, 12, FW_DONTCARE, ANSI_CHARSET, 0x30},
    {"Arial", 20, FW_BOLD, DEFAULT_CHARSET, 0x31},
    {"Times new Roman", 12, FW_DONTCARE, DEFAULT_CHARSET, 0x21},
    {"Arial", 12, FW_DONTCARE, DEFAULT_CHARSET, 0x30},
    {nullptr, 10, FW_DONTCARE, DEFAULT_CHARSET, 0x01},
    {"Arial", 14, FW_BOLD, DEFAULT_CHARSET, 0x31},
};

std::array<CFont, 9>& Fonts() {
  static std::array<CFont, 9>* fonts = new std::array<CFont, 9>;  // lives to the end of the process
  return *fonts;
}

}  // namespace

CFont* GetStaticGdiObject(int n) {
  if (n < 0 || n >= 9) return nullptr;
  return &Fonts()[static_cast<size_t>(n)];
}

BOOL BitmapFont::CreateSharedFonts() {
  for (int n = 0; n < 9; ++n) {
    LOGFONTA font{};
    font.lfHeight = kFonts[n].height;
    font.lfWeight = kFonts[n].weight;
    font.lfCharSet = kFonts[n].charSet;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = kFonts[n].pitchAndFamily;
    // At most LF_FACESIZE - 1 bytes are copied into the zeroed structure, so the name stays
    // terminated.
    if (kFonts[n].face) std::strncpy(font.lfFaceName, kFonts[n].face, LF_FACESIZE - 1);
    CFont& shared = Fonts()[static_cast<size_t>(n)];
    shared.DeleteObject();
    shared.CreateFontIndirect(&font);
  }
  return TRUE;
}

void BitmapFont::DeleteSharedFonts() {
  for (CFont& font : Fonts()) font.DeleteObject();
}

void BitmapFont::SetMetrics(int image, int cellWidth, int cellHeight, int cellCount) {
  image_ = image;
  cellWidth_ = cellWidth;
  cellHeight_ = cellHeight;
  cellCount_ = cellCount;
}

// ';' needs its own case: c - '0' would give 59 - 48 = 11, the cell of '.'. Other characters may
// come out negative or too large, which DrawChar rejects.
int BitmapFont::CellOf(char c) {
  switch (c) {
    case ':': return 10;
    case '.': return 11;
    case ' ': return 12;
    case ';': return 13;
    case '-': return 14;
    default: return c - '0';
  }
}

void BitmapFont::DrawChar(HDC dc, int x, int y, char c) const {
  const int cell = CellOf(c);
  if (cell < 0 || cell >= cellCount_) return;
  // The cells lie side by side in one row: with cells 9 wide, '.' starts at 11 * 9 = 99.
  DrawSkinImagePart(dc, image_, x, y, x + cellWidth_, y + cellHeight_, cell * cellWidth_, 0);
}

void BitmapFont::DrawText(HDC dc, int x, int y, const char* text) const {
  if (!text) return;
  for (; *text; ++text, x += cellWidth_) DrawChar(dc, x, y, *text);
}
