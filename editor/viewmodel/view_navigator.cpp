/*
 * Turns zoom and scroll requests into changes of the shared view state, converting between pixels
 * and samples through a geometry built from that state. Zoom and scroll origin come first and the
 * bars' ranges and positions are derived from them, so the bars have to be refreshed after either
 * changes. Horizontal requests end in ScrollToPixel, which moves the origin and reports what to
 * shift or repaint. Vertical scrolling works in whole rows and changes just the first visible one.
 */
#include "editor/viewmodel/view_navigator.h"

#include <cmath>
#include <cstdlib>

#include "editor/viewmodel/view_numbers.h"

namespace {

// Zooms stay well inside the range where samples per pixel are exact doubles.
constexpr int64_t kMaxRawZoom = int64_t{1} << 56;

}  // namespace

int32_t ViewNavigator::AreaWidth() const { return Geometry().GetTrackRowsRect(-1).Width(); }

// Starts at one sample per pixel (64) and doubles until the document fits the width, so a short
// document is not magnified further. With 100000 samples and 1000 pixels, 64 samples per pixel
// still needs 1562 columns and 128 needs 781, which gives 8192. An amplitude zoom of -1 becomes 4
// even when only computing.
int64_t ViewNavigator::ZoomToFit(int mode, bool computeOnly) {
  const int32_t w = AreaWidth();
  if (w <= 0) return state_.rawZoom;
  if (state_.amplitudeZoom == -1) state_.amplitudeZoom = 4;
  if (mode == -1) return state_.rawZoom;
  const int64_t length = std::max<int64_t>(source_.Length(), 0);
  int64_t z = 64;
  while (z < kMaxRawZoom && length / (z / 64) > w) z *= 2;
  if (!computeOnly) state_.rawZoom = z;
  return z;
}

void ViewNavigator::FitToWindow() {
  state_.deferredUpdate = true;
  EnsureVisible(0);
  ZoomToFit(0, false);
  ClampScrollToLength();
  state_.deferredUpdate = false;
}

bool ViewNavigator::ZoomStep(bool in) {
  if (state_.rawZoom < 1) return false;
  if (in && state_.rawZoom == 1) return false;
  // A page of 0 means the document already fits; zooming out then goes on only up to one sample
  // per pixel.
  if (!in && ((state_.horizontal.page == 0 && state_.rawZoom > 64) || state_.rawZoom >= kMaxRawZoom)) return false;
  const int64_t length = source_.Length();
  const SampleSpan ordered = source_.Selection().Ordered();
  int64_t s = ordered.start, e = ordered.end;
  const bool play = state_.playPosition >= 0;
  if (play) s = e = state_.playPosition;
  int64_t vf = 0, vl = 0;
  // The old range must be read before rawZoom changes, since the choice of the new origin compares
  // the selection with what was visible.
  Geometry().GetVisibleRange(&vf, &vl);
  state_.rawZoom = in ? state_.rawZoom / 2 : state_.rawZoom * 2;
  const int64_t b = Geometry().GetVisibleRange(nullptr, nullptr);
  const int64_t nf = state_.scrollOrigin > length ? length - b : state_.scrollOrigin;
  // Keeps the middle of the view in place. From 1000..2000, zooming in (b = 500) starts at 1250
  // and zooming out starts at 500.
  const int64_t centred = in ? nf + b / 2 : vf - (vl - vf) / 2;
  int64_t origin = centred;
  if (!play && s == e) {
    const int64_t x = std::min(s, length);
    if (vf <= x && x <= vl) origin = x - b / 2;
  } else if (e < vf || s > vl) {
    origin = centred;
  } else if ((vf <= s && e <= vl) || (s <= vf && e >= vl)) {
    // A selection inside the view, or covering it, is centred whole: 1200..1400 with b = 500 gives
    // 1200 - 150 = 1050. The branches below centre the one edge that is in view.
    origin = s - (b - (e - s)) / 2;
  } else if (s < vf && e < vl) {
    origin = e - b / 2;
  } else {
    origin = s - b / 2;
  }
  // Zooming out leaves the document's end no further left than the middle of the view.
  if (!in) origin = std::min(origin, length - b / 2);
  state_.deferredUpdate = true;
  SetScrollOrigin(origin);
  UpdateHorzScrollBar();
  state_.deferredUpdate = false;
  if (state_.playbackTimer == 0) {
    EnsureVisible(state_.scrollOrigin);
    state_.editCursor = -1;
  }
  return true;
}

