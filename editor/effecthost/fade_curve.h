// The curves the fade tools write into volume envelopes, and the handle points of the handle
// modes' reset.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/viewmodel/envelope_point.h"
#include "engine/core/envelope_interfaces.h"

// From level `from` at `start` to `to` at `end`: two points, or 91 points along a half sine wave
// placed at start + (v + 90) * (end - start) / 180 for v = -90, -88, ..., 90, so that the last one
// lies on the end however short the range.
std::vector<EnvelopePoint> FadeCurvePoints(int64_t start, int64_t end, float from, float to, bool sine);

// Replaces every point of the envelope in [start, start + length) by `points` (in the envelope's
// own positions), in one change; later points stay where they are.
HRESULT WriteFadeIntoEnvelope(IEnvelope* envelope, int64_t start, int64_t length, const std::vector<EnvelopePoint>& points);

// The handle modes.
inline constexpr int kHandleModeFade = 1;
inline constexpr int kHandleModeEnvelope = 2;
// The handle-command ids the document keeps for the fade mode's choice.
inline constexpr unsigned kHandleFadeIn = 1132;
inline constexpr unsigned kHandleFadeOut = 1133;
inline constexpr unsigned kHandleSine = 1134;
inline constexpr unsigned kHandleLinear = 1135;

// The reset's handle points over [start, end]: the envelope mode's two points at 1.0; the fade
// mode's end points (0 and 1.0, reversed for a fade out) and, for the sine curve, the points at
// odd degrees between them that lie inside the range when it is longer than 2 samples.
std::vector<EnvelopePoint> HandleResetPoints(int mode, unsigned direction, unsigned curve, int64_t start, int64_t end);
