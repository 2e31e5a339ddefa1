// Pictures through the flat image API: decoded from resources, streams and
// files, drawn with alpha, in part and scaled, cloned and converted.
#include "ui/gdiplus.h"

#include "ui/gdiplus_classes.h"

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <fstream>

#include "com/memory_stream.h"
#include "kernel/resources.h"
#include "ui/tests/gdi_test_support.h"

namespace vs::ui::testing {
namespace {

// The 4x2 test picture: top row red, half-transparent red, clear green, blue;
// bottom row white, half-transparent black, green, quarter-opaque yellow.
constexpr int kAlphaPicture = 1;
// The resource has to exist, because the tests ask for a stream over it and expect only the
// decoding to fail.
constexpr int kNotAPicture = 2;

// Adds a GDI+ start-up to the DIB-backed context of the base and owns what the helpers create.
// Load and On put each handle they make into a list that TearDown releases, so a handle that a
// test disposes itself must stay out of those lists.
class GdiplusTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    // Order matters: the graphics go first because they draw on dc_, which the base deletes last.
    // Images and graphics both have to be gone before the shut-down, since the flat calls work
    // only within a start-up.
    for (GpGraphics* g : graphics_) GdipDeleteGraphics(g);
    for (GpBitmap* b : bitmaps_) GdipDisposeImage(b);
    GdiplusShutdown(token_);
    GdiTest::TearDown();
  }
  // A stream over a copy of resource `id` of this program, as the skin library is read.
  static IStream* ResourceStream(int id) {
    HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(id), RT_RCDATA);
    if (!found) return nullptr;
    const DWORD size = SizeofResource(nullptr, found);
    const void* data = LockResource(LoadResource(nullptr, found));
    // The stream call takes a movable global block, so the read-only resource bytes are copied
    // into one instead of being used in place.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(copy), data, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, whose last Release frees it; callers release the stream
    // and never see the block.
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) return nullptr;
    return stream;
  }
  GpBitmap* Load(int id) {
    IStream* stream = ResourceStream(id);
    if (!stream) return nullptr;
    GpBitmap* bitmap = nullptr;
    GpStatus status = GdipCreateBitmapFromStreamICM(stream, &bitmap);
    // Released before the status is looked at, so a failed decode gives the reference back too.
    // The bitmap must stay usable without it.
    stream->Release();
    if (status != Gdiplus::Ok) return nullptr;
    bitmaps_.push_back(bitmap);
    return bitmap;
  }
  // Null when the context is refused; otherwise the graphics lives until TearDown, with no release
  // by the caller.
  GpGraphics* On(HDC hdc) {
    GpGraphics* g = nullptr;
    if (GdipCreateFromHDC(hdc, &g) != Gdiplus::Ok) return nullptr;
    graphics_.push_back(g);
    return g;
  }
  void FillScreen(uint32_t pixel) {
    // The top byte is forced to 0xFF, so callers pass only 0xRRGGBB. Comparisons mask that byte
    // off again.
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u | pixel;
  }
  // `over` blended by `alpha` onto `under`, one channel, allowing rounding.
  static void ExpectBlend(uint32_t pixel, uint32_t over, uint32_t under, int alpha) {
    // Goes through blue, green and red and ignores the top byte. For blue 0xC0 under black at
    // alpha 128 the sum is 192 * 127 / 255 = 95, so 93 to 97 pass.
    for (int shift : {0, 8, 16}) {
      const int o = (over >> shift) & 0xFF, u = (under >> shift) & 0xFF, got = (pixel >> shift) & 0xFF;
      EXPECT_NEAR(got, (o * alpha + u * (255 - alpha)) / 255, 2) << std::hex << pixel << " channel " << shift;
    }
  }

  ULONG_PTR token_ = 0;
  std::vector<GpBitmap*> bitmaps_;
  std::vector<GpGraphics*> graphics_;
};