// Magnification doubles or halves, while amplitude zoom moves by one. Only the latter refreshes
// the vertical bar, because it changes how many rows fit.
bool ViewNavigator::ZoomAmplitude(bool in, bool ctrl) {
  if (ctrl) {
    const int m = in ? std::min(state_.magnification * 2, 64) : std::max(state_.magnification / 2, 1);
    const bool changed = m != state_.magnification;
    state_.magnification = m;
    return changed;
  }
  const int a = Geometry().AmplitudeZoom();
  state_.amplitudeZoom = in ? std::min(a + 1, 16) : std::max(a - 1, 1);
  UpdateVertScrollBar();
  return state_.amplitudeZoom != a;
}

int64_t ViewNavigator::SetScrollOrigin(int64_t n) {
  const double z = Geometry().GetZoom();
  if (z > 1) {
    // Rounds down to a whole column, so that columns start on the same samples wherever the view
    // is scrolled: at 64 samples per pixel, 1000 becomes 960.
    const int64_t k = TruncToInt64(z);
    n = n / k * k;
  }
  state_.scrollOrigin = std::max<int64_t>(n, 0);
  return state_.scrollOrigin;
}

void ViewNavigator::UpdateHorzScrollBar() {
  const ViewGeometry g = Geometry();
  const int32_t w = g.GetTrackRowsRect(-1).Width();
  if (w <= 0) {
    state_.sampleLevelZoom = false;
    return;
  }
  ViewScrollInfo& bar = state_.horizontal;
  const int64_t lp = g.SamplesToPixelsByTime(source_.Length());
  bar.minimum = 0;
  if (SaturatingSub(SaturatingAdd(lp, 1), w) <= 0) {
    bar.maximum = 0;
    bar.page = 0;
  } else {
    bar.page = w;
    // The extra half page lets the document's end scroll to the middle. For 5000 pixels in a width
    // of 1000 the maximum is 5501, and HorzScroll stops at 5501 - 1000 = 4501.
    bar.maximum = SaturatingAdd(SaturatingAdd(lp, 1), w / 2);
  }
  // A document that fits starts at 0; this must precede the position, which is read from the
  // origin.
  if (bar.maximum == bar.minimum) SetScrollOrigin(0);
  bar.position = g.SamplesToPixelsByTime(state_.scrollOrigin);
  bar.arrowsEnabled = bar.maximum != bar.minimum;
  state_.sampleLevelZoom = g.SampleToPixel(1) >= 5.0;
}

// Tries an eighth of the page first, then larger fractions, until the step still covers a pixel
// after conversion to samples. Where a sample is wide, an eighth of the page can be less than one
// sample.
int64_t ViewNavigator::LineStep() const {
  const ViewGeometry g = Geometry();
  for (int n = 8; n >= 1; --n) {
    const int64_t s = g.TimeToPixels(g.PixelsToTime(state_.horizontal.page) / n);
    if (TruncToInt64(g.SampleToPixel(g.PixelsToSamplesByTime(s))) != 0) return s;
  }
  return 0;
}

