// The model's inputs read from a live document: its tracks through the engine, its selection and
// markers, the skin's measures and the program's display settings.
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "editor/view/model/view_inputs.h"

class CQnMultiTrackDoc;

class DocumentViewSource final : public ViewSource {
 public:
  void SetDocument(CQnMultiTrackDoc* document) { document_ = document; }
  CQnMultiTrackDoc* Document() const { return document_; }
  // The time ruler's tick layout and snapping, once a ruler gives them; none meanwhile.
  void SetTicks(const TickLayout& ticks) { ticks_ = ticks; }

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
  TickLayout Ticks() const override { return ticks_; }
  int64_t SnapToTick(int64_t position) const override { return position; }
  bool QuickPeaks() const override;
  bool ShowChannelLabels() const override;
  int MultichannelViewOrder(int row) const override;

 private:
  CQnMultiTrackDoc* document_ = nullptr;
  TickLayout ticks_;
  mutable SelectionInput selection_;
};
