/*
 * Draws, hit-tests and edits the effect span of a track. Each operation loads the document's span
 * into a short-lived model, and edits work on that model and then write its points back. Since no
 * undo step exists, a cancelled drag is put right by changing the model and storing it again.
 * Finished edits are also copied to the linked tracks.
 */
#include "editor/view/envelope_span.h"

#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/envelope_drag.h"
#include "editor/view/envelope_drawing.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/waveform_renderer.h"
#include "ui/cursors.h"

bool LoadEnvelopeSpan(CQnMultiTrackDoc* document, int track, EnvelopeSpanModel* span) {
  const EnvelopeSpanData* data = document ? document->GetEnvelopeSpan(track) : nullptr;
  if (!data || !data->TakesPart()) return false;
  span->Init(data->rangeStart, data->rangeEnd);
  span->points = data->points;
  return true;
}

// Only the points go back; the range stays as the document has it.
void StoreEnvelopeSpan(CQnMultiTrackDoc* document, const EnvelopeSpanModel& span) {
  if (EnvelopeSpanData* data = document ? document->GetEnvelopeSpan(span.Track()) : nullptr) data->points = span.points;
}

void DrawEffectEnvelope(HDC dc, CQnMultiTrackDoc* document, const ViewGeometry& g, const ViewRect& r, int track) {
  const ViewRect rows = g.GetTrackRowsRect(track);
  const ViewRect area = rows.Intersect(r);
  if (area.Empty()) return;
  EnvelopeSpanModel span(g, track);
  if (!LoadEnvelopeSpan(document, track, &span)) return;
  // The clip is just the part to repaint, but the left edge is that of the whole rows, so a
  // partial repaint starts the first segment at the same place as a full one.
  DrawEnvelope(dc, span, area, kSpanColour, rows.left);
}

int SpanHitTest(CQnMultiTrackDoc* document, const ViewGeometry& g, int track, int32_t x, int32_t y) {
  EnvelopeSpanModel span(g, track);
  // The order separates two cases: no span data for the track gives -1, while a span that takes no
  // part gives 0 from the next line.
  if (!document || !document->GetEnvelopeSpan(track)) return -1;
  if (!LoadEnvelopeSpan(document, track, &span)) return 0;
  return span.HitTest(x, y);
}

namespace {

// Linked tracks whose spans hold more than one point take a copy of this span's points.
void CopyToLinkedSpans(CQnMultiTrackDoc* document, const ViewGeometry& g, const EnvelopeSpanModel& span) {
  if (!g.Source().LinkTracks()) return;
  std::vector<EnvelopeSpanData>& spans = document->EnvelopeSpans();
  std::vector<LONG> groups;
  std::vector<size_t> counts;
  for (size_t t = 0; t < spans.size(); ++t) {
    groups.push_back(document->GetTrackGroupId(static_cast<LONG>(t)));
    // A span that takes no part is counted as 0 whatever it holds, so three points in it do not
    // make it a target.
    counts.push_back(spans[t].TakesPart() ? spans[t].points.size() : 0);
  }
  for (int target : LinkedSpanTargets(span.Track(), groups, counts)) spans[static_cast<size_t>(target)].points = span.points;
}

void RepaintAfterDrag(CQnMultiTrackView* view, const ViewGeometry& g, int track) {
  HWND pane = view->Pane().m_hWnd;
  // A play position's marks stand over every track: the whole pane then.
  if (view->State().playPosition >= 0) {
    ::InvalidateRect(pane, nullptr, FALSE);
    return;
  }
  const ViewRect rows = g.GetTrackRowsRect(track);
  // Two pixels at the top and bottom are left out: rows from 100 to 160 repaint 102 to 158.
  const RECT inner{rows.left, rows.top + 2, rows.right, rows.bottom - 2};
  ::InvalidateRect(pane, &inner, FALSE);
}

}  // namespace

bool SpanClickHandler(CQnMultiTrackView* view, int code, int32_t x, int32_t y) {
  CQnMultiTrackDoc* document = view ? view->Document() : nullptr;
  if (!document) return true;
  const ViewGeometry g = view->Geometry();
  const int track = g.TrackFromY(y, true);
  if (track < 0) return true;
  EnvelopeSpanModel span(g, track);
  if (!LoadEnvelopeSpan(document, track, &span)) return true;
  if (code == kHitSpanSegment || code == kHitSpanPoint) {
    int64_t inserted = -1;
    if (code == kHitSpanSegment) {
      const int64_t p = g.XToSample(x);
      // Remembers whether a point already stood on this sample. Such a point is not recorded as
      // inserted, so cancelling does not remove it.
      const bool stood = span.HasPointAt(p);
      if (span.SetSpanPoint(p, static_cast<float>(span.PercentFromY(y) * 0.01)) && !stood) inserted = p;
      // The drawing code reads the span from the document and not from this model, so the point
      // must be stored before the pane is painted.
      StoreEnvelopeSpan(document, span);
      view->Pane().PaintBuffered(ToRect(g.GetTrackRowsRect(track)));
      SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
    }
    if (!DragEnvelopePoint(view->Pane().m_hWnd, span, x, y, ViewColour(kSpanColour))) {
      // Cancelled: the span is as it was before the press.
      if (inserted >= 0) span.RemovePoints(inserted);
      StoreEnvelopeSpan(document, span);
      RepaintAfterDrag(view, g, track);
      // Returning here keeps a cancelled drag from reaching the linked tracks.
      return true;
    }
    span.FinishDrag();
    StoreEnvelopeSpan(document, span);
    RepaintAfterDrag(view, g, track);
  }
  // This also runs when the press hit neither a point nor a segment: the span is unchanged then,
  // but the linked tracks still take its points.
  CopyToLinkedSpans(document, g, span);
  view->Pane().Invalidate(FALSE);
  return true;
}

bool SpanRightPress(CQnMultiTrackView* view, int32_t x, int32_t y) {
  CQnMultiTrackDoc* document = view ? view->Document() : nullptr;
  if (!document) return false;
  const ViewGeometry g = view->Geometry();
  const int track = g.TrackFromY(y, true);
  EnvelopeSpanModel span(g, track);
  if (track < 0 || !LoadEnvelopeSpan(document, track, &span)) return false;
  const int64_t p = span.RightPressPoint(x);
  // A press that removes nothing returns false with the document untouched, so the caller can
  // treat it as not handled.
  if (p < 0 || !span.RemovePoints(p)) return false;
  StoreEnvelopeSpan(document, span);
  CopyToLinkedSpans(document, g, span);
  view->Pane().Invalidate(FALSE);
  return true;
}