TEST_F(GdiplusTest, PngResourceDrawsBlendedByItsAlpha) {
  GpBitmap* picture = Load(kAlphaPicture);
  ASSERT_TRUE(picture);
  UINT w = 0, h = 0;
  ASSERT_EQ(GdipGetImageWidth(picture, &w), Gdiplus::Ok);
  ASSERT_EQ(GdipGetImageHeight(picture, &h), Gdiplus::Ok);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 2u);
  FillScreen(0x0000C0);  // blue-ish screen, as a DIB pixel
  GpGraphics* g = On(dc_);
  ASSERT_TRUE(g);
  ASSERT_EQ(GdipSetPageUnit(g, Gdiplus::UnitPixel), Gdiplus::Ok);
  // Picture pixel (x, y) lands on (3 + x, 5 + y): row 5 holds the top row, row 6 the bottom one.
  ASSERT_EQ(GdipDrawImageI(g, picture, 3, 5), Gdiplus::Ok);
  // DIB pixels are 0x00RRGGBB.
  EXPECT_EQ(At(3, 5) & 0xFFFFFF, 0xFF0000u);
  // Red should come to 128 and the blue of the screen to 95, each within 2.
  ExpectBlend(At(4, 5), 0xFF0000u, 0x0000C0u, 128);
  EXPECT_EQ(At(5, 5) & 0xFFFFFF, 0x0000C0u) << "a clear pixel leaves the screen";
  EXPECT_EQ(At(6, 5) & 0xFFFFFF, 0x0000FFu);
  ExpectBlend(At(4, 6), 0x000000u, 0x0000C0u, 128);
  // At alpha 64 red and green reach 64, while 192 * 191 / 255 = 143 of the blue stays.
  ExpectBlend(At(6, 6), 0xFFFF00u, 0x0000C0u, 64);
  // The picture covers columns 3 to 6, so the columns on both sides must keep the fill.
  EXPECT_EQ(At(2, 5) & 0xFFFFFF, 0x0000C0u);
  EXPECT_EQ(At(7, 5) & 0xFFFFFF, 0x0000C0u);
}

