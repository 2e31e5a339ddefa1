// The spectrum graph on a memory context: the grid pens' columns and rows, bars, hit tests, the
// exported points, degenerate input, and one reference image per view.
#include <QDir>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "editor/tools/analysis/analysis_graph.h"
#include "ui/tests/ui_test_support.h"

namespace {

// Compared with what At returns, which has the fourth byte masked off.
constexpr uint32_t kGrid = 0xC0C0C0u;

// Gives each test a 640 x 360 memory bitmap selected into a device context. The tests draw through
// dc_ and read the result straight from bits_.
class AnalysisGraphTest : public vs::ui::testing::UiTest {
 protected:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 360;

  void SetUp() override {
    UiTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(dc_);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    // A negative height stores the top row first. At and the QImage built over bits_ both count
    // rows from the top and would see the picture upside down otherwise.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    ASSERT_TRUE(bitmap_);
    bits_ = static_cast<uint32_t*>(raw);
    old_ = SelectObject(dc_, bitmap_);
    Clear();
  }
  void TearDown() override {
    // The bitmap must leave the device context before it is deleted, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    UiTest::TearDown();
  }
  void Clear() {
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = 0xFFFFFFFFu;
  }
  // The value reads as 0xRRGGBB, so RGB(0, 0, 255) comes back as 0x0000FF. The fourth byte carries
  // no colour and is dropped. Coordinates are not checked and must lie within the bitmap.
  uint32_t At(int x, int y) const { return bits_[y * kWidth + x] & 0xFFFFFF; }
  // Whether column x holds grid pixels between the plot's top and bottom.
  int GridInColumn(int x, const RECT& plot) const {
    // The result is a count, from which the tests tell a solid line from a dotted one. The
    // outermost rows are left out so that the plot's border is not counted.
    int count = 0;
    for (int y = plot.top + 1; y < plot.bottom - 1; ++y) count += At(x, y) == kGrid;
    return count;
  }
  // The counterpart for a row, leaving out the columns at the plot's left and right edges.
  int GridInRow(int y, const RECT& plot) const {
    int count = 0;
    for (int x = plot.left + 1; x < plot.right - 1; ++x) count += At(x, y) == kGrid;
    return count;
  }

  // A pink-ish spectrum of 44.1 kHz stereo noise.
  static void Analyse(FrequencyAnalyzer& engine, int n, int rate = 44100) {
    engine.SetSampleRate(rate);
    engine.SetChannels(2);
    engine.SetFftSize(n);
    engine.SetWindowType(FrequencyAnalyzer::kHanning);
    // Four blocks of n stereo frames: for n = 1024 that is 8192 samples, or 4096 frames.
    std::vector<int16_t> frames(static_cast<size_t>(n) * 2 * 4);
    uint32_t seed = 3;
    double low = 0;
    for (size_t i = 0; i < frames.size() / 2; ++i) {
      // A fixed seed and wrapping unsigned arithmetic give the same noise on every run, which the
      // reference images depend on.
      seed = seed * 1664525u + 1013904223u;
      // Each step keeps 0.97 of the last value and adds at most 3000 either way, which weakens the
      // high frequencies.
      low = 0.97 * low + static_cast<int32_t>(seed) / 2147483648.0 * 3000;
      // Only the left channel has the sine: 0.3 radians a frame is about 2106 Hz at 44100. The
      // right one is half the noise, so the channels give different curves.
      frames[2 * i] = static_cast<int16_t>(low + 4000 * std::sin(i * 0.3));
      frames[2 * i + 1] = static_cast<int16_t>(low / 2);
    }
    // Feed counts frames, not samples. A failed assertion here leaves only this helper; the
    // calling test runs on.
    ASSERT_TRUE(engine.Begin() && engine.Feed(frames.data(), n * 4) && engine.End());
  }

