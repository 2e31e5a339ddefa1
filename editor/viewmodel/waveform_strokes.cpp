/*
 * Computes what to draw for a track's waveform, without drawing it. For each track a fetch plan is
 * made from zoom, origin and clip, one read returns the peaks of its channels interleaved, and
 * each channel row that meets the clip then picks out its own entries. The plan ties the two
 * halves together: entry and column advance by the same step and width, so both must come from the
 * same plan. Rows also get their background, empty areas, selection, grid and reference lines,
 * even when no peaks could be planned.
 */
#include "editor/viewmodel/waveform_strokes.h"

#include <cmath>
#include <limits>

#include "com/com_ptr.h"
#include "editor/viewmodel/view_numbers.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace {

// The most entries one read asks for; a clip wider than any screen gets no more.
constexpr uint64_t kMaxEntries = uint64_t{1} << 24;

// Indexed by the channel after any reordering; Channel checks for an index below 6 before it looks
// here.
const char* const kChannelNames[6] = {"Left", "Right", "Center", "Low Frequency Enhancement", "Surround Left",
                                      "Surround Right"};

int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Floor division for column starts before 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

// Gives the magnitude that reaches the row's edge: 128 for 8 bits, 32768 for 16, 8388608 for 24. A
// depth of 32 is scaled as 16, and one out of range falls back to 32768.
int32_t FullScale(int bits) {
  const int b = bits == 32 ? 16 : bits;
  if (b < 1 || b > 31) return 32768;
  return int32_t{1} << (b - 1);
}

// Zero lies at half the height and positive values go up. In a rect from 0 to 200 with full scale
// 32768, 16384 gives an offset of 50 and so y = 50. A zero magnification or scale counts as 1 to
// avoid dividing by zero.
int32_t ValueToY(const ViewRect& rect, int64_t value, int magnification, int32_t fullScale) {
  const int64_t m = magnification ? magnification : 1;
  const int64_t f = fullScale ? fullScale : 1;
  const int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
  // In 64 bits where the product fits, as it does for every sample value: the 128-bit division
  // costs several times more and truncates the same way.
  int64_t product = 0;
  if (!__builtin_mul_overflow(h, value, &product) && !__builtin_mul_overflow(product, m, &product)) {
    const int64_t offset = product / (2 * f);
    // The margin keeps the sum with top and half the height from overflowing; larger offsets take
    // the 128-bit path.
    if (offset > INT64_MIN / 2 && offset < INT64_MAX / 2) return ToInt32(static_cast<int64_t>(rect.top) + h / 2 - offset);
  }
  const __int128 offset = static_cast<__int128>(h) * value * m / (2 * f);
  const __int128 y = static_cast<__int128>(rect.top) + h / 2 - offset;
  return ToInt32(static_cast<int64_t>(std::clamp<__int128>(y, INT64_MIN, INT64_MAX)));
}

// The reverse of ValueToY, apart from rounding: y = 50 in a rect from 0 to 200 gives 50 * 32768 /
// 100 = 16384. The top edge would give 32768, one more than the largest sample, hence the cap at f
// - 1.
int32_t YToValue(const ViewRect& rect, int32_t y, int magnification, int32_t fullScale) {
  const int64_t m = magnification ? magnification : 1;
  const int64_t f = fullScale ? fullScale : 1;
  const int64_t h2 = (static_cast<int64_t>(rect.bottom) - rect.top) / 2;
  if (h2 == 0) return 0;
  const int64_t value = ((rect.top + h2 - y) * f / h2) / m;
  return ToInt32(std::min(value, f - 1));
}

// Silence overrides the channel's colour. Channels 0 and 1 share the default with those above 5.
int WaveColor(bool silenced, int channel) {
  if (silenced) return 8;
  switch (channel) {
    case 2: return 3;
    case 3: return 4;
    case 4:
    case 5: return 5;
    default: return 2;
  }
}

