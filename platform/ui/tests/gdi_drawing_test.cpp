// Brushes with patterns and origins, mapping modes, pens with caps, round
// rectangles, frame controls, word breaks and prefixes, and drawing on windows
// outside WM_PAINT.
#include <QImage>
#include <QWidget>
#include <cstring>
#include <thread>
#include <vector>

#include "ui/tests/gdi_test_support.h"

namespace vs::ui::testing {
namespace {

// Checks GDI calls by the pixels they leave behind, against values computed in the test or pixels
// drawn another way. The GdiTest cases draw through dc_ and read the same memory back through
// bits_, At and Snapshot, usually after filling it with white or with a pattern that makes
// untouched pixels recognisable. The WindowDcTest cases draw on a window's context, pump messages,
// and read the result through a context or from a grab of the Qt widget. Contexts carry state
// between calls, so clip, raster operation and selected objects set in one step affect the next
// until they are put back.
constexpr uint32_t kWhite = 0xFFFFFFu;

// Drops the top byte so that only colour is compared. The result reads 0xRRGGBB with blue lowest,
// the opposite order to a COLORREF: RGB(0, 0, 0x80) shows up here as 0x000080.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// Forces the alpha byte to 0xFF and writes memory directly, so the context's clip and raster
// operation play no part. The count is in pixels.
void Fill(uint32_t* bits, int count, uint32_t pixel) {
  for (int i = 0; i < count; ++i) bits[i] = 0xFF000000u | pixel;
}

TEST_F(GdiTest, PatternBrushRepeatsItsBitmapFromTheBrushOrigin) {
  // A 4x4 bitmap whose every pixel differs, so a shifted tile shows.
  uint32_t* tileBits = nullptr;
  // Row 0 of tileBits is the tile's top row; the ty * 4 + tx lookup further down depends on that.
  HBITMAP tile = MakeDib(4, 4, true, &tileBits);
  ASSERT_TRUE(tile);
  // The largest value is 15 * 0x0F0A05 = 0xE1964B, so no channel carries into the next and nothing
  // spills into the alpha byte.
  for (int i = 0; i < 16; ++i) tileBits[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F0A05);
  HBRUSH brush = CreatePatternBrush(tile);
  ASSERT_TRUE(brush);
  // The brush keeps its own copy.
  ASSERT_TRUE(DeleteObject(tile));
  // The last origin lies beyond the tile's height: 7 is 3 modulo 4, so {3, 7} must look the same
  // as {3, 3} would.
  struct Case {
    int originX, originY;
  } cases[] = {{0, 0}, {1, 2}, {3, 7}};
  // Straight into the pixels, and through the painter under a clip of several rectangles.
  HRGN split = CreateRectRgn(0, 0, kWidth, kHeight);
  HRGN hole = CreateRectRgn(30, 30, 31, 31);
  CombineRgn(split, split, hole, RGN_DIFF);
  for (HRGN clip : {static_cast<HRGN>(nullptr), split}) {
    SelectClipRgn(dc_, clip);
    for (const Case& c : cases) {
      // The trace number packs the case: 137 is origin {3, 7} under the split clip, 37 the same
      // origin without a clip.
      SCOPED_TRACE(c.originX * 10 + c.originY + (clip ? 100 : 0));
      FillPattern();
      POINT previous;
      // The brush is passed to FillRect and not selected, yet the origin applies to it, because
      // the origin belongs to the context.
      ASSERT_TRUE(SetBrushOrgEx(dc_, c.originX, c.originY, &previous));
      RECT r{5, 6, 17, 15};
      ASSERT_EQ(FillRect(dc_, &r, brush), 1);
      // FillRect leaves out the right and bottom edges, so {5, 6, 17, 15} covers columns 5 to 16
      // and rows 6 to 14.
      for (int y = 6; y < 15; ++y) {
        for (int x = 5; x < 17; ++x) {
          // C++ % keeps the sign of the dividend, so the remainder is lifted by 4 and reduced
          // again: y 6 with origin 7 gives -1, then 3, the tile's last row.
          const int tx = ((x - c.originX) % 4 + 4) % 4, ty = ((y - c.originY) % 4 + 4) % 4;
          ASSERT_EQ(Rgb(At(x, y)), static_cast<uint32_t>(ty * 4 + tx) * 0x0F0A05u) << x << "," << y;
        }
      }
      POINT now;
      ASSERT_TRUE(GetBrushOrgEx(dc_, &now));
      EXPECT_EQ(now.x, c.originX);
      EXPECT_EQ(now.y, c.originY);
    }
  }
  SelectClipRgn(dc_, nullptr);
  DeleteObject(split);
  DeleteObject(hole);
  LOGBRUSH info{};
  // GetObject returns the number of bytes it stored, so a full LOGBRUSH is the sign of success.
  ASSERT_EQ(GetObject(brush, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.lbStyle, static_cast<UINT>(BS_PATTERN));
  EXPECT_TRUE(DeleteObject(brush));
}

TEST_F(GdiTest, HatchGapsTakeTheBackgroundWhenOpaqueAndKeepTheScreenWhenTransparent) {
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0x80));
  ASSERT_TRUE(hatch);
  HGDIOBJ oldBrush = SelectObject(dc_, hatch);
  SetBkColor(dc_, RGB(255, 255, 0));
  // The hatch is 8 pixels square, aligned to the brush origin.
  SetBrushOrgEx(dc_, 3, 0, nullptr);
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    FillPattern();
    auto before = Snapshot();
    SetBkMode(dc_, mode);
    // PatBlt takes no brush argument and uses the one selected into the context, which is why the
    // hatch is selected here while other tests hand theirs to FillRect.
    ASSERT_TRUE(PatBlt(dc_, 0, 0, 16, 16, PATCOPY));
    int lines = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Each line rises to the right, where column plus row within the tile is 7. With the
        // origin at 3, x 3 is tile column 0 and is inked on row 7, and x 10 is column 7 and inked
        // on row 0. Adding 8 keeps x 0 to 2 from going negative.
        const bool on = ((x - 3 + 8) % 8 + y % 8) == 7;
        uint32_t pixel = Rgb(At(x, y));
        if (on) {
          ++lines;
          ASSERT_EQ(pixel, 0x000080u) << x << "," << y;
        } else if (mode == OPAQUE) {
          ASSERT_EQ(pixel, 0xFFFF00u) << x << "," << y;
        } else {
          ASSERT_EQ(pixel, Rgb(before[y * kWidth + x])) << x << "," << y;
        }
      }
    }
    // Every row of 16 pixels crosses two tiles and meets one line in each, so 16 rows give 32
    // inked pixels.
    EXPECT_EQ(lines, 32);
  }
  // The old brush goes back first, since GDI objects should not be deleted while a context still
  // has them selected.
  SelectObject(dc_, oldBrush);
  DeleteObject(hatch);
  // 17 names no hatch style, and the call must fail rather than fall back to another pattern.
  EXPECT_EQ(CreateHatchBrush(17, 0), nullptr);
}

