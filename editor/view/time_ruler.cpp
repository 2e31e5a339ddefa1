/*
 * Draws a time ruler, answers hit tests and mouse input on it, and can scroll its pixels instead
 * of repainting. Describe gathers what a paint would show into a RulerScene, refreshing the tick
 * layout through SetUnit on the way, and Paint draws that scene into a kept buffer which OnPaint
 * copies to the window. ScrollTicks moves the old pixels and leaves a strip to the next OnPaint;
 * both ask RulerMovesBy whether the moved columns still match. The cursor line is an inversion
 * over the painted scene, so inverted_ has to list each column currently inverted on the window.
 */
#include "editor/view/time_ruler.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/pane_links.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/viewmodel/view_geometry.h"
#include "editor/viewmodel/view_numbers.h"
#include "editor/view/view_app_link.h"
#include "editor/view/waveform_renderer.h"
#include "kernel/modules.h"
#include "ui/framework/app.h"

BEGIN_MESSAGE_MAP(TimeRuler, OwnerDrawWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

namespace {

// Enough for any step: each one multiplies the candidate by at least 2.
constexpr int kMaxSteps = 200;
constexpr double kDropRate = 29.97;

HFONT SkinFont(int n) {
  CFont* font = GetStaticGdiObject(n);
  return font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr;
}

// The attribute has the compiler check the arguments against the format. Text beyond 127
// characters is cut by vsnprintf, not overrun.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

long long Whole(double v) { return static_cast<long long>(TruncToInt64(v)); }

// Truncated, so a step 13.9 pixels wide counts as 13 and fails a needed width of 14.
int PixelWidth(PaneHost& host, double time) { return static_cast<int>(ClampPixel(std::trunc(host.TimeToPixel(time)))); }

// The time units' candidate steps: ×10 up to a second, ×6 beyond.
bool TimeStep(PaneHost& host, int w, double* t) {
  // Steps are in 1/10000 s: the candidates run 0.01, 0.1 ... 1000, 10000 (one second), then 60000
  // and 360000 (6 s and 36 s).
  double step = 0.01;
  for (int i = 0; PixelWidth(host, step) < w; ++i) {
    if (i >= kMaxSteps || !std::isfinite(step)) return false;
    step *= step < 10000 ? 10 : 6;
  }
  // A step that leaves at least 10 pixels when halved is halved, even if that falls below w. With
  // w = 14, a step of 10000 spanning 20 pixels becomes 5000 spanning 10.
  if (host.TimeToPixel(step / 2) >= 10) step /= 2;
  *t = step;
  return true;
}

// Frames: 0.1, 0.2, 0.5, 1, 2, 5 ... frames.
bool FrameStep(PaneHost& host, int w, double frameRate, double* t) {
  if (!(frameRate > 0) || !std::isfinite(frameRate)) return false;
  static constexpr double kFactors[3] = {2, 2.5, 2};
  // One frame lasts 10000 / frameRate units, so this starts at a tenth of a frame. At 25 frames
  // per second the steps are 40, 80, 200, 400, the last being one whole frame.
  double step = 1000 / frameRate;
  for (int i = 0; PixelWidth(host, step) < w; ++i) {
    if (i >= kMaxSteps || !std::isfinite(step)) return false;
    step *= kFactors[i % 3];
  }
  *t = step;
  return true;
}

// Samples: 1, 2, 5, 10, 20, 50 ... samples.
bool SampleStep(PaneHost& host, int w, int64_t* c) {
  int64_t count = 1;
  for (int i = 0; ClampPixel(std::trunc(host.SampleToPixel(count))) < w; ++i) {
    // Tested before the multiplication: the largest factor is 2.5, so a count of at most 2^60
    // still fits in 64 bits afterwards.
    if (i >= kMaxSteps || count > (int64_t{1} << 60)) return false;
    switch (i % 3) {
      case 0: count *= 2; break;
      // Dividing first keeps the integers exact, since the count here is 2 times a power of ten
      // and in the next case 5 times one: 2 / 2 * 5 = 5, then 5 / 5 * 10 = 10.
      case 1: count = count / 2 * 5; break;
      default: count = count / 5 * 10; break;
    }
  }
  *c = count;
  return true;
}

// A rectangle selected as the context's clip while it lives.
class ScopedClip {
 public:
  // SelectClipRgn replaces the current clip instead of intersecting with it, so a nested
  // ScopedClip has to be given the intersection itself. It also works on a copy of the region,
  // which leaves this object owning the handle.
  ScopedClip(HDC dc, LONG left, LONG top, LONG right, LONG bottom)
      : dc_(dc), region_(CreateRectRgn(left, top, right, bottom)) {
    SelectClipRgn(dc_, region_);
  }
  ~ScopedClip() {
    // Leaves the context with no clip at all, not with the one selected before. When an inner
    // ScopedClip ends, an outer one no longer limits drawing either.
    SelectClipRgn(dc_, nullptr);
    if (region_) DeleteObject(region_);
  }
  ScopedClip(const ScopedClip&) = delete;
  ScopedClip& operator=(const ScopedClip&) = delete;

 private:
  HDC dc_;
  HRGN region_;
};

// The label of the tick at `index`.
std::string LabelOf(const RulerScene& scene, int64_t index) {
  return FormatRulerLabel(scene.unit, scene.frameRate, scene.ticks.labelStep,
                          static_cast<double>(index) * scene.ticks.labelStep);
}

// How far right of its column a label may reach: its box starts a column after the tick and holds
// no more than a widest character per letter, and one more for ink beyond the advances.
int LabelReach(const RulerScene& scene, LONG widest, int64_t index) {
  return 2 + static_cast<int>(LabelOf(scene, index).size() + 1) * static_cast<int>(widest);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  FillSolid(dc, ViewRect{left, top, right, bottom}, color);
}

struct DropFrameTime {
  int64_t hours, minutes, seconds, frame;
};

// The drop-frame numbering of a frame count at 29.97 frames per second.
DropFrameTime DropFrame(double f) {
  const double block = std::trunc(f / 17982);
  const double r = std::fmod(f, 17982.0);
  int64_t minute, second, frame;
  if (r < 1800) {
    minute = 10 * Whole(block);
    second = Whole(r / 30);
    frame = Whole(std::fmod(r, 30));
  } else {
    const double q = std::fmod(r - 1800, 1798.0);
    minute = 10 * Whole(block) + Whole((r - 1800) / 1798) + 1;
    if (q < 28) {
      frame = Whole(q) + 2;
      second = 0;
    } else {
      // The first second of a shortened minute has only 28 frames, numbered 2 to 29; from q = 28
      // on the seconds are full again, so q = 28 gives second 1, frame 0.
      second = 1 + Whole((q - 28) / 30);
      frame = Whole(std::fmod(q - 28, 30));
    }
  }
  const int64_t total = 60 * minute + second;
  return {total / 3600, (total / 60) % 60, total % 60, frame};
}

// The moved columns a paint of `strip` after a move by dx leaves as they are.
std::pair<int, int> KeptColumns(const RulerScene& scene, int dx, const RECT& strip) {
  const int movedRight = std::min<int>(scene.area.right, scene.client.right - 1);
  if (dx > 0) return {std::max<int>(scene.area.left, strip.right), movedRight};
  return {scene.area.left, std::min<int>(movedRight, strip.left)};
}

}  // namespace

RulerTicks ComputeRulerTicks(PaneHost& host, UINT unit, double frameRate, int digitWidth) {
  RulerTicks out;
  const double zoom = host.GetZoom(FALSE);
  const int w = 2 * digitWidth;
  // Written as a negated comparison so that a NaN zoom is turned away too.
  if (!(zoom > 0) || !std::isfinite(zoom) || w <= 0) return out;
  const UINT which = TimeUnitOf(unit);
  const bool samples = which != kTimeUnitHms && which != kTimeUnitSeconds && which != kTimeUnitMilliseconds &&
                       which != kTimeUnitFrames && which != kTimeUnitTimeCode;
  const int64_t origin = host.GetScrollOrigin();
  double t = 0, spacing = 0;
  int64_t count = 0;
  if (samples) {
    if (!SampleStep(host, w, &count)) return out;
    spacing = host.SampleToPixel(count);
    out.labelStep = static_cast<double>(count);
  } else {
    const bool ok = which == kTimeUnitFrames || which == kTimeUnitTimeCode ? FrameStep(host, w, frameRate, &t)
                                                                            : TimeStep(host, w, &t);
    if (!ok) return out;
    spacing = host.TimeToPixel(t);
    out.labelStep = t;
  }
  if (!(spacing >= 1) || !std::isfinite(spacing)) return out;
  int64_t k = TruncToInt64(host.SampleToPixel(origin) / spacing);
  // Rounds down to a multiple of ten, for negative k as well: 123 becomes 120 and -3 becomes -10.
  // Labels stand at those indices, so starting there brings in a label whose tick is already left
  // of the area.
  k -= ((k % 10) + 10) % 10;
  double first;
  if (samples) {
    // The product of index and step can exceed 64 bits, so the distance is worked out in 128 bits
    // and then clamped.
    const __int128 back = static_cast<__int128>(origin) - static_cast<__int128>(k) * count;
    const int64_t offset = back > INT64_MAX ? INT64_MAX : back < INT64_MIN ? INT64_MIN : static_cast<int64_t>(back);
    first = -host.SampleToPixel(offset);
  } else {
    first = -host.TimeToPixel(host.SamplesToTime(origin) - static_cast<double>(k) * t);
  }
  // Far from 0 the doubles lose their last digits: keep the first tick within one decade left of
  // the area, so that painting steps a bounded number of ticks.
  if (!std::isfinite(first)) first = 0;
  const double decade = 10 * spacing;
  if (first <= -decade || first > 0) {
    // Moves by whole decades only, which keeps the index divisible by ten. With a spacing of 16,
    // first = -400 gives n = 2, so first becomes -80 and k grows by 20; first = 30 gives n = -1,
    // so first becomes -130 and k drops by 10.
    const double n = std::floor(-first / decade);
    first += n * decade;
    k = SaturatingAdd(k, TruncToInt64(n * 10));
    if (first > 0) first -= decade, k = SaturatingSub(k, 10);
  }
  out.layout = TickLayout{first, k, spacing};
  out.valid = true;
  return out;
}

std::string FormatRulerLabel(UINT unit, double frameRate, double t, double v) {
  switch (TimeUnitOf(unit)) {
    case kTimeUnitHms: {
      // Half a unit of 1/10000 s is added so that a value a hair below its exact digits is not cut
      // to the number before it. For v = 15000 and t = 1000, s is 1.50005 and the text
      // 00:00:01.50.
      const double s = (v + 0.5) * 0.0001;
      const int64_t whole = TruncToInt64(s);
      std::string text = Printf("%02lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                                static_cast<long long>((whole / 60) % 60), static_cast<long long>(whole % 60));
      const double f = s - static_cast<double>(whole);
      // Only each tenth tick is labelled, so the digits have to tell apart values ten steps away
      // from each other: a step of 10 puts labels 100 units or 0.01 s apart, which two decimals
      // show.
      if (t >= 10) return Printf("%s.%02lld", text.c_str(), Whole(f * 100));
      if (t >= 1) return Printf("%s.%03lld", text.c_str(), Whole(f * 1000));
      if (t >= 0.1) return Printf("%s.%04lld", text.c_str(), Whole(f * 10000));
      return Printf("%s.%05lld", text.c_str(), Whole(f * 100000));
    }
    case kTimeUnitSeconds:
      return Printf(t >= 1 ? "%.03f" : t >= 0.1 ? "%.04f" : "%.05f", v * 0.0001);
    case kTimeUnitMilliseconds:
      return Printf(t >= 0.1 ? "%0.1f" : "%0.2f", v * 0.1);
    case kTimeUnitFrames:
      // Rounds to the nearest frame, as a tick's time may come out just under a whole count: at 25
      // frames per second, v = 400 gives 1 + 0.5, cut to 1.
      return Printf("%lld", Whole(v * frameRate * 0.0001 + 0.5));
    case kTimeUnitTimeCode: {
      const double frames = v * frameRate * 0.0001;
      int64_t h, m, s, frame;
      // The rate must equal 29.97 to within 1e-9; 30000/1001, about 29.97003, takes the plain
      // numbering below. There v = 15200 at 25 frames per second is 38 frames, giving second 1 and
      // frame 13.
      if (std::fabs(frameRate - kDropRate) < 1e-9) {
        const DropFrameTime d = DropFrame(frames);
        h = d.hours, m = d.minutes, s = d.seconds, frame = d.frame;
      } else {
        const int64_t whole = TruncToInt64(v * 0.0001);
        h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
        frame = frameRate > 0 ? Whole(std::fmod(frames, frameRate)) : 0;
      }
      return Printf("%02lld:%02lld:%02lld,%lld", static_cast<long long>(h), static_cast<long long>(m),
                    static_cast<long long>(s), static_cast<long long>(frame));
    }
    default:
      return Printf("%lld", Whole(v));
  }
}

// Both Paint and RulerMovesBy take their columns from here, so the comparison sees the same
// rounding as the drawing. Columns come in ascending order, which lets both stop early, and the
// first may lie left of the area.
std::vector<RulerTick> RulerTickColumns(const RulerScene& scene) {
  std::vector<RulerTick> out;
  if (!scene.ticks.valid) return out;
  const double s = scene.ticks.layout.spacing;
  int64_t index = scene.ticks.layout.firstIndex;
  // Bounded: the first tick lies within a decade left of the area and the spacing is at least a pixel.
  for (double x = scene.area.left + scene.ticks.layout.firstOffset; x < scene.area.right; x += s, index = SaturatingAdd(index, 1)) {
    out.push_back({static_cast<int>(std::floor(x)), index});
  }
  return out;
}

// Answers false whenever sameness can't be established, which costs no more than a full repaint.
// Since spacing and offset are fractional, a tick's floored column may land one pixel off after a
// move; comparing columns exactly catches that.
bool RulerMovesBy(const RulerScene& before, const RulerScene& after, int dx, int keptLeft, int keptRight) {
  if (keptLeft >= keptRight) return true;
  // Marker labels are laid out from a window of positions around the origin; they are not compared.
  if (before.markerLabels != 0 || after.markerLabels != 0) return false;
  if (!EqualRect(&before.client, &after.client) || !EqualRect(&before.area, &after.area)) return false;
  if (before.ticks.valid != after.ticks.valid) return false;
  // The same unit and step give the same label at the same index.
  if (before.ticks.valid && (before.unit != after.unit || before.frameRate != after.frameRate ||
                             before.ticks.labelStep != after.ticks.labelStep)) {
    return false;
  }
  const LONG widest = std::max(before.widest, after.widest);
  // Without a character width, how far a label reaches can't be bounded.
  if (before.ticks.valid && widest <= 0) return false;
  const RECT& area = after.area;
  // The band's fill, clipped to the area, over the kept columns.
  auto band = [&](const RulerScene& s, int shift) {
    if (!s.bandFilled) return std::pair{0, 0};
    // The old band is cut to the area before the shift as well as after it, because only that part
    // was drawn. A band [120, 200) moved by -40 over kept columns [100, 460) shows [100, 160).
    // Empty results are all {0, 0}, so two bands that are both out of sight compare equal.
    const int left = std::max<int>({s.bandLeft + shift, static_cast<int>(area.left) + shift, keptLeft});
    const int right = std::min<int>({std::min<int>(s.bandRight, area.right) + shift, static_cast<int>(area.right) + shift, keptRight});
    return left < right ? std::pair{left, right} : std::pair{0, 0};
  };
  if (band(before, dx) != band(after, 0)) return false;
  // Every tick whose mark or label reaches the kept columns: the same columns, indices and colours.
  struct Seen {
    int column;
    int64_t index;
    bool inBand;
    bool operator==(const Seen&) const = default;
  };
  auto seen = [&](const RulerScene& s, int shift) {
    std::vector<Seen> out;
    for (const RulerTick& t : RulerTickColumns(s)) {
      const int column = t.column + shift;
      if (column > keptRight) break;
      const bool mark = column >= keptLeft && column < keptRight;
      // A tick outside the kept columns still counts when it is labelled and its text may run into
      // them from the left. Its own mark isn't visible there, so inBand stays false and its colour
      // can't cause a mismatch.
      if (!mark && (t.index % 10 != 0 || column + LabelReach(s, widest, t.index) <= keptLeft)) continue;
      const bool inBand = mark && s.selection && t.column >= s.bandLeft && t.column <= s.bandRight;
      out.push_back({column, t.index, inBand});
    }
    return out;
  };
  return seen(before, dx) == seen(after, 0);
}

// The order decides overlaps: a marker wins over selection edges, and the start edge over the end
// edge. An edge at 100 catches x from 96 to 104. In a client 30 high, y up to 13 is the upper
// half.
int RulerHitCode(bool overMarker, int selectionStartX, int selectionEndX, int x, int y, int clientHeight) {
  if (overMarker) return kRulerHitMarker;
  if (selectionStartX != -1 && x >= selectionStartX - 4 && x <= selectionStartX + 4) return kRulerHitSelectionStart;
  if (selectionEndX != -1 && x >= selectionEndX - 4 && x <= selectionEndX + 4) return kRulerHitSelectionEnd;
  return y < (clientHeight - 2) / 2 ? kRulerHitUpper : kRulerHitLower;
}

// The digit is measured before SetUnit runs, because the tick step depends on its width.
void TimeRuler::Attach(PaneHost* host) {
  host_ = host ? host : dynamic_cast<PaneHost*>(CWnd::FromHandlePermanent(parent_ ? parent_ : ::GetParent(m_hWnd)));
  if (m_hWnd) {
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, SkinFont(2));
    SIZE size{};
    if (GetTextExtentPoint32(dc, "9", 1, &size) && size.cx > 0) digit_ = size;
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  SetUnit(0, 0);
}

// Without a host the previous ticks are kept. Describe calls this with zeros at each paint, which
// brings the layout in line with the host's current zoom and origin.
void TimeRuler::SetUnit(UINT unit, double frameRate) {
  if (unit) unit_ = unit;
  if (frameRate != 0) frameRate_ = frameRate;
  if (host_) ticks_ = ComputeRulerTicks(*host_, unit_, frameRate_, static_cast<int>(digit_.cx));
}

void TimeRuler::GetTickLayout(double* firstOffset, int64_t* firstIndex, double* spacing) const {
  if (firstOffset) *firstOffset = ticks_.layout.firstOffset;
  if (firstIndex) *firstIndex = ticks_.layout.firstIndex;
  if (spacing) *spacing = ticks_.layout.spacing;
}

int64_t TimeRuler::SnapToTick(int64_t position) const {
  if (!host_ || !ticks_.valid) return position;
  const int64_t origin = host_->GetScrollOrigin();
  const double first = ticks_.layout.firstOffset, s = ticks_.layout.spacing;
  auto at = [&](double x) { return SaturatingAdd(origin, host_->PixelToSample(x)); };
  // Positions before the second tick all give the first one, including any further left than it.
  if (position < at(first + s)) return at(first);
  // Jump near the tick, then settle on the last one not beyond the position.
  auto tick = [&](double n) { return at(first + n * s); };
  // With first = -54.4, a spacing of 16, 1.6 pixels per sample and origin 1234, position 1257 lies
  // 36.8 pixels in. (36.8 + 54.4) / 16 floors to 5, and tick 5 is at 25.6 pixels, sample 1250. The
  // loops below correct rounding by at most four ticks each way.
  double n = std::max(1.0, std::floor((host_->SampleToPixel(SaturatingSub(position, origin)) - first) / s));
  for (int i = 0; i < 4 && n > 1 && tick(n) > position; ++i) --n;
  for (int i = 0; i < 4 && tick(n + 1) <= position; ++i) ++n;
  return tick(n);
}

int TimeRuler::HitTest(int x, int y) {
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  if (!host_) return RulerHitCode(false, -1, -1, x, y, client.bottom);
  const bool marker = host_->MarkerHitTest(-1, x, y) != 0;
  int startX = -1, endX = -1;
  CQnMultiTrackDoc* document = host_->GetDocument();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  if (tool && tool->GetSelection(&start, &end)) {
    const int64_t origin = host_->GetScrollOrigin();
    const int left = host_->GetTrackRowsRect(-1).left;
    startX = ClampPixel(std::trunc(host_->SampleToPixel(SaturatingSub(start, origin)))) + left;
    endX = ClampPixel(std::trunc(host_->SampleToPixel(SaturatingSub(end, origin)))) + left;
  }
  return RulerHitCode(marker, startX, endX, x, y, client.bottom);
}

int TimeRuler::CursorColumn() {
  if (!host_ || !m_hWnd || !host_->IsCursorShown()) return -1;
  const int64_t position = host_->GetEditCursor();
  if (position < 0) return -1;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // From the track area's left, as the track pane draws its own cursor line under it.
  const double x = host_->GetTrackRowsRect(-1).left +
                   std::trunc(host_->SampleToPixel(SaturatingSub(position, host_->GetScrollOrigin())));
  // Tested while still a double, so that neither a NaN nor a far-off position reaches the cast to
  // int.
  if (!(x >= 0) || x >= client.right) return -1;
  return static_cast<int>(x);
}

void TimeRuler::InvertColumn(int column, HDC dc) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  RECT r{column, client.top + 7, column + 1, client.bottom - 2};
  HDC target = dc ? dc : ::GetDC(m_hWnd);
  InvertRect(target, &r);
  if (!dc) ::ReleaseDC(m_hWnd, target);
}

void TimeRuler::InvertOnWindow(int column) {
  InvertColumn(column);
  // Two inversions of a column cancel out.
  if (auto at = std::find(inverted_.begin(), inverted_.end(), column); at != inverted_.end()) {
    inverted_.erase(at);
  } else {
    inverted_.push_back(column);
  }
  // Inverted more often than a cursor's moves explain: stop keeping account, the next paint is whole.
  if (inverted_.size() > 8) paintedValid_ = false;
}

// Drawing into a given context isn't entered in inverted_; OnPaint rebuilds that list itself once
// the buffer is on the window.
void TimeRuler::DrawEditCursor(HDC dc) {
  const int column = CursorColumn();
  if (column < 0) return;
  if (dc) {
    InvertColumn(column, dc);
  } else {
    InvertOnWindow(column);
  }
}

// Everything that can refuse comes before the window is touched. On false the caller has to
// invalidate the whole ruler: movedBy_ is already cleared, so an earlier move still waiting for
// its paint is no longer known to OnPaint.
bool TimeRuler::ScrollTicks(int dx, int left, int right) {
  movedBy_ = 0;
  strip_ = RECT{};
  if (!host_ || !m_hWnd || dx == 0 || left >= right || !paintedValid_) return false;
  RECT client{}, pending{};
  ::GetClientRect(m_hWnd, &client);
  // Pixels still waiting for a paint must not be moved as if they were right.
  if (::GetUpdateRect(m_hWnd, &pending, FALSE)) return false;
  const RECT area = host_->GetTrackRowsRect(-1);
  if (!EqualRect(&client, &painted_.client) || !EqualRect(&area, &painted_.area)) return false;
  // The pattern is laid from the client's origin: moved, it matches a repaint only at whole tiles.
  if (GetSkinPatternBrush(24)) {
    const SIZE tile = GetSkinImageSize(24);
    // With tiles 8 pixels wide, dx = -16 can be moved and dx = -12 can't.
    if (tile.cx <= 0 || dx % tile.cx != 0) return false;
  }
  // The right column keeps the edge colour wherever the area ends.
  const RECT moved{area.left, client.top, std::min<LONG>(area.right, client.right - 1), client.bottom};
  // A move as wide as the area would leave no old column to reuse.
  if (moved.right - moved.left <= std::abs(dx)) return false;
  const RECT strip{std::max<LONG>(left, client.left), client.top, std::min<LONG>(right, client.right), client.bottom};
  HDC measure = buffer_.Dc();
  if (!measure) return false;
  const RulerScene now = Describe(measure, client);
  const auto [keptLeft, keptRight] = KeptColumns(now, dx, strip);
  if (!RulerMovesBy(painted_, now, dx, keptLeft, keptRight)) return false;
  // The cursor's column stands where its position is, not where the pixels go: the window goes
  // back to the scene without it first, and the paint after the move draws the column anew.
  for (int column : inverted_) InvertColumn(column);
  inverted_.clear();
  ::ScrollWindowEx(m_hWnd, dx, 0, &moved, &moved, nullptr, nullptr, 0);
  // ScrollWindowEx was given no flags and so invalidates nothing; the strip is invalidated by hand
  // below. OnPaint reads both fields to know that the other columns hold moved pixels.
  movedBy_ = dx;
  strip_ = strip;
  ::InvalidateRect(m_hWnd, &strip_, FALSE);
  return true;
}

void TimeRuler::OnPaint() {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Taken and cleared together, so that a move is accounted for by one paint only, whichever way
  // that paint turns out.
  const int movedBy = std::exchange(movedBy_, 0);
  const RECT strip = std::exchange(strip_, RECT{});
  bool partial = false;
  if (client.right > 0 && client.bottom > 0) {
    if (HDC dc = buffer_.Reuse(target, client)) {
      const RulerScene scene = Describe(dc, client);
      // After a move only the uncovered strip, when nothing else asks for more and the moved
      // columns still show what a paint of all would.
      const RECT& update = paint.rcPaint;
      // An update region reaching beyond the strip means something else asked for a repaint. The
      // scene is compared again because the host may have changed since ScrollTicks looked.
      if (movedBy != 0 && paintedValid_ && update.left >= strip.left && update.right <= strip.right &&
          update.top >= strip.top && update.bottom <= strip.bottom) {
        const auto [keptLeft, keptRight] = KeptColumns(scene, movedBy, strip);
        partial = RulerMovesBy(painted_, scene, movedBy, keptLeft, keptRight);
      }
      const RECT part = partial ? strip : client;
      lastPaint_ = part;
      Paint(dc, scene, part);
      BitBlt(target, part.left, part.top, part.right - part.left, part.bottom - part.top, dc, part.left, part.top,
             SRCCOPY);
      if (movedBy != 0 && !partial) {
        // The moved pixels lie outside the update region this paint's context draws in.
        HDC window = ::GetDC(m_hWnd);
        BitBlt(window, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
        ::ReleaseDC(m_hWnd, window);
      }
      painted_ = scene;
      paintedValid_ = true;
    }
  }
  EndPaint(m_hWnd, &paint);
  // Done after EndPaint and through the window's own context, since the paint's context is clipped
  // to the update region and couldn't reach columns outside the strip.
  const int cursor = CursorColumn();
  if (partial) {
    // Outside the strip the window holds the moved pixels and what was inverted on it since the
    // move: those inversions go, and the cursor's column shows where it is now.
    for (int column : inverted_) {
      if (column < strip.left || column >= strip.right) InvertColumn(column);
    }
    if (cursor >= 0 && (cursor < strip.left || cursor >= strip.right)) InvertColumn(cursor);
  }
  // The paint drew the cursor's column over its scene.
  inverted_.clear();
  if (cursor >= 0) inverted_.push_back(cursor);
}

// Also refreshes ticks_, so SnapToTick and GetTickLayout follow the scene last described. Without
// a host only the client rectangle is filled in, and Paint then draws just the background.
RulerScene TimeRuler::Describe(HDC dc, const RECT& client) {
  RulerScene scene;
  scene.client = client;
  if (!host_) return scene;
  const RECT area = host_->GetTrackRowsRect(-1);
  scene.area = area;
  CQnMultiTrackDoc* document = host_->GetDocument();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  scene.selection = tool && tool->GetOrderedSelection(&start, &end);
  const int64_t origin = host_->GetScrollOrigin();
  if (scene.selection) {
    // A selection starting left of the origin is cut to the area's left edge. At one pixel per
    // sample, with origin 1000 and area.left 100, a selection of 800 to 1200 gives a band from 100
    // to 300.
    scene.bandLeft = ClampPixel(std::trunc(host_->SampleToPixel(start < origin ? 0 : SaturatingSub(start, origin)))) + area.left;
    scene.bandRight = ClampPixel(std::trunc(host_->SampleToPixel(SaturatingSub(end, origin)))) + area.left;
    scene.bandFilled = end >= origin && scene.bandLeft < area.right && scene.bandRight >= area.left;
  }
  SetUnit(0, 0);
  scene.ticks = ticks_;
  scene.unit = unit_;
  scene.frameRate = frameRate_;
  HGDIOBJ oldFont = SelectObject(dc, SkinFont(0));
  TEXTMETRIC metrics{};
  if (GetTextMetrics(dc, &metrics)) scene.widest = metrics.tmMaxCharWidth;
  SelectObject(dc, oldFont);
  scene.markerLabels = host_->MarkerLabelCount(-1);
  return scene;
}

// Layers go from back to front: background, band, ticks and labels, marker labels, cursor. The
// cursor comes last because it inverts whatever lies beneath it.
void TimeRuler::Paint(HDC dc, const RulerScene& scene, const RECT& part) {
  const RECT& client = scene.client;
  const bool whole = EqualRect(&part, &client) != FALSE;
  std::optional<ScopedClip> partClip;
  if (!whole) partClip.emplace(dc, part.left, part.top, part.right, part.bottom);
  RECT inner{client.left, client.top, client.right - 1, client.bottom - 1};
  if (HBRUSH pattern = GetSkinPatternBrush(24)) {
    // The pattern covers all but the right column and the bottom row, which take the edge colour.
    FillRect(dc, &inner, pattern);
    Fill(dc, inner.right, client.top, client.right, client.bottom, GetSkinColor(11));
    Fill(dc, client.left, inner.bottom, inner.right, client.bottom, GetSkinColor(11));
  } else {
    Fill(dc, client.left, client.top, client.right, client.bottom, GetSkinColor(11));
  }
  if (!host_) return;
  const RECT& area = scene.area;
  std::optional<ScopedClip> clip;
  if (whole) {
    clip.emplace(dc, area.left, client.top + 1, area.right, client.bottom - 1);
  } else {
    // Selecting this clip replaces partClip, hence the intersection of area and part. Raising
    // right to at least left keeps the rectangle empty, not reversed, when the two don't meet.
    const LONG left = std::max(area.left, part.left), right = std::max(left, std::min(area.right, part.right));
    clip.emplace(dc, left, client.top + 1, right, client.bottom - 1);
  }

  // The selection band.
  if (scene.bandFilled) {
    Fill(dc, scene.bandLeft, client.top + 1, std::min<int>(scene.bandRight, area.right), client.bottom - 1,
         GetSkinColor(37));
  }

  if (scene.ticks.valid) {
    HGDIOBJ oldFont = SelectObject(dc, SkinFont(0));
    SetBkMode(dc, TRANSPARENT);
    for (const RulerTick& t : RulerTickColumns(scene)) {
      const int column = t.column;
      // Nothing of a tick right of the part reaches it; a label left of it may.
      if (!whole && column > part.right) break;
      const bool decade = t.index % 10 == 0;
      // An unlabelled tick is one column wide, so it matters only inside the part.
      if (!whole && !decade && (column < part.left || column >= part.right)) continue;
      if (!whole && decade && column < part.left && scene.widest > 0 &&
          column + LabelReach(scene, scene.widest, t.index) <= part.left) {
        continue;
      }
      // RulerMovesBy uses the same test, both edges included. Change them together, or a scrolled
      // tick could keep the wrong colour.
      const bool inBand = scene.selection && column >= scene.bandLeft && column <= scene.bandRight;
      // Labelled ticks are 8 pixels tall and the others 3, ending 2 above the bottom: in a client
      // 30 high, rows 20 to 27 or 25 to 27.
      Fill(dc, column, client.bottom - 2 - (decade ? 8 : 3), column + 1, client.bottom - 2,
           GetSkinColor(inBand ? 15 : 16));
      if (decade) {
        const std::string text = LabelOf(scene, t.index);
        // The box starts one column after the tick; LabelReach relies on that offset when it
        // bounds the text.
        RECT box{column + 1, client.top + 1, area.right, client.top + 16};
        DrawText(dc, text.c_str(), -1, &box, DT_SINGLELINE);
      }
    }
    SelectObject(dc, oldFont);
  }
  host_->DrawMarkerLabels(dc, -1);
  // The cursor is inverted without a clip. In a partial paint it may touch buffer columns outside
  // the part, but those aren't copied out before a later paint fills them again.
  clip.reset();
  DrawEditCursor(dc);
}

// Reports the background as erased, because OnPaint covers it from the buffer; erasing first would
// flicker.
BOOL TimeRuler::OnEraseBkgnd(CDC*) { return TRUE; }

bool TimeRuler::InPlaceEditOpen() const {
  ViewAppLink* app = GetViewAppLink();
  return app && app->GetInPlaceEdit(nullptr);
}

void TimeRuler::OnMouseMove(UINT flags, CPoint point) {
  if (!host_) return;
  int x = point.x;
  const double zoom = host_->GetZoom(FALSE);
  // The shift depends on the zoom: at 0.1 it is 10 / 2 - 3, moving x = 100 to 102, and at 0.5 it
  // is 2 / 2 - 3, moving it to 98.
  if (zoom > 0 && zoom < 1) x = static_cast<int>(x + (1 / zoom) / 2 - 3);
  if (InPlaceEditOpen() || host_->IsBusy()) return;
  const int previous = hover_;
  hover_ = HitTest(x, point.y);
  // While a marker is held, the move on which the hit code changes doesn't set the edit cursor;
  // the next one with an unchanged code does.
  if ((flags & MK_LBUTTON) && pressed_ == kRulerHitMarker && hover_ != previous) return;
  // The ruler shares the track pane's x.
  host_->SetEditCursor(host_->XToSample(x));
}

void TimeRuler::OnLButtonDown(UINT flags, CPoint point) {
  OwnerDrawWnd::OnLButtonDown(flags, point);
  if (!host_ || InPlaceEditOpen() || host_->IsBusy()) return;
  // Recorded before the checks below, so pressed_ holds the hit code even when the press itself
  // starts nothing.
  pressed_ = HitTest(point.x, point.y);
  CQnMultiTrackDoc* document = host_->GetDocument();
  if (host_->IsControllerPaused() || !document || document->IsControllerBusy()) return;
  WaveEditTool* tool = document->GetEditTool();
  if (pressed_ == kRulerHitMarker) {
    int64_t start = 0, end = 0;
    if (tool && tool->GetSelection(&start, &end)) {
      // Collapses the selection to its end before the marker is dragged.
      tool->SetSelection(end, end, 0);
      tool->InvalidateChangedArea();
    }
    host_->TrackMarkerDrag(point.x, point.y);
    document->SetModifiedFlag(TRUE);
  } else if (host_->IsOverMarkerEdge()) {
    host_->OnMarkerTrackClick(this, host_->GetHotMarker(), point.x, point.y, flags);
    document->SetModifiedFlag(TRUE);
  } else {
    host_->OnSelectionLButtonDown(this, point.x, point.y, flags);
    host_->RefreshMixerMeters();
  }
}

void TimeRuler::OnLButtonUp(UINT, CPoint) {
  if (!host_ || host_->IsBusy() || pressed_ == kRulerHitMarker) return;
  CQnMultiTrackDoc* document = host_->GetDocument();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!(tool && tool->HasSelection()) && !host_->IsCursorShown()) host_->UpdateCursor(TRUE);
  hover_ = pressed_ = 0;
}

BOOL TimeRuler::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (hitTest == HTCLIENT) {
    // Relies on the code found by the last mouse move. Returning TRUE keeps the default handling
    // from setting another cursor.
    if (hover_ == kRulerHitSelectionStart || hover_ == kRulerHitSelectionEnd) {
      ::SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
      return TRUE;
    }
    if (hover_ == kRulerHitMarker && !InPlaceEditOpen()) {
      ::SetCursor(LoadCursor(nullptr, IDC_UPARROW));
      return TRUE;
    }
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

LRESULT TimeRuler::OnCancelMode(WPARAM, LPARAM) {
  // Capture is released only when this window holds it, so another window's capture is left alone.
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  hover_ = pressed_ = 0;
  Invalidate();
  return 0;
}

void TimeRuler::OnContextMenu(CWnd* wnd, CPoint point) {
  if (InPlaceEditLink* app = GetInPlaceEditLink(); app && app->InPlaceEdit()) {
    if (app->InPlaceEdit()->IsReadOnly()) app->CloseInPlaceEdit();
    else FocusParent();
  }
  // A menu opened from the keyboard arrives with (-1, -1) and is placed 4 pixels inside the
  // client's corner; the marker test below then uses that point.
  const bool keyboard = point.x == -1 && point.y == -1;
  POINT at{point.x, point.y};
  if (keyboard) {
    at = POINT{4, 4};
    ::ClientToScreen(m_hWnd, &at);
  }
  POINT inClient = at;
  ::ScreenToClient(m_hWnd, &inClient);
  if (!host_ || !host_->MarkerHitTest(-1, inClient.x, inClient.y)) {
    OwnerDrawWnd::OnContextMenu(wnd, point);
    return;
  }
  HMENU menu = LoadMenu(AfxGetInstanceHandle() ? AfxGetInstanceHandle() : GetModuleHandle(nullptr),
                        MAKEINTRESOURCE(kMarkerMenu));
  if (!menu) return;
  // Climbs to the first window without WS_CHILD, so that the menu's command goes to the top-level
  // window and not to the ruler.
  HWND target = m_hWnd;
  while (target && (GetWindowLongPtr(target, GWL_STYLE) & WS_CHILD)) target = ::GetParent(target);
  if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, target, nullptr);
  DestroyMenu(menu);
}
