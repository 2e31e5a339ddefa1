// What the multitrack view's model reads: plain values and one read-only interface over the
// document, its selection, its markers and the layout's measures. The view implements it over the
// document; the tests over tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records/marker_record.h"
#include "kernel/errors.h"
#include "kernel/types.h"

struct ITrack;
struct IPeakReader;

// A rectangle in pixels, right and bottom exclusive.
struct ViewRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  ViewRect Intersect(const ViewRect& o) const {
    ViewRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    return r.Empty() ? ViewRect{} : r;
  }
  bool Meets(const ViewRect& o) const { return !Intersect(o).Empty(); }
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct SampleSpan {
  int64_t start = 0, end = 0;
  bool Empty() const { return end <= start; }
  friend bool operator==(const SampleSpan&, const SampleSpan&) = default;
};

// View options the model reads (View menu command ids).
inline constexpr int kOptionTimeRuler = 1010;
inline constexpr int kOptionTrackHeader = 1011;
inline constexpr int kOptionMarkers = 1014;
inline constexpr int kOptionVideoTrack = 1017;
inline constexpr int kOptionSpectrum = 1018;
inline constexpr int kOptionVolumeEnvelope = 1023;
inline constexpr int kOptionPanLeftRight = 1115;
inline constexpr int kOptionPanFrontRear = 1116;

// Skin images the layout measures.
inline constexpr int kImageGroupButton = 0;
inline constexpr int kImageCueFlag = 3;
inline constexpr int kImageSectionStart = 4;
inline constexpr int kImageSectionEnd = 5;
inline constexpr int kImageLoopStart = 6;
inline constexpr int kImageLoopEnd = 7;
inline constexpr int kImageViewTopLeft = 21;
inline constexpr int kImageViewRuler2 = 25;
inline constexpr int kImageNaviBackground = 98;

// The selection as the selection tool holds it.
struct SelectionInput {
  int64_t start = 0, end = 0;  // in the order set
  int anchorRow = 0, currentRow = 0;
  std::vector<bool> rowFlags;
  bool allRows = false;
  int previousAnchor = -1, previousCurrent = -1;

  bool HasRange() const { return start != end; }
  SampleSpan Ordered() const { return {std::min(start, end), std::max(start, end)}; }
  bool RowSelected(int row) const { return row >= 0 && row < static_cast<int>(rowFlags.size()) && rowFlags[static_cast<size_t>(row)]; }
};

// The time ruler's ticks over the track area: the first tick's x offset from the area's left, its
// running index and the spacing, all for the current zoom and origin.
struct TickLayout {
  double firstOffset = 0;
  int64_t firstIndex = 0;
  double spacing = 0;
};

struct FontMetrics {
  int height = 0;
  int maxCharWidth = 0;
};

struct ImageSize {
  int width = 0, height = 0;
};

// One min/max pair of a screen column of one channel.
struct PeakEntry {
  int32_t minimum = 0, maximum = 0;
  friend bool operator==(const PeakEntry&, const PeakEntry&) = default;
};

// The columns one paint of a track fetches: column step s (the reader's block size) and width w
// in pixels, the entries wanted, the first position and the quick flag.
struct PeakFetchPlan {
  bool valid = false;  // false without a zoom or a track area to draw into
  DWORD step = 1;
  int32_t width = 1;
  DWORD entries = 0;
  int64_t first = 0;
  LONG quick = 0;
};

// Seek, read and close through the track's peak reader; the entries read (none on a failure).
std::vector<PeakEntry> ReadPeakEntries(ITrack* track, const PeakFetchPlan& plan, HRESULT* result = nullptr);
// The same through a peak reader of the plan's step and quick flag, which stays usable after.
std::vector<PeakEntry> ReadPeakEntriesFrom(IPeakReader* reader, const PeakFetchPlan& plan, HRESULT* result = nullptr);

class ViewSource {
 public:
  virtual ~ViewSource() = default;

  // Tracks, by index.
  virtual int TrackCount() const = 0;
  virtual int TrackChannels(int track) const = 0;
  virtual bool TrackMinimized(int track) const = 0;
  // The track's data: [start, start + length).
  virtual SampleSpan TrackData(int track) const = 0;
  virtual bool TrackSilenced(int track) const = 0;
  // The engine track, or null; the model only reads through it.
  virtual ITrack* EngineTrack(int track) const = 0;
  // The track's peaks for a plan: through the engine track's peak reader.
  virtual std::vector<PeakEntry> ReadPeaks(int track, const PeakFetchPlan& plan, HRESULT* result) const {
    return ReadPeakEntries(EngineTrack(track), plan, result);
  }
  // One sample of a channel: through the engine track; false when it can't be read.
  virtual bool SampleValue(int track, int channel, int64_t position, LONG* value) const;

  // The document.
  virtual int64_t Length() const = 0;
  virtual DWORD SampleRate() const = 0;
  virtual int BitsPerSample() const = 0;
  virtual int OutputChannels() const = 0;
  virtual bool Option(int id) const = 0;
  virtual bool LinkTracks() const = 0;
  virtual bool CanEditNow() const = 0;
  // The envelope mix option of the engine (read automation).
  virtual bool MixOption() const = 0;

  virtual const SelectionInput& Selection() const = 0;
  // Live markers of a track index (-1: all tracks) that reach into [start, end], in array order.
  virtual std::vector<MarkerRecord> MarkersOverlapping(int track, int64_t start, int64_t end) const = 0;

  // Layout measures.
  virtual ImageSize SkinImage(int index) const = 0;
  virtual FontMetrics Font(int gdiObject) const = 0;
  virtual int TextWidth(int gdiObject, const std::string& text) const = 0;
  virtual TickLayout Ticks() const = 0;
  // The time ruler's last tick at or before a position.
  virtual int64_t SnapToTick(int64_t position) const = 0;

  // Settings: "WaveShowMode" 0 reads quick peaks; "ShowChannelLabel"; the multichannel view order.
  virtual bool QuickPeaks() const = 0;
  virtual bool ShowChannelLabels() const = 0;
  virtual int MultichannelViewOrder(int row) const = 0;
};