ScrollStep ViewNavigator::HorzScroll(int code, int64_t trackPosition) {
  const int64_t s = LineStep();
  if (s == 0) return {};
  const ViewScrollInfo& bar = state_.horizontal;
  int64_t p = bar.position;
  switch (code) {
    case kScrollLineUp: p = SaturatingSub(p, s); break;
    case kScrollLineDown: p = SaturatingAdd(p, s); break;
    case kScrollPageUp: p = SaturatingSub(p, 3 * s); break;
    case kScrollPageDown: p = SaturatingAdd(p, 3 * s); break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: p = trackPosition; break;
    case kScrollTop: p = 0; break;
    case kScrollBottom: p = bar.maximum; break;
    default: return {};
  }
  // Stops a page short of the maximum, so the thumb's far edge ends at the maximum.
  p = std::clamp<int64_t>(p, 0, std::max<int64_t>(bar.maximum - bar.page, 0));
  if (p == bar.position) return {};
  return ScrollToPixel(p);
}

// The delta's magnitude is rounded up to whole columns of k samples, keeping its sign, so that a
// step never turns round and the origin stays a multiple of k.
ScrollStep ViewNavigator::ScrollToPixel(int64_t position) {
  ScrollStep step;
  const ViewGeometry g = Geometry();
  const int64_t current = state_.horizontal.position;
  int64_t delta = g.PixelsToSamplesByTime(SaturatingSub(current, position));
  const double z = g.GetZoom();
  if (z >= 1) {
    const int64_t k = TruncToInt64(z);
    const int64_t magnitude = delta < 0 ? (delta == INT64_MIN ? INT64_MAX : -delta) : delta;
    const int64_t rounded = magnitude / k * k + (magnitude % k ? k : 0);
    // At 64 samples per column, a delta of 100 becomes 128 and -100 becomes -128.
    delta = delta < 0 ? -rounded : rounded;
  }
  // Going to pixel 0 takes the whole origin, so conversion and rounding leave no remainder before
  // the start.
  if (position == 0 && current > 0) delta = state_.scrollOrigin;
  const int64_t h = TruncToInt64(g.SampleToPixel(delta));
  if (h == 0) return step;
  const ViewRect area = g.GetTrackRowsRect(-1);
  const ViewRect visible = g.GetVisibleRowsRect();
  const ViewRect rows{area.left, visible.top, area.right, visible.bottom};
  step.scrolled = true;
  step.delta = delta;
  step.h = ClampPixel(h);
  SetScrollOrigin(SaturatingSub(state_.scrollOrigin, delta));
  // A shift smaller than the width keeps part of the picture; a positive h moves it right and
  // uncovers the left strip, one pixel wider than the shift.
  if (std::llabs(h) < rows.Width()) {
    step.movePixels = true;
    step.uncovered = h > 0 ? ViewRect{rows.left, rows.top, ClampPixel(int64_t{rows.left} + h + 1), rows.bottom}
                           : ViewRect{ClampPixel(int64_t{rows.right} + h - 1), rows.top, rows.right, rows.bottom};
  } else {
    step.repaint = {rows.left, rows.top + 1, rows.right, rows.bottom - 1};
  }
  // Taken from the stored origin, not the requested position, as rounding may have moved it
  // elsewhere.
  state_.horizontal.position = Geometry().SamplesToPixelsByTime(std::max<int64_t>(state_.scrollOrigin, 0));
  state_.horizontal.arrowsEnabled = state_.horizontal.maximum != state_.horizontal.minimum;
  return step;
}

// Leaves a position in the left half of the view alone and otherwise scrolls it to the middle.
// With first = 1000 and half = 500, 1400 stays, while 1600 moves the start to about 1100.
ScrollStep ViewNavigator::EnsureVisible(int64_t p) {
  p = std::max<int64_t>(p, 0);
  const ViewGeometry g = Geometry();
  const ViewRect area = g.GetTrackRowsRect(-1);
  const int64_t half = g.PixelToSample((area.right - area.left) / 2);
  int64_t first = 0, last = 0;
  g.GetVisibleRange(&first, &last);
  // This also holds for a bar with no range (0 and 0). The origin may still return to 0, but the
  // step comes back empty.
  if (state_.horizontal.maximum == state_.horizontal.position) {
    if (p < first) SetScrollOrigin(0);
    return {};
  }
  if (p > SaturatingAdd(first, half) || p < first || p > last) {
    return ScrollToPixel(g.SamplesToPixelsByTime(std::max<int64_t>(p - half, 0)));
  }
  return {};
}

