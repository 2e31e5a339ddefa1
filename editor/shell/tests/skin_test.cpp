// The skin: the art tool's pictures against the table, loading from folders, the drawing helpers on
// memory contexts, the scroll-bar painter, the shared fonts and the digit font, and start-up with a
// picture missing.
#include <QImage>
#include <QPainter>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "editor/kit/offscreen_dc.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/scroll_bar_skins.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "app_test_support.h"
#include "ui/framework/wnd.h"

namespace {

using namespace shell_test;
namespace fs = std::filesystem;

// Callers append a picture's name straight to this path, so the slash at its end has to stay.
std::string BuildImages() { return vs::testing::ProgramDir() + "/../images/"; }

// Copies the build's pictures into a fresh folder, as PNG or as BMP.
std::string FixtureFolder(const std::string& name, const char* format) {
  const std::string folder = vs::testing::TestPath(name) + "/";
  // A PNG left from an earlier run would be taken before the BMP of the same name, so the folder
  // starts empty.
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(BuildImages())) {
    if (entry.path().extension() != ".png") continue;
    const std::string stem = entry.path().stem().string();
    // Any format other than "png" gives BMP files.
    if (std::strcmp(format, "png") == 0) {
      fs::copy_file(entry.path(), folder + stem + ".png");
    } else {
      // RGB888 has no alpha channel, so the BMP files hold plain 24-bit colour. A failed save is
      // reported, and the loop goes on with the next picture.
      EXPECT_TRUE(QImage(QString::fromStdString(entry.path().string()))
                      .convertToFormat(QImage::Format_RGB888)
                      .save(QString::fromStdString(folder + stem + ".bmp"), "BMP"));
    }
  }
  return folder;
}

// A memory context over a white bitmap; pixels are read back with GetPixel.
class Canvas {
 public:
  // White is the mark of an untouched pixel: the tests compare with kWhite to show that nothing
  // was drawn at a point.
  Canvas(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    previous_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // A bitmap can't be deleted while it is selected into a context, so the first one goes back in
  // before the deletions.
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  // The bitmap the context was created with, kept so that the destructor can select it again.
  HGDIOBJ previous_;
};

constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255),
                   kGreen = RGB(0, 255, 0);

// COLORREF holds red in its lowest byte and QRgb holds blue there, so the channels are taken apart
// and put together again: kRed, 0x0000FF, becomes 0xFFFF0000.
QRgb Q(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A picture of solid columns, one colour per entry, each `width` pixels wide.
std::unique_ptr<SkinImage> Columns(std::vector<COLORREF> colours, int width, int height) {
  // Two colours at a width of 2 give a picture 4 pixels wide, with the second colour at x 2 and 3.
  QImage image(static_cast<int>(colours.size()) * width, height, QImage::Format_ARGB32);
  QPainter p(&image);
  for (size_t i = 0; i < colours.size(); ++i) {
    p.fillRect(static_cast<int>(i) * width, 0, width, height, QColor::fromRgb(Q(colours[i])));
  }
  p.end();
  // SkinImage takes a path without an extension, so the picture goes through a real PNG file and
  // ".png" is added only for saving and removing.
  const std::string path = vs::testing::TestPath("columns");
  image.save(QString::fromStdString(path + ".png"));
  auto loaded = std::make_unique<SkinImage>(path);
  // Each call uses the same file name, so the file goes as soon as it is loaded. The returned
  // picture is drawn from after that and can't depend on the file.
  fs::remove(path + ".png");
  return loaded;
}

// Compares channel by channel, for pictures that were scaled and may have blended with a
// neighbouring column. The default of 40 still keeps the test colours apart: red and blue differ
// by 255 in two channels.
bool Near(COLORREF a, COLORREF b, int tolerance = 40) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Brings up the UI, GDI+ and the skin colours for each test and takes them down in the opposite
// order. Tests either load a whole set from a folder or put small pictures into single numbers of
// the table with SetSkinImage.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    InitSkinColors();
  }
  void TearDown() override {
    // Pictures are GDI+ objects and have to be gone before GdiplusShutdown. They are reached
    // through free functions by number, not through a set object, so a temporary set is enough to
    // release them.
    SkinImageSet().Unload();
    GdiplusShutdown(token_);
    vs::ui::StopUi();
  }
  ULONG_PTR token_ = 0;
};

// ---- The table and the art tool's pictures ----

