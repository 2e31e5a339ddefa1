// What the time ruler, the track header pane and the track scale pane ask of the view: its state and
// geometry, the track pane's cursor line, the envelope editors and the markers.
#include <algorithm>
#include <cstring>
#include <memory>

#include "editor/document/envelope_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/control_edit_session.h"
#include "editor/view/marker_drawing.h"
#include "editor/view/marker_interaction.h"
#include "editor/viewmodel/envelope_points.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/wave_edit_press.h"
#include "ui/cursors.h"

namespace {


// Without an application link or an edit host the caption falls back to the literal, so a command
// gets a name even then.
std::string EnvelopeCaption() {
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  return host ? host->LoadText(kStringEnvelope) : std::string("Envelope");
}

// An envelope of one track over the view's geometry at the time of the load; every command it hands
// out has run.
class ViewEnvelopeEditor final : public PaneEnvelopeEditor {
 public:
  explicit ViewEnvelopeEditor(CQnMultiTrackView* view) : view_(view) {}

  void Load(int track, int type, int64_t start, int64_t end) override {
    // The old model goes first because it refers to the geometry that the next line replaces. The
    // geometry is a snapshot: after a zoom or scroll the editor keeps working in the old scale
    // until Load runs again.
    model_.reset();
    geometry_ = std::make_unique<ViewGeometry>(view_->Geometry());
    model_ = std::make_unique<EnvelopeEditorModel>(*geometry_, track, type);
    model_->LoadFromTrack(start, end);
  }
  // Returns 1 only when a command was executed. The caller then owns the reference handed out
  // through command; on each path that returns 0, *command is null. A caller may pass null for
  // command, in which case the edit still runs and the reference is released here.
  LONG Commit(int64_t position, float value, IEditCommand** command) override {
    if (command) *command = nullptr;
    CQnMultiTrackDoc* document = view_->Document();
    if (!model_ || !document || position < 0) return 0;
    // The model holds front-rear values as shown; the engine keeps them negated.
    for (const EnvelopePoint& point : model_->points) {
      // An exact match with an existing point returns 0, so a click that changes nothing yields no
      // undo step. The comparison uses the shown value, before any change of sign.
      if (point.position == position && point.value == value) return 0;
    }
    // A front-rear value shown as 0.25 goes to the engine as -0.25, while SetPoint below still
    // receives 0.25. Swapping the two would mirror the curve until the next load.
    const float stored = model_->Type() == kEnvelopePanFrontRear ? -value : value;
    vs::com::ComPtr<IEditCommand> insert;
    insert.Attach(new InsertEnvelopePointCommand(EnvelopeCaption().c_str(), document, model_->Track(), model_->Type(),
                                                 position, stored));
    if (insert->Execute() < 0) return 0;
    // The model follows only after the document has accepted the point, so a failed command leaves
    // both unchanged.
    model_->SetPoint(position, value);
    if (command) *command = insert.Detach();
    return 1;
  }
  void SetHotPoint(int64_t position) override {
    if (model_) model_->SetHotPoint(position);
  }
  void ClearHotPoint() override {
    if (model_) model_->ClearHotPoint();
  }
  // Returns 1 when the model finds nothing to remove as well as when all removals succeed. It
  // returns 0 without a model or document, or at the first failure; deletions made before that one
  // stay executed.
  LONG EditPoints(int64_t position, IEditCommandList* group) override {
    CQnMultiTrackDoc* document = view_->Document();
    if (!model_ || !document) return 0;
    std::vector<int64_t> removed;
    if (!model_->EditPoints(position, &removed)) return 1;
    const std::string caption = EnvelopeCaption();
    // The loop runs over a separate list of positions, because RemovePoint changes the model's own
    // points as it goes.
    for (int64_t p : removed) {
      vs::com::ComPtr<IEditCommand> remove;
      remove.Attach(new DeleteEnvelopePointCommand(caption.c_str(), document, model_->Track(), model_->Type(), p));
      if (remove->Execute() < 0) return 0;
      model_->RemovePoint(p);
      if (group && group->Add(remove.Get()) < 0) return 0;
    }
    return 1;
  }

 private:
  CQnMultiTrackView* view_;
  // Declared before model_ so that it is destroyed after it; members are destroyed in reverse
  // order of declaration.
  std::unique_ptr<ViewGeometry> geometry_;  // the model keeps a reference to it
  std::unique_ptr<EnvelopeEditorModel> model_;
};

}  // namespace

// Below a raw zoom of 1 no geometry is built and the caller gets -1, which it must not use as a
// divisor or scale.
double CQnMultiTrackView::GetZoom(BOOL raw) { return state_.rawZoom >= 1 ? Geometry().GetZoom(raw != FALSE) : -1; }

BOOL CQnMultiTrackView::IsBusy() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app && app->IsBusy() ? TRUE : FALSE;
}

// Gives -1 when there is no document, tool or selection. NotifyPositionChanged uses this as its
// fallback, so it has to cope with -1 as well.
int64_t CQnMultiTrackView::GetSelectionEnd() {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  return tool && tool->GetOrderedSelection(&start, &end) ? end : -1;
}