PeakFetchPlan PlanPeakFetch(const ViewGeometry& g, int track, const ViewRect& clip) {
  PeakFetchPlan plan;
  const int n = track >= 0 && track < static_cast<int>(g.Channels().size()) ? g.Channels()[static_cast<size_t>(track)] : 0;
  if (!g.HasZoom() || n <= 0) return plan;
  const ViewRect t = g.GetTrackRowsRect(track);
  const ViewRect a = t.Intersect(clip);
  if (a.Empty()) return plan;
  const double z = g.GetZoom();
  const int64_t whole = TruncToInt64(z);
  if (whole == 0) {
    plan.step = 1;
    // Below one sample per pixel each sample becomes a column of its own: a zoom of 0.25 makes it
    // 4 pixels wide.
    plan.width = ToInt32(TruncToInt64(1 / z));
  } else {
    // The reader's block size is 32 bits: zooms beyond that read columns of its largest block.
    plan.step = static_cast<DWORD>(std::min<int64_t>(whole, std::numeric_limits<DWORD>::max()));
    plan.width = 1;
  }
  // The two spare columns allow for the one fetched before the left edge and a partial one at the
  // right. A clip of 100 pixels with 4-pixel columns and two channels asks for (25 + 2) * 2 = 54
  // entries.
  const uint64_t columns = static_cast<uint64_t>(a.Width() / plan.width) + 2;
  plan.entries = static_cast<DWORD>(std::min<uint64_t>(columns * static_cast<uint64_t>(n), kMaxEntries));
  const int64_t o = g.State().scrollOrigin;
  if (t.left < a.left) {
    plan.first = SaturatingAdd(o, g.PixelToSample(a.left - t.left));
    // Starts one column early so that the first visible column has a neighbour to connect to.
    if (plan.first > 0) plan.first -= plan.step;
  } else {
    plan.first = o > 0 ? o - g.PixelToSample(plan.width) : o;
  }
  plan.quick = g.Source().QuickPeaks() ? 1 : 0;
  plan.valid = true;
  return plan;
}

std::vector<PeakEntry> ReadPeakEntries(ITrack* track, const PeakFetchPlan& plan, HRESULT* result) {
  HRESULT hr = E_POINTER;
  if (track && plan.valid) {
    vs::com::ComPtr<IPeakReader> reader;
    hr = track->CreatePeakReader(reader.ReleaseAndGetAddressOf(), plan.step, plan.quick);
    if (hr >= 0 && reader) return ReadPeakEntriesFrom(reader.Get(), plan, result);
    // A call that succeeds but hands back no reader is reported as a failure, so an empty result
    // is not taken for a good read.
    if (hr >= 0) hr = E_POINTER;
  }
  if (result) *result = hr;
  return {};
}

std::vector<PeakEntry> ReadPeakEntriesFrom(IPeakReader* reader, const PeakFetchPlan& plan, HRESULT* result) {
  std::vector<PeakEntry> entries;
  HRESULT hr = E_POINTER;
  if (reader && plan.valid) {
    // Each entry takes two values, minimum then maximum.
    std::vector<LONG> pairs(2 * static_cast<size_t>(plan.entries));
    LONG read = 0;
    hr = reader->Seek(plan.first);
    if (hr >= 0) hr = reader->ReadPeaks(pairs.data(), plan.entries, &read);
    // Reached after a failed seek or read as well, so the reader is closed on each path that used
    // it.
    reader->Close();
    if (hr >= 0) {
      // The reported count is limited to what was asked for, which keeps the copy inside the
      // buffer; a short read gives a shorter list.
      const size_t count = static_cast<size_t>(std::clamp<LONG>(read, 0, static_cast<LONG>(plan.entries)));
      entries.resize(count);
      for (size_t i = 0; i < count; ++i) entries[i] = {pairs[2 * i], pairs[2 * i + 1]};
    }
  }
  if (result) *result = hr;
  return entries;
}

