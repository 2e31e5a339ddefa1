/*
 * Builds fade curves as lists of points and merges such a list into an envelope. The sine shapes
 * spread their points proportionally over the range and keep one point per sample position. The
 * merge reads the whole envelope, drops the old points in the range, slots the new ones in by
 * position and writes everything back in one call. The handle points are a list of their own and
 * touch no envelope.
 */
#include "editor/effecthost/fade_curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "com/com_ptr.h"
#include "editor/document/envelope_commands.h"

namespace {

// start + length * k / 180 without overflow for any 64-bit length.
int64_t Place(int64_t start, int64_t length, int64_t k) {
  // The division truncates: a length of 100 with k = 2 gives 200 / 180, an offset of 1.
  return start + static_cast<int64_t>(static_cast<__int128>(length) * k / 180);
}

}  // namespace

std::vector<EnvelopePoint> FadeCurvePoints(int64_t start, int64_t end, float from, float to, bool sine) {
  if (!sine) return {{start, from}, {end, to}};
  std::vector<EnvelopePoint> points;
  points.reserve(91);
  const int64_t length = end - start;
  for (int v = -90; v <= 90; v += 2) {
    const long double angle = static_cast<long double>(v) * std::numbers::pi_v<long double> / 180;
    // The sine plus one runs from 0 to 2 and the half brings it to 0 to 1, so a fade from 0 to 1
    // passes 0.5 at v = 0.
    const long double value = from + (std::sin(angle) + 1) * (static_cast<long double>(to) - from) * 0.5L;
    const int64_t position = Place(start, length, v + 90);
    // A range shorter than 180 samples puts several angles on one sample: the last one holds.
    if (!points.empty() && points.back().position == position) {
      points.back().value = static_cast<float>(value);
    } else {
      points.push_back({position, static_cast<float>(value)});
    }
  }
  return points;
}

HRESULT WriteFadeIntoEnvelope(IEnvelope* envelope, int64_t start, int64_t length, const std::vector<EnvelopePoint>& points) {
  if (!envelope) return E_POINTER;
  std::vector<EnvelopePoint> old;
  HRESULT result = ReadEnvelopePoints(envelope, old);
  if (result < 0) return result;
  std::vector<EnvelopePoint> merged;
  merged.reserve(old.size() + points.size());
  for (const EnvelopePoint& point : old) {
    // An old point exactly at start + length survives here; if the curve ends there, the loop
    // below gives it the curve's last value.
    if (point.position < start || point.position - start >= length) merged.push_back(point);
  }
  for (const EnvelopePoint& point : points) {
    // The binary search needs merged in ascending order of position, which inserting at the found
    // place preserves.
    auto at = std::lower_bound(merged.begin(), merged.end(), point.position,
                               [](const EnvelopePoint& p, int64_t position) { return p.position < position; });
    if (at != merged.end() && at->position == point.position) at->value = point.value;
    else merged.insert(at, point);
  }
  float defaultValue = 1.0f;
  envelope->GetDefaultValue(&defaultValue);
  return WriteEnvelopePoints(envelope, std::move(merged), defaultValue);
}

std::vector<EnvelopePoint> HandleResetPoints(int mode, unsigned direction, unsigned curve, int64_t start, int64_t end) {
  if (mode == kHandleModeEnvelope) return {{start, 1.0f}, {end, 1.0f}};
  const bool fadeIn = direction == kHandleFadeIn;
  std::vector<EnvelopePoint> points{{start, fadeIn ? 0.0f : 1.0f}};
  if (curve == kHandleSine && end - start > 2) {
    // For a fade in the angle runs from 90 to 270 degrees, so the sine falls and the value rises;
    // the other phase mirrors it. At t = 1 a fade in has 50 * sin = 49.99, truncated to 49, which
    // gives 0.01.
    const double phase = fadeIn ? 0.5 : 1.5;
    for (int t = 1; t < 180; t += 2) {
      const int64_t position = Place(start, end - start, t);
      if (position <= start || position >= end) continue;
      const double theta = (t / 180.0 + phase) * std::numbers::pi;
      const double value = (50 - std::trunc(50 * std::sin(theta))) * 0.01;
      // Several degrees on one sample in a short range: the last one holds, as in the envelope.
      if (points.back().position == position) points.back().value = static_cast<float>(value);
      else points.push_back({position, static_cast<float>(value)});
    }
  }
  points.push_back({end, fadeIn ? 1.0f : 0.0f});
  return points;
}
