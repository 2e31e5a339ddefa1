// IMediaPosition's seconds over an object's own IMediaSeeking (reference time in 100 ns units).
#pragma once

#include "dshow/interfaces.h"
#include "dshow/media_types.h"

namespace vs::dshow {

using SeekingGetter = HRESULT (STDMETHODCALLTYPE IMediaSeeking::*)(LONGLONG*);

// Reads a position through `get` and gives it in seconds.
inline HRESULT PositionInSeconds(IMediaSeeking& seeking, SeekingGetter get, REFTIME* seconds) {
  if (!seconds) return E_POINTER;
  LONGLONG units = 0;
  const HRESULT hr = (seeking.*get)(&units);
  *seconds = static_cast<double>(units) / UNITS;
  return hr;
}

// Seeks the current (or, with `stop`, the stop) position to `seconds`.
inline HRESULT SeekToSeconds(IMediaSeeking& seeking, REFTIME seconds, bool stop) {
  LONGLONG units = static_cast<LONGLONG>(seconds * UNITS);
  return stop ? seeking.SetPositions(nullptr, AM_SEEKING_NoPositioning, &units, AM_SEEKING_AbsolutePositioning)
              : seeking.SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

}  // namespace vs::dshow