TEST_F(SkinTest, EveryPictureOfTheTableIsDrawnToItsSizeAndCells) {
  // An ASSERT inside the lambda returns from the lambda only, so a picture that can't be read ends
  // its own row and the remaining rows are still checked.
  auto check = [](const skin::ImageRow& row) {
    const QImage image(QString::fromStdString(BuildImages() + row.name + ".png"));
    ASSERT_FALSE(image.isNull()) << row.name;
    EXPECT_EQ(image.width(), row.width) << row.name;
    EXPECT_EQ(image.height(), row.height) << row.name;
    // Stops the row before the remainder below would divide by zero.
    ASSERT_GT(row.cells, 0) << row.name;
    EXPECT_EQ(row.width % row.cells, 0) << row.name << ": cells of equal width";
  };
  for (const skin::ImageRow& row : skin::kSkinImages) check(row);
  for (const skin::ImageRow& row : skin::kNamedPictures) check(row);
  // 74 and 76 name one file.
  EXPECT_STREQ(skin::kSkinImages[74].name, skin::kSkinImages[76].name);
}

// Works on the numbers of the table alone, without loading a picture. The positions and sizes are
// written out here, so a change of the table that no longer fits them fails by the picture's name.
TEST_F(SkinTest, TheTableKeepsWhatItsUsersRelyOn) {
  const auto& t = skin::kSkinImages;
  auto cellWidth = [&](int n) { return t[n].width / t[n].cells; };
  struct Cells {
    int image, cells, cellWidth, cellHeight;  // 0: any
  };
  // A width here is that of one cell: picture 40 with 13 cells of 11 pixels has to be 143 pixels
  // wide, as the test above requires widths to divide evenly.
  const Cells fixed[] = {
      {105, 4, 0, 0}, {106, 4, 0, 0}, {112, 4, 0, 0}, {113, 4, 0, 0}, {8, 8, 0, 0},   {9, 8, 0, 0},
      {10, 8, 0, 0},  {14, 4, 0, 0},  {15, 4, 0, 0},  {16, 4, 0, 0},  {102, 4, 0, 0}, {90, 2, 0, 0},
      {40, 13, 11, 16}, {56, 13, 19, 28}, {41, 13, 8, 11}, {57, 13, 11, 15}, {0, 8, 0, 0},
  };
  for (const Cells& c : fixed) {
    EXPECT_EQ(t[c.image].cells, c.cells) << t[c.image].name;
    if (c.cellWidth) {
      EXPECT_EQ(cellWidth(c.image), c.cellWidth) << t[c.image].name;
    }
    if (c.cellHeight) {
      EXPECT_EQ(t[c.image].height, c.cellHeight) << t[c.image].name;
    }
  }
  // Zoom glyphs fit their 16-pixel cells.
  for (int n : {1, 2}) EXPECT_LE(std::max(t[n].width, t[n].height), 14) << t[n].name;
  // The track header's elements lie inside the header column (the corner picture's width).
  struct Element {
    int image, cells, x, y;
  };
  // The second number divides the picture for this check and may differ from the table's cell
  // count: picture 102 has 4 cells in the table but is divided by 2 here, so its element counts as
  // half the picture's width.
  const Element header[] = {{102, 2, 5, 5},  {12, 1, 11, 6},  {8, 8, 93, 5},   {9, 8, 113, 5}, {10, 8, 133, 5},
                            {14, 4, 133, 42}, {15, 4, 34, 42}, {13, 1, 11, 25}, {16, 4, 7, 42}};
  for (const Element& e : header) {
    // The two limits come from different pictures: the width from number 21, the height from
    // number 11.
    EXPECT_LE(e.x + t[e.image].width / e.cells, t[21].width) << t[e.image].name;
    EXPECT_LE(e.y + t[e.image].height, t[11].height) << t[e.image].name;
  }
  // The controller's buttons, displays and counters lie inside their backgrounds.
  struct Placed {
    int image, x, y;
  };
  const Placed small[] = {{27, 199, 31}, {28, 172, 31}, {29, 2, 31},  {30, 30, 31}, {31, 82, 31},
                          {32, 56, 31},  {33, 109, 31}, {34, 136, 31}, {35, 219, 5}, {36, 149, 5},
                          {37, 2, 65},   {38, 235, 31}, {39, 263, 31}};
  for (const Placed& b : small) {
    // One cell is visible at a time, so the cell's width counts, not the picture's.
    EXPECT_LE(b.x + cellWidth(b.image), t[26].width) << t[b.image].name;
    EXPECT_LE(b.y + t[b.image].height, t[26].height) << t[b.image].name;
    // The large counterpart lies 16 numbers further on: 27 pairs with 43 and 39 with 55. Only the
    // cell counts are compared, so the position stays 0.
    const Placed large{b.image + 16, 0, 0};
    EXPECT_EQ(t[large.image].cells, t[b.image].cells) << t[large.image].name;
  }
  EXPECT_LE(13 + 11 * 11, 149) << "the time display stays left of write automation";
  // Nine cells side by side. With the cell widths required above, the small row ends at 213 + 9 *
  // 8 = 285 and the large one at 307 + 9 * 11 = 406.
  EXPECT_LE(213 + 9 * cellWidth(41), t[26].width);
  EXPECT_LE(307 + 9 * cellWidth(57), t[42].width);
  // The surround panner's handle range and the mixer's surround field fit their pictures.
  EXPECT_GE(t[88].width, 201 + cellWidth(90));
  // The cells of picture 90 lie in a row, so its full height counts here, while the width above
  // counts a single cell.
  EXPECT_GE(t[88].height, 234 + t[90].height);
  EXPECT_GE(t[80].width, 68);
  EXPECT_EQ(t[87].width, 64);
  EXPECT_EQ(t[87].height, 64);
  // The caption picture holds every part rectangle of the caption.
  const skin::ImageRow& frame = skin::kNamedPictures[0];
  // The rectangles below belong to this one picture, so the test ends here if entry 0 is another.
  ASSERT_STREQ(frame.name, "frame");
  // The largest right edge below is 97 and the largest bottom edge 76. Both have to be strictly
  // inside the picture, which gives 98 and 77.
  EXPECT_GE(frame.width, 98);
  EXPECT_GE(frame.height, 77);
  const RECT parts[] = {{0, 0, 3, 23},    {57, 0, 60, 23},  {57, 57, 60, 60}, {0, 57, 3, 60},  {10, 0, 20, 23},
                        {57, 25, 60, 49}, {10, 57, 20, 60}, {0, 25, 3, 50},   {70, 21, 97, 33}, {70, 5, 97, 17},
                        {70, 21, 97, 34}, {70, 37, 97, 50}, {70, 53, 97, 65}, {1, 64, 28, 76},  {32, 64, 59, 76}};
  for (const RECT& r : parts) {
    EXPECT_LT(r.right, frame.width);
    EXPECT_LT(r.bottom, frame.height);
  }
}

