/*
 * Converts the analyser's power values to decibels and pixels, and draws or queries them. Mapping
 * ties a rectangle to an axis range, and Points uses it to list what is shown; DrawCurve, HitTest
 * and CollectPoints all work from that list, so drawing, cursor and export agree. DrawFrame draws
 * the axes, labels and grid and returns the plot rectangle that DrawCurve needs. The only stored
 * state is the selected channel.
 */
#include "editor/tools/analysis/analysis_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Levels below this are drawn at it: -infinity has no pixel.
constexpr double kLowestLevel = -999.0;

// Converts power to decibels: 0.001 gives -30. Zero, negative and NaN power fail the comparison
// and get the lowest level, and an infinite result is replaced by it too.
double Level(double power) {
  const double level = power > 0 ? 10 * std::log10(power) : kLowestLevel;
  return std::isfinite(level) ? std::max(level, kLowestLevel) : kLowestLevel;
}

int BandsPerOctave(int view) { return view == kOctaveView ? 1 : 3; }
// The ratio from a band's centre to its edge, half a band on a logarithmic scale. An octave around
// 1000 Hz reaches from about 707 to 1414 Hz, a third octave from about 891 to 1122 Hz.
double BandFactor(int view) { return view == kOctaveView ? std::sqrt(2.0) : std::pow(2.0, 1.0 / 6); }

void Text(HDC dc, int x, int y, const char* text) { TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text))); }

SIZE Extent(HDC dc, const char* text) {
  SIZE size{};
  GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
  return size;
}

}  // namespace

// Places a frequency between left and right, with anything at or below low on the left edge. On a
// logarithmic axis from 20 to 20000 Hz that is 300 pixels wide, 200 Hz lies 100 pixels in; on a
// linear one from 0 to 24000 Hz, 6000 Hz lies 75 pixels in.
int AxisMapping::FrequencyToX(double hz) const {
  const int width = std::abs(right - left);
  if (hz <= low) return left;
  double x;
  if (logarithmic) {
    const double lowLog = low > 0 ? std::log10(low) : 0.0;
    const double span = std::log10(static_cast<double>(high)) - lowLog;
    // The negated test also catches NaN, so an empty or undefined range gives the left edge
    // instead of a division by zero.
    if (!(span > 0)) return left;
    x = left + (std::log10(hz) - lowLog) * width / span;
  } else {
    if (!(high > low)) return left;
    x = left + width * (hz - low) / (high - low);
  }
  // Converting a double outside the range of int is undefined, so the value is limited first.
  return static_cast<int>(std::clamp(x, -1e9, 1e9));
}

int AxisMapping::LevelToY(double level) const {
  if (!HasLevels()) return top;
  // Levels grow upwards while y grows downwards. From 0 to -100 dB over 200 pixels, -30 dB lies 60
  // pixels below the top; levels outside the range land outside the rectangle.
  const double y = top + (topDb - level) * std::abs(bottom - top) / std::abs(bottomDb - topDb);
  return static_cast<int>(std::clamp(y, -1e9, 1e9));
}

// The margins are measured in the system font whatever font the device context holds, so DrawFrame
// and GetHitRect arrive at the same ones. The previous font is selected again before returning.
AnalysisGraph::Metrics AnalysisGraph::ReadMetrics(HDC dc) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  return {tm.tmHeight + tm.tmExternalLeading, tm.tmAveCharWidth};
}