TrackStrokes WaveformStrokes::Track(int track, const ViewRect& clip) const {
  TrackStrokes out;
  const int n = track >= 0 && track < static_cast<int>(g_.Channels().size()) ? g_.Channels()[static_cast<size_t>(track)] : 0;
  out.plan = PlanPeakFetch(g_, track, clip);
  std::vector<PeakEntry> entries;
  // Read once for the whole track, as the entries hold its channels interleaved.
  if (out.plan.valid) entries = g_.Source().ReadPeaks(track, out.plan, &out.readResult);
  out.entriesRead = entries.size();
  for (int k = 0; k < n; ++k) {
    const ViewRect r = g_.GetChannelRect(track, k);
    if (r.Meets(clip)) {
      out.rows.push_back(Channel(track, clip, k, r, out.plan, entries));
    } else if (clip.bottom < r.top) {
      break;
    }
  }
  return out;
}

void WaveformStrokes::FillSelection(int track, int k, const ViewRect& area, const ViewRect& r, ChannelStrokes* out) const {
  const SelectionInput& selection = g_.Source().Selection();
  if (!selection.RowSelected(g_.GetChannelRow(track, k)) || !selection.HasRange()) return;
  SampleSpan range = selection.Ordered();
  const int64_t zi = TruncToInt64(g_.GetZoom());
  const int64_t o = g_.State().scrollOrigin;
  // A selection shorter than a column shows the column that holds its start.
  if (zi > range.end - range.start) {
    // At 64 samples per column, 100..110 becomes 64..128. Floor division also takes a negative
    // start to the column on its left.
    range.start = FloorDiv(range.start, zi) * zi;
    range.end = range.start + zi;
  }
  const int64_t x1 = SaturatingAdd(r.left, TruncToInt64(g_.SampleToPixel(SaturatingSub(range.start, o))));
  int64_t x2 = SaturatingAdd(r.left, TruncToInt64(g_.SampleToPixel(SaturatingSub(range.end, o))));
  // An end inside a column includes that column: with 64 samples per pixel and origin 0, an end of
  // 200 truncates to 3 and becomes 4.
  if (zi != 0 && SaturatingSub(range.end, o) % zi != 0) x2 = SaturatingAdd(x2, 1);
  if (x2 == x1) x2 = SaturatingAdd(x1, 1);
  out->selected = true;
  out->selectionLeft = ToInt32(x1);
  out->selectionRight = ToInt32(x2);
  // Only the fill is clipped; the left and right edges stay whole for the column colour test in
  // Channel.
  out->selectionFill = ViewRect{out->selectionLeft, area.top, out->selectionRight, area.bottom}.Intersect(area);
  out->selectionColour = g_.State().editMode == 0 ? 6 : 1;
}

void WaveformStrokes::AddGrid(const ViewRect& area, const ViewRect& r, std::vector<GridLine>* out) const {
  const TickLayout ticks = g_.Source().Ticks();
  // Written this way to reject NaN too; a spacing of 0 would keep the loop below from ending.
  if (!(ticks.spacing > 0)) return;
  double x = r.left + ticks.firstOffset;
  int64_t index = ticks.firstIndex;
  if (x < area.left) {
    // Jumps over the ticks left of the area: from x = 10 with spacing 50 and a left edge of 130,
    // three ticks lead to 160. The index moves along, so every tenth tick keeps its colour
    // wherever drawing starts.
    const double skip = std::ceil((area.left - x) / ticks.spacing);
    x += skip * ticks.spacing;
    index += TruncToInt64(skip);
  }
  for (; x < area.right; x += ticks.spacing, ++index) {
    if (x >= area.left) out->push_back({ToInt32(TruncToInt64(x)), area, index % 10 == 0 ? 46 : 45});
  }
}