// ---- Loading ----

TEST_F(SkinTest, AFolderOfBmpFilesLoadsAsOneOfPngFilesAndPngWins) {
  // Installed before the load, so that a message box would be answered and recorded instead of
  // waiting for a user.
  BoxRecorder boxes;
  const std::string bmp = FixtureFolder("bmp", "bmp");
  SkinImageSet set;
  ASSERT_TRUE(set.Load(bmp));
  EXPECT_TRUE(boxes.boxes.empty());
  // Sizes are compared for every number of the table, so numbers that share a file are checked as
  // well.
  for (int n = 0; n < skin::kSkinImageCount; ++n) {
    EXPECT_EQ(GetSkinImageSize(n).cx, skin::kSkinImages[n].width) << n;
    EXPECT_EQ(GetSkinImageSize(n).cy, skin::kSkinImages[n].height) << n;
  }
  set.Unload();
  // Beside a PNG file, a BMP of another size is not taken.
  const std::string both = FixtureFolder("both", "png");
  // The 7 x 3 size is the marker: a width of 7 for picture 104 tells that the BMP was taken, the
  // table's width that the PNG was.
  QImage(7, 3, QImage::Format_RGB888).save(QString::fromStdString(both + "track_bar.bmp"), "BMP");
  ASSERT_TRUE(set.Load(both));
  EXPECT_EQ(GetSkinImageSize(104).cx, skin::kSkinImages[104].width);
  // With the PNG gone, the BMP is.
  set.Unload();
  // The set is unloaded before this and loaded again after it, so the next size comes from the
  // folder as it is now.
  fs::remove(both + "track_bar.png");
  ASSERT_TRUE(set.Load(both));
  EXPECT_EQ(GetSkinImageSize(104).cx, 7);
}

// A PNG file of one IHDR chunk declaring the size, with valid checksums.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  // CRC-32 bit by bit, lowest bit first. The term 0u - (c & 1u) is all ones when the bit shifted
  // out is 1 and zero otherwise, so the polynomial is applied only in the first case.
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  // PNG stores its numbers with the highest byte first: 13 becomes 00 00 00 0D.
  auto be = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The explicit length of 5 is needed because the literal holds zero bytes; without it the string
  // would end after the second byte.
  std::string ihdr = "IHDR" + be(width) + be(height) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  // The length counts the data alone, 4 + 4 + 5 = 13, without the four letters of the type. The
  // checksum covers the type and the data, which is why ihdr begins with the letters.
  png += be(13) + ihdr + be(crc(ihdr));
  const std::string iend = "IEND";
  png += be(0) + iend + be(crc(iend));
  return png;
}

