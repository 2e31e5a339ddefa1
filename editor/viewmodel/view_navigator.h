// How the view's zoom, scroll origin and first visible row change: Fit, the time and amplitude
// zoom steps, the two scroll bars and their messages, scrolling by pixels and keeping a position
// in view. Works on the view state; the window half moves and repaints what the results name.
#pragma once

#include <cstdint>

#include "editor/viewmodel/view_geometry.h"

// Scroll bar request codes, as the bars send them.
inline constexpr int kScrollLineUp = 0;  // line left
inline constexpr int kScrollLineDown = 1;
inline constexpr int kScrollPageUp = 2;
inline constexpr int kScrollPageDown = 3;
inline constexpr int kScrollThumbPosition = 4;
inline constexpr int kScrollThumbTrack = 5;
inline constexpr int kScrollTop = 6;  // left end
inline constexpr int kScrollBottom = 7;
inline constexpr int kScrollEnd = 8;

// What a horizontal scroll did: the sample delta (positive toward the start), the pixels h the
// picture moves, and either the pixels to move with the strip they uncover, or the rows
// rectangle to repaint whole.
struct ScrollStep {
  bool scrolled = false;
  int64_t delta = 0;
  int32_t h = 0;
  bool movePixels = false;
  ViewRect uncovered;
  ViewRect repaint;
};

class ViewNavigator {
 public:
  ViewNavigator(const ViewSource& source, ViewState& state, int32_t paneWidth, int32_t paneHeight)
      : source_(source), state_(state), width_(paneWidth), height_(paneHeight) {}

  ViewGeometry Geometry() const { return ViewGeometry(source_, state_, width_, height_); }

  // Mode -1 keeps the zoom; mode 0 fits the document. Returns the raw zoom (the fitting one when
  // only computing).
  int64_t ZoomToFit(int mode, bool computeOnly);
  // The Fit to Window command.
  void FitToWindow();
  // False when the step does nothing (Zoom In at raw zoom 1; Zoom Out of a fitting document).
  bool ZoomIn() { return ZoomStep(true); }
  bool ZoomOut() { return ZoomStep(false); }
  // With Ctrl the waveform magnification (1..64), else the amplitude zoom (1..16).
  bool ZoomAmplitude(bool in, bool ctrl);

  int64_t SetScrollOrigin(int64_t n);
  void UpdateHorzScrollBar();
  // The horizontal line step in pixels; 0 when there is none.
  int64_t LineStep() const;
  ScrollStep HorzScroll(int code, int64_t trackPosition);
  ScrollStep ScrollToPixel(int64_t position);
  ScrollStep EnsureVisible(int64_t p);
  void ClampScrollToLength();

  void UpdateVertScrollBar();
  // Rows that fit the pane from `from` downward, or from `from` upward.
  int RowsFitting(int from, bool upward) const;
  // True when the first visible row changed.
  bool VertScroll(int code, int64_t trackPosition);

 private:
  bool ZoomStep(bool in);
  int32_t AreaWidth() const;

  const ViewSource& source_;
  ViewState& state_;
  int32_t width_, height_;
};