TEST_F(GdiTest, BinaryRasterOperationsCombineThePenWithAPatternedScreen) {
  // R2_NOT inverts what is there and ignores the pen; R2_MASKPEN keeps the
  // bits the pen has; both on a screen where every pixel differs.
  struct Case {
    int rop;
    // Computes the pixel from what was on screen and the pen, both as 0xRRGGBB. The complements
    // also flip the top byte, so results are compared through Rgb.
    uint32_t (*expected)(uint32_t dest, uint32_t pen);
  } cases[] = {
      {R2_NOT, [](uint32_t d, uint32_t) { return ~d; }},
      {R2_MASKPEN, [](uint32_t d, uint32_t p) { return d & p; }},
      {R2_MERGEPEN, [](uint32_t d, uint32_t p) { return d | p; }},
      {R2_NOTCOPYPEN, [](uint32_t, uint32_t p) { return ~p; }},
  };
  // Each channel has some bits set and some clear, so masking and merging both give something
  // other than a plain copy. In pixel order this colour is 0xF00F3C, the value passed to expected
  // below.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xF0, 0x0F, 0x3C));
  HGDIOBJ oldPen = SelectObject(dc_, pen);
  // Straight into the pixels, and through the painter under a clip of several rectangles.
  HRGN split = CreateRectRgn(0, 0, kWidth, kHeight);
  // This pixel is far from the lines, so cutting it out splits the clip into several rectangles
  // without changing which line pixels are expected.
  HRGN hole = CreateRectRgn(38, 28, 39, 29);
  CombineRgn(split, split, hole, RGN_DIFF);
  for (const Case& c : cases) {
    for (HRGN clip : {static_cast<HRGN>(nullptr), split}) {
      SCOPED_TRACE(c.rop * 10 + (clip != nullptr));
      SelectClipRgn(dc_, clip);
      FillPattern();
      auto before = Snapshot();
      SetROP2(dc_, c.rop);
      // Runs up column 4 and then right along row 5. The corner (4, 5) is checked in the row loop;
      // under R2_NOT it would be back to its old value if both segments drew it.
      POINT points[] = {{4, 20}, {4, 5}, {30, 5}};
      ASSERT_TRUE(Polyline(dc_, points, 3));
      for (int y = 6; y <= 20; ++y) {
        ASSERT_EQ(Rgb(At(4, y)), Rgb(c.expected(before[y * kWidth + 4], 0xF00F3Cu))) << y;
      }
      for (int x = 4; x < 30; ++x) {
        ASSERT_EQ(Rgb(At(x, 5)), Rgb(c.expected(before[5 * kWidth + x], 0xF00F3Cu))) << x;
      }
      // GDI lines leave out their last point, so (30, 5) must be untouched, alpha included.
      EXPECT_EQ(At(30, 5), before[5 * kWidth + 30]);
    }
  }
  SelectClipRgn(dc_, nullptr);
  DeleteObject(split);
  DeleteObject(hole);
  SetROP2(dc_, R2_COPYPEN);
  SelectObject(dc_, oldPen);
  DeleteObject(pen);
}

TEST_F(GdiTest, AnisotropicMappingStretchesAndFlipsWhatIsDrawn) {
  Fill(bits_, kWidth * kHeight, kWhite);
  // 100 logical units across 40 pixels, y up from the bottom edge.
  ASSERT_EQ(SetMapMode(dc_, MM_ANISOTROPIC), MM_TEXT);
  // The mode has to be set before the extents, because MM_TEXT ignores attempts to change them.
  ASSERT_TRUE(SetWindowExtEx(dc_, 100, 30, nullptr));
  ASSERT_TRUE(SetViewportExtEx(dc_, 40, -30, nullptr));
  // Together these give device x = x * 40 / 100 and device y = 30 - y, so logical (50, 10) lands
  // on device (20, 20).
  ASSERT_TRUE(SetViewportOrgEx(dc_, 0, 30, nullptr));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Top is less than bottom in logical units, but the flip turns them into device edges 30 and 20,
  // so the fill has to put the edges in order to cover anything.
  RECT r{0, 0, 50, 10};
  FillRect(dc_, &r, red);
  // Logical x 0..50 is pixels 0..19, logical y 0..10 rows 20..29.
  EXPECT_EQ(AsColor(At(0, 29)), RGB(255, 0, 0));
  EXPECT_EQ(AsColor(At(19, 20)), RGB(255, 0, 0));
  EXPECT_EQ(Rgb(At(20, 25)), kWhite);
  EXPECT_EQ(Rgb(At(5, 19)), kWhite);
  POINT p[] = {{20, 10}, {40, 29}};
  // Device (20, 10) gives x 20 * 100 / 40 = 50 and y 30 - 10 = 20; device (40, 29) gives (100, 1).
  ASSERT_TRUE(DPtoLP(dc_, p, 2));
  EXPECT_EQ(p[0].x, 50);
  EXPECT_EQ(p[0].y, 20);
  EXPECT_EQ(p[1].x, 100);
  EXPECT_EQ(p[1].y, 1);
  ASSERT_TRUE(LPtoDP(dc_, p, 1));
  EXPECT_EQ(p[0].x, 20);
  EXPECT_EQ(p[0].y, 10);
  // A geometric pen is as wide as its logical units come out: 3 rows here,
  // and flat ends stop at the end points.
  LOGBRUSH solid{BS_SOLID, RGB(0, 0, 255), 0};
  HPEN wide = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 3, &solid, 0, nullptr);
  ASSERT_TRUE(wide);
  HGDIOBJ oldPen = SelectObject(dc_, wide);
  MoveToEx(dc_, 25, 25, nullptr);
  // Logical x 25 to 75 is device x 10 to 30, so the probes at 8 and 32 lie just past the ends. The
  // line is horizontal, so its thickness runs along y, where one unit is one row.
  LineTo(dc_, 75, 25);
  // Logical y 25 is device row 5.
  for (int y : {4, 5, 6}) EXPECT_EQ(AsColor(At(20, y)), RGB(0, 0, 255)) << y;
  EXPECT_EQ(Rgb(At(20, 3)), kWhite);
  EXPECT_EQ(Rgb(At(20, 7)), kWhite);
  EXPECT_EQ(Rgb(At(8, 5)), kWhite);
  EXPECT_EQ(Rgb(At(32, 5)), kWhite);
  // Clip rectangles are logical, clip boxes come back logical.
  ASSERT_NE(IntersectClipRect(dc_, 0, 0, 50, 30), 0);
  RECT box;
  GetClipBox(dc_, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 50);
  // Converting the device box edge by edge would give top 30 and bottom 0 because y is flipped;
  // the box is expected back in ascending order.
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 30);
  SelectObject(dc_, oldPen);
  DeleteObject(wide);
  DeleteObject(red);
  // Back to pixels: extents are ignored again.
  SetMapMode(dc_, MM_TEXT);
  // Changing the mode does not reset the viewport origin, so it is cleared separately.
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  SIZE extent;
  GetViewportExtEx(dc_, &extent);
  EXPECT_EQ(extent.cx, 1);
  EXPECT_EQ(extent.cy, 1);
}