TEST_F(SkinTest, AMissingOrBrokenPictureIsNamedAndReleasesEverything) {
  // All the cases share this folder. Each puts the original file back at its end, so the next one
  // again meets exactly one bad picture.
  const std::string folder = FixtureFolder("broken", "png");
  struct Case {
    const char* what;
    std::string bytes;  // empty: the file is removed
  };
  // The last two have correct checksums, so these can't be the reason for a refusal. At 4 bytes a
  // pixel, 200000 x 200000 would need 160,000,000,000 bytes.
  const Case cases[] = {{"removed", ""},
                        {"another format", "GIF89a not a picture at all"},
                        {"0 x 0", PngDeclaring(0, 0)},
                        {"beyond the decoder's limit", PngDeclaring(200000, 200000)}};
  for (const char* name : {"mixer_pan", "el_vn5tab02"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.what);
      const std::string png = folder + name + ".png";
      const std::string saved = vs::testing::ReadFile(png);
      if (c.bytes.empty()) fs::remove(png);
      else vs::testing::WriteFile(png, c.bytes);
      // A new recorder for each case, so the count of one box below covers this load alone.
      BoxRecorder boxes;
      SkinImageSet set;
      EXPECT_FALSE(set.Load(folder));
      ASSERT_EQ(boxes.boxes.size(), 1u);
      // The message names the path without an extension, since a PNG or a BMP would have done.
      EXPECT_EQ(boxes.boxes[0].text, "ImageFile Not Found:\n" + folder + name);
      // A failed load leaves no picture behind, not even those whose files were in order.
      for (int n = 0; n < skin::kSkinImageCount; ++n) EXPECT_EQ(GetSkinImage(n), nullptr) << n;
      EXPECT_EQ(GetSkinPatternBrush(24), nullptr);
      // Unloading has to be harmless both after a failed load and when repeated; reaching the next
      // line is the check.
      set.Unload();
      set.Unload();
      vs::testing::WriteFile(png, saved);
    }
  }
}

TEST_F(SkinTest, BrushesColoursAndNumbersOutsideTheTable) {
  SkinImageSet set;
  ASSERT_TRUE(set.Load(BuildImages()));
  // Picture 25 is loaded like the others but has no brush: a brush belongs to certain numbers,
  // among them the three below.
  EXPECT_EQ(GetSkinPatternBrush(25), nullptr);
  HBRUSH a = GetSkinPatternBrush(24), b = GetSkinPatternBrush(98), c = GetSkinPatternBrush(104);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  LOGBRUSH info{};
  ASSERT_TRUE(GetObject(b, sizeof(info), &info));
  EXPECT_EQ(info.lbStyle, static_cast<UINT>(BS_PATTERN));
  // Colour 36 lies inside the table and is 0, the same answer that 56 and -1 get outside it, so a
  // result of 0 doesn't tell the two apart.
  EXPECT_EQ(GetSkinColor(36), 0u);
  EXPECT_EQ(GetSkinColor(0), 0xff00ffu);
  EXPECT_EQ(GetSkinColor(55), 0xe2e2e2u);
  EXPECT_EQ(GetSkinColor(56), 0u);
  EXPECT_EQ(GetSkinColor(-1), 0u);
  EXPECT_EQ(GetSkinImage(-1), nullptr);
  // The last valid number is 131. One beyond it gives a null picture and, further down, a size of
  // 0.
  EXPECT_EQ(GetSkinImage(132), nullptr);
  EXPECT_NE(GetSkinImage(131), nullptr);
  EXPECT_EQ(GetSkinImageSize(132).cx, 0);
  set.Unload();
  EXPECT_EQ(GetSkinPatternBrush(24), nullptr);
  EXPECT_EQ(GetSkinImage(131), nullptr);
}

// ---- Drawing ----

