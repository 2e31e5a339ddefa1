// The effect spans of the fade and envelope edit modes in the track pane: drawing a track's span,
// the left press that inserts and drags its points, and the right press that deletes one. The
// spans are the document's plain data: editing them records no command.
#pragma once

#include <cstdint>

#include "editor/viewmodel/envelope_points.h"
#include "ui/gdi.h"

class CQnMultiTrackView;
class CQnMultiTrackDoc;

inline constexpr int kSpanColour = 28;

// A track's span as the model over the view's geometry; false when the track has none or takes
// no part in the edit.
bool LoadEnvelopeSpan(CQnMultiTrackDoc* document, int track, EnvelopeSpanModel* span);
void StoreEnvelopeSpan(CQnMultiTrackDoc* document, const EnvelopeSpanModel& span);

// Draws a track's span over its rows, where they meet r.
void DrawEffectEnvelope(HDC dc, CQnMultiTrackDoc* document, const ViewGeometry& geometry, const ViewRect& r, int track);

// The span's hit code at a point of the pane: 7 point, 6 segment, 0 nothing, -1 no span there.
int SpanHitTest(CQnMultiTrackDoc* document, const ViewGeometry& geometry, int track, int32_t x, int32_t y);

// The pane's left press in an edit mode, with the press's hit code; the press is always handled.
bool SpanClickHandler(CQnMultiTrackView* view, int code, int32_t x, int32_t y);
// A right press on a span point (-11) deletes it unless it sits on a range end; true when one went.
bool SpanRightPress(CQnMultiTrackView* view, int32_t x, int32_t y);