TEST_F(GdiTest, IsotropicMappingKeepsUnitsSquare) {
  SetMapMode(dc_, MM_ISOTROPIC);
  SetWindowExtEx(dc_, 100, 100, nullptr);
  // The request allows 0.4 pixels per unit across and 0.2 down. The smaller scale wins for both
  // axes and the signs stay, so 40 by -20 shrinks to 20 by -20.
  SetViewportExtEx(dc_, 40, -20, nullptr);
  SIZE extent;
  GetViewportExtEx(dc_, &extent);
  EXPECT_EQ(extent.cx, 20);
  EXPECT_EQ(extent.cy, -20);
  POINT p{50, 50};
  // 50 * 20 / 100 is 10 across, and the negative extent makes it -10 down.
  LPtoDP(dc_, &p, 1);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, -10);
}

TEST_F(GdiTest, LinesDrawnPixelByPixelMatchThePaintersAndKeepToTheClip) {
  // Thin lines under a clip of one rectangle go straight into the pixels; under
  // a clip of several the painter draws them. Both must cover the same pixels.
  const POINT path[] = {{2, 3}, {30, 13}, {30, 25}, {5, 25}, {3, 10}};
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc_, pen);
  // Draws the same lines under the given clip and returns which pixels are no longer white. Under
  // R2_NOT a pixel drawn twice turns white again, so a joint covered by two segments would appear
  // as a gap in the mask.
  auto covered = [&](int rop, QRect clip, bool split) {
    Fill(bits_, kWidth * kHeight, kWhite);
    SetROP2(dc_, rop);
    // QRect's right() and bottom() are the last pixels inside, while a region's edges are
    // exclusive, hence the added 1.
    HRGN region = CreateRectRgn(clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1);
    if (split) {
      // A hole far from the lines makes the clip several rectangles.
      HRGN hole = CreateRectRgn(38, 28, 39, 29);
      CombineRgn(region, region, hole, RGN_DIFF);
      DeleteObject(hole);
    }
    SelectClipRgn(dc_, region);
    Polyline(dc_, path, 5);
    MoveToEx(dc_, 36, 2, nullptr);
    LineTo(dc_, 36, 28);
    LineTo(dc_, 20, 29);
    SelectClipRgn(dc_, nullptr);
    DeleteObject(region);
    std::vector<bool> inked(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) inked[i] = Rgb(bits_[i]) != kWhite;
    return inked;
  };
  // The smaller clip covers columns 10 to 32 and rows 5 to 19, so it cuts through several of the
  // lines.
  const QRect all(0, 0, kWidth, kHeight), part(10, 5, 23, 15);
  for (int rop : {R2_COPYPEN, R2_NOT}) {
    SCOPED_TRACE(rop);
    EXPECT_EQ(covered(rop, all, false), covered(rop, all, true));
    EXPECT_EQ(covered(rop, part, false), covered(rop, part, true));
  }
  const auto whole = covered(R2_COPYPEN, all, false);
  const auto clipped = covered(R2_COPYPEN, part, false);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Clipping may only remove pixels. A line that was restarted at the clip edge, instead of
      // being stepped from its true start, could take different pixels there and fail here.
      ASSERT_EQ(clipped[y * kWidth + x], part.contains(x, y) && whole[y * kWidth + x]) << x << "," << y;
    }
  }
  SetROP2(dc_, R2_COPYPEN);
  SelectObject(dc_, old);
  DeleteObject(pen);
}

TEST_F(GdiTest, PolyPolylineDrawsWhatItsLinesDrawOneByOne) {
  // Two-point polylines as MoveToEx and LineTo draw them, longer ones as Polyline, in every path:
  // pixels in place, the painter under a clip of several rectangles, a wide pen, a raster operation.
  const POINT points[] = {{2, 3}, {30, 13}, {30, 25}, {5, 25}, {3, 10}, {36, 2}, {36, 28}, {20, 29}, {9, 20}, {7, 7}, {7, 7}};
  // The counts add up to the 11 points above. The last line runs from (7, 7) to itself, which
  // covers the zero-length case.
  const DWORD counts[] = {2, 3, 2, 2, 2};
  // Draws all the lines either in one call or one at a time from the same starting pattern and
  // returns the pixels, so two results can be compared whole. Every piece of context state it
  // changes, except the current position, is put back before it returns.
  auto draw = [&](int width, int rop, bool split, bool batched) {
    FillPattern();
    HPEN pen = CreatePen(PS_SOLID, width, RGB(200, 40, 90));
    HGDIOBJ old = SelectObject(dc_, pen);
    SetROP2(dc_, rop);
    HRGN region = CreateRectRgn(1, 1, 38, 29);
    if (split) {
      // This pixel is inside the region, in its last column, so removing it leaves a clip of
      // several rectangles.
      HRGN hole = CreateRectRgn(37, 27, 38, 28);
      CombineRgn(region, region, hole, RGN_DIFF);
      DeleteObject(hole);
    }
    SelectClipRgn(dc_, region);
    // A position that is not a point of any line, so a batched call that moved it would be noticed
    // below.
    MoveToEx(dc_, 11, 12, nullptr);
    if (batched) {
      EXPECT_TRUE(PolyPolyline(dc_, points, counts, 5));
    } else {
      const POINT* line = points;
      for (DWORD count : counts) {
        if (count == 2) {
          MoveToEx(dc_, line[0].x, line[0].y, nullptr);
          LineTo(dc_, line[1].x, line[1].y);
        } else {
          Polyline(dc_, line, static_cast<int>(count));
        }
        line += count;
      }
      // MoveToEx and LineTo do move the current position, so it is put back here; the check that
      // follows therefore says something only about PolyPolyline.
      MoveToEx(dc_, 11, 12, nullptr);
    }
    POINT at{};
    // MoveToEx hands back the previous position through its last argument, so this move serves as
    // the way to read it.
    MoveToEx(dc_, 0, 0, &at);
    EXPECT_EQ(at.x, 11);  // the current position stays
    EXPECT_EQ(at.y, 12);
    SelectClipRgn(dc_, nullptr);
    DeleteObject(region);
    SetROP2(dc_, R2_COPYPEN);
    SelectObject(dc_, old);
    DeleteObject(pen);
    return Snapshot();
  };
  for (int width : {1, 3}) {
    // R2_XORPEN makes repeated drawing visible: a pixel covered twice returns to its old value,
    // which a plain copy would hide.
    for (int rop : {R2_COPYPEN, R2_XORPEN}) {
      for (bool split : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "width " << width << ", rop " << rop << ", split " << split);
        const auto one = draw(width, rop, split, false);
        EXPECT_EQ(draw(width, rop, split, true), one);
      }
    }
  }
  const DWORD bad[] = {2, 1};
  // One point does not make a line, so the second count fails the whole call even though the first
  // is valid.
  EXPECT_FALSE(PolyPolyline(dc_, points, bad, 2));
  // With no lines to draw, the call succeeds without doing anything.
  EXPECT_TRUE(PolyPolyline(dc_, points, counts, 0));
}