TEST_F(GdiplusTest, PartsDrawUnscaledAndWholePicturesStretch) {
  GpBitmap* picture = Load(kAlphaPicture);
  ASSERT_TRUE(picture);
  GpGraphics* g = On(dc_);
  FillScreen(0x000000);
  // The bottom-left opaque white pixel and the green beside... the part at (2, 1) of size 2x1.
  ASSERT_EQ(GdipDrawImageRectRectI(g, picture, 10, 10, 2, 1, 2, 1, 2, 1, Gdiplus::UnitPixel, nullptr, nullptr, nullptr),
            Gdiplus::Ok);
  // The first pixel of the part is (2, 1), the green one; the next, (3, 1), is the quarter-opaque
  // yellow, which over black leaves 64 in red and green.
  EXPECT_EQ(At(10, 10) & 0xFFFFFF, 0x00FF00u);
  ExpectBlend(At(11, 10), 0xFFFF00u, 0, 64);
  // One pixel right of and one below the 2x1 part, to catch a draw that scales or spills.
  EXPECT_EQ(At(12, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(10, 11) & 0xFFFFFF, 0u);
  // The whole picture eight times as large, nearest pixels so cells stay solid.
  ASSERT_EQ(GdipSetInterpolationMode(g, Gdiplus::InterpolationModeNearestNeighbor), Gdiplus::Ok);
  FillScreen(0x000000);
  ASSERT_EQ(GdipDrawImageRectI(g, picture, 0, 0, 32, 16), Gdiplus::Ok);
  // Each picture pixel is now an 8x8 cell, so a screen point divided by 8 names its source: (28,
  // 4) is in cell (3, 0), blue, and (20, 12) in cell (2, 1), green.
  EXPECT_EQ(At(3, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(28, 4) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(At(3, 12) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(At(20, 12) & 0xFFFFFF, 0x00FF00u);
  // Just outside the 32x16 target, to the right and then below.
  EXPECT_EQ(At(33, 4) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(3, 17) & 0xFFFFFF, 0u);
  // A source reaching past the picture draws only what there is, at scale.
  FillScreen(0x000000);
  ASSERT_EQ(GdipDrawImageRectRectI(g, picture, 0, 0, 8, 8, 3, 0, 2, 2, Gdiplus::UnitPixel, nullptr, nullptr, nullptr),
            Gdiplus::Ok);
  // Two source pixels across eight screen pixels make 4 each. Column 3 exists and fills x 0 to 3;
  // x 5 would come from column 4, past the picture, and stays black.
  EXPECT_EQ(At(1, 1) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(At(5, 1) & 0xFFFFFF, 0u);
}

TEST_F(GdiplusTest, ClonedAreasAndDrawingBitmapsKeepThePixels) {
  GpBitmap* picture = Load(kAlphaPicture);
  ASSERT_TRUE(picture);
  GpBitmap* clone = nullptr;
  // The area starts at (1, 0), so clone pixel (0, 0) is the half-transparent red and clone pixel
  // (1, 1) is picture pixel (2, 1), green.
  ASSERT_EQ(GdipCloneBitmapAreaI(1, 0, 2, 2, PixelFormat32bppARGB, picture, &clone), Gdiplus::Ok);
  bitmaps_.push_back(clone);
  ARGB color = 0;
  ASSERT_EQ(GdipBitmapGetPixel(clone, 0, 0, &color), Gdiplus::Ok);
  EXPECT_EQ(color >> 24, 128u);
  // The slack allows for a format that keeps colours multiplied by alpha, where 255 may not come
  // back exactly.
  EXPECT_NEAR(static_cast<int>((color >> 16) & 0xFF), 255, 2);
  ASSERT_EQ(GdipBitmapGetPixel(clone, 1, 1, &color), Gdiplus::Ok);
  EXPECT_EQ(color, 0xFF00FF00u);
  // Empty or outside areas are refused.
  GpBitmap* none = nullptr;
  EXPECT_EQ(GdipCloneBitmapAreaI(0, 0, 0, 2, PixelFormat32bppARGB, picture, &none), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipCloneBitmapAreaI(3, 0, 2, 1, PixelFormat32bppARGB, picture, &none), Gdiplus::InvalidParameter);
  // The refused calls must leave the output pointer alone. The second one fails because 3 + 2 = 5
  // passes the width of 4.
  EXPECT_EQ(none, nullptr);

  // To a drawing bitmap over opaque black: the alpha is flattened onto it.
  HBITMAP flat = nullptr;
  ASSERT_EQ(GdipCreateHBITMAPFromBitmap(picture, &flat, 0xFF000000), Gdiplus::Ok);
  BITMAP info{};
  ASSERT_EQ(GetObject(flat, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmHeight, 2);
  HDC other = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(other, flat);
  EXPECT_EQ(GetPixel(other, 0, 0), RGB(255, 0, 0));
  COLORREF half = GetPixel(other, 1, 0);
  EXPECT_NEAR(GetRValue(half), 128, 2);
  // The clear pixel is stored as green, but at alpha 0 none of that green may reach the black.
  EXPECT_EQ(GetPixel(other, 2, 0), RGB(0, 0, 0));
  // And back: opaque, with the same colours.
  GpBitmap* again = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromHBITMAP(flat, nullptr, &again), Gdiplus::Ok);
  bitmaps_.push_back(again);
  ASSERT_EQ(GdipBitmapGetPixel(again, 3, 0, &color), Gdiplus::Ok);
  EXPECT_EQ(color, 0xFF0000FFu);
  ASSERT_EQ(GdipBitmapGetPixel(again, 2, 0, &color), Gdiplus::Ok);
  EXPECT_EQ(color, 0xFF000000u);
  // GDI does not delete a bitmap that is still selected into a context, so the old one goes back
  // first.
  SelectObject(other, old);
  DeleteDC(other);
  DeleteObject(flat);
}

TEST_F(GdiplusTest, UndecodableDataMissingFilesAndStaleHandlesFail) {
  IStream* stream = ResourceStream(kNotAPicture);
  ASSERT_TRUE(stream);
  // Starts as a non-null value so the check below proves that a failed call writes null.
  GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(1);
  EXPECT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), Gdiplus::InvalidParameter);
  EXPECT_EQ(bitmap, nullptr);
  stream->Release();
  EXPECT_EQ(GdipCreateBitmapFromFile(u"/nonexistent/picture.png", &bitmap), Gdiplus::Win32Error);
  // A file on disk loads as well as a resource does.
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder ? folder : "/tmp") + "/vs_gdiplus_test.bmp";
  QImage square(3, 3, QImage::Format_RGB32);
  square.fill(QColor(10, 20, 30));
  ASSERT_TRUE(square.save(QString::fromStdString(path), "BMP"));
  std::u16string wide = QString::fromStdString(path).toStdU16String();
  // This bitmap is kept out of bitmaps_, because the test disposes it itself and TearDown would do
  // so again.
  ASSERT_EQ(GdipCreateBitmapFromFile(wide.c_str(), &bitmap), Gdiplus::Ok);
  ARGB color = 0;
  EXPECT_EQ(GdipBitmapGetPixel(bitmap, 2, 2, &color), Gdiplus::Ok);
  // 10, 20, 30 are 0x0A, 0x14, 0x1E, and a file without alpha reads as opaque. BMP is lossless, so
  // the match is exact.
  EXPECT_EQ(color, 0xFF0A141Eu);
  EXPECT_EQ(GdipDisposeImage(bitmap), Gdiplus::Ok);
  std::remove(path.c_str());
  // Disposed handles are refused, not used.
  UINT w = 0;
  EXPECT_EQ(GdipGetImageWidth(bitmap, &w), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipDisposeImage(bitmap), Gdiplus::InvalidParameter);
  GpGraphics* g = On(dc_);
  EXPECT_EQ(GdipDrawImageI(g, bitmap, 0, 0), Gdiplus::InvalidParameter);
}

TEST_F(GdiplusTest, BitmapClassesDrawPartsAndAnUndecodablePictureIsEmpty) {
  IStream* stream = ResourceStream(kAlphaPicture);
  ASSERT_TRUE(stream);
  Gdiplus::Bitmap picture(stream, TRUE);
  // The picture keeps what it needs; the caller's reference can go.
  stream->Release();
  EXPECT_EQ(picture.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(picture.GetWidth(), 4u);
  FillScreen(0x000000);
  {
    // The inner block destroys this Graphics before the pixels are read.
    Gdiplus::Graphics graphics(dc_);
    graphics.SetPageUnit(Gdiplus::UnitPixel);
    // The blue pixel, copied unscaled into a 1x1 rectangle.
    EXPECT_EQ(graphics.DrawImage(&picture, Gdiplus::Rect(5, 5, 1, 1), 3, 0, 1, 1, Gdiplus::UnitPixel), Gdiplus::Ok);
  }
  EXPECT_EQ(At(5, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(At(6, 5) & 0xFFFFFF, 0u);
  auto part = picture.Clone(Gdiplus::Rect(0, 1, 2, 1), PixelFormat32bppARGB);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetWidth(), 2u);
  EXPECT_EQ(part->GetHeight(), 1u);
  Gdiplus::Color white;
  ASSERT_EQ(part->GetPixel(0, 0, &white), Gdiplus::Ok);
  EXPECT_EQ(white.GetValue(), 0xFFFFFFFFu);
  // 9x9 does not fit in 4x2. The failure shows twice: as a null result and as the last status of
  // the picture that was to be cloned.
  EXPECT_EQ(picture.Clone(0, 0, 9, 9, PixelFormat32bppARGB), nullptr);
  EXPECT_EQ(picture.GetLastStatus(), Gdiplus::InvalidParameter);

  IStream* junk = ResourceStream(kNotAPicture);
  // A constructor cannot return a status, so a failed decode leaves an object that reports the
  // error, measures 0x0 and refuses to be drawn.
  Gdiplus::Bitmap empty(junk, TRUE);
  junk->Release();
  EXPECT_NE(empty.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(empty.GetWidth(), 0u);
  EXPECT_EQ(empty.GetHeight(), 0u);
  FillScreen(0x123456);
  Gdiplus::Graphics graphics(dc_);
  EXPECT_NE(graphics.DrawImage(&empty, 0, 0), Gdiplus::Ok);
  EXPECT_EQ(At(0, 0) & 0xFFFFFF, 0x123456u);
}

// Uses no fixture, because GdiplusTest starts GDI+ in SetUp and the first check needs it not
// started. That is why the UI is started and stopped by hand.
TEST(GdiplusStartupTest, NothingIsMadeOutsideAStartUp) {
  ASSERT_TRUE(StartUi());
  GpBitmap* bitmap = nullptr;
  // A stride of 8 is 2 pixels of 4 bytes; with null pixel data the library provides the memory.
  EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, nullptr, &bitmap),
            Gdiplus::GdiplusNotInitialized);
  ULONG_PTR first = 0, second = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Gdiplus::Ok);
  ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Gdiplus::Ok);
  EXPECT_NE(first, second);
  // Each module's start-up counts: the first shut-down leaves the second running.
  GdiplusShutdown(first);
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, nullptr, &bitmap), Gdiplus::Ok);
  // Disposed while the second start-up still runs, since after the last shut-down the flat calls
  // are refused.
  GdipDisposeImage(bitmap);
  GdiplusShutdown(second);
  EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, nullptr, &bitmap),
            Gdiplus::GdiplusNotInitialized);
  input.GdiplusVersion = 2;
  EXPECT_EQ(GdiplusStartup(&first, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion);
  StopUi();
}

}  // namespace
}  // namespace vs::ui::testing
