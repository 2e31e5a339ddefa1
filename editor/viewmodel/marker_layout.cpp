/*
 * Turns marker records into flags, names, lines, hit results and editing decisions for the time
 * ruler and the track lanes. Marker starts and ends are sample positions; Column converts them to
 * pixels counted from the scroll origin, and the methods then add a left edge to get view
 * coordinates. Labels and Lines work from a sorted list and leave out a marker whose kind and
 * start column were already used. A drag changes only its own copy of the record, and the
 * functions after it decide from their arguments alone.
 */
#include "editor/viewmodel/marker_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/viewmodel/view_numbers.h"

namespace {

// Matches bytes of the form 10xxxxxx, the ones that follow a lead byte, so counting the bytes that
// fail this test counts characters.
bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence a lead byte starts; 1 for bytes that start none.
size_t SequenceLength(unsigned char c) {
  // Bytes from 0xF8 up fail here and get 1 from the next line, so a byte that starts no sequence
  // is stepped over alone.
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Only the low byte carries the kind; higher bits of the type are ignored in every comparison
// here.
LONG KindOf(const MarkerRecord& r) { return r.type & 0xFF; }

// Labels and Lines skip a record whose low byte is none of these three values.
constexpr LONG kCue = 1, kSection = 2, kLoop = 4;

}  // namespace

// Walks from lead byte to lead byte without checking the bytes between. A sequence that would run
// past the end stops the walk, so the result never ends in a partial one. With a two-byte
// character after "a", a count of 2 moves the cut from 0 to 1 to 3.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) {
    const size_t length = SequenceLength(static_cast<unsigned char>(text[at]));
    if (at + length > text.size()) break;
    at += length;
  }
  return text.substr(0, at);
}

std::string MarkerNameText(const MarkerRecord& record) {
  const char* name = record.name;
  // The bounded length matters when the name fills the field and has no terminator.
  std::string text(name, strnlen(name, sizeof(record.name)));
  // A sequence cut by the end of the field is dropped whole.
  size_t end = text.size();
  // Steps back over continuation bytes to just after the last lead byte, then asks whether its
  // sequence fits. If 256 bytes end in E2 82, lead stops at 255, the sequence would need 254 + 3 =
  // 257 bytes, and the text is cut to 254.
  size_t lead = end;
  while (lead > 0 && Continuation(static_cast<unsigned char>(text[lead - 1]))) --lead;
  if (lead > 0 && lead - 1 + SequenceLength(static_cast<unsigned char>(text[lead - 1])) > end) end = lead - 1;
  return text.substr(0, end);
}

// The result is relative to the lane's left edge and is negative for positions before the scroll
// origin. Saturating and clamping keep extreme positions from wrapping round to the other side of
// the view.
int32_t MarkerLayout::Column(int64_t position) const {
  return ClampPixel(TruncToInt64(g_.SampleToPixel(SaturatingSub(position, g_.State().scrollOrigin))));
}

// The stable sort keeps markers with equal starts in the source's order, which decides which of
// them is drawn when they share a column.
std::vector<MarkerRecord> MarkerLayout::Sorted(int track, int64_t from, int64_t to) const {
  std::vector<MarkerRecord> found = g_.Source().MarkersOverlapping(track, from, to);
  std::stable_sort(found.begin(), found.end(), [](const MarkerRecord& a, const MarkerRecord& b) { return a.start < b.start; });
  return found;
}

