/*
 * Loads pictures from a resource library and draws them cut, stretched or tiled. Loading finds the
 * library beside the module, copies the resource into a memory stream and decodes it, so nothing
 * points into the library once it is unmapped. The drawing calls do nothing for a null context or
 * image, so a control whose pictures failed to load still runs. CreateBackgroundBitmap puts these
 * pieces together into a page background.
 */
#include "effects/framework/skin_image.h"

#include <cstring>

#include "com/global_memory.h"
#include "com/memory_stream.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/window_functions.h"

namespace vs::fx {

namespace {

constexpr COLORREF kBackgroundFill = RGB(226, 226, 226);

std::string& SkinFolderOverride() {
  static std::string folder;
  return folder;
}

// With no override, a module at /a/b/Plug.so gives the folder /a/b and the library /a/b/VsFxSkin
// plus the module suffix. A path without a slash leaves the folder empty, and the empty result
// makes LoadSkinImage return null.
std::string SkinLibraryPath() {
  std::string folder = SkinFolderOverride();
  if (folder.empty()) {
    char path[4096] = {};
    HMODULE self = ModuleHandleFromAddress(reinterpret_cast<const void*>(&LoadSkinImage));
    if (!GetModuleFileName(self, path, sizeof path)) return {};
    folder = path;
    const size_t cut = folder.find_last_of('/');
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
  }
  if (folder.empty()) return {};
  return folder + "/VsFxSkin" + kernel::ModuleSuffix();
}

// A picture-layer drawing surface over `dc`, in pixels.
class Painter {
 public:
  explicit Painter(HDC dc) : graphics_(dc) { graphics_.SetPageUnit(Gdiplus::UnitPixel); }
  Gdiplus::Graphics& operator*() { return graphics_; }

 private:
  Gdiplus::Graphics graphics_;
};

bool Drawable(HDC dc, const Gdiplus::Bitmap* image) {
  if (!dc || !image) return false;
  const SIZE size = GetBitmapSize(image);
  return size.cx > 0 && size.cy > 0;
}

// Copies of `image` across one band, each stretched to its own width: the last copy is squeezed.
void DrawBand(HDC dc, const Gdiplus::Bitmap* image, int width, int top) {
  // An image of zero width must be turned away here, because the loop below advances by that width
  // and would never end.
  if (!Drawable(dc, image)) return;
  const SIZE size = GetBitmapSize(image);
  for (int x = 0; x < width; x += size.cx) {
    // An image 100 wide over a band of 250 gives copies of 100, 100 and 50; the last holds the
    // whole image at half its width.
    const int w = std::min(static_cast<int>(size.cx), width - x);
    DrawImageStretched(dc, image, x, top, x + w, top + size.cy);
  }
}

}  // namespace

IStream* LoadResourceStream(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!module) return nullptr;
  HRSRC found = FindResource(module, name, type ? type : RT_RCDATA);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!data) return nullptr;
  // The stream needs movable global memory that it can own and resize, so the read-only resource
  // bytes are copied into a block of their own.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!memory) {
    FreeResource(loaded);
    return nullptr;
  }
  if (void* bytes = GlobalLock(memory)) {
    std::memcpy(bytes, data, size);
    GlobalUnlock(memory);
  }
  FreeResource(loaded);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. GlobalFree is
  // therefore right only when no stream was made.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
    GlobalFree(memory);
    return nullptr;
  }
  ULARGE_INTEGER length;
  length.QuadPart = size;
  // The allocation may be larger than asked for, so the stream is cut to the resource's exact
  // length.
  stream->SetSize(length);
  return stream;
}

SkinImage LoadSkinImage(int number) {
  const std::string path = SkinLibraryPath();
  if (path.empty()) return nullptr;
  // As data only: no code of the library runs inside the plug-in.
  HMODULE library = LoadLibraryEx(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library) return nullptr;
  SkinImage image;
  if (IStream* stream = LoadResourceStream(library, MAKEINTRESOURCE(number), RT_RCDATA)) {
    image.reset(new (std::nothrow) Gdiplus::Bitmap(stream, TRUE));
    stream->Release();
  }
  FreeLibrary(library);
  return image;
}

void SetSkinLibraryFolder(const std::string& folder) { SkinFolderOverride() = folder; }

SIZE GetBitmapSize(const Gdiplus::Bitmap* image) {
  if (!image) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(image->GetWidth()), static_cast<LONG>(image->GetHeight())};
}

void DrawImagePart(HDC dc, const Gdiplus::Bitmap* image, int left, int top, int right, int bottom, int sourceX,
                   int sourceY) {
  if (!dc || !image) return;
  Painter painter(dc);
  (*painter).DrawImage(image, Gdiplus::Rect(left, top, right - left, bottom - top), sourceX, sourceY, right - left,
                       bottom - top, Gdiplus::UnitPixel);
}

void DrawImageStretched(HDC dc, const Gdiplus::Bitmap* image, int left, int top, int right, int bottom) {
  if (!dc || !image) return;
  Painter painter(dc);
  (*painter).DrawImage(image, left, top, right - left, bottom - top);
}

void DrawImageTiled(HDC dc, const Gdiplus::Bitmap* image, int left, int top, int right, int bottom) {
  if (!Drawable(dc, image) || right <= left || bottom <= top) return;
  const SIZE size = GetBitmapSize(image);
  Painter painter(dc);
  for (int x = left; x < right; x += size.cx) {
    // Source and target get the same reduced size, so an edge tile is cut and not squeezed as in
    // DrawBand: with tiles of 100 over 250, the last shows its first 50 columns.
    const int w = std::min(static_cast<int>(size.cx), right - x);
    for (int y = top; y < bottom; y += size.cy) {
      const int h = std::min(static_cast<int>(size.cy), bottom - y);
      (*painter).DrawImage(image, Gdiplus::Rect(x, y, w, h), 0, 0, w, h, Gdiplus::UnitPixel);
    }
  }
}

HBITMAP CreateBackgroundBitmap(HDC dc, const Gdiplus::Bitmap* top, const Gdiplus::Bitmap* bottom, int width,
                               int height) {
  HDC screen = dc ? nullptr : GetDC(GetDesktopWindow());
  HDC reference = dc ? dc : screen;
  HDC memory = CreateCompatibleDC(reference);
  // The bitmap takes its colour format from the reference context, since a new memory context
  // holds a monochrome bitmap and would give a monochrome result.
  HBITMAP bitmap = memory && width > 0 && height > 0 ? CreateCompatibleBitmap(reference, width, height) : nullptr;
  if (!bitmap) {
    if (memory) DeleteDC(memory);
    if (screen) ReleaseDC(GetDesktopWindow(), screen);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, width, height};
  HBRUSH fill = CreateSolidBrush(kBackgroundFill);
  FillRect(memory, &all, fill);
  DeleteObject(fill);
  DrawBand(memory, top, width, 0);
  // A band 40 high on a page of 300 starts at 260, so it ends exactly at the bottom edge.
  if (bottom) DrawBand(memory, bottom, width, height - GetBitmapSize(bottom).cy);
  RECT column{width - 1, 0, width, height};
  FillRect(memory, &column, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
  // Deselected before it is returned, as a bitmap can be selected into one context at a time and
  // callers select it into their own.
  SelectObject(memory, old);
  DeleteDC(memory);
  if (screen) ReleaseDC(GetDesktopWindow(), screen);
  return bitmap;
}

void ScreenRectToClient(HWND window, RECT* rect) {
  if (!rect) return;
  POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  ScreenToClient(window, &corners[0]);
  ScreenToClient(window, &corners[1]);
  *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace vs::fx
