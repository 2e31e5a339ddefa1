// The model's inputs read from a live document: its tracks through the engine, its selection and
// markers, the skin's measures and the program's display settings.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "editor/viewmodel/view_inputs.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/track_interfaces.h"

class CQnMultiTrackDoc;
class TimeRuler;

class DocumentViewSource final : public ViewSource {
 public:
  void SetDocument(CQnMultiTrackDoc* document) { document_ = document; }
  CQnMultiTrackDoc* Document() const { return document_; }
  // The time ruler whose tick layout the grid follows and whose ticks positions snap to; without
  // one there are no ticks and nothing snaps.
  void SetRuler(const TimeRuler* ruler) { ruler_ = ruler; }

  int TrackCount() const override;
  int TrackChannels(int track) const override;
  bool TrackMinimized(int track) const override;
  SampleSpan TrackData(int track) const override;
  bool TrackSilenced(int track) const override;
  ITrack* EngineTrack(int track) const override;
  int64_t Length() const override;
  DWORD SampleRate() const override;
  int BitsPerSample() const override;
  int OutputChannels() const override;
  bool Option(int id) const override;
  bool LinkTracks() const override;
  bool CanEditNow() const override;
  bool MixOption() const override;
  const SelectionInput& Selection() const override;
  std::vector<MarkerRecord> MarkersOverlapping(int track, int64_t start, int64_t end) const override;
  ImageSize SkinImage(int index) const override;
  FontMetrics Font(int gdiObject) const override;
  int TextWidth(int gdiObject, const std::string& text) const override;
  TickLayout Ticks() const override;
  int64_t SnapToTick(int64_t position) const override;
  bool QuickPeaks() const override;
  bool ShowChannelLabels() const override;
  int MultichannelViewOrder(int row) const override;
  // Through a reader kept while a PeakReaderHold lives.
  std::vector<PeakEntry> ReadPeaks(int track, const PeakFetchPlan& plan, HRESULT* result) const override;

  // While one lives, the peak readers made are kept by track, block and quick flag and read through
  // again: the paints of one scroll read each track up to three times, and nothing edits the
  // document in between. Holds nest; the readers go with the last.
  class PeakReaderHold {
   public:
    explicit PeakReaderHold(const DocumentViewSource& source) : source_(source) { ++source_.holds_; }
    ~PeakReaderHold() {
      if (--source_.holds_ == 0) source_.readers_.clear();
    }
    PeakReaderHold(const PeakReaderHold&) = delete;
    PeakReaderHold& operator=(const PeakReaderHold&) = delete;

   private:
    const DocumentViewSource& source_;
  };

 private:
  struct KeptReader {
    vs::com::ComPtr<ITrack> track;
    DWORD step;
    LONG quick;
    vs::com::ComPtr<IPeakReader> reader;
  };
  mutable int holds_ = 0;
  mutable std::vector<KeptReader> readers_;

  CQnMultiTrackDoc* document_ = nullptr;
  const TimeRuler* ruler_ = nullptr;
  mutable SelectionInput selection_;
  // Measures by font handle: a font never changes under its handle, and every paint measures the
  // same labels again.
  mutable std::map<const void*, FontMetrics> fonts_;
  mutable std::map<std::pair<const void*, std::string>, int> widths_;
};