TEST_F(GdiTest, DottedPensAlternateRunsOfThreePixels) {
  Fill(bits_, kWidth * kHeight, kWhite);
  HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc_, dotted);
  MoveToEx(dc_, 0, 4, nullptr);
  // The end point is left out, so this covers x 0 to 23: four periods of three pixels on and three
  // off.
  LineTo(dc_, 24, 4);
  std::string runs;
  for (int x = 0; x < 24; ++x) runs += Rgb(At(x, 4)) == 0 ? '#' : '.';
  EXPECT_EQ(runs, "###...###...###...###...");
  SelectObject(dc_, old);
  DeleteObject(dotted);
}

TEST_F(GdiTest, RoundRectLeavesItsCornersAndFillsItsMiddle) {
  Fill(bits_, kWidth * kHeight, kWhite);
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  HGDIOBJ oldBrush = SelectObject(dc_, green);
  // Right and bottom are exclusive, so the outline's last column is 31 and its last row 21. Corner
  // ellipses of 12 by 12 have a radius of 6, which leaves the edges straight for x 8 to 25 and y 8
  // to 15; the probes at x 17 and y 12 fall in those stretches. No pen is selected here, so the
  // outline comes from the context's own black one.
  ASSERT_TRUE(RoundRect(dc_, 2, 2, 32, 22, 12, 12));
  EXPECT_EQ(Rgb(At(2, 2)), kWhite);
  EXPECT_EQ(Rgb(At(31, 21)), kWhite);
  EXPECT_EQ(AsColor(At(17, 2)), RGB(0, 0, 0)) << "the outline runs straight between the corners";
  EXPECT_EQ(AsColor(At(2, 12)), RGB(0, 0, 0));
  EXPECT_EQ(AsColor(At(17, 12)), RGB(0, 160, 0));
  EXPECT_EQ(Rgb(At(32, 12)), kWhite);
  SelectObject(dc_, oldBrush);
  DeleteObject(green);
}

TEST_F(GdiTest, FrameControlsDrawInsideTheirRectangleInTheirState) {
  struct Case {
    UINT type, state;
  } cases[] = {
      {DFC_BUTTON, DFCS_BUTTONPUSH},       {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED},
      {DFC_BUTTON, DFCS_BUTTONRADIO},      {DFC_SCROLL, DFCS_SCROLLUP},
      {DFC_SCROLL, DFCS_SCROLLSIZEGRIP},   {DFC_CAPTION, DFCS_CAPTIONCLOSE},
      {DFC_MENU, DFCS_MENUCHECK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 1000 + c.state);
    FillPattern();
    auto before = Snapshot();
    RECT r{8, 6, 24, 22};
    ASSERT_TRUE(DrawFrameControl(dc_, &r, c.type, c.state));
    int changed = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = x >= 8 && x < 24 && y >= 6 && y < 22;
        if (!inside) {
          // Compares the alpha byte as well, so drawing that left the colour alone but touched the
          // pixel outside would still fail.
          ASSERT_EQ(At(x, y), before[y * kWidth + x]) << x << "," << y;
        } else if (Rgb(At(x, y)) != Rgb(before[y * kWidth + x])) {
          ++changed;
        }
      }
    }
    // A low threshold shows that something was drawn without tying the test to the exact look of a
    // control.
    EXPECT_GT(changed, 10);
  }
  // Checked and unchecked boxes differ; a push button answers its inside.
  Fill(bits_, kWidth * kHeight, kWhite);
  RECT box{0, 0, 13, 13}, other{20, 0, 33, 13};
  DrawFrameControl(dc_, &box, DFC_BUTTON, DFCS_BUTTONCHECK);
  DrawFrameControl(dc_, &other, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  int differ = 0;
  for (int y = 0; y < 13; ++y) {
    // The second box is the first one moved 20 pixels right, so x + 20 is the matching pixel.
    for (int x = 0; x < 13; ++x) differ += At(x, y) != At(x + 20, y);
  }
  EXPECT_GT(differ, 5);
  RECT push{0, 15, 20, 29};
  // DFCS_ADJUSTRECT shrinks the caller's rectangle to the area inside the edges, here two pixels
  // on each side: {0, 15, 20, 29} becomes {2, 17, 18, 27}.
  DrawFrameControl(dc_, &push, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT);
  EXPECT_EQ(push.left, 2);
  EXPECT_EQ(push.top, 17);
  EXPECT_EQ(push.right, 18);
  EXPECT_EQ(push.bottom, 27);
  EXPECT_EQ(AsColor(At(10, 20)), GetSysColor(COLOR_BTNFACE));
}

