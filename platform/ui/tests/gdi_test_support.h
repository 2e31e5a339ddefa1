// A memory context over a DIB section whose pixels the drawing tests read directly.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/gdi.h"
#include "ui/tests/ui_test_support.h"

namespace vs::ui::testing {

// A DIB pixel (blue in the low byte) as a COLORREF (red in the low byte).
inline COLORREF AsColor(uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

// A memory context drawing on a 32-bit DIB section whose bits the test reads
// directly.
class GdiTest : public UiTest {
 protected:
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 30;

  void SetUp() override {
    UiTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(dc_);
    bitmap_ = MakeDib(kWidth, kHeight, true, &bits_);
    ASSERT_TRUE(bitmap_);
    old_ = SelectObject(dc_, bitmap_);
    ASSERT_TRUE(old_);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    UiTest::TearDown();
  }
  static HBITMAP MakeDib(int width, int height, bool topDown, uint32_t** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = topDown ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    *bits = static_cast<uint32_t*>(raw);
    return bitmap;
  }
  uint32_t& At(int x, int y) { return bits_[y * kWidth + x]; }
  // Every pixel different, so an operation that touches the wrong pixel or the
  // wrong channel shows.
  void FillPattern() {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        At(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 6 << 16 | y * 8 << 8 | (x ^ y) * 5);
    }
  }
  std::vector<uint32_t> Snapshot() { return std::vector<uint32_t>(bits_, bits_ + kWidth * kHeight); }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace vs::ui::testing
