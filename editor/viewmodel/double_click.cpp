/*
 * Chooses the new selection by where the click falls. Strictly inside the track's data each side
 * is bounded separately, by a marker edge, the selection or the data's end; elsewhere, the data's
 * own edges included, whole ranges are returned.
 */
#include "editor/viewmodel/double_click.h"

#include <algorithm>

namespace {

bool Overlap(const ClickRange& a, const ClickRange& b) {
  // Both ends belong to a range, so ranges that only touch overlap.
  auto holds = [](const ClickRange& r, int64_t p) { return p >= r.start && p <= r.end; };
  return holds(a, b.start) || holds(a, b.end) || holds(b, a.start) || holds(b, a.end);
}

// The common part of the two, or the empty range at 0 when they do not overlap.
ClickRange Common(const ClickRange& u, const ClickRange& m) {
  const int64_t s = std::max(u.start, m.start), e = std::min(u.end, m.end);
  return s <= e ? ClickRange{s, e} : ClickRange{};
}

}  // namespace

std::optional<ClickRange> DoubleClickSelection(const DoubleClickInput& in) {
  const int64_t p = std::max<int64_t>(in.position, 0);
  const ClickRange& sel = in.selection;
  if (in.position > in.trackStart && in.position < in.trackEnd) {
    int64_t left = in.trackStart, right = in.trackEnd;
    if (const auto& m = in.previousMarker) {
      if (in.shift && sel.start < p) left = sel.start;
      else if (m->end < p) left = m->end;
      else if (m->start < p) left = m->start;
    }
    if (const auto& m = in.nextMarker) {
      if (in.shift && sel.end > p) right = sel.end;
      else if (m->start > p) right = m->start;
      else if (m->end > p) right = m->end;
    }
    const ClickRange bounds{left, right};
    if (!in.shift) return bounds;
    // Bounds 100..200 and selection 150..400 unite to 100..400, which a mix range of 0..300 cuts
    // to 100..300.
    const ClickRange united = Overlap(bounds, sel) ? ClickRange{std::min(bounds.start, sel.start), std::max(bounds.end, sel.end)}
                                                    : ClickRange{};
    return Common(united, in.mixRange);
  }
  if (in.trackEnd <= in.trackStart) return std::nullopt;
  if (!in.shift) return ClickRange{in.trackStart, in.trackEnd};
  return in.mixRange;
}
