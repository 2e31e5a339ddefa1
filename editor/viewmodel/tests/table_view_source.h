// The view model's inputs as tables: tracks, document values, selection, markers and measures.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/viewmodel/view_inputs.h"

// One track of the table. Samples come from `sample` when it is set, otherwise the base class
// reads through `engine`, a plain pointer that is not released here.
struct TableTrack {
  int channels = 2;
  bool minimized = false;
  SampleSpan data{0, 0};
  bool silenced = false;
  ITrack* engine = nullptr;
  // Sample value at a position and channel; without it the engine track is read.
  std::function<int32_t(int64_t, int)> sample;
};

// A ViewSource whose answers are public fields, so a test sets up a document by assignment and may
// change it between two drawings. Track numbers are looked up with at(), so a bad one throws
// instead of reading past the table.
class TableViewSource : public ViewSource {
 public:
  std::vector<TableTrack> tracks;
  int64_t length = 0;
  DWORD rate = 44100;
  int bits = 16;
  int outputs = 2;
  // The ids of the options that are on; an id that is missing counts as off.
  std::set<int> options;
  bool link = false, canEdit = true, mix = false;
  SelectionInput selection;
  // Marker records; their track field holds the track index here (-1 all tracks).
  std::vector<MarkerRecord> markers;
  std::map<int, ImageSize> images{{kImageViewTopLeft, {120, 24}}, {kImageViewRuler2, {40, 24}},
                                  {kImageNaviBackground, {0, 20}}, {kImageCueFlag, {9, 12}},
                                  {kImageSectionStart, {6, 12}},    {kImageSectionEnd, {6, 12}},
                                  {kImageLoopStart, {8, 12}},       {kImageLoopEnd, {8, 12}},
                                  {kImageGroupButton, {96, 14}}};
  FontMetrics font{10, 8};
  int charWidth = 6;  // every character, whatever its bytes
  TickLayout ticks;
  int64_t snapStep = 1000;
  bool quick = false, labels = true;
  std::array<int, 6> viewOrder{0, 1, 2, 3, 4, 5};
  // At most this many entries are delivered; a negative value fails the read.
  long peakLimit = 1 << 30;
  HRESULT peakFailure = E_FAIL;
  // Every plan passed to a table read, in call order, failed reads included. It is mutable because
  // ReadPeaks is const, and reads that go to the engine track are not recorded.
  mutable std::vector<PeakFetchPlan> plans;

  int TrackCount() const override { return static_cast<int>(tracks.size()); }
  int TrackChannels(int t) const override { return tracks.at(static_cast<size_t>(t)).channels; }
  bool TrackMinimized(int t) const override { return tracks.at(static_cast<size_t>(t)).minimized; }
  SampleSpan TrackData(int t) const override { return tracks.at(static_cast<size_t>(t)).data; }
  bool TrackSilenced(int t) const override { return tracks.at(static_cast<size_t>(t)).silenced; }
  ITrack* EngineTrack(int t) const override { return tracks.at(static_cast<size_t>(t)).engine; }
  int64_t Length() const override { return length; }
  DWORD SampleRate() const override { return rate; }
  int BitsPerSample() const override { return bits; }
  int OutputChannels() const override { return outputs; }
  bool Option(int id) const override { return options.count(id) != 0; }
  bool LinkTracks() const override { return link; }
  bool CanEditNow() const override { return canEdit; }
  bool MixOption() const override { return mix; }
  const SelectionInput& Selection() const override { return selection; }
  // A negative `e` means no upper end. The track must match exactly, so markers for all tracks are
  // returned only when -1 is asked for.
  std::vector<MarkerRecord> MarkersOverlapping(int track, int64_t s, int64_t e) const override {
    std::vector<MarkerRecord> out;
    for (const MarkerRecord& r : markers) {
      if (r.id < 0 || r.track != track || r.end < s || (e >= 0 && r.start > e)) continue;
      // A span that ends exactly at `s` doesn't overlap, but a point marker there does. For 100 to
      // 200, a span 50 to 100 is left out, a point at 100 is kept, and so is a span that starts at
      // 200.
      if (r.start != r.end && r.end <= s) continue;
      out.push_back(r);
    }
    return out;
  }
  ImageSize SkinImage(int index) const override {
    auto found = images.find(index);
    return found == images.end() ? ImageSize{} : found->second;
  }
  FontMetrics Font(int) const override { return font; }
  int TextWidth(int, const std::string& text) const override {
    int count = 0;
    // Counts the bytes that don't continue a UTF-8 character, so a letter stored in two bytes is
    // still one character, 6 units wide by default.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count * charWidth;
  }
  TickLayout Ticks() const override { return ticks; }
  // Rounds down to a multiple of the step, 2999 to 2000 by default. Negative positions are
  // returned unchanged, since integer division would round them up towards 0. The step must not be
  // 0.
  int64_t SnapToTick(int64_t p) const override { return p < 0 ? p : p / snapStep * snapStep; }
  bool QuickPeaks() const override { return quick; }
  bool ShowChannelLabels() const override { return labels; }
  int MultichannelViewOrder(int row) const override { return viewOrder.at(static_cast<size_t>(row)); }