TEST_F(SkinTest, TilingCutsTheLastCopyAndTheTileBitmapSqueezesIt) {
  // Four pixels: two red, two blue.
  skin::SetSkinImage(0, Columns({kRed, kBlue}, 2, 2));
  // Larger than the 10 x 2 area to be tiled, so that drawing past its right or bottom edge would
  // show.
  Canvas canvas(12, 4);
  DrawSkinImageTiled(canvas.dc(), 0, 0, 0, 10, 2);
  // Ten pixels hold two whole copies and the first half of a third, which starts at x 8 and so
  // shows its two red pixels only.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(canvas.at(x, 0), (x % 4) < 2 ? kRed : kBlue) << x;
  EXPECT_EQ(canvas.at(8, 1), kRed);
  EXPECT_EQ(canvas.at(9, 1), kRed) << "the third copy is cut, not squeezed";
  EXPECT_EQ(canvas.at(10, 0), kWhite);
  EXPECT_EQ(canvas.at(0, 2), kWhite);

  // The same 10 x 2 area, but here the third copy is scaled from 4 pixels to the 2 that are left:
  // red at x 8 and blue at x 9.
  HBITMAP tile = CreateSkinTileBitmap(nullptr, 0, 10, 2);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(GetBitmapSize(tile).cx, 10);
  EXPECT_EQ(GetBitmapSize(tile).cy, 2);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, tile);
  // Scaling may blend the columns, so these colours are compared with a tolerance.
  EXPECT_TRUE(Near(GetPixel(memory, 8, 0), kRed));
  EXPECT_TRUE(Near(GetPixel(memory, 9, 0), kBlue)) << "the third copy is squeezed";
  EXPECT_TRUE(Near(GetPixel(memory, 3, 0), kBlue));
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(tile);
  EXPECT_EQ(GetBitmapSize(nullptr).cx, 0);
  // Own size when asked for 0 x 0.
  tile = CreateSkinTileBitmap(nullptr, 0, 0, 0);
  EXPECT_EQ(GetBitmapSize(tile).cx, 4);
  DeleteObject(tile);
  // No picture was set for number 7, so there is nothing to make a bitmap from.
  EXPECT_EQ(CreateSkinTileBitmap(nullptr, 7, 0, 0), nullptr);
}

TEST_F(SkinTest, PartsAndRegionsAreCopiedUnscaledAndCloneAreaCopiesTheRegion) {
  skin::SetSkinImage(3, Columns({kRed, kGreen, kBlue}, 2, 2));
  Canvas canvas(8, 4);
  // The source from (2, 0) into a 4 x 4 rectangle: 2 x 2 of green, nothing more (cut at the bottom).
  DrawSkinImagePart(canvas.dc(), 3, 0, 0, 2, 4, 2, 0);
  EXPECT_EQ(canvas.at(0, 0), kGreen);
  EXPECT_EQ(canvas.at(1, 1), kGreen);
  EXPECT_EQ(canvas.at(0, 2), kWhite);
  // The copy starts at x 3 of the source and is 2 pixels wide, so it takes the last green column
  // and the first blue one.
  DrawSkinImageRegion(canvas.dc(), 3, 4, 0, 3, 0, 2, 2);
  EXPECT_EQ(canvas.at(4, 0), kGreen);
  EXPECT_EQ(canvas.at(5, 0), kBlue);
  EXPECT_EQ(canvas.at(6, 0), kWhite);

  // The right and bottom edges are exclusive: x 4 and 5 are copied, the two blue columns.
  const RECT area{4, 0, 6, 2};
  auto clone = GetSkinImage(3)->CloneArea(area);
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetSize().cx, 2);
  Canvas small(2, 2);
  clone->Draw(small.dc(), 0, 0);
  EXPECT_EQ(small.at(0, 0), kBlue);
  EXPECT_EQ(small.at(1, 1), kBlue);
  // An empty area and one that reaches past the picture's 6 pixels both give null.
  EXPECT_EQ(GetSkinImage(3)->CloneArea(RECT{2, 0, 2, 2}), nullptr);
  EXPECT_EQ(GetSkinImage(3)->CloneArea(RECT{0, 0, 9, 2}), nullptr);
  // The refused copy leaves its error on the source picture. Reading LastStatus also resets it, so
  // it can be checked once only. The picture still draws afterwards.
  EXPECT_NE(GetSkinImage(3)->Image()->LastStatus(), Gdiplus::Ok);

  // Six columns are squeezed into three, one pixel per colour, so x 0 is red and x 2 blue.
  DrawSkinImageStretched(canvas.dc(), 3, 0, 2, 3, 4);
  EXPECT_TRUE(Near(canvas.at(0, 3), kRed));
  EXPECT_TRUE(Near(canvas.at(2, 3), kBlue));
}

