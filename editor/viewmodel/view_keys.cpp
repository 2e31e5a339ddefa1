/*
 * Computes where a key press moves the selection's end or its rows, without changing any state
 * itself. Arrow steps, boundary jumps and video frame steps return a new sample position;
 * ArrowStep also says whether the view must page. MoveRows does the same for the anchor and
 * current row over the tracks' channel counts.
 */
#include "editor/viewmodel/view_keys.h"

#include <algorithm>
#include <cmath>

KeyStep ArrowStep(const KeyFrame& frame, int64_t end, int64_t repeat, bool forward) {
  const int64_t step = std::max<int64_t>(frame.step, 1);
  // A long auto-repeat never runs past the document: clamp the count before multiplying.
  const int64_t span = std::max<int64_t>(frame.length, 0) + 1;
  // With length 1000 and step 300 the count stops at 4, a move of 1200, which already passes any
  // position in the document.
  const int64_t move = std::min(std::max<int64_t>(repeat, 1), span / step + 1) * step;
  KeyStep out;
  if (forward) {
    out.end = end + move;
    // At the document's end the end stops on the last sample in view.
    if (out.end >= frame.length) out.end = std::max(end, std::min(std::max<int64_t>(frame.length, 0), frame.lastVisible));
    if (out.end > frame.lastVisible) out.page = 1;
  } else {
    out.end = std::max<int64_t>(end - move, 0);
    if (out.end < frame.firstVisible) out.page = -1;
  }
  return out;
}

int64_t NextBoundary(std::vector<int64_t> ends, int64_t end) {
  if (ends.empty()) return end;
  std::sort(ends.begin(), ends.end());
  const auto it = std::upper_bound(ends.begin(), ends.end(), end);
  // Strictly after the end, wrapping to the first: with 100 and 300, an end at 300 goes to 100.
  return it != ends.end() ? *it : ends.front();
}

int64_t PreviousBoundary(std::vector<int64_t> starts, int64_t end) {
  if (starts.empty()) return end;
  std::sort(starts.begin(), starts.end());
  const auto it = std::lower_bound(starts.begin(), starts.end(), end);
  // Strictly before the end; at or before the first start it wraps to the last.
  return it != starts.begin() ? *(it - 1) : starts.back();
}

namespace {

// The first sample of video frame `frame`: the rounding down, plus one when that sample still
// belongs to the frame before.
int64_t FrameStart(int64_t frame, double fps, uint32_t rate) {
  int64_t at = static_cast<int64_t>(std::trunc(static_cast<double>(rate) * static_cast<double>(frame) / fps));
  // At 30 fps and 8000 Hz frame 1 begins at 266.67. Sample 266 still maps to frame 0, so the
  // result is 267.
  if (static_cast<int64_t>(std::trunc(static_cast<double>(at) * fps / rate)) < frame) ++at;
  return at;
}

int64_t StepIndex(int64_t end, double fps, int k, uint32_t rate) {
  // Counts whole groups of k frames up to the end; callers must have ruled out a zero rate and k.
  return static_cast<int64_t>(std::trunc(static_cast<double>(end) * fps / rate / k));
}

}  // namespace

int64_t NextFrameStep(const KeyFrame& frame, int64_t end, double fps, int k, uint32_t rate) {
  if (fps <= 0 || rate == 0) return end;
  k = std::max(k, 1);
  int64_t out = FrameStart(static_cast<int64_t>(k) * (StepIndex(end, fps, k, rate) + 1), fps, rate);
  // The limit applies only beyond both the document and the view.
  if (out > frame.length && out > frame.lastVisible) out = std::min(frame.lastVisible, std::max<int64_t>(frame.length, 0));
  return std::max<int64_t>(out, 0);
}

int64_t PreviousFrameStep(int64_t end, double fps, int k, uint32_t rate) {
  if (fps <= 0 || rate == 0) return end;
  k = std::max(k, 1);
  int64_t index = StepIndex(end, fps, k, rate);
  int64_t out = FrameStart(static_cast<int64_t>(k) * index, fps, rate);
  // An end already on a group's start would stay put, so it goes one group further back: 267 in
  // the example above goes to 0.
  if (out >= end && index > 0) out = FrameStart(static_cast<int64_t>(k) * --index, fps, rate);
  return std::clamp<int64_t>(out, 0, std::max<int64_t>(end, 0));
}

RowPair MoveRows(const TrackChannelCounts& channels, RowPair rows, bool upward, bool shift, bool ctrl) {
  const int count = ChannelRowCount(channels);
  if (count <= 0) return RowPair{};
  const int last = count - 1;
  auto first = [&](int track) { return FirstChannelRowOfTrack(channels, track, false); };
  auto final = [&](int track) { return FirstChannelRowOfTrack(channels, track, true); };
  rows.anchor = std::clamp(rows.anchor, 0, last);
  rows.current = std::clamp(rows.current, 0, last);
  if (!shift) {
    // Without shift the selection collapses to one row; ctrl jumps to the first or last row.
    rows.current = ctrl ? (upward ? 0 : last) : std::clamp(rows.current + (upward ? -1 : 1), 0, last);
    rows.anchor = rows.current;
    return rows;
  }
  if (ctrl) {
    rows.current = upward ? 0 : last;
    return rows;
  }
  const int ta = TrackOfRow(channels, rows.anchor), tc = TrackOfRow(channels, rows.current);
  if (ta == tc) {
    // Row by row inside one track; the step that leaves it takes whole tracks.
    const int next = std::clamp(rows.current + (upward ? -1 : 1), 0, last);
    const int tn = TrackOfRow(channels, next);
    if (tn == ta) {
      rows.current = next;
    } else {
      // Moves the anchor to the far side of its track so that both tracks are covered whole. With
      // two stereo tracks, moving down from row 1 gives anchor 0 and current 3.
      rows.anchor = upward ? final(ta) : first(ta);
      rows.current = upward ? first(tn) : final(tn);
    }
    return rows;
  }
  const int tracks = static_cast<int>(channels.size());
  const int tn = std::clamp(tc + (upward ? -1 : 1), 0, tracks - 1);
  if (tn == ta) {
    // Back on the anchor's track, the whole track stays selected: the current row goes to the end
    // opposite the anchor.
    rows.current = rows.anchor == first(ta) ? final(ta) : first(ta);
  } else if (tn < ta) {
    rows.anchor = final(ta);
    rows.current = first(tn);
  } else {
    rows.anchor = first(ta);
    rows.current = final(tn);
  }
  return rows;
}