namespace {

bool IsBandView(int view) { return view == kOctaveView || view == kThirdOctaveView; }

// The first and last band of a band view, and their power; first > last when there are none.
const double* Bands(const FrequencyAnalyzer& engine, int view, int* first, int* last) {
  const bool octave = BandsPerOctave(view) == 1;
  *first = octave ? engine.GetFirstOctaveBand() : engine.GetFirstThirdOctaveBand();
  *last = octave ? engine.GetLastOctaveBand() : engine.GetLastThirdOctaveBand();
  return octave ? engine.GetOctavePower() : engine.GetThirdOctavePower();
}

// The centres of a band view's end bands, widened by `factor` on each side.
void BandEnds(const FrequencyAnalyzer& engine, int view, double factor, double* low, double* high) {
  int first = 0, last = -1;
  Bands(engine, view, &first, &last);
  // Without bands both ends become 0, which FrequencyToX handles as an empty range.
  if (first > last) {
    *low = *high = 0;
    return;
  }
  const int b = BandsPerOctave(view);
  *low = engine.BandCentre(first, b) / factor;
  *high = engine.BandCentre(last, b) * factor;
}

}  // namespace

// Band views span the outer edges of their end bands and ignore the axis kind here. The narrow
// view ends at half the sample rate; on a logarithmic axis it starts at the first bin, since 0 Hz
// has no logarithm. At 48000 Hz and size 1024 that is 46.875 Hz.
void AnalysisGraph::GetAxisRange(const FrequencyAnalyzer& engine, double* low, double* high, int view, int axis) const {
  if (IsBandView(view)) return BandEnds(engine, view, BandFactor(view), low, high);
  const double rate = engine.GetSampleRate();
  *low = axis == kLogarithmicAxis && engine.GetFftSize() > 0 ? rate / engine.GetFftSize() : 0.0;
  *high = rate * 0.5;
}

void AnalysisGraph::GetLabelRange(const FrequencyAnalyzer& engine, double* low, double* high, int view, int axis) const {
  // A factor of 1 labels band views with the centres of the end bands, while the axis itself
  // reaches to their edges.
  if (IsBandView(view)) return BandEnds(engine, view, 1.0, low, high);
  GetAxisRange(engine, low, high, view, axis);
}

AxisMapping AnalysisGraph::Mapping(const FrequencyAnalyzer& engine, const RECT& rect, int topDb, int bottomDb, int axis,
                                   int view) const {
  AxisMapping m;
  m.left = rect.left;
  m.top = rect.top;
  m.right = rect.right;
  m.bottom = rect.bottom;
  double low = 0, high = 0;
  GetAxisRange(engine, &low, &high, view, axis);
  m.low = low;
  m.high = static_cast<int>(std::clamp(high, -2e9, 2e9));
  m.topDb = topDb;
  m.bottomDb = bottomDb;
  m.logarithmic = axis == kLogarithmicAxis;
  return m;
}