void WaveformStrokes::AddReferenceLines(const ViewRect& c, const ViewRect& r, std::vector<ReferenceLine>* out) const {
  auto line = [&](const ViewRect& clip, int32_t y, int colour) {
    if (!clip.Empty() && clip.top <= y && y <= clip.bottom) out->push_back({y, clip.left, clip.right, colour});
  };
  // The border lines lie a pixel outside the row, so they are tested against the clip itself and
  // not against the row's area.
  const ViewRect grown{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  const ViewRect outer = c.Intersect(grown);
  line(outer, grown.top, 11);
  line(outer, grown.bottom, 11);
  line(outer, grown.bottom - 1, 20);
  // The same inset as the stroke rect in Channel, which puts the middle line exactly where
  // ValueToY places zero. A row from 0 to 104 gives 2..102, with lines at 2, 27, 52, 77 and 102.
  const ViewRect inner{r.left, r.top + 2, r.right, r.bottom - 2};
  const ViewRect clip = c.Intersect(inner);
  const int32_t h = inner.bottom - inner.top;
  const int32_t mid = inner.top + h / 2;
  line(clip, mid, 17);
  line(clip, mid - h / 4, kInactiveCaptionTextColour);
  line(clip, mid + h / 4, kInactiveCaptionTextColour);
  line(clip, inner.top, kInactiveCaptionTextColour);
  // Doubling the halved height keeps the outer lines equally far from the middle when the height
  // is odd.
  line(clip, inner.top + 2 * (h / 2), kInactiveCaptionTextColour);
}

ChannelStrokes WaveformStrokes::Channel(int track, const ViewRect& c, int k, const ViewRect& r, const PeakFetchPlan& plan,
                                        const std::vector<PeakEntry>& entries) const {
  ChannelStrokes out;
  const ViewSource& source = g_.Source();
  const ViewState& state = g_.State();
  const int n = g_.Channels()[static_cast<size_t>(track)];
  const bool silenced = source.TrackSilenced(track);
  const SampleSpan data = source.TrackData(track);
  out.row = k;
  out.area = c.Intersect(r);
  if (state.editMode == 1 || state.editMode == 2) {
    out.background = spanPoints_ > 1 && !source.Selection().HasRange() ? 1 : 7;
  } else {
    out.background = silenced ? 7 : 1;
  }
  int64_t first = 0, last = 0;
  g_.GetVisibleRange(&first, &last);
  const double z = g_.GetZoom();
  // At least 1 even without a plan, because the remainder below divides by it.
  const int64_t s = plan.valid ? plan.step : std::max<int64_t>(TruncToInt64(z), 1);
  if (data.start > first) {
    const int64_t right = SaturatingAdd(r.left, TruncToInt64(g_.SampleToPixel(data.start - first)));
    out.noDataBefore = ViewRect{r.left, r.top, ToInt32(right), r.bottom}.Intersect(out.area);
  }
  if (last >= data.end) {
    int64_t x = SaturatingAdd(r.left, TruncToInt64(g_.SampleToPixel(SaturatingSub(data.end, first))));
    // A last column only partly filled with data still belongs to the waveform, so the empty area
    // starts one pixel later.
    if (z >= 1 && SaturatingSub(data.end, first) % s != 0) x = SaturatingAdd(x, 1);
    out.noDataAfter = ViewRect{ToInt32(x), r.top, r.right, r.bottom}.Intersect(out.area);
  }
  FillSelection(track, k, out.area, r, &out);
  if (!out.noDataBefore.Empty()) AddGrid(out.noDataBefore, r, &out.grid);
  if (!out.noDataAfter.Empty()) AddGrid(out.noDataAfter, r, &out.grid);
  AddReferenceLines(c, r, &out.reference);

  int ch = k;
  if (n >= 3) {
    ch = source.MultichannelViewOrder(k);
    // An order entry outside the track's channels falls back to the row's own, since the value
    // selects entries below.
    if (ch < 0 || ch >= n) ch = k;
  }
  out.channel = ch;
  out.waveColour = WaveColor(silenced, ch);
  out.selectedColour = state.editMode == 0 ? 1 : out.waveColour;
  // Depends on the edges set by FillSelection above; a silenced track keeps its wave colour inside
  // the selection.
  out.selectionPen = !silenced && out.selected && out.selectionRight > out.selectionLeft;

  if (source.ShowChannelLabels() && n > 1 && ch < 6) {
    out.label.text = kChannelNames[ch];
    const FontMetrics font = source.Font(8);
    const int32_t x = ToInt32(TruncToInt64(g_.SampleToPixel(SaturatingSub(data.start, state.scrollOrigin))) + 4);
    out.label.rect = {x, r.top + 2, ToInt32(int64_t{x} + source.TextWidth(8, out.label.text)), r.top + 2 + font.height};
    out.label.shown = out.label.rect.Meets(c);
  }
  if (data.Empty() || !plan.valid) return out;

  // The columns start where the fetch started, so entry and column always agree.
  const ViewRect strokeRect{r.left, r.top + 2, r.right, r.bottom - 2};
  const int32_t fullScale = FullScale(source.BitsPerSample());
  const int magnification = state.magnification;
  const int32_t w = plan.width;
  int64_t p = plan.first;
  // Can be negative, as the plan may start a column before the scroll origin.
  int64_t xo = TruncToInt64(g_.SampleToPixel(SaturatingSub(p, state.scrollOrigin)));
  const int pencilRow = g_.GetChannelRow(track, k);
  const bool pencil = pencil_.row >= 0 && pencil_.row == pencilRow;
  const int64_t pencilAt = source.Selection().start;
  auto inSelection = [&](int32_t x) { return out.selectionPen && out.selectionLeft <= x && x < out.selectionRight; };
  bool havePrevious = false;
  int32_t px = 0, py1 = 0, py2 = 0;
  out.columns.reserve(entries.size() / static_cast<size_t>(std::max(n, 1)) + 1);
  // Position and pixel advance in the loop header, so the skips below cannot shift later columns
  // against their samples.
  for (size_t i = static_cast<size_t>(ch); i < entries.size(); i += static_cast<size_t>(n), xo += w, p += s) {
    const int32_t x = ToInt32(SaturatingAdd(r.left, xo));
    // A skipped column does not become the previous one, so no connector is drawn out of the empty
    // area.
    if (!out.noDataBefore.Empty() && x < out.noDataBefore.right) continue;
    int64_t lo = entries[i].minimum, hi = entries[i].maximum;
    // While the pencil is on this row, its value replaces the stored peak in the column that
    // starts exactly at the selection's start.
    if (pencil && p == pencilAt) lo = hi = pencil_.value;
    const int32_t y1 = ValueToY(strokeRect, lo, magnification, fullScale);
    const int32_t y2 = ValueToY(strokeRect, hi, magnification, fullScale);
    // The first drawn column has no neighbour and connects to itself.
    if (!havePrevious) {
      px = x;
      py1 = y1;
      py2 = y2;
      havePrevious = true;
    }
    // Filled in place: a column built aside and copied in costs a stall on every column.
    WaveColumn& column = out.columns.emplace_back();
    column.x = x;
    if (state.sampleLevelZoom) {
      column.point = true;
      // The point goes to the middle of a wide sample; its colour still follows the column's left
      // edge.
      column.x = w > 1 ? x + w / 2 : x;
      column.y1 = column.y2 = y2;
      column.colour = inSelection(x) ? out.selectedColour : out.waveColour;
      continue;
    }
    column.y1 = y1;
    column.y2 = y2;
    column.colour = inSelection(x) ? out.selectedColour : out.waveColour;
    const int connector = inSelection(px) ? out.selectedColour : out.waveColour;
    column.toPreviousMinimum = {x, y2, px, py1, connector};
    // When both columns are single values, the second connector would repeat the first, so it is
    // left out.
    if (y1 != y2 || py1 != py2) {
      column.hasToPreviousMaximum = true;
      column.toPreviousMaximum = {x, y1, px, py2, connector};
    }
    px = x;
    py1 = y1;
    py2 = y2;
  }
  return out;
}
