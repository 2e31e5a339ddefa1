/*
 * Holds the process-wide skin tables (pictures, pattern brushes, colours, images folder), each in
 * a function-local static built on first use. SkinImageSet::Load fills the picture slots first and
 * then makes the brushes from them; Unload empties both. The drawing helpers look up a slot by
 * number and forward to its SkinImage. Colours are filled separately by InitSkinColors and read as
 * 0 until then.
 */
#include "editor/kit/skin_images.h"

#include <algorithm>
#include <cstdio>

#include "kernel/modules.h"
#include "kernel/paths.h"
#include "ui/framework/wnd.h"

namespace {

std::array<std::unique_ptr<SkinImage>, skin::kSkinImageCount>& Slots() {
  static std::array<std::unique_ptr<SkinImage>, skin::kSkinImageCount> table;
  return table;
}

struct PatternBrush {
  int image;
  HBRUSH brush;
};
std::array<PatternBrush, 3>& Brushes() {
  static std::array<PatternBrush, 3> brushes{{{24, nullptr}, {104, nullptr}, {98, nullptr}}};
  return brushes;
}

std::array<COLORREF, skin::kSkinColorCount>& Colors() {
  static std::array<COLORREF, skin::kSkinColorCount> colors{};
  return colors;
}

std::string& ImagesFolderSlot() {
  static std::string folder;
  return folder;
}

void ReportMissing(const std::string& path) {
  char text[1200];
  std::snprintf(text, sizeof(text), "ImageFile Not Found:\n%s", path.c_str());
  AfxMessageBox(text, MB_OK);
}

}  // namespace

SkinImageSet::~SkinImageSet() = default;

BOOL SkinImageSet::Load(const std::string& folder) {
  for (int n = 0; n < skin::kSkinImageCount; ++n) {
    const char* name = skin::kSkinImages[n].name;
    if (!name || !*name) continue;
    const std::string path = folder + name;
    auto image = std::make_unique<SkinImage>(path);
    if (!image->IsLoaded()) {
      ReportMissing(path);
      // Drops what was loaded so far, so a failed load leaves no half-filled skin behind.
      Unload();
      return FALSE;
    }
    Slots()[static_cast<size_t>(n)] = std::move(image);
  }
  // These pictures are decoded just to prove that they load; the temporary is dropped and no slot
  // keeps it.
  for (const char* name : skin::kCheckedPictures) {
    const std::string path = folder + name;
    if (!SkinImage(path).IsLoaded()) {
      ReportMissing(path);
      Unload();
      return FALSE;
    }
  }
  // Must follow the picture loop, because the tiles are drawn from the filled slots. A tile that
  // cannot be made is skipped and does not fail the load.
  for (PatternBrush& entry : Brushes()) {
    HBITMAP tile = CreateSkinTileBitmap(nullptr, entry.image, 0, 0);
    if (!tile) continue;
    entry.brush = CreatePatternBrush(tile);
    // The brush keeps its own copy of the pattern, so the tile can go at once.
    DeleteObject(tile);
  }
  return TRUE;
}

void SkinImageSet::Unload() {
  for (auto& slot : Slots()) slot.reset();
  for (PatternBrush& entry : Brushes()) {
    if (entry.brush) DeleteObject(entry.brush);
    // Clearing the handle keeps a second Unload from deleting it twice.
    entry.brush = nullptr;
  }
}

BOOL SkinColorSet::Load() {
  InitSkinColors();
  return TRUE;
}

void InitSkinColors() {
  for (int n = 0; n < skin::kSkinColorCount; ++n) Colors()[static_cast<size_t>(n)] = skin::kSkinColors[n];
}

// The slot keeps ownership: the pointer is good until Unload or SetSkinImage replaces the picture.
SkinImage* GetSkinImage(int n) {
  if (n < 0 || n >= skin::kSkinImageCount) return nullptr;
  return Slots()[static_cast<size_t>(n)].get();
}

