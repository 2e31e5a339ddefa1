// A stand-in for the multitrack view as the panes' host: rectangles, rows and conversions come from
// the view model's geometry over a view source (a table, or the real document), and every call the
// panes make of the view, its track pane, markers and dialogs is recorded.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/pane_host.h"
#include "editor/kit/skin_images.h"
#include "editor/viewmodel/view_geometry.h"

namespace panes_test {

// Lets panes be driven and observed without a real view. A pane's question goes to TestPaneHost,
// which builds a ViewGeometry from the ViewSource and its own public state, or answers from a
// field or function that the test has set. Calls with an effect mostly end as short strings in
// log, while envelope editors made by the host write to envelopeLog. DocumentViewSource reads the
// document afresh on each query, so edits show up at once. The document, the source and the logs
// are borrowed through plain pointers and references, so they must outlive the objects that use
// them.
inline RECT ToRect(const ViewRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The real document as the model's source.
class DocumentViewSource final : public ViewSource {
 public:
  // The document must not be null, as the queries use the pointer without a check.
  explicit DocumentViewSource(CQnMultiTrackDoc* document) : doc_(document) {}
  int TrackCount() const override { return static_cast<int>(doc_->GetTrackCount()); }
  int TrackChannels(int t) const override { return doc_->GetTrackChannels(t); }
  bool TrackMinimized(int) const override { return false; }
  SampleSpan TrackData(int t) const override {
    // Both ends start at zero, so a span the document doesn't fill in reads as the empty range
    // 0..0.
    int64_t s = 0, e = 0;
    doc_->GetTrackSpan(t, &s, &e);
    return {s, e};
  }
  bool TrackSilenced(int) const override { return false; }
  ITrack* EngineTrack(int t) const override {
    // Resizing comes before the range check so that references to removed tracks are dropped:
    // going from three tracks to two releases slot 2. The max keeps a negative count from turning
    // into a huge size_t.
    held_.resize(static_cast<size_t>(std::max(TrackCount(), 0)));
    if (t < 0 || t >= TrackCount()) return nullptr;
    // The slot owns the reference and the caller gets a plain pointer without one. That pointer is
    // covered only until the same track is asked for again or its slot is dropped.
    doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), held_[static_cast<size_t>(t)].ReleaseAndGetAddressOf());
    return held_[static_cast<size_t>(t)].Get();
  }
  int64_t Length() const override { return doc_->GetTotalLength(); }
  DWORD SampleRate() const override { return doc_->GetSampleRate(); }
  int BitsPerSample() const override { return doc_->GetBitsPerSample(); }
  int OutputChannels() const override { return 2; }
  bool Option(int id) const override { return doc_->GetViewOption(static_cast<UINT>(id)) != 0; }
  bool LinkTracks() const override { return doc_->GetLinkTracks() != 0; }
  bool CanEditNow() const override { return doc_->CanEditNow() != 0; }
  bool MixOption() const override { return false; }
  // Rebuilt from the edit tool on each call and returned by reference to one shared member, so a
  // caller that needs the old selection must copy it before asking again. Without a tool the
  // result is a default SelectionInput with no row flags added.
  const SelectionInput& Selection() const override {
    WaveEditTool* tool = doc_->GetEditTool();
    selection_ = SelectionInput{};
    if (tool) {
      tool->GetSelection(&selection_.start, &selection_.end);
      for (int r = 0; r < tool->RowFlagCount(); ++r) selection_.rowFlags.push_back(tool->IsChannelRowSelected(r) != 0);
    }
    return selection_;
  }
  std::vector<MarkerRecord> MarkersOverlapping(int, int64_t, int64_t) const override { return {}; }
  ImageSize SkinImage(int index) const override {
    const SIZE s = GetSkinImageSize(index);
    return {s.cx, s.cy};
  }
  FontMetrics Font(int) const override { return {13, 8}; }
  // A fixed 6 pixels per character makes layouts independent of the installed fonts: a label of 5
  // characters is 30 wide.
  int TextWidth(int, const std::string& text) const override { return static_cast<int>(text.size()) * 6; }
  TickLayout Ticks() const override { return {}; }
  // Positions come back unchanged, so tests can expect the exact sample they asked for.
  int64_t SnapToTick(int64_t p) const override { return p; }
  bool QuickPeaks() const override { return false; }
  bool ShowChannelLabels() const override { return false; }
  int MultichannelViewOrder(int row) const override { return row; }

