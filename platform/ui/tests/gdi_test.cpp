// Drawing through device contexts onto memory bitmaps and, inside WM_PAINT,
// onto windows.
#include "ui/gdi.h"

#include <QImage>
#include <QWidget>
#include <cstring>

#include "ui/tests/gdi_test_support.h"

namespace vs::ui::testing {
namespace {

TEST_F(GdiTest, RasterLineOperationsChangeEachPixelOnceAndUndoThemselvesWhenDrawnTwice) {
  const COLORREF penColor = RGB(0x35, 0xC1, 0x7A);
  // A COLORREF keeps red in its low byte, while the bitmap's pixels keep blue there. The same pen
  // is therefore 0x7AC135 as a COLORREF and 0x35C17A as a pixel, and the expected values must be
  // worked out from the second form.
  const uint32_t penPixel = 0x35C17Au;
  struct Case {
    int rop;
    // Lambdas without captures convert to plain function pointers. They return all 32 bits, and
    // R2_NOT also flips the top byte, so the comparisons below mask with 0xFFFFFF and look at the
    // colour alone.
    uint32_t (*expected)(uint32_t dest, uint32_t pen);
  } cases[] = {
      {R2_XORPEN, [](uint32_t d, uint32_t p) { return d ^ p; }},
      {R2_NOT, [](uint32_t d, uint32_t) { return ~d; }},
      {R2_NOTXORPEN, [](uint32_t d, uint32_t p) { return ~(d ^ p); }},
  };
  HPEN pen = CreatePen(PS_SOLID, 1, penColor);
  ASSERT_TRUE(pen);
  HGDIOBJ oldPen = SelectObject(dc_, pen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    FillPattern();
    auto before = Snapshot();
    // SetROP2 returns the mode it replaces. This expects R2_COPYPEN on every turn, which holds
    // only because the loop's last statement puts that mode back.
    ASSERT_EQ(SetROP2(dc_, c.rop), R2_COPYPEN);
    // A horizontal run, then a diagonal that continues from its end point.
    MoveToEx(dc_, 2, 3, nullptr);
    // LineTo also moves the current position to its end point, so the next call starts its
    // diagonal at (20, 3) with no MoveToEx in between.
    ASSERT_TRUE(LineTo(dc_, 20, 3));
    ASSERT_TRUE(LineTo(dc_, 30, 13));
    for (int x = 2; x < 20; ++x) {
      EXPECT_EQ(At(x, 3) & 0xFFFFFF, c.expected(before[3 * kWidth + x], penPixel) & 0xFFFFFF) << x;
    }
    // The corner belongs to the second line only: drawn once, not twice.
    EXPECT_EQ(At(20, 3) & 0xFFFFFF, c.expected(before[3 * kWidth + 20], penPixel) & 0xFFFFFF);
    // The diagonal steps one pixel right and one down at a time. Offsets 1 to 9 cover (21, 4) to
    // (29, 12); offset 0 is the corner checked above and offset 10 is the end point.
    for (int i = 1; i < 10; ++i) {
      EXPECT_EQ(At(20 + i, 3 + i) & 0xFFFFFF, c.expected(before[(3 + i) * kWidth + 20 + i], penPixel) & 0xFFFFFF);
    }
    EXPECT_EQ(At(30, 13), before[13 * kWidth + 30]) << "the end point is left out";
    EXPECT_EQ(At(1, 3), before[3 * kWidth + 1]);
    // The position now stands at (30, 13), so it has to go back to the start for the second
    // drawing to cover the same pixels as the first.
    MoveToEx(dc_, 2, 3, nullptr);
    LineTo(dc_, 20, 3);
    LineTo(dc_, 30, 13);
    // Each of the three operations is its own inverse: (d ^ p) ^ p is d, ~~d is d, and ~(~(d ^ p)
    // ^ p) is d. A pixel that either drawing touched twice or missed would differ from the
    // snapshot.
    for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(bits_[i] & 0xFFFFFF, before[i] & 0xFFFFFF) << i;
    SetROP2(dc_, R2_COPYPEN);
  }
  // The pen leaves the context before it is deleted, since GDI objects must not be deleted while
  // selected.
  SelectObject(dc_, oldPen);
  DeleteObject(pen);
}

TEST_F(GdiTest, RectangleOutlinesWithThePenFillsWithTheBrushAndLeavesOutRightAndBottom) {
  FillPattern();
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(dc_, pen);
  HGDIOBJ oldBrush = SelectObject(dc_, brush);
  // This snapshot serves both halves of the test, so the second FillPattern call has to produce
  // exactly the pixels of the first.
  auto before = Snapshot();
  // The rectangle covers columns 5 to 14 and rows 4 to 9. The outline lies on the outermost of
  // these and the brush fills columns 6 to 13 and rows 5 to 8. Column 15 and row 10 keep their old
  // pixels.
  ASSERT_TRUE(Rectangle(dc_, 5, 4, 15, 10));
  EXPECT_EQ(AsColor(At(5, 4)), RGB(255, 0, 0));
  EXPECT_EQ(AsColor(At(14, 9)), RGB(255, 0, 0));
  EXPECT_EQ(AsColor(At(14, 6)), RGB(255, 0, 0));
  EXPECT_EQ(AsColor(At(6, 5)), RGB(0, 0, 255));
  EXPECT_EQ(AsColor(At(13, 8)), RGB(0, 0, 255));
  EXPECT_EQ(At(15, 6), before[6 * kWidth + 15]);
  EXPECT_EQ(At(8, 10), before[10 * kWidth + 8]);
  // Under XOR each pixel is drawn once, corners included, so a second rectangle
  // restores all.
  FillPattern();
  // With no brush only the outline is drawn, so the XOR check is about the pen alone.
  SelectObject(dc_, GetStockObject(NULL_BRUSH));
  SetROP2(dc_, R2_XORPEN);
  Rectangle(dc_, 5, 4, 15, 10);
  // The red pen is 0xFF0000 as a pixel. If a corner were drawn by both sides that meet there, the
  // two XORs would cancel and it would show its old colour.
  EXPECT_EQ(At(5, 4) & 0xFFFFFF, (before[4 * kWidth + 5] ^ 0xFF0000u) & 0xFFFFFF);
  Rectangle(dc_, 5, 4, 15, 10);
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(bits_[i] & 0xFFFFFF, before[i] & 0xFFFFFF) << i;
  SelectObject(dc_, oldPen);
  SelectObject(dc_, oldBrush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
}

TEST_F(GdiTest, BitBltCombinesSourceAndDestinationAsItsRasterOperationSays) {
  // The two values differ in some bits and agree in others, so the operations give distinct
  // results: SRCAND makes 0x302042, SRCPAINT 0xFCE6DB, SRCINVERT 0xCCC699 and DSTINVERT 0xC3993C.
  const uint32_t source = 0x00F0A05Au, dest = 0x003C66C3u;
  struct Case {
    DWORD rop;
    uint32_t expected;
  } cases[] = {
      {SRCCOPY, source},          {SRCAND, source & dest},       {SRCPAINT, source | dest},
      {SRCINVERT, source ^ dest}, {DSTINVERT, ~dest & 0xFFFFFF}, {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  HDC sourceDc = CreateCompatibleDC(dc_);
  HBITMAP sourceBitmap = CreateCompatibleBitmap(dc_, 8, 8);
  ASSERT_TRUE(sourceBitmap);
  HGDIOBJ oldSource = SelectObject(sourceDc, sourceBitmap);
  RECT all{0, 0, 8, 8};
  HBRUSH fill = CreateSolidBrush(AsColor(source));
  // The source is one flat colour, so where the copy starts in it has no effect on the expected
  // values.
  FillRect(sourceDc, &all, fill);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    // Each operation overwrites part of the target, and several of them read it, so it is reset
    // before every case.
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u | dest;
    // The last four arguments before the operation are a size and a source, not corners. The
    // target is columns 10 to 13 and rows 10 to 12, so (13, 12) is its last pixel, and (14, 12)
    // and (13, 13) are the first ones beyond it.
    ASSERT_TRUE(BitBlt(dc_, 10, 10, 4, 3, sourceDc, 2, 2, c.rop));
    EXPECT_EQ(At(10, 10) & 0xFFFFFF, c.expected);
    EXPECT_EQ(At(13, 12) & 0xFFFFFF, c.expected);
    EXPECT_EQ(At(14, 12) & 0xFFFFFF, dest);
    EXPECT_EQ(At(13, 13) & 0xFFFFFF, dest);
  }
  SelectObject(sourceDc, oldSource);
  DeleteObject(sourceBitmap);
  DeleteObject(fill);
  DeleteDC(sourceDc);
}

// A copy whose source reaches past its bitmap's edge brings what the bitmap has and leaves the
// rest of the target: straight into the pixels, and through the painter under a split clip.
TEST_F(GdiTest, ACopyBeyondItsSourceBitmapLeavesTheRestOfTheTarget) {
  HDC sourceDc = CreateCompatibleDC(dc_);
  HBITMAP sourceBitmap = CreateCompatibleBitmap(dc_, 8, 8);
  ASSERT_TRUE(sourceBitmap);
  HGDIOBJ oldSource = SelectObject(sourceDc, sourceBitmap);
  // Every source pixel gets its own colour, from 0x10101B at (0, 0) to 0x8080D8 at (7, 7), so a
  // copy shifted by one pixel is noticed. Red and green are equal in all of them but not in the
  // target's colour, so the two can't be confused.
  auto shade = [](int x, int y) { return static_cast<uint32_t>(0x101000 * (x + 1) + 0x1B * (y + 1)); };
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) SetPixel(sourceDc, x, y, AsColor(shade(x, y)));
  }
  HRGN split = CreateRectRgn(0, 0, kWidth, kHeight);
  HRGN hole = CreateRectRgn(30, 30, 31, 31);
  // Taking out one pixel leaves a region that is no longer a single rectangle. The hole at (30,
  // 30) lies outside the area checked below, so the expected pixels are the same with and without
  // the clip.
  CombineRgn(split, split, hole, RGN_DIFF);
  const uint32_t dest = 0x003C66C3u;
  // The cast gives both list elements the type HRGN; a bare nullptr would keep the loop's list
  // type from being deduced.
  for (HRGN clip : {static_cast<HRGN>(nullptr), split}) {
    SCOPED_TRACE(clip != nullptr);
    SelectClipRgn(dc_, clip);
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u | dest;
    // Source columns 4..15 and rows 5..10, of which the bitmap has 4..7 and 5..7.
    ASSERT_TRUE(BitBlt(dc_, 10, 10, 12, 6, sourceDc, 4, 5, SRCCOPY));
    // The checked area goes two pixels beyond the requested 12 by 6 target on every side, so it
    // covers the copied part, the part the source can't supply, and the surroundings.
    for (int y = 8; y < 18; ++y) {
      for (int x = 8; x < 24; ++x) {
        const bool inside = x >= 10 && x < 14 && y >= 10 && y < 13;
        // A target pixel comes from source column x - 10 + 4 and row y - 10 + 5. So (10, 10) shows
        // source (4, 5), and (13, 12) shows (7, 7), the bitmap's last pixel.
        ASSERT_EQ(At(x, y) & 0xFFFFFF, inside ? shade(x - 6, y - 5) : dest) << x << "," << y;
      }
    }
  }
  SelectClipRgn(dc_, nullptr);
  DeleteObject(split);
  DeleteObject(hole);
  SelectObject(sourceDc, oldSource);
  DeleteObject(sourceBitmap);
  DeleteDC(sourceDc);
}

TEST_F(GdiTest, DibPixelsWrittenDirectlyAppearAfterBitBltInTheirRowOrder) {
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown);
    uint32_t* bits = nullptr;
    HBITMAP dib = MakeDib(6, 4, topDown, &bits);
    ASSERT_TRUE(dib);
    ASSERT_TRUE(bits);
    HDC dibDc = CreateCompatibleDC(dc_);
    HGDIOBJ oldDib = SelectObject(dibDc, dib);
    // The first row in memory is the top one only when top-down.
    bits[0 * 6 + 1] = 0x00123456u;
    bits[3 * 6 + 4] = 0x00ABCDEFu;
    ASSERT_TRUE(BitBlt(dc_, 0, 0, 6, 4, dibDc, 0, 0, SRCCOPY));
    // For the bottom-up bitmap memory row 0 is shown as row 3 and memory row 3 as row 0. The first
    // value written is thus found at firstRow and the second at 3 - firstRow.
    int firstRow = topDown ? 0 : 3;
    EXPECT_EQ(AsColor(At(1, firstRow)), AsColor(0x123456u));
    EXPECT_EQ(AsColor(At(4, 3 - firstRow)), AsColor(0xABCDEFu));
    // Nothing wrote this pixel, so it also shows that a new DIB starts out with zeroed colours.
    EXPECT_EQ(At(0, 0) & 0xFFFFFF, 0u);
    // And the other way: drawing through the context lands in the bits at once.
    ASSERT_EQ(SetPixel(dibDc, 2, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
    // The flip between memory rows and shown rows is its own inverse, so firstRow also tells where
    // shown row 0 is stored: at index 2 when top-down and at 3 * 6 + 2 = 20 when bottom-up.
    EXPECT_EQ(AsColor(bits[firstRow * 6 + 2]), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(dibDc, 1, firstRow), AsColor(0x123456u));
    SelectObject(dibDc, oldDib);
    DeleteDC(dibDc);
    DeleteObject(dib);
  }
}

TEST_F(GdiTest, TextOutDrawsInTheTextColourAndFillsItsBoxOnlyWhenOpaque) {
  for (int mode : {TRANSPARENT, OPAQUE}) {
    SCOPED_TRACE(mode);
    // A pure green ground shares no channel with the red text or the blue background colour, so
    // the three can be told apart by channel.
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF00FF00u;
    SetTextColor(dc_, RGB(255, 0, 0));
    SetBkColor(dc_, RGB(0, 0, 255));
    SetBkMode(dc_, mode);
    ASSERT_TRUE(TextOut(dc_, 2, 2, "HH", 2));
    int red = 0, blue = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        COLORREF c = AsColor(At(x, y));
        // Smoothed glyph edges are mixes of two colours. The thresholds count only pixels that are
        // almost fully text, while the blue test below asks for the exact background colour.
        if (GetRValue(c) > 200 && GetGValue(c) < 50) ++red;
        if (c == RGB(0, 0, 255)) ++blue;
        if (c != RGB(0, 255, 0) && (x < 2 || y < 2)) ++outside;
      }
    }
    EXPECT_GT(red, 10);
    // The comparison works both ways: opaque mode must give more than 20 blue pixels, and
    // transparent mode must not.
    EXPECT_EQ(blue > 20, mode == OPAQUE);
    EXPECT_EQ(outside, 0) << "text starts at its point, the top-left of its box";
  }
}