TEST_F(SkinTest, NothingIsDrawnWithoutAContextImageOrRectangle) {
  skin::SetSkinImage(3, Columns({kRed}, 4, 4));
  Canvas canvas(8, 8);
  DrawSkinImage(static_cast<HDC>(nullptr), 3, 0, 0);
  DrawSkinImage(canvas.dc(), 4, 0, 0);      // absent
  DrawSkinImage(canvas.dc(), 500, 0, 0);    // outside the table
  // Left and right are both 4, so the rectangle has no width; the next one has its right and
  // bottom edges before its left and top.
  DrawSkinImageTiled(canvas.dc(), 3, 4, 4, 4, 8);    // empty
  DrawSkinImageTiled(canvas.dc(), 3, 6, 6, 2, 2);    // inverted
  DrawSkinImageStretched(canvas.dc(), 3, 6, 6, 2, 2);
  // The source starts at x 4, just past a picture that is 4 pixels wide.
  DrawSkinImagePart(canvas.dc(), 3, 0, 0, 4, 4, 4, 0);  // a cell beyond the picture
  DrawSkinImageRegion(canvas.dc(), 3, 0, 0, 0, 9, 4, 4);
  // One pass after all the calls: red at any point means that at least one of them drew.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(canvas.at(x, y), kWhite) << x << "," << y;
  }
  EXPECT_EQ(GetSkinImageSize(4).cx, 0);
}