void ViewNavigator::ClampScrollToLength() {
  const ViewGeometry g = Geometry();
  const int32_t half = g.GetTrackRowsRect(-1).Width() / 2;
  const int64_t length = source_.Length();
  // Pulls the origin back when the document's end lies left of the middle. A negative result for a
  // short document becomes 0 in SetScrollOrigin.
  if (g.SampleToPixel(SaturatingSub(length, state_.scrollOrigin)) < half) {
    SetScrollOrigin(SaturatingSub(length, g.PixelToSample(half)));
  }
  UpdateHorzScrollBar();
  UpdateVertScrollBar();
}

int ViewNavigator::RowsFitting(int from, bool upward) const {
  const ViewGeometry g = Geometry();
  int64_t rest = height_;
  int count = 0;
  if (!upward) {
    for (int r = std::max(from, 0); r < g.RowCount(); ++r) {
      rest -= g.GetRowPitch(r);
      // A row must leave some height over to count: two rows of 50 in a pane of 100 count as one.
      if (rest <= 0) break;
      ++count;
    }
  } else {
    for (int r = std::min(from, g.RowCount() - 1); r >= 0; --r) {
      rest -= g.GetRowPitch(r);
      if (rest <= 0) break;
      ++count;
    }
  }
  return count;
}

void ViewNavigator::UpdateVertScrollBar() {
  if (height_ <= 0) return;
  const ViewGeometry g = Geometry();
  ViewScrollInfo& bar = state_.vertical;
  const int position = static_cast<int>(bar.position);
  // Downward from the position, then with the room left upward from the row above it.
  int64_t rest = height_;
  int fitting = 0;
  for (int r = std::max(position, 0); r < g.RowCount(); ++r) {
    rest -= g.GetRowPitch(r);
    if (rest <= 0) break;
    ++fitting;
  }
  if (rest > 0) {
    for (int r = std::min(position, g.RowCount()) - 1; r >= 0; --r) {
      rest -= g.GetRowPitch(r);
      if (rest <= 0) break;
      ++fitting;
    }
  }
  bar.minimum = 0;
  bar.page = 1;
  bar.maximum = g.RowCount() - 1;
  // Also covers a view without rows, where the maximum would otherwise stay at -1.
  if (fitting >= g.RowCount()) {
    bar.page = 0;
    bar.maximum = 0;
    bar.position = 0;
  }
  bar.arrowsEnabled = bar.maximum != bar.minimum;
}

bool ViewNavigator::VertScroll(int code, int64_t trackPosition) {
  ViewScrollInfo& bar = state_.vertical;
  const int position = static_cast<int>(bar.position);
  const int i = RowsFitting(position, false);
  // Counts from the row above the first visible one, so a page up brings in just the rows that fit
  // there. The minimum of 1 below keeps paging moving when a row is taller than the pane.
  const int j = RowsFitting(position - 1, true);
  int64_t p = bar.position;
  switch (code) {
    case kScrollLineUp: p -= 1; break;
    case kScrollLineDown: p += 1; break;
    case kScrollPageUp: p -= std::max(j, 1); break;
    case kScrollPageDown: p += std::max(i, 1); break;
    case kScrollTop: p = 0; break;
    case kScrollBottom: p = bar.maximum - bar.page + 1; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: p = trackPosition; break;
    default: return false;
  }
  p = std::clamp<int64_t>(p, 0, std::max<int64_t>(bar.maximum, 0));
  if (p == bar.position) return false;
  bar.position = p;
  return true;
}
