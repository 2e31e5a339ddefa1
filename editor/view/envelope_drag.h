// Dragging a volume or pan envelope point in the track pane: the modal loop that follows the
// pointer with an inverted drawing and a small value window, and the left-press handler that
// inserts a point on a segment, drags it and records the gesture as one "Envelope" step.
#pragma once

#include "editor/viewmodel/envelope_points.h"
#include "ui/gdi.h"

class CQnMultiTrackView;

// Follows the pointer from the press at (x, y) until the button's release (1), Esc or the loss of
// the capture (0, the point back as it was). 0 also when nothing lies under the press.
int DragEnvelopePoint(HWND pane, EnvelopeCurve& curve, int32_t x, int32_t y, COLORREF colour);

// The pane's left press with an envelope hit code (-17 to -12); false for any other code.
bool EnvelopeClickHandler(CQnMultiTrackView* view, int code, int32_t x, int32_t y);