void CQnMultiTrackView::SetEditCursor(int64_t position) {
  // The ruler's column is an inversion: take the old one away before drawing the new one.
  if (timeRuler_.m_hWnd) timeRuler_.DrawEditCursor(nullptr);
  if (position >= 0) {
    const double zoom = state_.rawZoom >= 1 ? Geometry().GetZoom() : 0;
    // Rounds down to a multiple of the whole zoom: at zoom 256, position 1000 loses 232 and
    // becomes 768. The test for at least 1 also keeps the modulo from dividing by zero. A negative
    // position skips this and is stored as given.
    if (zoom >= 1) position -= position % static_cast<int64_t>(zoom);
  }
  state_.editCursor = position;
  if (timeRuler_.m_hWnd) timeRuler_.DrawEditCursor(nullptr);
  // While a play position is set, the transport drives the displays and the edit cursor stays
  // silent. SetPlayCursor relies on this by setting playPosition before it calls here.
  if (state_.playPosition == -1 && position >= 0) NotifyPositionChanged(position);
}

void CQnMultiTrackView::ShowTrackLabelTip(int track) {
  CQnMultiTrackDoc* document = Document();
  // The negative test comes first, and an index past the last track clears the status text instead
  // of leaving the previous label there.
  if (track < 0 || !document || track >= static_cast<int>(document->GetTrackCount())) {
    SetStatusText(0, std::string());
    return;
  }
  MarkerRecord label{};
  document->Markers().GetTrackLabel(track, &label);
  // strnlen stops at the size of the array, so a name that fills it without a terminating zero is
  // still read within bounds.
  SetStatusText(0, std::string(label.name, strnlen(label.name, sizeof(label.name))));
}

// The answer comes from the cursor shape now on screen, not from the mouse position, so it holds
// only after the shape has been set for the current hot marker.
BOOL CQnMultiTrackView::IsOverMarkerEdge() {
  CQnMultiTrackDoc* document = Document();
  const LONG id = GetHotMarker();
  if (!document || id <= 0) return FALSE;
  MarkerRecord record{};
  if (document->Markers().GetById(id, &record) <= 0) return FALSE;
  if (record.type != kMarkerSection && record.type != kMarkerLoop) return FALSE;
  const HCURSOR cursor = GetCursor();
  // Handles can be compared directly because LoadCursor with a null instance returns the shared
  // system cursor each time.
  return cursor && (cursor == LoadCursor(nullptr, IDC_SIZEWE) || cursor == LoadCursor(nullptr, IDC_UPARROW)) ? TRUE
                                                                                                             : FALSE;
}

void CQnMultiTrackView::RefreshMixerMeters() {
  DocumentAppLink* app = GetDocumentAppLink();
  if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->MixerRefresh();
}

LONG CQnMultiTrackView::GetChannelValue(int row, int64_t position) {
  const ViewGeometry g = Geometry();
  return TrackPaneHits(g, {}, trackPane_.Pencil()).GetChannelValue(row, position);
}

// The editor keeps a plain pointer to this view and must not outlive it. Until Load is called it
// has no model, and Commit and EditPoints return 0.
std::unique_ptr<PaneEnvelopeEditor> CQnMultiTrackView::CreateEnvelopeEditor() {
  return std::make_unique<ViewEnvelopeEditor>(this);
}

LONG CQnMultiTrackView::MarkerHitTest(int row, int x, int) { return MarkerInteraction(this).HitTest(row, x); }

void CQnMultiTrackView::DrawMarkerLabels(HDC dc, int row) {
  // The option hides the labels of the track rows only; a negative row is drawn regardless.
  // MarkerLabelCount applies the same test, and the two must stay in step.
  if (!Source().Option(kOptionMarkers) && row >= 0) return;
  const ViewGeometry g = Geometry();
  ::DrawMarkerLabels(dc, MarkerLayout(g, RulerHeight()).Labels(row));
}

int CQnMultiTrackView::MarkerLabelCount(int row) {
  if (!Source().Option(kOptionMarkers) && row >= 0) return 0;
  const MarkerLabels labels = MarkerLayout(Geometry(), RulerHeight()).Labels(row);
  // Labels that were laid out but not marked as drawn count as none.
  return labels.drawn ? static_cast<int>(labels.labels.size()) : 0;
}

// A new MarkerInteraction is built for each call, so whatever a drag must remember between mouse
// messages cannot live in its members.
void CQnMultiTrackView::TrackMarkerDrag(int x, int y) { MarkerInteraction(this).TrackMarkerDrag(timeRuler_.m_hWnd, x, y); }

// A press on an edge of the active section or loop resizes it through the selection.
void CQnMultiTrackView::OnMarkerTrackClick(CWnd* window, LONG markerId, int x, int y, UINT flags) {
  MarkerInteraction(this).OnTrackClick(window, markerId, x, y, flags);
}

LONG CQnMultiTrackView::GetHotMarker() { return MarkerInteraction(this).GetHotMarker(); }

// A press in the ruler or the track pane that nothing else took: the selection tool's.
void CQnMultiTrackView::OnSelectionLButtonDown(CWnd* window, int x, int y, UINT flags) {
  WaveEditPress(this).OnLButtonDown(window, x, y, flags);
}