TEST_F(SkinTest, OffscreenContextsNeedATargetAndARectangle) {
  Canvas canvas(4, 4);
  OffscreenDC none;
  EXPECT_EQ(none.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
  EXPECT_EQ(none.Create(canvas.dc(), RECT{0, 0, 0, 10}), nullptr);
  OffscreenDC offscreen;
  HDC dc = offscreen.Create(canvas.dc(), RECT{0, 0, 30, 20});
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetBitmapSize(offscreen.Bitmap()).cx, 30);
  EXPECT_EQ(GetBitmapSize(offscreen.Bitmap()).cy, 20);
  SetPixel(dc, 1, 1, kRed);
  // Drawing on the offscreen context doesn't reach the target by itself; this copy brings the red
  // pixel over.
  BitBlt(canvas.dc(), 0, 0, 4, 4, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(canvas.at(1, 1), kRed);
}

// ---- Scroll bars ----

class ScrollBarPainting : public SkinTest {
 protected:
  // The base set-up comes first, because the pictures made here need GDI+ to be running.
  void SetUp() override {
    SkinTest::SetUp();
    // Arrows: four cells of 4 x 4 in distinct colours; caps 2 wide, centre and tracks 4 x 4.
    for (int n : {105, 106, 112, 113}) skin::SetSkinImage(n, Columns({kRed, kGreen, kBlue, kWhite}, 4, 4));
    // Each part has a colour of its own, so a single pixel tells which picture was drawn.
    skin::SetSkinImage(107, Columns({RGB(10, 10, 10)}, 2, 4));
    skin::SetSkinImage(108, Columns({RGB(100, 100, 100)}, 4, 4));
    skin::SetSkinImage(109, Columns({RGB(200, 200, 200)}, 2, 4));
    skin::SetSkinImage(110, Columns({RGB(0, 128, 0)}, 4, 4));
    skin::SetSkinImage(111, Columns({RGB(128, 0, 128)}, 4, 4));
    for (int n = 114; n <= 118; ++n) skin::SetSkinImage(n, Columns({RGB(0, 0, 100)}, 4, 4));
    // The loader takes its pictures from the table, so it has to run after they are set. One
    // absent picture makes it fail, so 114 to 118 are filled too.
    ASSERT_TRUE(LoadScrollBarSkins());
  }
};

TEST_F(ScrollBarPainting, TheStateChoosesTheArrowCell) {
  // Where states are combined, hot wins over selected and selected over disabled: hot with
  // selected gives cell 0, selected with disabled gives cell 2. A bit that stands for none of the
  // three, 0x10, counts as no state.
  const std::pair<UINT, int> table[] = {{0, 0}, {skin::kStateHot, 0}, {skin::kStateSelected, 2},
                                        {skin::kStateDisabled, 1}, {skin::kStateHot | skin::kStateSelected, 0},
                                        {skin::kStateSelected | skin::kStateDisabled, 2}, {0x10, 0}};
  const COLORREF cells[] = {kRed, kGreen, kBlue};
  for (auto [state, cell] : table) {
    EXPECT_EQ(skin::ScrollBarCell(state), cell) << state;
    Canvas canvas(16, 16);
    EXPECT_TRUE(DrawSkinScrollBarPart(canvas.dc(), RECT{0, 0, 16, 16}, skin::kBarVertical, skin::kPartRightDown, state));
    EXPECT_EQ(canvas.at(8, 8), cells[cell]) << state;
  }
}

TEST_F(ScrollBarPainting, SizeBoxPageAreasAndThumb) {
  Canvas canvas(40, 32);
  DrawSkinScrollBarPart(canvas.dc(), RECT{0, 0, 10, 10}, skin::kBarSizeBox, 0, 0);
  EXPECT_EQ(canvas.at(5, 5), RGB(255, 0, 0));
  // A grey line runs along the left and top edges. The points (0, 9) and (9, 0) show that it
  // reaches the last pixel of the 10 x 10 box.
  EXPECT_EQ(canvas.at(0, 5), 0xb3b3b3u);
  EXPECT_EQ(canvas.at(0, 9), 0xb3b3b3u);
  EXPECT_EQ(canvas.at(5, 0), 0xb3b3b3u);
  EXPECT_EQ(canvas.at(9, 0), 0xb3b3b3u);

  // The track, and the background image when there is nothing to scroll.
  DrawSkinScrollBarPart(canvas.dc(), RECT{0, 12, 40, 20}, skin::kBarHorizontal, skin::kPartPageLeftUp, 0);
  EXPECT_EQ(canvas.at(20, 15), RGB(0, 128, 0));
  DrawSkinScrollBarPart(canvas.dc(), RECT{0, 12, 40, 20}, skin::kBarHorizontal, skin::kPartPageRightDown,
                        skin::kStateDisabled);
  // Picture 111 instead of 110. It goes over the same rectangle, so it also has to cover the track
  // drawn before.
  EXPECT_EQ(canvas.at(20, 15), RGB(128, 0, 128));

  // A thumb 40 long and 8 thick: caps of 2 at both ends, the centre between.
  DrawSkinScrollBarPart(canvas.dc(), RECT{0, 20, 40, 28}, skin::kBarHorizontal, skin::kPartThumb, 0);
  // The left cap is picture 107, the centre 108 and the right cap 109. Of the 40 pixels, the two
  // caps leave x 2 to 37 to the centre.
  for (int x : {0, 1}) EXPECT_EQ(canvas.at(x, 24), RGB(10, 10, 10)) << x;
  for (int x : {2, 20, 37}) EXPECT_EQ(canvas.at(x, 24), RGB(100, 100, 100)) << x;
  for (int x : {38, 39}) EXPECT_EQ(canvas.at(x, 24), RGB(200, 200, 200)) << x;

  // Other bars and parts draw nothing.
  Canvas blank(8, 8);
  // The result is true although nothing is drawn, so callers can't take it as a sign that the part
  // exists.
  EXPECT_TRUE(DrawSkinScrollBarPart(blank.dc(), RECT{0, 0, 8, 8}, 2, skin::kPartThumb, 0));
  EXPECT_TRUE(DrawSkinScrollBarPart(blank.dc(), RECT{0, 0, 8, 8}, skin::kBarVertical, 4, 0));
  EXPECT_EQ(blank.at(4, 4), kWhite);
}

TEST_F(ScrollBarPainting, AMissingPictureFailsTheLoad) {
  // The set-up has already loaded once with success, so the failure shows that a second load looks
  // at the table again.
  skin::SetSkinImage(110, nullptr);
  EXPECT_FALSE(LoadScrollBarSkins());
}

// ---- Fonts ----

TEST_F(SkinTest, TheNineSharedFonts) {
  BitmapFont font;
  ASSERT_TRUE(font.CreateSharedFonts());
  struct Row {
    const char* face;
    LONG height, weight;
    BYTE pitch;
  };
  // In the last column the low bits are the pitch and the high four the family: 0x30 and 0x31
  // differ in pitch only. An empty face means that the font names none.
  const Row rows[9] = {{"MS Sans Serif", 12, 0, 0x30}, {"MS Sans Serif", 12, 700, 0x30}, {"Arial", 11, 0, 0x30},
                       {"", 12, 0, 0x30},              {"Arial", 20, 700, 0x31},         {"Times new Roman", 12, 0, 0x21},
                       {"Arial", 12, 0, 0x30},         {"", 10, 0, 0x01},                {"Arial", 14, 700, 0x31}};
  for (int n = 0; n < 9; ++n) {
    CFont* shared = GetStaticGdiObject(n);
    ASSERT_NE(shared, nullptr);
    LOGFONTA logical{};
    ASSERT_TRUE(shared->GetObject(sizeof(logical), &logical)) << n;
    EXPECT_STREQ(logical.lfFaceName, rows[n].face) << n;
    EXPECT_EQ(logical.lfHeight, rows[n].height) << n;
    EXPECT_EQ(logical.lfWeight, rows[n].weight) << n;
    EXPECT_EQ(logical.lfPitchAndFamily, rows[n].pitch) << n;
    EXPECT_EQ(logical.lfQuality, PROOF_QUALITY) << n;
    // Each one draws: the face resolves to an installed one.
    Canvas canvas(40, 30);
    HGDIOBJ old = SelectObject(canvas.dc(), *shared);
    TEXTMETRICA metrics{};
    EXPECT_TRUE(GetTextMetrics(canvas.dc(), &metrics));
    EXPECT_GT(metrics.tmHeight, 0) << n;
    // The shared font outlives this canvas, so it is taken out of the context before the context
    // goes.
    SelectObject(canvas.dc(), old);
  }
  EXPECT_EQ(GetStaticGdiObject(9), nullptr);
  EXPECT_EQ(GetStaticGdiObject(-1), nullptr);
}

TEST_F(SkinTest, TheDigitFontDrawsItsCellsAndLeavesBlanks) {
  // Fifteen cells of 2 x 1, cell i in red i * 16.
  std::vector<COLORREF> cells;
  // The reds run from 0 to 14 * 16 = 224, so each cell can be told from its neighbours and from
  // the white canvas.
  for (int i = 0; i < 15; ++i) cells.push_back(RGB(i * 16, 0, 0));
  skin::SetSkinImage(40, Columns(cells, 2, 1));
  BitmapFont font;
  // Only 13 cells are declared although the picture has 15. Cells 13 and 14 have colours of their
  // own, so drawing either by mistake would show.
  font.SetMetrics(40, 2, 1, 13);
  Canvas canvas(40, 2);
  font.DrawText(canvas.dc(), 0, 0, "12:34.5");
  // A digit is its own cell number; the colon is cell 10 and the full stop cell 11.
  const int expected[] = {1, 2, 10, 3, 4, 11, 5};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(canvas.at(2 * i, 0), RGB(expected[i] * 16, 0, 0)) << i;
    EXPECT_EQ(canvas.at(2 * i + 1, 0), RGB(expected[i] * 16, 0, 0)) << i;
  }
  // Seven characters of 2 pixels end at x 13, and the cells are one pixel high, so x 14 and the
  // second row stay white.
  EXPECT_EQ(canvas.at(14, 0), kWhite);
  EXPECT_EQ(canvas.at(0, 1), kWhite);
  // A letter, and ';' and '-' beyond the 13 cells, leave a blank of one cell; the next one follows.
  Canvas letters(40, 1);
  font.DrawText(letters.dc(), 0, 0, "7A;-/8");
  EXPECT_EQ(letters.at(0, 0), RGB(7 * 16, 0, 0));
  // Four characters without a cell, 2 pixels each, cover x 2 to 9, which puts the 8 at x 10.
  for (int x = 2; x < 10; ++x) EXPECT_EQ(letters.at(x, 0), kWhite) << x;
  EXPECT_EQ(letters.at(10, 0), RGB(8 * 16, 0, 0));
  // CellOf knows nothing of the declared count: it returns 13 and 14 as well, and DrawText leaves
  // those blank when the font has 13 cells.
  EXPECT_EQ(BitmapFont::CellOf(' '), 12);
  EXPECT_EQ(BitmapFont::CellOf(';'), 13);
  EXPECT_EQ(BitmapFont::CellOf('-'), 14);
}