// The ruler's labels are laid out whatever the option and the edit mode say; a track's lane needs
// the option on and edit mode 0, else the result keeps drawn false.
MarkerLabels MarkerLayout::Labels(int track) const {
  MarkerLabels out;
  const ViewSource& source = g_.Source();
  if (track != -1 && (!source.Option(kOptionMarkers) || g_.State().editMode != 0)) return out;
  const FontMetrics font = source.Font(kMarkerFont);
  const ViewRect lane = g_.GetMarkerLaneRect(-1);
  const int32_t left = lane.left;
  out.drawn = true;
  out.baseline = track == -1 ? 12 : g_.GetMarkerLaneRect(track).bottom - font.height;
  out.nameBand = {lane.left, out.baseline, lane.right, out.baseline + font.height};
  const ImageSize cue = source.SkinImage(kImageCueFlag), section = source.SkinImage(kImageSectionStart),
                  loop = source.SkinImage(kImageLoopStart);
  const int64_t origin = g_.State().scrollOrigin;
  // The query begins left of the view by 8 of the widest characters plus 4 pixels, so a marker
  // scrolled just out of sight still gets its label. With a widest character of 10 pixels that is
  // 84 pixels.
  const int64_t from = std::max<int64_t>(SaturatingSub(origin, g_.PixelToSample(8.0 * font.maxCharWidth + 4)), 0);
  const int64_t to = SaturatingAdd(origin, g_.PixelToSample(out.nameBand.Width() + std::max(cue.width, section.width)));
  std::vector<std::pair<LONG, int32_t>> drawn;  // one flag per kind and column
  for (const MarkerRecord& r : Sorted(track, from, to)) {
    const LONG kind = KindOf(r);
    if (kind != kCue && kind != kSection && kind != kLoop) continue;
    const int32_t x = Column(r.start);
    // Two cues in one pixel column give one label, while a cue and a section there give two.
    if (std::find(drawn.begin(), drawn.end(), std::make_pair(kind, x)) != drawn.end()) continue;
    drawn.emplace_back(kind, x);
    MarkerLabel label;
    label.id = r.id;
    label.kind = kind;
    // Kept in 64 bits so that adding the left edge below can't overflow before ClampPixel sees the
    // sum.
    const int64_t xe = Column(r.end);
    const int32_t y = out.baseline;
    if (kind == kCue) {
      // The flag is centred on the column and the name starts just right of it: a 9-pixel flag
      // begins at x - 4 and the name at x + 5.
      label.flags.push_back({kImageCueFlag, ClampPixel(int64_t{left} + x - cue.width / 2), y});
      label.nameLeft = ClampPixel(int64_t{left} + x + cue.width / 2 + 1);
      label.colour = 24;
    } else if (kind == kSection) {
      label.flags.push_back({kImageSectionStart, ClampPixel(int64_t{left} + x), y});
      // The end image is set back by its own width, so its right edge lies on the end column. The
      // start image's width is used for this.
      label.flags.push_back({kImageSectionEnd, ClampPixel(left + xe - section.width), y});
      label.nameLeft = ClampPixel(int64_t{left} + x + section.width);
      label.colour = 25;
    } else {
      label.flags.push_back({kImageLoopStart, ClampPixel(int64_t{left} + x), y});
      label.flags.push_back({kImageLoopEnd, ClampPixel(left + xe - loop.width), y});
      label.nameLeft = ClampPixel(int64_t{left} + x + loop.width);
      label.colour = 23;
    }
    label.name = FirstCharacters(MarkerNameText(r), kShownNameCharacters);
    out.labels.push_back(std::move(label));
  }
  return out;
}

// A cue gives one line at its start; a section or loop gives two with the same image. Repeats are
// judged by kind and start column, as in Labels, so the two agree on which marker of a crowded
// column is shown.
std::vector<MarkerLine> MarkerLayout::Lines(const ViewRect& rect, int track) const {
  std::vector<MarkerLine> out;
  const int64_t origin = std::max<int64_t>(g_.State().scrollOrigin, 0);
  std::vector<std::pair<LONG, int32_t>> drawn;
  auto line = [&](int64_t position, int image) {
    const int32_t x = ClampPixel(int64_t{rect.left} + Column(position));
    out.push_back({{x, rect.top, ClampPixel(int64_t{x} + 1), rect.bottom}, image});
  };
  for (const MarkerRecord& r : Sorted(track, origin, SaturatingAdd(origin, g_.PixelToSample(rect.Width())))) {
    const LONG kind = KindOf(r);
    if (kind != kCue && kind != kSection && kind != kLoop) continue;
    const int32_t x = Column(r.start);
    if (std::find(drawn.begin(), drawn.end(), std::make_pair(kind, x)) != drawn.end()) continue;
    drawn.emplace_back(kind, x);
    if (kind == kCue) {
      line(r.start, kImageCueLine);
    } else {
      const int image = kind == kSection ? kImageSectionLine : kImageLoopLine;
      line(r.start, image);
      line(r.end, image);
    }
  }
  return out;
}