  // The position is not checked against the track's data, unlike in ReadPeaks, so the sample
  // function has to cope with whatever it is asked.
  bool SampleValue(int t, int channel, int64_t p, LONG* value) const override {
    const TableTrack& track = tracks.at(static_cast<size_t>(t));
    if (!track.sample) return ViewSource::SampleValue(t, channel, p, value);
    *value = track.sample(p, channel);
    return true;
  }

  // Column minima and maxima of the table's samples (of a column's first 65536 at most); silence
  // before the data, nothing after it.
  std::vector<PeakEntry> ReadPeaks(int t, const PeakFetchPlan& plan, HRESULT* result) const override {
    const TableTrack& track = tracks.at(static_cast<size_t>(t));
    if (!track.sample) return ViewSource::ReadPeaks(t, plan, result);
    plans.push_back(plan);
    std::vector<PeakEntry> out;
    *result = peakLimit < 0 ? peakFailure : S_OK;
    if (peakLimit < 0) return out;
    const int n = track.channels;
    // The plan's limit admits whole columns only: 5 entries with 2 channels give 2 columns. The
    // peak limit can cut inside a column, so 7 gives three full columns and channel 0 of the
    // fourth.
    for (int64_t column = 0; out.size() + n <= plan.entries && static_cast<long>(out.size()) < peakLimit; ++column) {
      const int64_t from = plan.first + column * plan.step;
      // Ends the read at the first column that starts at or past the end of the data.
      if (from >= track.data.end) break;
      for (int k = 0; k < n && static_cast<long>(out.size()) < peakLimit; ++k) {
        // The extremes start out reversed so that the first sample replaces both.
        PeakEntry e{INT32_MAX, INT32_MIN};
        for (int64_t p = from; p < from + std::min<int64_t>(plan.step, 65536); ++p) {
          // A column that straddles either end of the data mixes in zeros. With data up to 2000, a
          // column from 1900 with step 300 sees 100 real samples and then silence.
          const int32_t v = p >= track.data.start && p < track.data.end ? track.sample(p, k) : 0;
          e.minimum = std::min(e.minimum, v);
          e.maximum = std::max(e.maximum, v);
        }
        out.push_back(e);
      }
    }
    return out;
  }

  // Replaces the whole selection of rows. Fill `tracks` first, since the flags are sized from
  // their channels. `first` must not be negative; a `last` past the end sets no further flags but
  // is still stored as the current row.
  void SelectRows(int first, int last) {
    int rows = 0;
    for (const auto& t : tracks) rows += t.channels;
    selection.rowFlags.assign(static_cast<size_t>(rows), false);
    for (int r = first; r <= last && r < rows; ++r) selection.rowFlags[static_cast<size_t>(r)] = true;
    selection.anchorRow = first;
    selection.currentRow = last;
  }
};

inline MarkerRecord Marker(LONG id, LONG type, LONG track, int64_t start, int64_t end, const std::string& name = "") {
  MarkerRecord r;
  r.id = id;
  r.type = type;
  r.track = track;
  r.start = start;
  r.end = end;
  // Longer names are cut at 255 characters. No terminator is written here, so the rest of the
  // field keeps what a new record holds.
  for (size_t i = 0; i < name.size() && i < 255; ++i) r.name[i] = name[i];
  return r;
}
