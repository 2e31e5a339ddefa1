/*
 * Decodes a picture into a GDI+ bitmap and paints it onto device contexts. Both constructors leave
 * the image null unless the bitmap has a positive size, and the drawing code relies on that.
 * Whole, part and region drawing meet in Copy, which cuts the source to the picture; tiling and
 * stretching call GDI+ themselves. Drawing failures are not returned but recorded through
 * GdiPlusImage::Keep.
 */
#include "editor/kit/skin_image.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kernel/text.h"

namespace {

// The error_code overload turns a file system error into false instead of an exception.
bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A length of -1 makes the count include the terminator: "ab" gives n = 3, and the final resize to
// 2 drops the null again.
std::u16string Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

}  // namespace

SkinImage::SkinImage(const std::string& path) {
  std::string file;
  if (IsFile(path + ".png")) file = path + ".png";
  else if (IsFile(path + ".bmp")) file = path + ".bmp";
  if (file.empty()) return;
  const std::u16string wide = Wide(file);
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(wide.c_str());
  // Never keep a picture that failed to decode or decoded to nothing.
  if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) return;
  image_ = std::make_unique<GdiPlusImage>(std::move(bitmap));
}

SkinImage::SkinImage(std::unique_ptr<Gdiplus::Bitmap> bitmap) {
  if (bitmap && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0) image_ = std::make_unique<GdiPlusImage>(std::move(bitmap));
}

SkinImage::~SkinImage() = default;

SIZE SkinImage::GetSize() const {
  if (!image_) return {0, 0};
  return {static_cast<LONG>(image_->Bitmap()->GetWidth()), static_cast<LONG>(image_->Bitmap()->GetHeight())};
}

void SkinImage::Copy(HDC dc, int x, int y, int sx, int sy, int w, int h) const {
  if (!dc || !image_ || w <= 0 || h <= 0) return;
  const SIZE size = GetSize();
  // A negative source start moves the target by the same amount, so the visible pixels keep their
  // place: x = 5, sx = -3, w = 10 becomes x = 8, sx = 0, w = 7.
  if (sx < 0) {
    x -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    y -= sy;
    h += sy;
    sy = 0;
  }
  // A picture 20 wide with sx = 15 and w = 10 leaves 5; a start beyond the edge leaves nothing
  // positive and ends the copy.
  w = std::min(w, static_cast<int>(size.cx) - sx);
  h = std::min(h, static_cast<int>(size.cy) - sy);
  if (w <= 0 || h <= 0) return;
  Gdiplus::Graphics graphics(dc);
  image_->Keep(graphics.GetLastStatus());
  image_->Keep(graphics.DrawImage(image_->Bitmap(), Gdiplus::Rect(x, y, w, h), sx, sy, w, h, Gdiplus::UnitPixel));
}

void SkinImage::Draw(HDC dc, int x, int y) const {
  const SIZE size = GetSize();
  Copy(dc, x, y, 0, 0, size.cx, size.cy);
}

void SkinImage::DrawPart(HDC dc, int left, int top, int right, int bottom, int sourceX, int sourceY) const {
  Copy(dc, left, top, sourceX, sourceY, right - left, bottom - top);
}

void SkinImage::DrawRegion(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height) const {
  Copy(dc, x, y, sourceX, sourceY, width, height);
}

void SkinImage::DrawTiled(HDC dc, int left, int top, int right, int bottom) const {
  const SIZE size = GetSize();
  const int width = right - left, height = bottom - top;
  if (!dc || !image_ || width <= 0 || height <= 0) return;
  Gdiplus::Graphics graphics(dc);
  image_->Keep(graphics.GetLastStatus());
  // The steps are the picture's size, which the constructors guarantee to be above zero, so the
  // loops end. A width of 25 with a picture 10 wide gives columns of 10, 10 and 5.
  for (int x = 0; x < width; x += size.cx) {
    for (int y = 0; y < height; y += size.cy) {
      const int w = std::min(static_cast<int>(size.cx), width - x), h = std::min(static_cast<int>(size.cy), height - y);
      image_->Keep(graphics.DrawImage(image_->Bitmap(), Gdiplus::Rect(left + x, top + y, w, h), 0, 0, w, h,
                                      Gdiplus::UnitPixel));
    }
  }
}

void SkinImage::DrawStretched(HDC dc, int left, int top, int right, int bottom) const {
  if (!dc || !image_ || right <= left || bottom <= top) return;
  Gdiplus::Graphics graphics(dc);
  image_->Keep(graphics.GetLastStatus());
  image_->Keep(graphics.DrawImage(image_->Bitmap(), left, top, right - left, bottom - top));
}

std::unique_ptr<SkinImage> SkinImage::CloneArea(const RECT& area) const {
  if (!image_ || area.right <= area.left || area.bottom <= area.top) return nullptr;
  auto copy = image_->Bitmap()->Clone(area.left, area.top, area.right - area.left, area.bottom - area.top,
                                      PixelFormat32bppARGB);
  // The failure is recorded on this source picture, since no new one exists to carry it.
  if (!copy) {
    image_->Keep(image_->Bitmap()->GetLastStatus());
    return nullptr;
  }
  return std::make_unique<SkinImage>(std::move(copy));
}

SIZE GetBitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObject(bitmap, sizeof(info), &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}