// The area is wider than the flag: it runs to the right edge of the track rows to take in the
// name, and a font height above. With y 40, font height 12 and cue height 10 it spans 28 to 62.
ViewRect MarkerLayout::FlagRect(const MarkerRecord& record, int track) const {
  const FontMetrics font = g_.Source().Font(kMarkerFont);
  const ImageSize cue = g_.Source().SkinImage(kImageCueFlag);
  const int32_t y = track == -1 ? RulerMiddle() - 2 : g_.GetMarkerLaneRect(track).bottom - cue.height;
  const int32_t left = g_.GetMarkerLaneRect(-1).left;
  return {ClampPixel(int64_t{left} + Column(record.start) - cue.width), y - font.height, g_.GetTrackRowsRect(-1).right,
          y + font.height + cue.height};
}

MarkerHit MarkerLayout::HitTest(int track, int32_t x) const {
  MarkerHit out;
  if (g_.State().editMode != 0) return out;
  const int32_t t = g_.Source().SkinImage(kImageCueFlag).width / 2;
  const int32_t left = g_.GetMarkerLaneRect(-1).left;
  const ViewRect area = g_.GetTrackRowsRect(-1);
  const int64_t origin = g_.State().scrollOrigin;
  // The tolerance is half a cue flag on both sides, ends included: a 9-pixel flag gives 4, so nine
  // columns hit.
  auto inside = [&](int64_t position) {
    const int64_t px = int64_t{left} + Column(position);
    return px >= int64_t{x} - t && px <= int64_t{x} + t;
  };
  // The markers are taken in the source's order, unsorted, and the first one within reach wins.
  for (const MarkerRecord& r : g_.Source().MarkersOverlapping(track, origin, SaturatingAdd(origin, g_.PixelToSample(area.Width())))) {
    if (inside(r.start) || inside(r.end)) {
      out.hit = true;
      out.id = r.id;
      // The start wins when both edges are within reach, as on a very short marker.
      out.edge = inside(r.start) ? 4 : 5;
      return out;
    }
  }
  return out;
}

LabelEditorPlace MarkerLayout::PlaceLabelEditor(const MarkerRecord& record, int track, bool readOnly, int32_t originX,
                                                int32_t originY) const {
  const ViewSource& source = g_.Source();
  const LONG kind = KindOf(record);
  const ImageSize section = source.SkinImage(kImageSectionStart), loop = source.SkinImage(kImageLoopStart);
  int64_t x = int64_t{g_.GetMarkerLaneRect(-1).left} + Column(record.start);
  // Skipping the start image puts the editor where Labels begins the name of a section or loop.
  if (kind == kSection) x += section.width;
  if (kind == kLoop) x += loop.width;
  const ImageSize flag = kind == kLoop ? loop : section;
  int64_t y = track == -1 ? RulerMiddle() - 2 : g_.GetMarkerLaneRect(track).bottom - flag.height;
  const FontMetrics font = source.Font(kLabelEditFont);
  x += originX;
  y = std::max<int64_t>(y + originY - font.height, 0);
  const std::string name = MarkerNameText(record);
  int64_t width = 0;
  if (readOnly) {
    width = source.TextWidth(kLabelEditFont, name);
  } else {
    size_t characters = 0;
    for (unsigned char c : name) characters += !Continuation(c);
    // Counted in half characters with a floor of 16, so the field is at least 8 of the widest
    // characters wide. At 7 pixels each, a 5-character name gets 56 pixels and a 20-character name
    // 140, before the margin.
    const int64_t units = std::max<int64_t>(2 * static_cast<int64_t>(characters), 16);
    width = (units * font.maxCharWidth + 1) / 2;
  }
  LabelEditorPlace out;
  out.x = ClampPixel(x);
  out.y = ClampPixel(y - 2);
  out.width = ClampPixel(width + 4);
  out.height = font.height + 4;
  out.rect = {out.x, out.y, ClampPixel(x + width + 4), ClampPixel(y + font.height + 4)};
  return out;
}