TEST_F(GdiTest, DrawTextBreaksWordsToTheBoxAndUnderlinesPrefixes) {
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SelectObject(dc_, font);
  SIZE word;
  GetTextExtentPoint32(dc_, "word", 4, &word);
  SIZE two;
  GetTextExtentPoint32(dc_, "word word", 9, &two);
  TEXTMETRIC tm;
  GetTextMetrics(dc_, &tm);
  // Room for two words a line: five words make three lines.
  RECT r{0, 0, two.cx + 2, 0};
  // DT_CALCRECT draws nothing; it writes the needed size into r and returns the height. Five words
  // at two a line break as 2, 2 and 1.
  const int height = DrawText(dc_, "word word word word word", -1, &r, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(height, 3 * tm.tmHeight);
  EXPECT_EQ(r.bottom, 3 * tm.tmHeight);
  EXPECT_LE(r.right, two.cx + 2);
  // The width is cut back to the longest line, so it lies between the bare two words and the box
  // that was offered.
  EXPECT_GE(r.right, two.cx);
  // A word wider than the box overflows it on a line of its own, unless broken as an edit control does.
  RECT narrow{0, 0, word.cx / 2, 0};
  EXPECT_EQ(DrawText(dc_, "word word", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(narrow.right, word.cx);
  // The measuring call above widened the rectangle to a whole word, so the narrow box has to be
  // set up again.
  narrow = RECT{0, 0, word.cx / 2, 0};
  // Half a word's width needs at least two lines, and possibly more where the letters don't divide
  // evenly, hence no exact height.
  EXPECT_GE(DrawText(dc_, "word", -1, &narrow, DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT), 2 * tm.tmHeight);
  // Without DT_WORDBREAK the line stays whole.
  RECT whole{0, 0, two.cx + 2, 0};
  EXPECT_EQ(DrawText(dc_, "word word word word word", -1, &whole, DT_CALCRECT), tm.tmHeight);

  // "&Save" shows "Save" with S underlined: the underline sits below the
  // baseline under the first letter only; DT_HIDEPREFIX leaves it out.
  auto underlineRows = [&](UINT format) {
    Fill(bits_, kWidth * kHeight, kWhite);
    SetBkMode(dc_, TRANSPARENT);
    RECT box{0, 0, kWidth, kHeight};
    DrawText(dc_, "&Save", -1, &box, format);
    int inked = 0;
    // The second bound keeps the scan inside the bitmap should the font be taller than it.
    for (int y = tm.tmAscent + 1; y < tm.tmHeight && y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) inked += Rgb(At(x, y)) != kWhite;
    }
    return inked;
  };
  SIZE s;
  GetTextExtentPoint32(dc_, "S", 1, &s);
  // The underline may be one pixel shorter than the advance width of the letter.
  EXPECT_GE(underlineRows(DT_SINGLELINE), s.cx - 1);
  EXPECT_EQ(underlineRows(DT_SINGLELINE | DT_HIDEPREFIX), 0);
  RECT measured{0, 0, 0, 0};
  DrawText(dc_, "&Save", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
  SIZE save;
  GetTextExtentPoint32(dc_, "Save", 4, &save);
  // The ampersand is not shown, so it must add nothing to the measured width.
  EXPECT_EQ(measured.right, save.cx);
}

TEST_F(GdiTest, ModifyStringWritesNoMoreThanTheRoomTheCallerGave) {
  SIZE cut;
  // This width becomes the box below, which makes three letters and the dots the longest cut that
  // fits.
  GetTextExtentPoint32(dc_, "MMM...", 6, &cut);
  SIZE whole;
  GetTextExtentPoint32(dc_, "MMMMM", 5, &whole);
  // If five letters were no wider than the cut form, no line would be shortened and the cases
  // would prove nothing.
  ASSERT_GT(whole.cx, cut.cx);
  // Each cut line grows by a byte; the room is four bytes past the text.
  struct Case {
    const char* text;
    // Three lines take 17 bytes and grow to 20, and with the terminator 21, exactly 17 + 4. Four
    // lines take 23 and would need 27 and a terminator, one more than 23 + 4, so that text is
    // expected back unchanged.
    const char* after;
  } cases[] = {
      {"MMMMM\nMMMMM\nMMMMM", "MMM...\nMMM...\nMMM..."},
      {"MMMMM\nMMMMM\nMMMMM\nMMMMM", "MMMMM\nMMMMM\nMMMMM\nMMMMM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[64];
    // The filler marks bytes that were not written, so a write past the allowed room can be found
    // afterwards.
    std::memset(buffer, '#', sizeof buffer);
    const size_t length = std::strlen(c.text);
    std::memcpy(buffer, c.text, length + 1);
    RECT box{0, 0, cut.cx, 100};
    DrawText(dc_, buffer, -1, &box, DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX);
    EXPECT_STREQ(buffer, c.after);
    for (size_t i = length + 4; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
  }
}

TEST_F(GdiTest, GetObjectDescribesBitmapsAndFonts) {
  BITMAP info{};
  ASSERT_EQ(GetObject(bitmap_, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, kWidth);
  EXPECT_EQ(info.bmHeight, kHeight);
  EXPECT_EQ(info.bmBitsPixel, 32);
  // The bitmap reports the very memory that the tests read their pixels from.
  EXPECT_EQ(info.bmBits, bits_);
  // Without a buffer the call only tells how many bytes it would need.
  EXPECT_EQ(GetObject(bitmap_, 0, nullptr), static_cast<int>(sizeof info));
  // Four bytes cannot hold a BITMAP, and the call reports failure instead of storing part of one.
  EXPECT_EQ(GetObject(bitmap_, 4, &info), 0);
  LOGFONT asked{};
  // A negative height asks for a character height rather than a cell height; the sign must survive
  // the round trip.
  asked.lfHeight = -15;
  std::strcpy(asked.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirect(&asked);
  LOGFONT got{};
  ASSERT_EQ(GetObject(font, sizeof got, &got), static_cast<int>(sizeof got));
  EXPECT_EQ(got.lfHeight, -15);
  EXPECT_STREQ(got.lfFaceName, "DejaVu Sans");
  DeleteObject(font);
}

TEST_F(GdiTest, PolygonRegionsHitTestFrameAndClip) {
  // A white key with a notch at its top right, as a keyboard lays them out.
  POINT key[] = {{2, 2}, {2, 24}, {14, 24}, {14, 14}, {10, 14}, {10, 2}};
  HRGN region = CreatePolygonRgn(key, 6, WINDING);
  ASSERT_TRUE(region);
  // Regions include their top and left edges and leave out the right and bottom ones, so the
  // corner (2, 2) is in while x 14 and y 24 are out.
  EXPECT_TRUE(PtInRegion(region, 2, 2));
  EXPECT_TRUE(PtInRegion(region, 9, 13));
  EXPECT_FALSE(PtInRegion(region, 11, 10)) << "the notch";
  EXPECT_TRUE(PtInRegion(region, 13, 20));
  EXPECT_FALSE(PtInRegion(region, 14, 20)) << "right edge outside";
  EXPECT_FALSE(PtInRegion(region, 5, 24)) << "bottom edge outside";
  // A one-pixel frame follows the notch; the inside stays.
  Fill(bits_, kWidth * kHeight, kWhite);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(FrameRgn(dc_, region, black, 1, 1));
  EXPECT_EQ(Rgb(At(2, 10)), 0u);
  EXPECT_EQ(Rgb(At(9, 5)), 0u);
  // Row 14 is the ledge below the notch, so the frame has to turn inwards here and not just follow
  // the bounding box.
  EXPECT_EQ(Rgb(At(12, 14)), 0u);
  EXPECT_EQ(Rgb(At(13, 20)), 0u);
  EXPECT_EQ(Rgb(At(5, 10)), kWhite);
  EXPECT_EQ(Rgb(At(12, 10)), kWhite);
  // The clip round trip a drawing guard makes: none, then the region, then back to none.
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn copies into a region the caller already owns, which is why an empty one is created
  // first. 0 means the context has no clip, 1 that one was copied.
  EXPECT_EQ(GetClipRgn(dc_, saved), 0);
  SelectClipRgn(dc_, region);
  EXPECT_EQ(GetClipRgn(dc_, saved), 1);
  EXPECT_TRUE(EqualRgn(saved, region));
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc_, &all, black);
  // The fill covers the whole bitmap, so white in the notch shows that the clip follows the
  // polygon and not its bounds.
  EXPECT_EQ(Rgb(At(12, 10)), kWhite);
  EXPECT_EQ(Rgb(At(5, 10)), 0u);
  SelectClipRgn(dc_, nullptr);
  EXPECT_EQ(GetClipRgn(dc_, saved), 0);
  // The last GetClipRgn returned 0 and left the earlier copy in place, so the polygon is still
  // there to move. Its shape needs more than one rectangle, hence COMPLEXREGION.
  EXPECT_EQ(OffsetRgn(saved, 100, 0), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(saved, 102, 2));
  DeleteObject(saved);
  DeleteObject(region);
}

TEST_F(GdiTest, FontsWithoutAFaceTakeOneOfTheirPitch) {
  LOGFONT fixed{};
  fixed.lfHeight = 10;
  fixed.lfQuality = PROOF_QUALITY;
  // With no face name given, the pitch is what steers the choice of font; equal widths for the
  // narrowest and widest letters below show that it did.
  fixed.lfPitchAndFamily = FIXED_PITCH;
  HFONT font = CreateFontIndirect(&fixed);
  ASSERT_TRUE(font);
  HGDIOBJ old = SelectObject(dc_, font);
  SIZE narrow, wide;
  GetTextExtentPoint32(dc_, "iiii", 4, &narrow);
  GetTextExtentPoint32(dc_, "MMMM", 4, &wide);
  EXPECT_EQ(narrow.cx, wide.cx);
  TEXTMETRIC tm;
  GetTextMetrics(dc_, &tm);
  EXPECT_EQ(tm.tmHeight, 10) << "a positive height is the cell height";
  SelectObject(dc_, old);
  DeleteObject(font);
  // The fixed stock fonts are monospaced too.
  old = SelectObject(dc_, GetStockObject(ANSI_FIXED_FONT));
  // The metrics come from a stock object now, which is selected and put back like the others but
  // never deleted.
  GetTextExtentPoint32(dc_, "iiii", 4, &narrow);
  GetTextExtentPoint32(dc_, "MMMM", 4, &wide);
  EXPECT_EQ(narrow.cx, wide.cx);
  SelectObject(dc_, old);
  LOGFONT any{};
  any.lfHeight = 12;
  // Only a family is given and no fixed pitch, so a proportional face is expected, where "i" is
  // narrower than "M".
  any.lfPitchAndFamily = FF_SWISS;
  font = CreateFontIndirect(&any);
  old = SelectObject(dc_, font);
  GetTextExtentPoint32(dc_, "iiii", 4, &narrow);
  GetTextExtentPoint32(dc_, "MMMM", 4, &wide);
  EXPECT_LT(narrow.cx, wide.cx);
  SelectObject(dc_, old);
  DeleteObject(font);
}

TEST_F(GdiTest, TheScreenContextMeasuresAndMakesCompatibleBitmaps) {
  for (HWND which : {static_cast<HWND>(nullptr), GetDesktopWindow()}) {
    HDC screen = GetDC(which);
    ASSERT_TRUE(screen);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_GT(GetDeviceCaps(screen, HORZRES), 0);
    TEXTMETRIC tm;
    EXPECT_TRUE(GetTextMetrics(screen, &tm));
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    ASSERT_TRUE(bitmap);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // A memory context reports the size of the bitmap selected into it, not that of the screen it
    // was made from.
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 8);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    // Drawing on it goes nowhere and harms nothing.
    RECT r{0, 0, 10, 10};
    FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // A context from GetDC is given back with ReleaseDC. DeleteDC must refuse it and leave it
    // valid, since the release that follows still has to succeed.
    EXPECT_FALSE(DeleteDC(screen));
    EXPECT_EQ(ReleaseDC(which, screen), 1);
  }
}

TEST_F(GdiTest, DibRowsDrawIntoAMemoryContextOnAWorkerThread) {
  // A 5x3 bottom-up 24-bit picture, rows padded to 16 bytes, every pixel its own colour.
  constexpr int kDibWidth = 5, kDibHeight = 3, kStride = 16;
  // Five pixels of 3 bytes make 15, padded to 16. The 0xEE filler stays in the padding byte, so
  // code that ignored the padding would read it as colour and fail.
  std::vector<uint8_t> dib(kStride * kDibHeight, 0xEE);
  // Red encodes the column and blue the row counted from the bottom: source(1, 2) is 0x200097. A
  // swapped axis, a flipped picture or exchanged channels would each give another value.
  auto source = [](int x, int rowFromBottom) { return static_cast<uint32_t>((x + 1) * 0x100000 | (rowFromBottom + 1) * 0x30 | 0x7); };
  for (int r = 0; r < kDibHeight; ++r) {
    for (int x = 0; x < kDibWidth; ++x) {
      const uint32_t c = source(x, r);
      uint8_t* p = &dib[r * kStride + x * 3];
      // 24-bit DIB pixels are stored blue, green, red.
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kDibWidth;
  // A positive height means bottom-up: the first row in memory is the lowest on screen.
  info.bmiHeader.biHeight = kDibHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;

  // The writer's worker makes its own context and section, off the GUI thread.
  constexpr int kW = 8, kH = 6;
  std::vector<uint32_t> whole, part, clipped;
  // None of the calls is expected to return -1, so a value left at that means its call was not
  // reached.
  int wholeLines = -1, partLines = -1, clippedLines = -1, refused = -1;
  std::thread worker([&] {
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = MakeDib(kW, kH, true, &bits);
    // Leaving early keeps the vectors empty, and the size check after the join then reports it on
    // the test's own thread.
    if (!dc || !bitmap) return;
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Copies the pixels out and blackens the bitmap, so each call's result is seen on its own.
    auto take = [&](std::vector<uint32_t>& into) {
      into.assign(bits, bits + kW * kH);
      for (int i = 0; i < kW * kH; ++i) bits[i] = 0xFF000000u;
    };
    // Called here only to blacken the new bitmap; what it copies is replaced by the next take.
    take(whole);
    wholeLines = SetDIBitsToDevice(dc, 2, 1, kDibWidth, kDibHeight, 0, 0, 0, kDibHeight, dib.data(), &info, DIB_RGB_COLORS);
    take(whole);
    // Two pixels of the middle row, from column 1.
    partLines = SetDIBitsToDevice(dc, 0, 0, 2, 1, 1, 1, 0, kDibHeight, dib.data(), &info, DIB_RGB_COLORS);
    take(part);
    // Past the right and bottom edges: only what falls inside is drawn.
    clippedLines = SetDIBitsToDevice(dc, 6, 4, kDibWidth, kDibHeight, 0, 0, 0, kDibHeight, dib.data(), &info, DIB_RGB_COLORS);
    take(clipped);
    BITMAPINFO sixteen = info;
    sixteen.bmiHeader.biBitCount = 16;
    // Bit depth 16 is the one thing changed from the calls above, and it must be refused with 0
    // lines.
    refused = SetDIBitsToDevice(dc, 0, 0, kDibWidth, kDibHeight, 0, 0, 0, kDibHeight, dib.data(), &sixteen, DIB_RGB_COLORS);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  });
  // The worker writes these vectors and counts without a lock, so they may be read only after the
  // join.
  worker.join();
  ASSERT_EQ(whole.size(), size_t(kW * kH));
  EXPECT_EQ(wholeLines, kDibHeight);
  // The result counts the scan lines handed over, not the rows drawn: this call drew a single row
  // and still answers 3.
  EXPECT_EQ(partLines, kDibHeight);
  EXPECT_EQ(clippedLines, kDibHeight);
  EXPECT_EQ(refused, 0);
  auto pixel = [&](const std::vector<uint32_t>& v, int x, int y) { return Rgb(v[y * kW + x]); };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      SCOPED_TRACE(x * 10 + y);
      const bool inside = x >= 2 && x < 2 + kDibWidth && y >= 1 && y < 1 + kDibHeight;
      // The top row drawn is the picture's last row in memory.
      EXPECT_EQ(pixel(whole, x, y), inside ? source(x - 2, kDibHeight - 1 - (y - 1)) : 0u);
      // Source column 1 onwards is drawn at x 0, hence x + 1 below. Row 1 is the middle one
      // whether counted from the top or the bottom.
      const bool inPart = y == 0 && x < 2;
      EXPECT_EQ(pixel(part, x, y), inPart ? source(x + 1, 1) : 0u);
      // Drawn at (6, 4) in a bitmap of 8 by 6, only 2 by 2 pixels of the picture remain: the left
      // two columns of its top two rows.
      const bool inClipped = x >= 6 && y >= 4;
      EXPECT_EQ(pixel(clipped, x, y), inClipped ? source(x - 6, kDibHeight - 1 - (y - 4)) : 0u);
    }
  }
}

// A window that paints nothing itself, so what shows is what the test drew.
class WindowDcTest : public UiTest {
 protected:
  HWND hwnd_ = nullptr;
  QWidget* widget_ = nullptr;
  void SetUp() override {
    UiTest::SetUp();
    // A popup without a frame, so client coordinates and those of the grabbed widget picture
    // agree.
    hwnd_ = Create(0, WS_POPUP | WS_VISIBLE, 10, 10, 64, 48);
    ASSERT_TRUE(hwnd_);
    // Lets the messages of creation run out before a test starts to draw or count.
    Pump();
    widget_ = TopLevelWidget(hwnd_);
    ASSERT_TRUE(widget_);
  }
  // Counts the paint messages in the events that Take hands over. The tests using it put WM_PAINT
  // in the journal's watched set before the step they judge.
  int Paints() {
    int n = 0;
    for (const Event& e : Journal::Instance().Take()) n += e.message == WM_PAINT;
    return n;
  }
};

// A window's contexts answer their window, a memory context none; a released context nothing.
TEST_F(WindowDcTest, ContextsAnswerTheirWindow) {
  HDC client = GetDC(hwnd_), whole = GetWindowDC(hwnd_), memory = CreateCompatibleDC(client);
  EXPECT_EQ(WindowFromDC(client), hwnd_);
  EXPECT_EQ(WindowFromDC(whole), hwnd_);
  EXPECT_EQ(WindowFromDC(memory), nullptr);
  DeleteDC(memory);
  ReleaseDC(hwnd_, whole);
  ReleaseDC(hwnd_, client);
  // The handle is stale by now, and the lookup must answer null rather than the window it once
  // belonged to.
  EXPECT_EQ(WindowFromDC(client), nullptr);
}

TEST_F(WindowDcTest, DrawingThroughGetDcShowsWithoutAPaintAndXorUndoesItself) {
  HDC dc = GetDC(hwnd_);
  ASSERT_TRUE(dc);
  RECT all{0, 0, 64, 48};
  HBRUSH gray = CreateSolidBrush(RGB(90, 100, 110));
  FillRect(dc, &all, gray);
  ReleaseDC(hwnd_, dc);
  Pump();
  // Set after the grey fill has been shown, so the count further down concerns the inverted line
  // alone.
  Journal::Instance().watched = {WM_PAINT};
  // The cursor-line way: an inverted line on a window context, outside WM_PAINT.
  dc = GetDC(hwnd_);
  SetROP2(dc, R2_NOT);
  MoveToEx(dc, 20, 0, nullptr);
  LineTo(dc, 20, 48);
  // Inverting turns each channel into 255 minus itself, here (165, 155, 145). The next column
  // keeps the fill, which shows that the line is one pixel wide.
  EXPECT_EQ(GetPixel(dc, 20, 10), RGB(255 - 90, 255 - 100, 255 - 110));
  EXPECT_EQ(GetPixel(dc, 21, 10), RGB(90, 100, 110));
  ReleaseDC(hwnd_, dc);
  Pump();
  EXPECT_EQ(Paints(), 0) << "showing what was drawn asks no repaint";
  // The grab renders the widget itself, so it comes after the paint count.
  QImage shot = widget_->grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 10), QColor(255 - 90, 255 - 100, 255 - 110));
  EXPECT_EQ(shot.pixelColor(30, 10), QColor(90, 100, 110));
  // Drawn twice, the line is gone.
  dc = GetDC(hwnd_);
  // This is a newly obtained context, so the raster operation has to be set again.
  SetROP2(dc, R2_NOT);
  MoveToEx(dc, 20, 0, nullptr);
  LineTo(dc, 20, 48);
  ReleaseDC(hwnd_, dc);
  Pump();
  shot = widget_->grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 10), QColor(90, 100, 110));
  DeleteObject(gray);
}

TEST_F(WindowDcTest, AnInvalidatedAreaIsRepaintedEvenWhereDrawingWaitsToShow) {
  Journal::Instance().watched = {WM_PAINT};
  HDC dc = GetDC(hwnd_);
  RECT all{0, 0, 64, 48};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  ReleaseDC(hwnd_, dc);
  RECT part{4, 4, 20, 20};
  // No Pump runs between the drawing and this call, so the wish to show the fill and the wish to
  // repaint are both pending when messages are next handled.
  InvalidateRect(hwnd_, &part, FALSE);
  Pump();
  EXPECT_EQ(Paints(), 1);
}

TEST_F(WindowDcTest, MemoryPictureCopiedToTheWindowShowsAndReadsBack) {
  HDC window = GetDC(hwnd_);
  HDC memory = CreateCompatibleDC(window);
  // Made compatible with the window's context, not the memory one: a fresh memory context holds a
  // 1 by 1 monochrome bitmap, and a bitmap matched to it would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(window, 64, 48);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 64, 48}, mark{10, 10, 20, 20};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
  FillRect(memory, &mark, blue);
  ASSERT_TRUE(BitBlt(window, 0, 0, 64, 48, memory, 0, 0, SRCCOPY));
  // The window's pixels can be read and copied back.
  HDC copy = CreateCompatibleDC(window);
  HBITMAP back = CreateCompatibleBitmap(window, 64, 48);
  HGDIOBJ oldBack = SelectObject(copy, back);
  // The window is now the source, so this reads back what the first copy left there.
  ASSERT_TRUE(BitBlt(copy, 0, 0, 64, 48, window, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(copy, 15, 15), RGB(0, 0, 200));
  EXPECT_EQ(GetPixel(copy, 25, 15), RGB(255, 255, 255));
  ReleaseDC(hwnd_, window);
  Pump();
  QImage shot = widget_->grab().toImage();
  EXPECT_EQ(shot.pixelColor(15, 15), QColor(0, 0, 200));
  EXPECT_EQ(shot.pixelColor(25, 15), QColor(255, 255, 255));
  SelectObject(copy, oldBack);
  DeleteObject(back);
  DeleteDC(copy);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DeleteObject(blue);
}

TEST_F(WindowDcTest, ScrollingMovesWhatWasDrawn) {
  HDC dc = GetDC(hwnd_);
  RECT all{0, 0, 64, 48}, mark{10, 10, 12, 12};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &mark, red);
  ReleaseDC(hwnd_, dc);
  // With no flags the scroll moves pixels and asks for no repaint. The mark goes from (10, 10) to
  // (15, 13).
  ScrollWindowEx(hwnd_, 5, 3, nullptr, nullptr, nullptr, nullptr, 0);
  Pump();
  dc = GetDC(hwnd_);
  EXPECT_EQ(GetPixel(dc, 15, 13), RGB(255, 0, 0));
  // The old place of the mark is filled from (5, 7), which was white, so the mark has moved and
  // was not merely copied.
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
  ReleaseDC(hwnd_, dc);
  // What shows after any later paint agrees with it.
  QImage shot = widget_->grab().toImage();
  EXPECT_EQ(shot.pixelColor(15, 13), QColor(255, 0, 0));
  DeleteObject(red);
}

// Each direction: the drawn pixels land where the scroll takes them (rows that overlap are
// read before they are written), and the next paint asks only for the uncovered strip.
TEST_F(WindowDcTest, AScrollMovesThePixelsAndPaintsOnlyTheUncoveredStrip) {
  struct Case {
    int dx, dy;
    // The strip that the scroll leaves without valid pixels, in client coordinates: moving up by 5
    // frees rows 43 to 47.
    RECT uncovered;
  };
  const Case cases[] = {
      {0, 5, {0, 0, 64, 5}}, {0, -5, {0, 43, 64, 48}}, {7, 0, {0, 0, 7, 48}}, {-7, 0, {57, 0, 64, 48}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
    // The -1 values stand for no paint yet, since a real update rectangle cannot have them.
    RECT painted{-1, -1, -1, -1};
    // Answers WM_PAINT by noting the update rectangle, and returns false for other messages so
    // that they take their usual way. BeginPaint and EndPaint validate the area; without them the
    // window would go on asking to be painted.
    Journal::Instance().handlers[hwnd_] = [&painted](HWND h, UINT message, WPARAM, LPARAM, LRESULT* result) {
      if (message != WM_PAINT) return false;
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      painted = ps.rcPaint;
      EndPaint(h, &ps);
      *result = 0;
      return true;
    };
    // A column of distinct shades, one a row, so that a row read after it was overwritten shows.
    HDC dc = GetDC(hwnd_);
    for (int y = 0; y < 48; ++y) {
      // The last row, 47, gives 47 * 5 = 235, so every shade fits a byte and differs from the
      // others.
      HBRUSH shade = CreateSolidBrush(RGB(y * 5, 255 - y * 5, 40));
      RECT row{0, y, 64, y + 1};
      FillRect(dc, &row, shade);
      DeleteObject(shade);
    }
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT mark{20, 20, 22, 22};
    FillRect(dc, &mark, red);
    DeleteObject(red);
    ReleaseDC(hwnd_, dc);
    Pump();
    // Forgets any paint that the drawing above led to, so the rectangle compared below comes from
    // the scroll.
    painted = RECT{-1, -1, -1, -1};
    // Each case scrolls along one axis only, so the uncovered area is a single rectangle and the
    // result is SIMPLEREGION.
    EXPECT_EQ(ScrollWindowEx(hwnd_, c.dx, c.dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE), SIMPLEREGION);
    Pump();
    EXPECT_EQ(painted.left, c.uncovered.left);
    EXPECT_EQ(painted.top, c.uncovered.top);
    EXPECT_EQ(painted.right, c.uncovered.right);
    EXPECT_EQ(painted.bottom, c.uncovered.bottom);
    dc = GetDC(hwnd_);
    EXPECT_EQ(GetPixel(dc, 20 + c.dx, 20 + c.dy), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 21 + c.dx, 21 + c.dy), RGB(255, 0, 0));
    // Looks at rows 10, 19, 28 and 37. With shifts of up to 5 their sources stay within rows 5 to
    // 42, so none falls in the uncovered strip, and column 40 is clear of the red mark.
    for (int y = 10; y < 38; y += 9) {
      const int from = y - c.dy;
      EXPECT_EQ(GetPixel(dc, 40, y), RGB(from * 5, 255 - from * 5, 40)) << "row " << y;
    }
    ReleaseDC(hwnd_, dc);
    const QImage shot = widget_->grab().toImage();
    EXPECT_EQ(shot.pixelColor(20 + c.dx, 20 + c.dy), QColor(255, 0, 0));
    // Scrolled down by 5, row 30 shows what was row 25, the shade (125, 130, 40).
    EXPECT_EQ(shot.pixelColor(40, 30), QColor((30 - c.dy) * 5, 255 - (30 - c.dy) * 5, 40));
    // The handler holds a reference to painted, which ends with this pass of the loop, so it must
    // be removed here. An ASSERT added above would return from the test before reaching this line.
    Journal::Instance().handlers.erase(hwnd_);
  }
}

TEST_F(WindowDcTest, AChildThatDrawsNothingShowsItsParentThrough) {
  Journal::Instance().handlers[hwnd_] = [](HWND h, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    HBRUSH green = CreateSolidBrush(RGB(0, 150, 0));
    RECT all{0, 0, 64, 48};
    FillRect(hdc, &all, green);
    DeleteObject(green);
    EndPaint(h, &ps);
    *result = 0;
    return true;
  };
  // A child whose procedure only validates, as controls painted by their own widgets do.
  HWND child = Create(0, WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, hwnd_);
  ASSERT_TRUE(child);
  // Makes the parent paint after the child exists, so the child's area is part of what is drawn.
  InvalidateRect(hwnd_, nullptr, TRUE);
  Pump();
  QImage shot = widget_->grab().toImage();
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 150, 0));
  // This point lies inside the child, which covers 10 to 29 both ways, while (5, 5) is in the
  // parent alone.
  EXPECT_EQ(shot.pixelColor(20, 20), QColor(0, 150, 0));
}