int AnalysisGraph::DrawFrame(HDC dc, const RECT& client, const FrequencyAnalyzer& engine, int topDb, int bottomDb,
                             int axis, int view, RECT* plot) const {
  const Metrics metrics = ReadMetrics(dc);
  const int h = metrics.height, cw = metrics.charWidth;
  // Six character widths on the left hold the level labels, four on the right take the overhang of
  // the last frequency label, and one text line above and below completes the margins.
  const int left = client.left + 6 * cw, top = client.top + h, right = client.right - 4 * cw, bottom = client.bottom - h;

  MoveToEx(dc, left, top, nullptr);
  LineTo(dc, left, bottom - 1);
  LineTo(dc, right, bottom - 1);

  char text[64];
  SIZE size = Extent(dc, "dB");
  Text(dc, left - cw / 2 - size.cx, top + (bottom - size.cy - top) / 2, "dB");
  std::snprintf(text, sizeof text, "%d", topDb);
  size = Extent(dc, text);
  Text(dc, left - cw / 2 - size.cx, top - size.cy / 2, text);
  std::snprintf(text, sizeof text, "%d", bottomDb);
  size = Extent(dc, text);
  Text(dc, left - cw / 2 - size.cx, bottom - size.cy / 2, text);
  double lowLabel = 0, highLabel = 0;
  GetLabelRange(engine, &lowLabel, &highLabel, view, axis);
  std::snprintf(text, sizeof text, "%.2f", lowLabel);
  Text(dc, left, bottom, text);
  std::snprintf(text, sizeof text, "%.2f", highLabel);
  size = Extent(dc, text);
  // Two thirds of the label lie left of the axis end and one third beyond it: a label 60 pixels
  // wide starts 40 pixels before the end.
  Text(dc, right - static_cast<int>(0.6666667f * static_cast<float>(size.cx)), bottom, text);
  size = Extent(dc, "Hz");
  Text(dc, left + (right - size.cx - left) / 2, bottom, "Hz");

  // The plot starts one pixel inside the axis lines, so the curve is scaled to the area beside
  // them.
  const RECT area{left + 1, top, right, bottom - 1};
  if (plot) *plot = area;
  const AxisMapping m = Mapping(engine, area, topDb, bottomDb, axis, view);
  HPEN solid = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
  HPEN dotted = CreatePen(PS_DOT, 1, RGB(192, 192, 192));
  HGDIOBJ oldPen = SelectObject(dc, solid);
  auto vertical = [&](int v, bool major) {
    SelectObject(dc, major ? solid : dotted);
    const int x = m.FrequencyToX(v);
    MoveToEx(dc, x, top, nullptr);
    LineTo(dc, x, bottom - 1);
  };
  const int half = engine.GetSampleRate() / 2;
  if (axis == kLogarithmicAxis) {
    // Each decade draws nine lines, such as 10, 20 up to 90, with its first line solid. The
    // counters are long long because 10 * s can exceed int at very high sample rates.
    for (long long s = 1; s < half; s *= 10) {
      for (long long v = s; v < 10 * s && v < half; v += s) vertical(static_cast<int>(v), v == s);
    }
  } else {
    // One line per 1000 Hz, solid at each multiple of 5000.
    for (int v = 0; v < half; v += 1000) vertical(v, v % 5000 == 0);
  }
  if (m.HasLevels()) {
    // From 0 to -130 dB this draws 0, -10 down to -120, solid at 0, -50 and -100.
    for (int level = topDb / 10 * 10; level > bottomDb; level -= 10) {
      SelectObject(dc, level % 50 == 0 ? solid : dotted);
      const int y = m.LevelToY(level);
      MoveToEx(dc, left + 1, y, nullptr);
      LineTo(dc, right, y);
    }
  }
  // The old pen goes back first, because GDI does not delete a pen that is still selected.
  SelectObject(dc, oldPen);
  DeleteObject(solid);
  DeleteObject(dotted);
  return 1;
}

std::vector<AnalysisGraph::Point> AnalysisGraph::Points(const FrequencyAnalyzer& engine, const AxisMapping& m, int axis,
                                                        int view) const {
  std::vector<Point> points;
  const int channels = engine.GetChannels();
  // A channel number beyond the result would index outside its row of the power array, so it
  // yields no points.
  if (channels < 1 || channel_ >= channels || engine.GetSampleRate() < 1) return points;
  if (IsBandView(view)) {
    const int b = BandsPerOctave(view);
    int first = 0, last = -1;
    const double* power = Bands(engine, view, &first, &last);
    if (!power) return points;
    const double f = BandFactor(view);
    int previousRight = 0;
    for (int n = first; n <= last; ++n) {
      const double centre = engine.BandCentre(n, b);
      // Rectangle leaves out its right edge, so starting one pixel before the previous right makes
      // neighbouring bars share a border line.
      const int left = n == first ? m.FrequencyToX(centre / f) : previousRight - 1;
      int right = m.FrequencyToX(f * centre);
      // A bar of zero width could be neither drawn nor hit, so it is given one pixel.
      if (right == left) ++right;
      previousRight = right;
      // Power is stored band by band with the channels side by side, and the array starts at the
      // first band: with two channels, channel 1 of the third band is element 5.
      points.push_back({centre, Level(power[static_cast<size_t>(n - first) * channels + channel_]), n, left, right});
    }
    return points;
  }
  const double* power = engine.GetNarrowBandPower();
  const int n = engine.GetFftSize();
  if (!power || n < 2) return points;
  const double spacing = static_cast<double>(engine.GetSampleRate()) / n;
  // Bin 0 is left out on a logarithmic axis. The bin at half the sample rate is included, so size
  // 1024 gives 513 points on a linear axis and 512 on a logarithmic one.
  for (int k = axis == kLogarithmicAxis ? 1 : 0; k <= n / 2; ++k) {
    const int x = m.FrequencyToX(spacing * k);
    points.push_back({spacing * k, Level(power[static_cast<size_t>(k) * channels + channel_]), k, x, x});
  }
  return points;
}