// The length is fixed here, so a drag shifts the marker without resizing it. Starting last_ at the
// dragged edge keeps a first step that lands there from counting as a change.
MarkerDrag::MarkerDrag(const MarkerRecord& record, int edge, int32_t pressX, int32_t clipLeft, int32_t clipRight)
    : record_(record), saved_(record), edge_(edge), pressX_(pressX), left_(clipLeft), right_(clipRight) {
  length_ = SaturatingSub(record.end, record.start);
  last_ = edge == 5 ? record.end : record.start;
}

MarkerDrag::Step MarkerDrag::MoveTo(const ViewGeometry& g, int32_t x, bool snap) {
  Step step;
  // Movement under 2 pixels is ignored until the drag has begun: from a press at 100, 101 does
  // nothing and 102 starts it. After that even a return to 100 counts.
  if (!passed_ && std::llabs(int64_t{x} - pressX_) < 2) return step;
  passed_ = true;
  // Scrolling must be decided before the clamp, which would hide that the pointer is past the
  // right edge. The clamp itself needs left_ to be no greater than right_.
  if (x > right_) step.scroll = 1;
  if (x < left_) step.scroll = -1;
  x = std::clamp(x, left_ - 1, right_ - 1);
  // Positions count from the track area's left edge, where the flags are drawn.
  int64_t position = SaturatingAdd(g.State().scrollOrigin, g.PixelToSample(x - g.GetTrackRowsRect(-1).left));
  if (snap) position = g.Source().SnapToTick(position);
  if (edge_ == 5) {
    // Holding the end at or above the length keeps the start from going below 0: with length 500,
    // an end dragged to 300 becomes 500 and the start 0.
    position = std::max(position, length_);
    record_.end = position;
    record_.start = SaturatingSub(position, length_);
  } else {
    record_.start = std::max<int64_t>(position, 0);
    record_.end = SaturatingAdd(record_.start, length_);
  }
  const int64_t now = edge_ == 5 ? record_.end : record_.start;
  // Watching one edge is enough because the other follows at a fixed length. moved_ stays set even
  // if the marker is dragged back to where it began.
  if (now != last_) {
    last_ = now;
    step.changed = true;
    moved_ = true;
  }
  return step;
}

// With all rows selected only an all-tracks marker can stay active; otherwise only a track's
// marker can, and exactly one row flag must be set.
LONG HotMarker(LONG activeId, const MarkerRecord* marker, int track, const SelectionInput& selection) {
  if (activeId == 0 || !marker || marker->id <= 0) return 0;
  if (selection.allRows) return track == -1 ? activeId : 0;
  const auto rows = std::count(selection.rowFlags.begin(), selection.rowFlags.end(), true);
  return track != -1 && rows == 1 ? activeId : 0;
}

// An all-tracks marker keeps the defaults, all rows with the empty span 0 to -1. For a track,
// first row 3 with 2 channels gives rows 3 to 4.
MarkerSelection SelectMarkerRange(const MarkerRecord& marker, int track, int firstRow, int channels) {
  MarkerSelection out;
  if (track != -1) {
    out.firstRow = firstRow;
    out.lastRow = firstRow + channels - 1;
    out.allRows = false;
  }
  out.start = marker.start;
  out.end = marker.end;
  return out;
}

LabelEnter LabelEnterDecision(const std::string& typed, const MarkerRecord& record) {
  LabelEnter out;
  const std::string text = FirstCharacters(typed, 256);
  // Compared before trimming, so leaving a name as it was, even an empty one, is no request to
  // delete.
  if (text == MarkerNameText(record)) return out;
  // Only trailing spaces are cut; text made of spaces alone finds no end, becomes empty and asks
  // for deletion.
  const size_t end = text.find_last_not_of(' ');
  out.name = end == std::string::npos ? std::string() : text.substr(0, end + 1);
  out.kind = out.name.empty() ? LabelEnter::kDelete : LabelEnter::kRename;
  return out;
}
