// Draws a loaded volume or pan envelope, or an effect span, over a track's rows: the line through
// its points with a 5 x 5 handle on each, or the default value's line when it has none.
#pragma once

#include "editor/viewmodel/envelope_points.h"
#include "ui/gdi.h"

// The envelope's skin colour: 28 in the edit modes, else by type and the engine's mix option.
int EnvelopeColour(const ViewGeometry& geometry, int type);
// `rowsLeft`: the track rows' left edge, where the first segment starts while a sample is wider
// than a pixel.
void DrawEnvelope(HDC dc, const EnvelopeCurve& curve, const ViewRect& clip, int colour, int32_t rowsLeft);