// ---- Start-up ----

using SkinStartupTest = AppTest;

TEST_F(SkinStartupTest, StartUpLoadsTheSkinAndEndsWhenAPictureIsMissing) {
  {
    // The block ends this recorder before the next one is made. Its destructor clears the message
    // box hook, which would otherwise take the second recorder's hook away.
    BoxRecorder boxes;
    ASSERT_TRUE(NewApp().InitInstance());
    EXPECT_NE(GetSkinImage(0), nullptr);
    EXPECT_NE(GetSkinPatternBrush(98), nullptr);
    EXPECT_NE(GetScrollBarSkin(118), nullptr);
    EXPECT_EQ(GetSkinColor(2), 0x6e0021u);
    EXPECT_NE(GetStaticGdiObject(4)->m_hObject, nullptr);
    EndApp();
    EXPECT_EQ(GetSkinImage(0), nullptr);
  }
  const std::string folder = FixtureFolder("startup", "png");
  fs::remove(folder + "scrl_up_btn.png");
  BoxRecorder boxes;
  // The folder has to be set before InitInstance, which loads the pictures.
  NewApp().SetImagesFolder(folder);
  EXPECT_FALSE(app_->InitInstance());
  // Start-up ends at the missing picture with a single message; no further box follows from the
  // steps after it.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "ImageFile Not Found:\n" + folder + "scrl_up_btn");
  EXPECT_EQ(GetSkinImage(0), nullptr);
  // Exit unloads again without harm.
  app_->ExitInstance();
}

}  // namespace
