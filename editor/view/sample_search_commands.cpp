// Go to Zero Crossing and Go to Maximum Point: the view's half of the sample searches.
#include <algorithm>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/program_flags.h"
#include "editor/kit/progress_request.h"
#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/sample_search.h"
#include "editor/view/multitrack_view.h"
#include "ui/cursors.h"

namespace {

inline constexpr UINT kStringNoMemory = 20376;
inline constexpr UINT kStringSearchingMaximum = 61286;

// The main frame's progress display, reached with message 1034.
class FrameSearchProgress final : public SearchProgress {
 public:
  // The frame may be null: Send then does nothing and the search runs without a display.
  explicit FrameSearchProgress(HWND frame) : frame_(frame) {}
  void Open(const std::string& caption) override {
    record_ = ProgressRecord{};
    CopyTextField(record_.text, sizeof(record_.text), caption.c_str());
    Send(1);
  }
  bool Update(int percent) override {
    record_.position = percent;
    Send(2);
    // SendMessage returns only after the frame has handled the record, so a cancellation it
    // entered there is seen at once.
    return record_.cancelled != 0;
  }
  void Close(bool cancelled) override {
    record_.position = 100;
    Send(cancelled ? 6 : 4);
  }

 private:
  void Send(WPARAM code) {
    if (frame_) ::SendMessage(frame_, kProgressRecordMessage, code, reinterpret_cast<LPARAM>(&record_));
  }
  HWND frame_;
  ProgressRecord record_{};
};

// The wait cursor while a search runs.
class WaitCursor {
 public:
  // The previous cursor is kept and put back by the destructor, which covers the early returns of
  // the searches.
  WaitCursor() : old_(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(old_); }

 private:
  HCURSOR old_;
};

EditHost* Host() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

}  // namespace

// The condition for both searches and for enabling their commands. It asks for an idle view in
// edit mode 0, a document with tracks and length, and a selection on exactly one row, since a
// search examines a single channel.
bool CQnMultiTrackView::CanSearchSamples() {
  CQnMultiTrackDoc* document = Document();
  if (!document || IsBusy() || state_.editMode != 0) return false;
  HWND capture = ::GetCapture();
  // A capture held by this view or one of its children means a mouse action is still under way,
  // and a search would change the selection beneath it.
  if (capture && (capture == m_hWnd || ::IsChild(m_hWnd, capture))) return false;
  if (document->GetTrackCount() <= 0 || Source().Length() <= 0) return false;
  WaveEditTool* tool = document->GetEditTool();
  int first = 0, last = 0;
  return tool && tool->GetRowRange(&first, &last) && first == last && first >= 0;
}

void CQnMultiTrackView::OnUpdateSampleSearch(CCmdUI* ui) { ui->Enable(CanSearchSamples() ? TRUE : FALSE); }

// Translates the one selected row into the track, channel and data range to scan. On false the
// structure may be partly filled and must not be used.
bool CQnMultiTrackView::SearchChannelOf(SearchChannel* c, int* row) {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int first = 0, last = 0;
  if (!tool || !tool->GetRowRange(&first, &last) || first != last) return false;
  const ViewGeometry g = Geometry();
  int channel = 0;
  const int track = TrackOfRow(g.Channels(), first, &channel);
  if (track < 0) return false;
  const DocumentViewSource& source = Source();
  c->track = source.EngineTrack(track);
  c->channels = source.TrackChannels(track);
  // Multichannel tracks keep their channels in the display order's places.
  c->channel = c->channels <= 2 ? channel : source.MultichannelViewOrder(channel);
  c->bitsPerSample = source.BitsPerSample();
  const SampleSpan data = source.TrackData(track);
  c->dataStart = data.start;
  c->dataEnd = data.end;
  *row = first;
  // The mapped channel is checked against the track's channel count, because the display order can
  // yield a place that this track does not have.
  return c->track != nullptr && c->channel >= 0 && c->channel < c->channels;
}