TEST_F(WindowDcTest, WindowDcReachesTheFrameAndClientDcStartsInsideIt) {
  // A framed window: the client area starts inside the border.
  HWND framed = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 120, 90);
  ASSERT_TRUE(framed);
  Pump();
  POINT origin{0, 0};
  ClientToScreen(framed, &origin);
  RECT window;
  GetWindowRect(framed, &window);
  // The client origin and the window corner are both in screen coordinates, so their difference is
  // the offset of the client area within the window.
  const int dx = origin.x - window.left, dy = origin.y - window.top;
  // Without a frame above the client area, the checks below would look at the same pixel in both
  // contexts.
  ASSERT_GT(dy, 0);
  HDC whole = GetWindowDC(framed);
  ASSERT_TRUE(whole);
  SetPixel(whole, 0, 0, RGB(1, 2, 3));
  // Window position (dx, dy) is client position (0, 0), which the client context reads back next.
  SetPixel(whole, dx, dy, RGB(4, 5, 6));
  HDC client = GetDC(framed);
  EXPECT_EQ(GetPixel(client, 0, 0), RGB(4, 5, 6));
  // The client context cannot reach the frame.
  EXPECT_EQ(GetPixel(client, -dx, -dy), CLR_INVALID);
  ReleaseDC(framed, client);
  ReleaseDC(framed, whole);
  // The value names no window, so no context may be handed out for it.
  EXPECT_EQ(GetWindowDC(reinterpret_cast<HWND>(0x1234)), nullptr);
}

}  // namespace
}  // namespace vs::ui::testing