 private:
  CQnMultiTrackDoc* doc_;
  // Mutable because the const queries refill these two members as storage for what they return.
  mutable std::vector<vs::com::ComPtr<ITrack>> held_;
  mutable SelectionInput selection_;
};

class TestPaneHost;

// Records what the session asks of an envelope: loads, hot points, commits (each giving an empty,
// already executed transaction as its command) and point edits.
class RecordingEnvelopeEditor final : public PaneEnvelopeEditor {
 public:
  explicit RecordingEnvelopeEditor(std::vector<std::string>* log) : log_(log) {}
  void Load(int track, int type, int64_t start, int64_t end) override {
    // The type is kept because Commit isn't given one and writes it into its own log line.
    type_ = type;
    log_->push_back("load " + std::to_string(track) + " " + std::to_string(type) + " " + std::to_string(start) + ".." +
                    std::to_string(end));
  }
  // Logs for example "commit 2 4410 0.50" after a Load of type 2. It returns 0 if the transaction
  // can't be made and otherwise 1, with the command handed over through the out parameter. The
  // text is logged in both cases.
  LONG Commit(int64_t position, float value, IEditCommand** command) override {
    char text[96];
    std::snprintf(text, sizeof(text), "commit %d %lld %.2f", type_, static_cast<long long>(position), value);
    log_->push_back(text);
    if (doccmd::Transaction("point", command) < 0) return 0;
    return 1;
  }
  void SetHotPoint(int64_t position) override { log_->push_back("hot " + std::to_string(position)); }
  void ClearHotPoint() override { log_->push_back("clear hot"); }
  // Reports success but adds nothing to the command list, so only the log shows that the call
  // came.
  LONG EditPoints(int64_t position, IEditCommandList*) override {
    log_->push_back("points " + std::to_string(position));
    return 1;
  }

 private:
  std::vector<std::string>* log_;
  // Stays -1 until the first Load, so a commit logged with -1 came before any envelope was loaded.
  int type_ = -1;
};

class TestPaneHost final : public PaneHost {
 public:
  TestPaneHost(const ViewSource& source, CQnMultiTrackDoc* document, int width, int height)
      : source_(source), doc_(document), width_(width), height_(height) {
    // Gives a usable zoom of 28224 from the start, since GetZoom answers -1 for raw values below
    // 1.
    state.rawZoom = 441 * 64;
  }

  // Built anew for each question, so a change to state, size or source counts from the next call
  // on, with nothing to refresh.
  ViewGeometry Geometry() const { return ViewGeometry(source_, state, width_, height_); }
  void SetSize(int width, int height) { width_ = width, height_ = height; }