// Scans backwards from the selection's start and forwards from its end. A selection is widened to
// the crossings on both sides, while a bare cursor jumps to one of the two.
void CQnMultiTrackView::OnGoToZeroCrossing() {
  if (!CanSearchSamples()) return;
  BusyGuard busy;
  WaitCursor wait;
  SearchChannel c;
  int row = 0;
  if (!SearchChannelOf(&c, &row)) return;
  WaveEditTool* tool = Document()->GetEditTool();
  int64_t s = 0, e = 0;
  tool->GetOrderedSelection(&s, &e);
  const DWORD rate = Source().SampleRate();
  // A second of samples, or the selection when that is shorter (an empty one takes the second).
  const int64_t wanted = e > s ? std::min<int64_t>(rate, e - s) : rate;
  DWORD frames = 0;
  std::vector<uint8_t> buffer = AllocateSearchBuffer(c, wanted, rate, &frames);
  if (buffer.empty()) {
    if (EditHost* host = Host()) host->MessageBoxById(kStringNoMemory, MB_OK);
    return;
  }
  int64_t u = ScanZeroCrossing(c, -1, s, buffer, frames);
  int64_t w = ScanZeroCrossing(c, +1, e, buffer, frames);
  buffer = {};
  // The end of the data is exclusive, so the last sample that can be selected is one before it.
  const int64_t v = c.dataEnd - 1;
  if (e > s) {
    // Both ends are brought back into the data, so a scan result below 0 or past the last sample
    // selects up to the edge.
    u = std::max<int64_t>(u, 0);
    w = std::min(w, v);
    tool->SetSelection(u, w, 0);
    // Halving the distance avoids adding two large positions: 100 and 301 give 200.
    const int64_t middle = u + (w - u) / 2;
    SetEditCursor(middle);
    EnsureVisible(middle);
  } else {
    const int64_t at = NearerCrossing(s, u, w, v);
    tool->SetSelection(at, at, 0);
    SetEditCursor(at);
    EnsureVisible(at);
  }
  tool->InvalidateChangedArea();
}

void CQnMultiTrackView::OnGoToMaximumPoint() {
  if (!CanSearchSamples()) return;
  BusyGuard busy;
  WaitCursor wait;
  SearchChannel c;
  int row = 0;
  if (!SearchChannelOf(&c, &row)) return;
  WaveEditTool* tool = Document()->GetEditTool();
  int64_t s = 0, e = 0;
  tool->GetOrderedSelection(&s, &e);
  int64_t start = s, end = e;
  // Without a selection the search covers everything from sample 0 to the end of the track's data.
  if (e <= s) {
    start = 0;
    end = c.dataEnd;
  }
  const DWORD rate = Source().SampleRate();
  DWORD frames = 0;
  // The buffer request is at most one second of samples, or the whole range when that is shorter;
  // it does not limit how far the scan goes.
  std::vector<uint8_t> buffer = AllocateSearchBuffer(c, std::min<int64_t>(rate, end - start), rate, &frames);
  if (buffer.empty()) {
    if (EditHost* host = Host()) host->MessageBoxById(kStringNoMemory, MB_OK);
    return;
  }
  EditHost* host = Host();
  const std::string caption = host ? host->LoadText(kStringSearchingMaximum) : std::string();
  DocumentAppLink* app = GetDocumentAppLink();
  // Without an application link or a main frame the progress object gets a null target and stays
  // silent.
  FrameSearchProgress progress(app && app->GetMainFrame() ? ::GetProgressTarget() : nullptr);
  int64_t w = ScanMaximum(c, start, end, buffer, frames, &progress, caption);
  buffer = {};
  // The cursor line is taken away while the selection and cursor move, and comes back only if it
  // was visible before.
  const bool shown = trackPane_.CursorLineShown();
  if (shown) trackPane_.UpdateCursor(FALSE);
  // A negative result is no position, so the cursor goes to the start of the old selection
  // instead.
  if (w < 0) w = s;
  tool->SetSelection(w, w, 0);
  tool->InvalidateChangedArea();
  SetEditCursor(w);
  EnsureVisible(w);
  if (shown) trackPane_.UpdateCursor(TRUE);
}