SIZE GetSkinImageSize(int n) {
  SkinImage* image = GetSkinImage(n);
  return image ? image->GetSize() : SIZE{0, 0};
}

void DrawSkinImage(HDC dc, int n, int x, int y) {
  if (SkinImage* image = GetSkinImage(n)) image->Draw(dc, x, y);
}

void DrawSkinImagePart(HDC dc, int n, int left, int top, int right, int bottom, int sourceX, int sourceY) {
  if (SkinImage* image = GetSkinImage(n)) image->DrawPart(dc, left, top, right, bottom, sourceX, sourceY);
}

void DrawSkinImageRegion(HDC dc, int n, int x, int y, int sourceX, int sourceY, int width, int height) {
  if (SkinImage* image = GetSkinImage(n)) image->DrawRegion(dc, x, y, sourceX, sourceY, width, height);
}

void DrawSkinImageTiled(HDC dc, int n, int left, int top, int right, int bottom) {
  if (SkinImage* image = GetSkinImage(n)) image->DrawTiled(dc, left, top, right, bottom);
}

void DrawSkinImageStretched(HDC dc, int n, int left, int top, int right, int bottom) {
  if (SkinImage* image = GetSkinImage(n)) image->DrawStretched(dc, left, top, right, bottom);
}

HBITMAP CreateSkinTileBitmap(HDC dc, int n, int width, int height) {
  SkinImage* image = GetSkinImage(n);
  if (!image) return nullptr;
  const SIZE size = image->GetSize();
  if (width == 0) width = size.cx;
  if (height == 0) height = size.cy;
  if (width <= 0 || height <= 0) return nullptr;
  // A screen context obtained here is released at the end; a context passed in stays the caller's.
  HDC screen = dc ? nullptr : GetDC(nullptr);
  HDC target = dc ? dc : screen;
  HDC memory = CreateCompatibleDC(target);
  // Compatible with the target, not with the new memory context, whose initial bitmap is
  // monochrome and would make this one monochrome too.
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(target, width, height) : nullptr;
  if (bitmap) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (!previous) {
      DeleteObject(bitmap);
      bitmap = nullptr;
    } else {
      // Each copy is scaled to the full height. With a picture 10 wide and width 25, copies start
      // at 0, 10 and 20, the last squeezed into 5.
      for (int x = 0; x < width; x += size.cx) {
        image->DrawStretched(memory, x, 0, x + std::min(static_cast<int>(size.cx), width - x), height);
      }
      // The bitmap must be deselected before the memory context is deleted and the caller uses it.
      SelectObject(memory, previous);
    }
  }
  if (memory) DeleteDC(memory);
  if (screen) ReleaseDC(nullptr, screen);
  return bitmap;
}

HBRUSH GetSkinPatternBrush(int n) {
  for (const PatternBrush& entry : Brushes()) {
    if (entry.image == n) return entry.brush;
  }
  return nullptr;
}

COLORREF GetSkinColor(int n) {
  if (n < 0 || n >= skin::kSkinColorCount) return 0;
  return Colors()[static_cast<size_t>(n)];
}

namespace skin {
void SetSkinImage(int n, std::unique_ptr<SkinImage> image) {
  if (n >= 0 && n < kSkinImageCount) Slots()[static_cast<size_t>(n)] = std::move(image);
}
}  // namespace skin

const std::string& ApplicationImagesFolder() { return ImagesFolderSlot(); }
void SetApplicationImagesFolder(std::string folder) { ImagesFolderSlot() = std::move(folder); }

std::string SkinImagesFolder() {
  if (!ImagesFolderSlot().empty()) return ImagesFolderSlot();
  std::string folder = vs::kernel::ProgramFolder();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // The closing separator is needed because SkinImageSet::Load appends the picture name directly
  // to the folder.
  return vs::kernel::JoinPath(vs::kernel::FolderOf(folder), "images") + "/";
}