  RECT client_{0, 0, kWidth, kHeight};
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

TEST_F(AnalysisGraphTest, LinearAxisLabelsAndGrid) {
  FrequencyAnalyzer engine;
  Analyse(engine, 1024);
  AnalysisGraph graph;
  double low = 0, high = 0;
  graph.GetLabelRange(engine, &low, &high, kNarrowBandView, kLinearAxis);
  EXPECT_EQ(low, 0.0);
  // The axis ends at half the sample rate.
  EXPECT_EQ(high, 22050.0);
  RECT plot{};
  // The drawing hands back the plot rectangle inside the labels; all later measurements are taken
  // within it.
  ASSERT_EQ(graph.DrawFrame(dc_, client_, engine, 0, -130, kLinearAxis, kNarrowBandView, &plot), 1);
  // Built from the returned plot and the same ranges as the drawing, so that it predicts the
  // column or row of each grid line.
  AxisMapping m{plot.left, plot.top, plot.right, plot.bottom, 0, 22050, 0, -130, false};
  for (int v = 1000; v <= 22000; v += 1000) {
    const int x = m.FrequencyToX(v);
    const int grid = GridInColumn(x, plot);
    // Multiples of 5000 Hz are solid and fill over nine tenths of the column. The other lines are
    // dotted: more than 10 pixels, but under three quarters.
    if (v % 5000 == 0) {
      EXPECT_GT(grid, (plot.bottom - plot.top) * 9 / 10) << v << " solid";
    } else {
      EXPECT_GT(grid, 10) << v << " dotted";
      EXPECT_LT(grid, (plot.bottom - plot.top) * 3 / 4) << v << " dotted";
    }
  }
  // 22500 lies past the axis end at 22050, so there is no line for it and the horizontal lines do
  // not reach its column.
  EXPECT_EQ(GridInColumn(m.FrequencyToX(22500), plot), 0);
  // Amplitude grid 0 .. -130: lines at 0 .. -120, solid at multiples of 50, none at -130.
  for (int level = -10; level >= -120; level -= 10) {
    const int grid = GridInRow(m.LevelToY(level), plot);
    if (level % 50 == 0) {
      EXPECT_GT(grid, (plot.right - plot.left) * 9 / 10) << level;
    } else {
      EXPECT_GT(grid, 10) << level;
      EXPECT_LT(grid, (plot.right - plot.left) * 3 / 4) << level;
    }
  }
  // Between lines a row meets only the 22 vertical lines; there is none at -130.
  EXPECT_LE(GridInRow(m.LevelToY(-125), plot), 22);
  // One row up from the bottom level, which itself falls on the plot's edge.
  EXPECT_LE(GridInRow(m.LevelToY(-130) - 1, plot), 22);
}

TEST_F(AnalysisGraphTest, LogarithmicAxisAndItsGrid) {
  FrequencyAnalyzer engine;
  Analyse(engine, 1024);
  AnalysisGraph graph;
  double low = 0, high = 0;
  graph.GetLabelRange(engine, &low, &high, kNarrowBandView, kLogarithmicAxis);
  // A logarithmic axis cannot begin at 0, so it starts at the first bin above it: 44100 / 1024 =
  // 43.07 Hz.
  EXPECT_NEAR(low, 43.07, 0.005);
  RECT plot{};
  graph.DrawFrame(dc_, client_, engine, -5, -65, kLogarithmicAxis, kNarrowBandView, &plot);
  AxisMapping m{plot.left, plot.top, plot.right, plot.bottom, 44100.0 / 1024, 22050, -5, -65, true};
  EXPECT_EQ(m.FrequencyToX(40), plot.left) << "below the low end";
  for (int v : {100, 1000, 10000}) EXPECT_GT(GridInColumn(m.FrequencyToX(v), plot), (plot.bottom - plot.top) * 9 / 10) << v;
  for (int v : {200, 500, 3000, 20000}) EXPECT_GT(GridInColumn(m.FrequencyToX(v), plot), 5) << v;
  // -5 .. -65: the first line is at 0, above the plot; the last at -60.
  EXPECT_LT(m.LevelToY(0), plot.top);
  EXPECT_GT(GridInRow(m.LevelToY(-60), plot), 10);
  EXPECT_GT(GridInRow(m.LevelToY(-50), plot), (plot.right - plot.left) * 9 / 10);

  // Hits and points on the same geometry: N/2 points from bin 1.
  std::vector<double> points;
  graph.CollectPoints(engine, plot, -5, -65, kLogarithmicAxis, kNarrowBandView, &points);
  ASSERT_EQ(points.size(), 2u * 512);
  EXPECT_NEAR(points[0], 44100.0 / 1024, 1e-9);
  // The starting values are ones a hit would not give, so an output left alone fails the checks
  // below.
  double frequency = -1, level = 7;
  int index = -1;
  graph.HitTest(engine, plot, -5, -65, kLogarithmicAxis, kNarrowBandView, m.FrequencyToX(1000), &frequency, &level, &index);
  EXPECT_NEAR(frequency, 44100.0 / 1024 * index, 1e-9);
  // 1000 Hz falls at bin 23.2. One pixel column covers a stretch of frequencies, so bins 22 to 24
  // are accepted.
  EXPECT_NEAR(index, 1000 * 1024 / 44100.0, 1.5);
  // Powers are interleaved by channel, so in stereo index * 2 is channel 0, the one the graph
  // shows here. Power becomes dB with a factor of 10, not 20.
  EXPECT_DOUBLE_EQ(level, 10 * std::log10(engine.GetNarrowBandPower()[index * 2]));
  graph.CollectPoints(engine, plot, -5, -65, kLinearAxis, kNarrowBandView, &points);
  // The linear axis also has bin 0 at 0 Hz, which has no logarithm: 1024 / 2 + 1 = 513 points.
  EXPECT_EQ(points.size(), 2u * 513);
}

TEST_F(AnalysisGraphTest, ThirdOctaveBars) {
  FrequencyAnalyzer engine;
  Analyse(engine, 1024);
  AnalysisGraph graph;
  graph.SetChannel(1);
  double low = 0, high = 0;
  graph.GetLabelRange(engine, &low, &high, kThirdOctaveView, kLogarithmicAxis);
  EXPECT_EQ(low, 200.0);
  EXPECT_EQ(high, 20000.0);
  RECT plot{};
  graph.DrawFrame(dc_, client_, engine, 0, -130, kLogarithmicAxis, kThirdOctaveView, &plot);
  // Wipes the frame and grid, so that the pixels read below come from the bars alone.
  Clear();
  // The curve is drawn with whatever pen is selected in the device context, so the caller chooses
  // its colour.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(dc_, pen);
  ASSERT_EQ(graph.DrawCurve(dc_, plot, engine, 0, -130, kLogarithmicAxis, kThirdOctaveView), 1);
  SelectObject(dc_, oldPen);
  DeleteObject(pen);
  std::vector<double> points;
  graph.CollectPoints(engine, plot, 0, -130, kLogarithmicAxis, kThirdOctaveView, &points);
  // Band 23 is centred on 200 Hz and band 43 on 20000 Hz, which makes 43 - 23 + 1 = 21 bars.
  ASSERT_EQ(points.size(), 2u * 21);  // bands 23 .. 43
  // Each bar's top edge is drawn at its level, hollow inside.
  AxisMapping m{plot.left, plot.top, plot.right, plot.bottom, 200 / std::pow(2.0, 1.0 / 6), 22449, 0, -130, true};
  // The axis reaches a sixth of an octave past the outer centres, to hold the whole width of the
  // end bars. The upper edge is cut to a whole number: 20000 * 2^(1/6) = 22449.2 becomes 22449.
  m.high = static_cast<int>(20000 * std::pow(2.0, 1.0 / 6));
  for (size_t i = 0; i < points.size(); i += 2) {
    const double centre = points[i];
    const int x = m.FrequencyToX(centre), y = m.LevelToY(points[i + 1]);
    // A bar whose top is at the plot's upper edge or in its last rows has no separate top edge to
    // look for.
    if (y <= plot.top || y >= plot.bottom - 2) continue;
    EXPECT_EQ(At(x, y), 0x0000FFu) << centre;
    double frequency = 0, level = 0;
    int index = 0;
    graph.HitTest(engine, plot, 0, -130, kLogarithmicAxis, kThirdOctaveView, x, &frequency, &level, &index);
    EXPECT_EQ(frequency, centre);
    // Two values make a point, so i / 2 counts bands from 23: i = 4 is band 25.
    EXPECT_EQ(index, 23 + static_cast<int>(i / 2));
  }
}

TEST_F(AnalysisGraphTest, DegenerateInputDrawsTheFrameOnly) {
  AnalysisGraph graph;
  FrequencyAnalyzer none;  // no result
  FrequencyAnalyzer engine;
  Analyse(engine, 256);
  RECT plot{};
  RECT empty{10, 10, 10, 10};
  // A rectangle without area still counts as a drawn frame, but the plot it returns leaves no room
  // for a curve.
  EXPECT_EQ(graph.DrawFrame(dc_, empty, engine, 0, -130, kLinearAxis, kNarrowBandView, &plot), 1);
  EXPECT_EQ(graph.DrawCurve(dc_, plot, engine, 0, -130, kLinearAxis, kNarrowBandView), 0);
  EXPECT_EQ(graph.DrawFrame(dc_, client_, none, 0, -130, kLogarithmicAxis, kThirdOctaveView, &plot), 1);
  EXPECT_EQ(graph.DrawCurve(dc_, plot, none, 0, -130, kLogarithmicAxis, kNarrowBandView), 0);
  // Top and bottom are equal, so the level range has no height to spread a curve over.
  EXPECT_EQ(graph.DrawFrame(dc_, client_, engine, -40, -40, kLinearAxis, kNarrowBandView, &plot), 1);
  EXPECT_EQ(graph.DrawCurve(dc_, plot, engine, -40, -40, kLinearAxis, kNarrowBandView), 0);
  // This one has a result but no sample rate, so its bins cannot be given frequencies.
  FrequencyAnalyzer rateless;
  rateless.SetChannels(1);
  rateless.SetFftSize(256);
  const std::vector<int16_t> zeros(256, 0);
  ASSERT_TRUE(rateless.Begin() && rateless.Feed(zeros.data(), 256) && rateless.End());
  EXPECT_EQ(graph.DrawFrame(dc_, client_, rateless, 0, -130, kLogarithmicAxis, kNarrowBandView, &plot), 1);
  EXPECT_EQ(graph.DrawCurve(dc_, plot, rateless, 0, -130, kLogarithmicAxis, kOctaveView), 0);
  // With no result a hit test must leave its outputs as they were, which these arbitrary values
  // show.
  double frequency = 5, level = 6;
  int index = 7;
  graph.HitTest(none, plot, 0, -130, kLinearAxis, kNarrowBandView, 100, &frequency, &level, &index);
  EXPECT_EQ(frequency, 5);
  EXPECT_EQ(index, 7);
}

// A deliberate change of the look is taken into the references by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set.
TEST_F(AnalysisGraphTest, EachViewLooksLikeItsReferenceImage) {
  FrequencyAnalyzer engine;
  Analyse(engine, 2048);
  AnalysisGraph graph;
  struct View {
    const char* name;
    int view, axis;
  };
  for (const View& v : {View{"analysis_narrow.png", kNarrowBandView, kLogarithmicAxis},
                        View{"analysis_octave.png", kOctaveView, kLogarithmicAxis},
                        View{"analysis_third_octave.png", kThirdOctaveView, kLinearAxis}}) {
    // The views share one bitmap, so the last picture has to go first.
    Clear();
    SetBkMode(dc_, TRANSPARENT);
    RECT plot{};
    graph.DrawFrame(dc_, client_, engine, 0, -120, v.axis, v.view, &plot);
    // Keeps the curve off the labels around the plot. The clipping is lifted after the curve, or
    // the next view's frame would lose its labels.
    IntersectClipRect(dc_, plot.left, plot.top, plot.right, plot.bottom);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 160));
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    graph.DrawCurve(dc_, plot, engine, 0, -120, v.axis, v.view);
    SelectObject(dc_, oldPen);
    DeleteObject(pen);
    SelectClipRgn(dc_, nullptr);
    // A QImage made over a buffer only refers to it. The copy keeps the picture when bits_ is
    // drawn over for the next view.
    const QImage shot = QImage(reinterpret_cast<const uchar*>(bits_), kWidth, kHeight, QImage::Format_RGB32).copy();
    const QString path = QStringLiteral(VS_ANALYSIS_TEST_DIR "/") + v.name;
    // In this mode the picture becomes the reference and nothing is compared.
    if (std::getenv("VS_UPDATE_REFERENCE_IMAGES")) {
      ASSERT_TRUE(shot.save(path));
      continue;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    ASSERT_EQ(reference.size(), shot.size());
    long long off = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) off += (reference.pixel(x, y) & 0xFFFFFF) != (shot.pixel(x, y) & 0xFFFFFF);
    // Up to 640 * 360 / 200 = 1152 pixels, half a percent, may differ. The picture is stored only
    // when there are more.
    if (off > kWidth * kHeight / 200) shot.save(QDir::currentPath() + "/actual_" + v.name);
    EXPECT_LE(off, kWidth * kHeight / 200) << v.name << ": the picture taken is actual_" << v.name
                                           << " in the working folder";
  }
}

}  // namespace