TEST_F(GdiTest, InvertRectInvertsEveryPixelOnceAndUndoesItself) {
  FillPattern();
  auto before = Snapshot();
  RECT r{3, 2, 9, 7};
  // The rectangle holds columns 3 to 8 and rows 2 to 6. The checks take its first and last pixels,
  // then the nearest ones past its right and bottom edges.
  ASSERT_TRUE(InvertRect(dc_, &r));
  EXPECT_EQ(At(3, 2) & 0xFFFFFF, ~before[2 * kWidth + 3] & 0xFFFFFF);
  EXPECT_EQ(At(8, 6) & 0xFFFFFF, ~before[6 * kWidth + 8] & 0xFFFFFF);
  EXPECT_EQ(At(9, 6), before[6 * kWidth + 9]);
  EXPECT_EQ(At(8, 7), before[7 * kWidth + 8]);
  InvertRect(dc_, &r);
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(bits_[i] & 0xFFFFFF, before[i] & 0xFFFFFF) << i;
}

// The box holding every pixel in the text colour.
QRect RedBox(const uint32_t* bits, int width, int height) {
  QRect box;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      COLORREF c = AsColor(bits[y * width + x]);
      // The thresholds also accept partly covered edge pixels. A null QRect united with a pixel
      // becomes that pixel, so the box grows from nothing and stays empty when no pixel matches.
      // QRect's right() and bottom() are the last pixels inside, not one past them, and callers
      // compare with that in mind.
      if (GetRValue(c) > 128 && GetGValue(c) < 100) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST_F(GdiTest, DrawTextMeasuresLinesAndCutsWithAnEllipsisThatFits) {
  RECT one{0, 0, 0, 0};
  // DT_CALCRECT draws nothing; it writes the text's extent into the rectangle and returns the
  // height. This width and height are the yardstick for the measurements that follow.
  int lineHeight = DrawText(dc_, "MMM", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(lineHeight, 8);
  EXPECT_EQ(one.bottom, lineHeight);
  // Starting away from the origin shows that measuring keeps the left edge and moves the right
  // one, so a width has to be taken as a difference. The one-pixel tolerance below allows for
  // rounding.
  RECT wider{5, 5, 5, 5};
  DrawText(dc_, "MMMMMM", -1, &wider, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(wider.left, 5);
  EXPECT_NEAR(wider.right - wider.left, 2 * (one.right - one.left), 1);
  RECT lines{0, 0, 0, 0};
  EXPECT_EQ(DrawText(dc_, "MMM\nM", -1, &lines, DT_CALCRECT), 2 * lineHeight);
  EXPECT_EQ(lines.right, one.right) << "the widest line gives the width";
  // A single & marks the next letter and takes no room, and && stands for one &. So "&M&&M" is
  // shown as "M&M" and must be as wide as that text measured with DT_NOPREFIX.
  RECT prefixed{0, 0, 0, 0}, plain{0, 0, 0, 0};
  DrawText(dc_, "&M&&M", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
  DrawText(dc_, "M&M", -1, &plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(prefixed.right, plain.right);

  // Cut to a box: the shown text is a start of the original ending in "...",
  // and one more character would not fit.
  const std::string original = "The quick brown fox jumps over the lazy dog";
  for (int width : {30, 60, 100}) {
    SCOPED_TRACE(width);
    char buffer[128];
    // DT_MODIFYSTRING writes the shortened text back, so the call needs a writable copy, renewed
    // for each width because the previous turn cut it.
    std::strcpy(buffer, original.c_str());
    RECT box{0, 0, width, 20};
    DrawText(dc_, buffer, -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
    std::string shown = buffer;
    // More than three characters means that at least one letter was kept in front of the dots.
    ASSERT_GT(shown.size(), 3u);
    ASSERT_EQ(shown.substr(shown.size() - 3), "...");
    std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(original.compare(0, kept.size(), kept), 0);
    EXPECT_LE(box.right, width);
    // This shows that the cut is not too early. If "The q" was kept, then "The qu..." is measured
    // and must be wider than the box.
    std::string longer = original.substr(0, kept.size() + 1) + "...";
    RECT measure{0, 0, 0, 0};
    DrawText(dc_, longer.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_GT(measure.right, width);
  }
  // Text that fits is left alone.
  char fits[16] = "ab";
  RECT big{0, 0, 200, 20};
  DrawText(dc_, fits, -1, &big, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_STREQ(fits, "ab");
}

TEST_F(GdiTest, DrawTextAlignsInItsRectangleAndClipsToIt) {
  // The height found here is also the return value expected for each alignment below, wherever in
  // the box the line is placed.
  RECT size{0, 0, 0, 0};
  DrawText(dc_, "MM", -1, &size, DT_CALCRECT | DT_SINGLELINE);
  struct Case {
    UINT format;
    bool (*placed)(const QRect& ink);
  } cases[] = {
      {DT_SINGLELINE, [](const QRect& ink) { return ink.left() < 4 && ink.top() < 6; }},
      {DT_SINGLELINE | DT_RIGHT, [](const QRect& ink) { return ink.right() >= 34 && ink.left() > 10; }},
      {DT_SINGLELINE | DT_CENTER | DT_VCENTER,
       [](const QRect& ink) { return std::abs(ink.center().x() - 20) <= 2 && std::abs(ink.center().y() - 15) <= 3; }},
      {DT_SINGLELINE | DT_BOTTOM, [](const QRect& ink) { return ink.bottom() >= 22 && ink.top() > 8; }},
  };
  // RedBox looks for red, so the text is red on black and drawn without a background.
  SetTextColor(dc_, RGB(255, 0, 0));
  SetBkMode(dc_, TRANSPARENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
    // The box covers columns 2 to 37 and rows 2 to 27 and has its middle at (20, 15), which is
    // where the centred case expects its ink. The tolerances in the cases leave room for the space
    // between a glyph's ink and its cell.
    RECT box{2, 2, 38, 28};
    ASSERT_EQ(DrawText(dc_, "MM", -1, &box, c.format), size.bottom);
    QRect ink = RedBox(bits_, kWidth, kHeight);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(c.placed(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
  }
  // Too wide a text stops at the rectangle's edge.
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  // The right edge is exclusive, so column 11 is the last one that may hold ink. The call leaves
  // out DT_NOCLIP, so the rectangle itself does the clipping.
  RECT narrow{2, 2, 12, 28};
  DrawText(dc_, "MMMMMM", -1, &narrow, DT_SINGLELINE);
  EXPECT_LE(RedBox(bits_, kWidth, kHeight).right(), 11);
}

// A line DrawText draws again (labels on every paint) comes out as TextOut draws it at the box's
// corner, the first time and the times after, in any font, at any position, under a clip.
TEST_F(GdiTest, DrawTextOfOneLineDrawsWhatTextOutDrawsEveryTime) {
  constexpr int kW = 200, kH = 40;
  uint32_t* text = nullptr;
  uint32_t* reference = nullptr;
  HBITMAP textBitmap = MakeDib(kW, kH, true, &text), referenceBitmap = MakeDib(kW, kH, true, &reference);
  ASSERT_TRUE(textBitmap && referenceBitmap);
  HDC referenceDc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(referenceDc);
  // The fixture's context gets a larger bitmap for this test, and its own bitmap is put back at
  // the end, before the larger one is deleted.
  HGDIOBJ oldText = SelectObject(dc_, textBitmap), oldReference = SelectObject(referenceDc, referenceBitmap);
  struct Face {
    const char* name;
    LONG height;
    LONG weight;
    BYTE italic, underline;
  } faces[] = {{nullptr, 0, 0, 0, 0},  // the context's own font
               {"DejaVu Sans", -11, FW_NORMAL, 0, 0},
               {"DejaVu Sans", -13, FW_BOLD, 0, 0},
               {"DejaVu Sans", 9, FW_NORMAL, 1, 0},
               {"DejaVu Sans Mono", -12, FW_NORMAL, 0, 0},
               {"DejaVu Serif", -17, FW_NORMAL, 0, 0},
               {"DejaVu Sans", -12, FW_NORMAL, 0, 1}};
  const char* const lines[] = {"00:01:23.456", "AV To Wa fi", "Left", " two  blanks ", "\xc3\x9cber", "x"};
  const POINT corners[] = {{0, 0}, {3, 1}, {7, 5}};
  // The first clip is the whole bitmap. The second starts at (5, 3), so text placed at (0, 0) or
  // (3, 1) begins outside it and is cut on the left and top as well.
  const RECT clips[] = {{0, 0, kW, kH}, {5, 3, 40, 20}};
  const COLORREF inks[] = {RGB(0, 0, 0), RGB(200, 30, 90)};
  for (const Face& face : faces) {
    HFONT font = nullptr;
    if (face.name) {
      LOGFONT logical{};
      std::strcpy(logical.lfFaceName, face.name);
      logical.lfHeight = face.height;
      logical.lfWeight = face.weight;
      logical.lfItalic = face.italic;
      logical.lfUnderline = face.underline;
      font = CreateFontIndirect(&logical);
      ASSERT_TRUE(font);
    }
    // Both contexts use the same font object, so any difference comes from the way of drawing. It
    // must leave both of them before it is deleted.
    HGDIOBJ oldFont = font ? SelectObject(dc_, font) : nullptr, oldReferenceFont = font ? SelectObject(referenceDc, font) : nullptr;
    for (const char* line : lines) {
      for (const POINT& at : corners) {
        for (const RECT& clip : clips) {
          for (COLORREF ink : inks) {
            SCOPED_TRACE(::testing::Message() << (face.name ? face.name : "default") << " " << face.height << " '" << line
                                            << "' at " << at.x << "," << at.y << " clip " << clip.right);
            // TextOut draws once for each combination, and that picture is the reference for all
            // three passes below.
            for (int i = 0; i < kW * kH; ++i) reference[i] = 0xFF102030u;
            HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
            SelectClipRgn(referenceDc, region);
            SetBkMode(referenceDc, TRANSPARENT);
            SetTextColor(referenceDc, ink);
            ASSERT_TRUE(TextOut(referenceDc, at.x, at.y, line, static_cast<int>(std::strlen(line))));
            SelectClipRgn(referenceDc, nullptr);
            SetBkMode(dc_, TRANSPARENT);
            SetTextColor(dc_, ink);
            // The first pass draws the line for the first time in this combination, and the later
            // ones repeat it with the same state, so a result kept from an earlier call must give
            // the same pixels.
            for (int pass = 0; pass < 3; ++pass) {
              for (int i = 0; i < kW * kH; ++i) text[i] = 0xFF102030u;
              // The box starts at the text's point and takes only its right and bottom from the
              // clip: the corner (7, 5) with the second clip gives {7, 5, 40, 20}.
              RECT box = clip;
              box.left = at.x;
              box.top = at.y;
              SelectClipRgn(dc_, region);
              // DT_NOCLIP leaves the selected region as the only clip, as it is for TextOut.
              // Without it the box would cut the text as well, and the pictures could differ for
              // that reason alone.
              DrawText(dc_, line, -1, &box, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
              SelectClipRgn(dc_, nullptr);
              ASSERT_EQ(std::memcmp(text, reference, sizeof(uint32_t) * kW * kH), 0) << "pass " << pass;
            }
            // The region is selected again in each pass, so it can go only after the last one.
            DeleteObject(region);
          }
        }
      }
    }
    if (font) {
      SelectObject(dc_, oldFont);
      SelectObject(referenceDc, oldReferenceFont);
      DeleteObject(font);
    }
  }
  SelectObject(dc_, oldText);
  SelectObject(referenceDc, oldReference);
  DeleteDC(referenceDc);
  DeleteObject(textBitmap);
  DeleteObject(referenceBitmap);
}

TEST_F(GdiTest, SelectedFontsSizeTextAsTheirHeightAsks) {
  SIZE small{}, large{};
  // This is measured before any font is selected, so it gives the size in the context's default
  // font, which each font below must exceed.
  ASSERT_TRUE(GetTextExtentPoint32(dc_, "Mg", 2, &small));
  LOGFONT logical{};
  std::strcpy(logical.lfFaceName, "DejaVu Sans");
  struct Case {
    LONG height;
    bool bold;
  } cases[] = {{-24, false}, {24, false}, {-24, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    logical.lfHeight = c.height;
    logical.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
    HFONT font = CreateFontIndirect(&logical);
    ASSERT_TRUE(font);
    HGDIOBJ old = SelectObject(dc_, font);
    // SelectObject hands back the font it replaces. That is the stock font on every turn, since
    // the end of the loop selects it again before deleting the new one.
    EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC metrics{};
    ASSERT_TRUE(GetTextMetrics(dc_, &metrics));
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    // A positive height is the cell, a negative one the character without its leading.
    if (c.height > 0) {
      EXPECT_NEAR(metrics.tmHeight, c.height, 1);
    } else {
      // For a height of -24, a cell 28 high with 4 of internal leading would fit, as 28 - 4 is 24.
      // The tolerance of one allows for rounding to whole pixels.
      EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, -c.height, 1);
    }
    EXPECT_EQ(metrics.tmWeight, c.bold ? FW_BOLD : FW_NORMAL);
    ASSERT_TRUE(GetTextExtentPoint32(dc_, "Mg", 2, &large));
    EXPECT_GT(large.cx, small.cx);
    EXPECT_GT(large.cy, small.cy + 6);
    RECT calc{0, 0, 0, 0};
    DrawText(dc_, "Mg", 2, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right, large.cx) << "DrawText measures in the selected font";
    SelectObject(dc_, old);
    EXPECT_TRUE(DeleteObject(font));
  }
}

TEST_F(GdiTest, ExtTextOutFillsItsRectangleWhenOpaqueAndClipsToItWhenAsked) {
  SetTextColor(dc_, RGB(255, 0, 0));
  SetBkColor(dc_, RGB(0, 0, 255));
  // The background mode is transparent on purpose: ETO_OPAQUE must fill the rectangle whatever the
  // mode says.
  SetBkMode(dc_, TRANSPARENT);
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  RECT fill{4, 4, 20, 12};
  // A null text of length 0 is allowed and turns the call into a plain rectangle fill in the
  // background colour.
  ASSERT_TRUE(ExtTextOut(dc_, 0, 0, ETO_OPAQUE, &fill, nullptr, 0, nullptr));
  EXPECT_EQ(AsColor(At(4, 4)), RGB(0, 0, 255));
  EXPECT_EQ(AsColor(At(19, 11)), RGB(0, 0, 255));
  EXPECT_EQ(AsColor(At(20, 11)), RGB(0, 0, 0));
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  // The right edge of 9 is exclusive, so the last column that may hold ink is 8.
  RECT clip{2, 2, 9, 28};
  ASSERT_TRUE(ExtTextOut(dc_, 2, 2, ETO_CLIPPED, &clip, "MMMMMM", 6, nullptr));
  QRect ink = RedBox(bits_, kWidth, kHeight);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_LE(ink.right(), 8);
  // The error is cleared first, so the code read afterwards must come from the failing call, which
  // asks for a fill but gives no rectangle.
  SetLastError(0);
  EXPECT_FALSE(ExtTextOut(dc_, 0, 0, ETO_OPAQUE, nullptr, "M", 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(GdiTest, PatBltCombinesTheBrushAndPatInvertUndoesItself) {
  FillPattern();
  auto before = Snapshot();
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  HGDIOBJ old = SelectObject(dc_, brush);
  // PatBlt takes a width and a height, unlike Rectangle, which takes a second corner. The block is
  // columns 3 to 7 and rows 4 to 9, so (7, 9) is its last pixel and (8, 9) lies outside.
  ASSERT_TRUE(PatBlt(dc_, 3, 4, 5, 6, PATINVERT));
  EXPECT_EQ(At(3, 4) & 0xFFFFFF, (before[4 * kWidth + 3] ^ 0x123456u) & 0xFFFFFF);
  EXPECT_EQ(At(7, 9) & 0xFFFFFF, (before[9 * kWidth + 7] ^ 0x123456u) & 0xFFFFFF);
  EXPECT_EQ(At(8, 9), before[9 * kWidth + 8]);
  // XOR with the same brush a second time gives back the old pixels, so the whole bitmap can be
  // compared with the snapshot.
  PatBlt(dc_, 3, 4, 5, 6, PATINVERT);
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(bits_[i] & 0xFFFFFF, before[i] & 0xFFFFFF) << i;
  ASSERT_TRUE(PatBlt(dc_, 0, 0, 2, 2, PATCOPY));
  EXPECT_EQ(AsColor(At(1, 1)), RGB(0x12, 0x34, 0x56));
  SelectObject(dc_, old);
  DeleteObject(brush);
}

TEST_F(GdiTest, FrameRectDrawsAOnePixelBorderInsideAndSystemColourBrushesPaint) {
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  RECT r{2, 3, 12, 9};
  // The frame takes its colour from the brush passed in, not from the selected pen. It lies on
  // columns 2 and 11 and rows 3 and 8, inside the rectangle, and (3, 4) is the first pixel it
  // leaves alone.
  ASSERT_EQ(FrameRect(dc_, &r, GetSysColorBrush(COLOR_WINDOW)), 1);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(AsColor(At(2, 3)), window);
  EXPECT_EQ(AsColor(At(11, 8)), window);
  EXPECT_EQ(AsColor(At(11, 5)), window);
  EXPECT_EQ(AsColor(At(3, 4)), RGB(0, 0, 0));
  EXPECT_EQ(AsColor(At(12, 8)), RGB(0, 0, 0));
  // A class background of COLOR_x + 1 names the system colour's brush.
  RECT fill{20, 20, 22, 22};
  // The handle is a small number, not a real object. The 1 is added because system colour indexes
  // start at 0, which would otherwise be a null brush.
  ASSERT_EQ(FillRect(dc_, &fill, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1))), 1);
  EXPECT_EQ(AsColor(At(21, 21)), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetSysColor(999), 0u);
  // GetSysColor's 0 for an unknown index is also plain black, so the null brush is what tells a
  // bad index from a black colour.
  EXPECT_EQ(GetSysColorBrush(999), nullptr);
}

TEST_F(GdiTest, StretchBltScalesAndMirrorsBySize) {
  HDC sourceDc = CreateCompatibleDC(dc_);
  uint32_t* sourceBits = nullptr;
  HBITMAP source = MakeDib(2, 2, true, &sourceBits);
  HGDIOBJ old = SelectObject(sourceDc, source);
  // a b / c d
  const uint32_t a = 0x00FF0000u, b = 0x0000FF00u, c = 0x000000FFu, d = 0x00FFFFFFu;
  sourceBits[0] = a, sourceBits[1] = b, sourceBits[2] = c, sourceBits[3] = d;
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  // Each source pixel becomes a block 4 wide and 3 high. The checks sit on the edges of the
  // blocks: (3, 2) is the last pixel of a, (4, 2) starts b's column, (3, 3) starts c's row and (7,
  // 5) ends d. The exact colours also rule out blending between neighbours.
  ASSERT_TRUE(StretchBlt(dc_, 0, 0, 8, 6, sourceDc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(At(0, 0) & 0xFFFFFF, a);
  EXPECT_EQ(At(3, 2) & 0xFFFFFF, a);
  EXPECT_EQ(At(4, 2) & 0xFFFFFF, b);
  EXPECT_EQ(At(3, 3) & 0xFFFFFF, c);
  EXPECT_EQ(At(7, 5) & 0xFFFFFF, d);
  EXPECT_EQ(At(8, 5) & 0xFFFFFF, 0u);
  // A negative width mirrors left to right.
  ASSERT_TRUE(StretchBlt(dc_, 20, 0, 2, 2, sourceDc, 2, 0, -2, 2, SRCCOPY));
  EXPECT_EQ(At(20, 0) & 0xFFFFFF, b);
  EXPECT_EQ(At(21, 1) & 0xFFFFFF, c);
  SelectObject(sourceDc, old);
  DeleteObject(source);
  DeleteDC(sourceDc);
}

TEST_F(GdiTest, EllipsesAndPolygonsFillInsideTheirOutline) {
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(dc_, brush);
  HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(WHITE_PEN));
  // The ellipse fits the box of columns and rows 0 to 19. (19, 19) is inside that box but outside
  // the curve, while (20, 10) is level with the centre but past the box.
  ASSERT_TRUE(Ellipse(dc_, 0, 0, 20, 20));
  EXPECT_EQ(AsColor(At(10, 10)), RGB(0, 0, 255));
  EXPECT_EQ(AsColor(At(0, 0)), RGB(0, 0, 0)) << "corners lie outside";
  EXPECT_EQ(AsColor(At(19, 19)), RGB(0, 0, 0));
  EXPECT_EQ(AsColor(At(20, 10)), RGB(0, 0, 0));
  EXPECT_EQ(AsColor(At(10, 0)), RGB(255, 255, 255)) << "the outline touches the top";
  const POINT triangle[] = {{22, 2}, {38, 2}, {22, 18}};
  // Polygon joins the last point to the first by itself, so three points are enough. The long side
  // runs along x + y = 40: (25, 5) adds up to 30 and is filled, and (36, 16) adds up to 52 and is
  // not.
  ASSERT_TRUE(Polygon(dc_, triangle, 3));
  EXPECT_EQ(AsColor(At(25, 5)), RGB(0, 0, 255));
  EXPECT_EQ(AsColor(At(36, 16)), RGB(0, 0, 0));
  const POINT line[] = {{0, 25}, {10, 25}, {10, 29}};
  ASSERT_TRUE(Polyline(dc_, line, 3));
  EXPECT_EQ(AsColor(At(5, 25)), RGB(255, 255, 255));
  EXPECT_EQ(AsColor(At(10, 27)), RGB(255, 255, 255));
  EXPECT_EQ(AsColor(At(10, 29)), RGB(0, 0, 0)) << "the last point is left out";
  SelectObject(dc_, oldBrush);
  SelectObject(dc_, oldPen);
  DeleteObject(brush);
}

TEST_F(GdiTest, DrawingStaysInsideTheSelectedClipRegion) {
  HRGN left = CreateRectRgn(0, 0, 10, 10);
  HRGN right = CreateRectRgn(20, 0, 30, 10);
  // CombineRgn writes into a region that already exists, so an empty one is made to receive the
  // result.
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(CombineRgn(both, left, right, RGN_OR), COMPLEXREGION);
  ASSERT_EQ(SelectClipRgn(dc_, both), COMPLEXREGION);
  // The context keeps its own copy.
  CombineRgn(both, left, left, RGN_COPY);
  RECT box;
  // The clip box is the smallest rectangle around both parts and spans columns 0 to 29, including
  // the gap between them. Its right edge of 30 also shows that the clip kept the second part after
  // the region it came from was overwritten.
  ASSERT_EQ(GetClipBox(dc_, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 10);
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(AsColor(At(9, 9)), RGB(255, 255, 255));
  EXPECT_EQ(AsColor(At(20, 0)), RGB(255, 255, 255));
  // Column 15 lies inside the clip box but in the gap, so this fails if only the bounding box is
  // used for clipping.
  EXPECT_EQ(AsColor(At(15, 5)), RGB(0, 0, 0));
  EXPECT_EQ(AsColor(At(5, 10)), RGB(0, 0, 0));
  // Narrowing and excluding work on the current clip.
  ASSERT_EQ(IntersectClipRect(dc_, 5, 0, 25, 10), COMPLEXREGION);
  ASSERT_EQ(ExcludeClipRect(dc_, 20, 0, 25, 10), SIMPLEREGION);
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF000000u;
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(AsColor(At(4, 5)), RGB(0, 0, 0));
  EXPECT_EQ(AsColor(At(5, 5)), RGB(255, 255, 255));
  EXPECT_EQ(AsColor(At(22, 5)), RGB(0, 0, 0));
  // Lines are clipped too, and a null region lifts the clip.
  MoveToEx(dc_, 0, 20, nullptr);
  LineTo(dc_, 30, 20);
  EXPECT_EQ(AsColor(At(15, 20)), RGB(0, 0, 0));
  ASSERT_EQ(SelectClipRgn(dc_, nullptr), SIMPLEREGION);
  // The clipped line still moved the current position to its end, so it is set again to draw along
  // the same row.
  MoveToEx(dc_, 0, 20, nullptr);
  SelectObject(dc_, GetStockObject(WHITE_PEN));
  LineTo(dc_, 30, 20);
  EXPECT_EQ(AsColor(At(15, 20)), RGB(255, 255, 255));
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  struct Case {
    int mode;
    int kind;
    bool inside;
  } cases[] = {{RGN_AND, NULLREGION, false}, {RGN_XOR, COMPLEXREGION, true}, {RGN_DIFF, SIMPLEREGION, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The result region is overwritten each time, so its earlier contents don't matter. The two
    // sources don't overlap: AND leaves nothing, XOR keeps both parts, and DIFF leaves the left
    // one.
    EXPECT_EQ(CombineRgn(both, left, right, c.mode), c.kind);
    EXPECT_EQ(PtInRegion(both, 3, 3), c.inside);
    EXPECT_FALSE(PtInRegion(both, 15, 3));
  }
  DeleteObject(left);
  DeleteObject(right);
  DeleteObject(both);
}

TEST_F(GdiTest, DrawEdgeRingsUseTheSystemColoursAndAdjustTheRectangle) {
  struct Case {
    UINT edge;
    // Light and shadow are given for each ring by side. An inner colour of -1 marks an edge that
    // has only the outer ring.
    int outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
  } cases[] = {
      {EDGE_RAISED, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
      {EDGE_SUNKEN, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
      {BDR_SUNKENOUTER, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFF123456u;
    RECT r{2, 2, 12, 10};
    // BF_MIDDLE fills what the rings enclose with the button face colour, and BF_ADJUST shrinks r
    // to that inner area. Two rings turn {2, 2, 12, 10} into {4, 4, 10, 8}.
    ASSERT_TRUE(DrawEdge(dc_, &r, c.edge, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(AsColor(At(2, 2)), GetSysColor(c.outerTopLeft));
    EXPECT_EQ(AsColor(At(11, 9)), GetSysColor(c.outerBottomRight));
    int rings = c.innerTopLeft < 0 ? 1 : 2;
    if (rings == 2) {
      // The outer ring uses columns 2 and 11, so the inner one is found at columns 3 and 10. Row 5
      // is clear of the corners, where the colours of two sides meet.
      EXPECT_EQ(AsColor(At(3, 5)), GetSysColor(c.innerTopLeft));
      EXPECT_EQ(AsColor(At(10, 5)), GetSysColor(c.innerBottomRight));
    }
    EXPECT_EQ(r.left, 2 + rings);
    EXPECT_EQ(r.bottom, 10 - rings);
    EXPECT_EQ(AsColor(At(6, 5)), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(At(12, 5), 0xFF123456u);
  }
}

TEST_F(GdiTest, DrawFocusRectDotsTheBorderAndASecondCallRemovesIt) {
  FillPattern();
  auto before = Snapshot();
  RECT r{3, 3, 13, 9};
  ASSERT_TRUE(DrawFocusRect(dc_, &r));
  int changed = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) changed += (bits_[i] & 0xFFFFFF) != (before[i] & 0xFFFFFF);
  // The border has 2 * 10 + 2 * 4 = 28 pixels, and about every second one should change, so more
  // than 8 is a loose lower limit that doesn't depend on how the dots run round the corners.
  EXPECT_GT(changed, 8);
  EXPECT_NE(At(3, 3) & 0xFFFFFF, before[3 * kWidth + 3] & 0xFFFFFF);
  EXPECT_EQ(At(4, 3), before[3 * kWidth + 4]) << "dotted, not solid";
  EXPECT_EQ(At(7, 6), before[6 * kWidth + 7]) << "inside is untouched";
  // The dots are inverted rather than painted over, so the same rectangle has to be passed again
  // to remove them.
  DrawFocusRect(dc_, &r);
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(bits_[i] & 0xFFFFFF, before[i] & 0xFFFFFF) << i;
}

TEST_F(GdiTest, BadHandlesAndArgumentsFailWithTheirErrors) {
  HDC bogusDc = reinterpret_cast<HDC>(static_cast<intptr_t>(0x7777));
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  // The variable keeps its old value after this, and the later checks use it as a stale handle.
  ASSERT_TRUE(DeleteObject(pen));
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // The pointer starts out non-null so that a failing CreateDIBSection can be seen to reset it to
  // null.
  void* bits = reinterpret_cast<void*>(1);
  // The failing call is written as an argument, so it has already run when the body reads the last
  // error. SetLastError(0) goes before each check, so a code left by an earlier case can't pass
  // for this one.
  const auto check = [](const char* what, bool failed, DWORD error) {
    EXPECT_TRUE(failed) << what;
    EXPECT_EQ(GetLastError(), error) << what;
  };
  SetLastError(0);
  check("select into a bogus context", SelectObject(bogusDc, GetStockObject(BLACK_PEN)) == nullptr,
        ERROR_INVALID_HANDLE);
  SetLastError(0);
  check("select a deleted pen", SelectObject(dc_, pen) == nullptr, ERROR_INVALID_HANDLE);
  SetLastError(0);
  check("delete a deleted pen", !DeleteObject(pen), ERROR_INVALID_HANDLE);
  SetLastError(0);
  check("delete a bogus context", !DeleteDC(bogusDc), ERROR_INVALID_HANDLE);
  SetLastError(0);
  check("a 24-bit DIB", CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) == nullptr,
        ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bits, nullptr);
  SetLastError(0);
  check("an empty bitmap", CreateCompatibleBitmap(dc_, 0, 5) == nullptr, ERROR_INVALID_PARAMETER);
  SetLastError(0);
  check("an unknown line operation", SetROP2(dc_, 99) == 0, ERROR_INVALID_PARAMETER);
  SetLastError(0);
  check("an unknown block operation", !BitBlt(dc_, 0, 0, 1, 1, dc_, 0, 0, 0x12345678), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  check("a copy from a bogus context", !BitBlt(dc_, 0, 0, 1, 1, bogusDc, 0, 0, SRCCOPY), ERROR_INVALID_HANDLE);
  SetLastError(0);
  RECT one{0, 0, 1, 1};
  // The handle is stale and also named a pen, not a brush. FillRect has to reject it rather than
  // draw with it.
  check("a bad brush", FillRect(dc_, &one, reinterpret_cast<HBRUSH>(pen)) == 0, ERROR_INVALID_HANDLE);
  // Stock objects outlive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(SelectObject(dc_, GetStockObject(WHITE_BRUSH)));
}

TEST_F(GdiTest, WmPaintDrawsOnTheWindowThroughBeginPaint) {
  HWND hwnd = Create(0, WS_POPUP | WS_VISIBLE, 10, 10, 60, 40);
  ASSERT_TRUE(hwnd);
  // The handler is stored under the window's handle and answers WM_PAINT only; for other messages
  // it returns false and leaves the result alone.
  Journal::Instance().handlers[hwnd] = [](HWND h, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint must come as a pair. BeginPaint also marks the window as up to date;
    // without that, WM_PAINT would keep being sent.
    HDC hdc = BeginPaint(h, &ps);
    HBRUSH brush = CreateSolidBrush(RGB(200, 10, 20));
    RECT r{5, 5, 25, 15};
    FillRect(hdc, &r, brush);
    // The brush was passed to FillRect directly and never selected, so it can be deleted at once.
    DeleteObject(brush);
    EndPaint(h, &ps);
    *result = 0;
    return true;
  };
  InvalidateRect(hwnd, nullptr, TRUE);
  Pump();
  QWidget* widget = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The test has only the HWND, so it finds the Qt widget by its size. Another visible top-level
    // widget of 60 by 40 would make the choice ambiguous.
    if (w->isVisible() && w->size() == QSize(60, 40)) widget = w;
  }
  ASSERT_TRUE(widget);
  // grab() renders the widget into a pixmap, so the picture comes from the widget's own painting
  // and not from the screen.
  QImage shot = widget->grab().toImage();
  // The fill covers columns 5 to 24 and rows 5 to 14: (10, 10) is inside, and (30, 10) is to the
  // right of it.
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(200, 10, 20));
  EXPECT_NE(shot.pixelColor(30, 10), QColor(200, 10, 20));
}

}  // namespace
}  // namespace vs::ui::testing
