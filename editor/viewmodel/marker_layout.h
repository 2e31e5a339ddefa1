// What the markers show and do in the time ruler (all-tracks markers, track -1) and in the track
// pane's marker lanes: flags, names and lines, the area around a flag, the marker edge under the
// mouse, a drag's arithmetic, the active marker's rule, the rows a marker's range selects, and
// the label editor's place, size and Enter decision.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/viewmodel/view_geometry.h"

// Skin resources of the markers.
inline constexpr int kImageCueLine = 99;
inline constexpr int kImageLoopLine = 100;
inline constexpr int kImageSectionLine = 101;
inline constexpr int kMarkerFont = 2;       // flags and names
inline constexpr int kLabelEditFont = 0;    // the label editor
inline constexpr size_t kShownNameCharacters = 16;

// The record's name: up to its terminator or its 256 bytes, cut on a whole UTF-8 character.
std::string MarkerNameText(const MarkerRecord& record);
// The first `count` whole characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count);

struct MarkerFlag {
  int image = 0;
  int32_t x = 0, y = 0;  // the image's top-left corner
};

struct MarkerLabel {
  LONG id = 0;
  LONG kind = 0;
  std::vector<MarkerFlag> flags;
  int32_t nameLeft = 0;  // the name is drawn single-line, top-aligned, from here in the name band
  std::string name;      // its first 16 characters
  int colour = 0;
};

struct MarkerLabels {
  bool drawn = false;
  int32_t baseline = 0;
  ViewRect nameBand;
  std::vector<MarkerLabel> labels;
};

struct MarkerLine {
  ViewRect rect;  // one pixel wide
  int image = 0;
};

struct MarkerHit {
  bool hit = false;
  LONG id = 0;
  int edge = 0;  // 4 start, 5 end
};

// A marker drag: what each mouse position does to the record.
class MarkerDrag {
 public:
  // `edge` 5 drags by the end; the press x and the track area's left and right clip the pointer.
  MarkerDrag(const MarkerRecord& record, int edge, int32_t pressX, int32_t clipLeft, int32_t clipRight);
  struct Step {
    int scroll = 0;  // -1 a line left, 1 a line right
    bool changed = false;
  };
  // `snap`: the Alt key, which snaps to the time ruler's last tick at or before the position.
  Step MoveTo(const ViewGeometry& geometry, int32_t x, bool snap);
  const MarkerRecord& Record() const { return record_; }
  const MarkerRecord& Saved() const { return saved_; }
  bool Moved() const { return moved_; }

 private:
  MarkerRecord record_, saved_;
  int edge_;
  int32_t pressX_, left_, right_;
  int64_t length_, last_;
  bool passed_ = false;
  bool moved_ = false;
};

// The rows and range that selecting a marker's range sets.
struct MarkerSelection {
  int firstRow = 0, lastRow = -1;
  bool allRows = true;
  int64_t start = 0, end = 0;
};

// The label editor's place and size in view coordinates, and its screen rectangle as a view one.
struct LabelEditorPlace {
  int32_t x = 0, y = 0, width = 0, height = 0;
  ViewRect rect;
};

// What Enter in the label editor asks for.
struct LabelEnter {
  enum Kind { kUnchanged, kRename, kDelete } kind = kUnchanged;
  std::string name;
};

class MarkerLayout {
 public:
  // `rulerHeight`: the time ruler's client height. Tracks are indexes (-1 the ruler).
  MarkerLayout(const ViewGeometry& geometry, int32_t rulerHeight) : g_(geometry), rulerHeight_(rulerHeight) {}

  MarkerLabels Labels(int track) const;
  std::vector<MarkerLine> Lines(const ViewRect& rect, int track) const;
  // `track`: the marker's track index, -1 for all tracks.
  ViewRect FlagRect(const MarkerRecord& record, int track) const;
  MarkerHit HitTest(int track, int32_t x) const;
  // `origin`: the top-left of the ruler (all-tracks markers) or the track pane in the view.
  LabelEditorPlace PlaceLabelEditor(const MarkerRecord& record, int track, bool readOnly, int32_t originX,
                                    int32_t originY) const;

 private:
  int32_t Column(int64_t position) const;
  int32_t RulerMiddle() const { return 1 + (rulerHeight_ - 2) / 2; }
  std::vector<MarkerRecord> Sorted(int track, int64_t from, int64_t to) const;

  const ViewGeometry& g_;
  int32_t rulerHeight_;
};

// The active marker while the selection still fits it, else 0. `marker` is null when the id no
// longer names a live marker; `track` is its track index (-1 all tracks).
LONG HotMarker(LONG activeId, const MarkerRecord* marker, int track, const SelectionInput& selection);
// `track` the marker's track index (-1 all tracks) with its first row and channel count.
MarkerSelection SelectMarkerRange(const MarkerRecord& marker, int track, int firstRow, int channels);
// `text` as typed (at most 256 characters are read).
LabelEnter LabelEnterDecision(const std::string& text, const MarkerRecord& record);