int AnalysisGraph::DrawCurve(HDC dc, const RECT& plot, const FrequencyAnalyzer& engine, int topDb, int bottomDb,
                             int axis, int view) const {
  if (plot.right <= plot.left || plot.bottom <= plot.top || topDb == bottomDb) return 0;
  const AxisMapping m = Mapping(engine, plot, topDb, bottomDb, axis, view);
  const std::vector<Point> points = Points(engine, m, axis, view);
  if (points.empty()) return 0;
  // With the null brush the bars are outlines and the grid shows through. Lines use the pen the
  // caller has selected.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  if (IsBandView(view)) {
    for (const Point& p : points) Rectangle(dc, p.left, m.LevelToY(p.level), p.right, plot.bottom);
  } else {
    bool first = true;
    for (const Point& p : points) {
      const int y = m.LevelToY(p.level);
      if (first) {
        MoveToEx(dc, p.left, y, nullptr);
        first = false;
      } else {
        LineTo(dc, p.left, y);
      }
    }
  }
  SelectObject(dc, oldBrush);
  return 1;
}

// Left, top and right match DrawFrame's plot, so the same x means the same frequency. The bottom
// lies one text line higher, which does not affect HitTest, as it compares x alone.
void AnalysisGraph::GetHitRect(HDC dc, const RECT& client, RECT* rect) const {
  const Metrics metrics = ReadMetrics(dc);
  const int left = client.left + 6 * metrics.charWidth, top = client.top + metrics.height;
  const int right = client.right - 4 * metrics.charWidth;
  *rect = RECT{left + 1, top, right, client.bottom - 2 * metrics.height - 1};
}

void AnalysisGraph::HitTest(const FrequencyAnalyzer& engine, const RECT& rect, int topDb, int bottomDb, int axis,
                            int view, int x, double* frequency, double* level, int* index) const {
  const AxisMapping m = Mapping(engine, rect, topDb, bottomDb, axis, view);
  const std::vector<Point> points = Points(engine, m, axis, view);
  if (IsBandView(view)) {
    for (const Point& p : points) {
      // Adjacent bars overlap by a pixel, and there the lower band wins because the search runs
      // upwards.
      if (p.left <= x && x < p.right) {
        *frequency = p.frequency;
        *level = p.level;
        *index = p.index;
        break;
      }
    }
  } else {
    int previous = 0;
    for (const Point& p : points) {
      // Takes the first point at or to the right of x: with points at 51, 60 and 66, x = 55 gives
      // 60. When several bins share a pixel, the lowest one wins.
      if (p.left >= x && previous < x) {
        *frequency = p.frequency;
        *level = p.level;
        *index = p.index;
        break;
      }
      previous = p.left;
    }
  }
  // The frequency is read here even after a miss, so the caller must initialise it. Passing 0 and
  // hitting nothing gives the low end of the axis.
  if (!(*frequency > 0)) *frequency = m.low;
}

void AnalysisGraph::CollectPoints(const FrequencyAnalyzer& engine, const RECT& rect, int topDb, int bottomDb, int axis,
                                  int view, std::vector<double>* points) const {
  points->clear();
  const AxisMapping m = Mapping(engine, rect, topDb, bottomDb, axis, view);
  for (const Point& p : Points(engine, m, axis, view)) {
    // Values are added in pairs, so the count stays even, as FormatExportPoints requires.
    points->push_back(p.frequency > 0 ? p.frequency : m.low);
    points->push_back(p.level);
  }
}
