// Draws the markers' flags, names and lines that the model laid out, into the time ruler (all
// tracks' markers) or a track's marker lane and rows.
#pragma once

#include <vector>

#include "editor/viewmodel/marker_layout.h"
#include "ui/gdi.h"

void DrawMarkerLabels(HDC dc, const MarkerLabels& labels);
void DrawMarkerLineList(HDC dc, const std::vector<MarkerLine>& lines);