  CQnMultiTrackDoc* GetDocument() override { return doc_; }
  double GetZoom(BOOL raw) override { return state.rawZoom >= 1 ? Geometry().GetZoom(raw != 0) : -1; }
  double SampleToPixel(int64_t offset) override { return Geometry().SampleToPixel(offset); }
  int64_t PixelToSample(double pixels) override { return Geometry().PixelToSample(pixels); }
  double SamplesToTime(int64_t samples) override { return Geometry().SamplesToTime(samples); }
  double TimeToPixel(double time) override { return Geometry().TimeToPixel(time); }
  int64_t XToSample(int x) override { return Geometry().XToSample(x); }
  int64_t GetScrollOrigin() override { return state.scrollOrigin; }
  int64_t GetPlayPosition() override { return state.playPosition; }
  int64_t GetEditCursor() override { return state.editCursor; }
  BOOL IsBusy() override { return busy; }
  BOOL IsCursorShown() override { return cursorShown; }
  void SetEditCursor(int64_t position) override {
    state.editCursor = position;
    log.push_back("cursor " + std::to_string(position));
  }
  // Gives -1 when there is no document, no edit tool or no ordered selection. The start is fetched
  // only because the call returns both ends.
  int64_t GetSelectionEnd() override {
    WaveEditTool* tool = doc_ ? doc_->GetEditTool() : nullptr;
    int64_t s = 0, e = 0;
    return tool && tool->GetOrderedSelection(&s, &e) ? e : -1;
  }
  RECT GetTrackRowsRect(int track) override { return ToRect(Geometry().GetTrackRowsRect(track)); }
  RECT GetChannelRect(int track, int channel) override { return ToRect(Geometry().GetChannelRect(track, channel)); }
  int TrackFromY(int y, BOOL strict) override {
    // A test can set trackFromY to return any track number; while it is empty the geometry
    // answers.
    return trackFromY ? trackFromY(y, strict) : Geometry().TrackFromY(y, strict != 0);
  }
  int GetFirstVisibleRow() override { return Geometry().FirstVisibleRow(); }
  void UpdateVertScrollBar() override { log.push_back("vscroll"); }
  BOOL IsTransportIdle() override { return transportIdle; }
  BOOL IsControllerPaused() override { return paused; }
  // Goes to a field instead of the log, so only the last track is kept.
  void ShowTrackLabelTip(int track) override { labelTip = track; }
  void OnTrackLButtonDown(int x, int y) override { log.push_back("track click " + std::to_string(x) + "," + std::to_string(y)); }
  BOOL IsOverMarkerEdge() override { return overMarkerEdge; }
  void RefreshMixerMeters() override { log.push_back("meters"); }
  void OnSelectionLButtonDown(CWnd*, int x, int, UINT) override { log.push_back("select " + std::to_string(x)); }
  void UpdateCursor(BOOL show) override { log.push_back(show ? "cursor line on" : "cursor line off"); }
  void ShowPlayCursor(BOOL show) override { log.push_back(show ? "overlay on" : "overlay off"); }
  void PaintBuffered(const RECT& r) override { log.push_back("paint " + std::to_string(r.top) + ".." + std::to_string(r.bottom)); }
  LONG GetChannelValue(int row, int64_t position) override { return channelValue ? channelValue(row, position) : 0; }
  std::unique_ptr<PaneEnvelopeEditor> CreateEnvelopeEditor() override {
    // The caller owns the editor, but it writes into this host's envelopeLog and so must not be
    // used after the host is gone. Several editors share that log in the order of their calls.
    return std::make_unique<RecordingEnvelopeEditor>(&envelopeLog);
  }
  LONG MarkerHitTest(int row, int x, int y) override { return markerAt && markerAt(row, x, y) ? 1 : 0; }
  void DrawMarkerLabels(HDC, int row) override { log.push_back("labels " + std::to_string(row)); }
  int MarkerLabelCount(int) override { return -1; }
  void TrackMarkerDrag(int x, int) override { log.push_back("marker drag " + std::to_string(x)); }
  void OnMarkerTrackClick(CWnd*, LONG id, int, int, UINT) override { log.push_back("marker click " + std::to_string(id)); }
  LONG GetHotMarker() override { return hotMarker; }
  void RunTrackPropertiesDialog(int track) override { log.push_back("properties " + std::to_string(track)); }

  // Compares whole strings, so "cursor 10" doesn't match "cursor 100". It looks only in log, not
  // in envelopeLog, and tells nothing about order or number of calls.
  bool Logged(const std::string& call) const { return std::find(log.begin(), log.end(), call) != log.end(); }

  ViewState state;
  BOOL busy = FALSE, cursorShown = TRUE, transportIdle = TRUE, paused = FALSE, overMarkerEdge = FALSE;
  // The initial -2 remains until ShowTrackLabelTip is called.
  int labelTip = -2;
  LONG hotMarker = 0;
  std::function<LONG(int, int64_t)> channelValue;
  std::function<bool(int, int, int)> markerAt;
  // In place of the geometry's answer (a track the document may no longer have).
  std::function<int(int, BOOL)> trackFromY;
  std::vector<std::string> log;
  std::vector<std::string> envelopeLog;

 private:
  // Held by reference, so a temporary source must not be passed to the constructor.
  const ViewSource& source_;
  CQnMultiTrackDoc* doc_;
  int width_, height_;
};

}  // namespace panes_test
