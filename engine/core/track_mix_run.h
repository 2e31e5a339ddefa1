// The mix values of a run of consecutive positions in one call: the engine's own addition to a
// track beside ITrackMixSource, so that a mixer reads its envelopes once a block, not once a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/track_interfaces.h"

inline constexpr IID IID_ITrackMixRun = {0xF322FEF0, 0x3CD6, 0x493A, {0x87, 0x1A, 0xDC, 0x6B, 0x52, 0x78, 0x9C, 0xAB}};

struct ITrackMixRun : IUnknown {
  // params[k] for position + k, k < frames, each as GetMixParams(position + k, .., useStatic)
  // gives it. On a failure the values are undefined; GetMixParams tells which position fails.
  STDMETHOD(GetMixParamsRun)(int64_t position, size_t frames, MixParams* params, LONG useStatic) PURE;
};

VS_INTERFACE_IID(ITrackMixRun, IID_ITrackMixRun);
