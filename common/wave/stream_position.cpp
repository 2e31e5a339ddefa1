/*
 * Converts stream positions between units with a frame count as the common middle step: ToFrames
 * reduces the source to frames and FromFrames expands them into the wanted unit. Cases that need
 * no arithmetic are settled before the wave format is looked at.
 */
#include "common/wave/stream_position.h"

#include <limits>

#include "common/wave/wave_format.h"

const WaveFormat* StreamFormat::Wave() const {
  if (kind != kStreamFormatWave || !format || size < 16) return nullptr;
  return static_cast<const WaveFormat*>(format);
}

namespace {

using Wide = __int128;

bool ToFrames(DWORD unit, Wide value, Wide rate, Wide align, Wide& frames) {
  switch (unit) {
    // A partial block is dropped: 10 bytes at block align 4 are 2 frames.
    case kUnitBytes: frames = value / align; return true;
    case kUnitFrames: frames = value; return true;
    case kUnitMilliseconds: frames = value * rate / 1000; return true;
    case kUnitHundredNanoseconds: frames = value * rate / 10000000; return true;
    default: return false;
  }
}

bool FromFrames(DWORD unit, Wide frames, Wide rate, Wide align, Wide& value) {
  switch (unit) {
    // Truncation makes round trips lossy: 100 frames at 44100 Hz give 2 ms, which convert back to
    // 88 frames.
    case kUnitMilliseconds: value = frames * 1000 / rate; return true;
    case kUnitFrames: value = frames; return true;
    case kUnitBytes: value = frames * align; return true;
    case kUnitHundredNanoseconds: value = frames * 10000000 / rate; return true;
    default: return false;
  }
}

}  // namespace

HRESULT ConvertStreamPosition(StreamPosition* destination, const StreamPosition* source, const StreamFormat* format) {
  if (!destination || !source) return E_POINTER;
  if (destination->unit == source->unit) {
    destination->value = source->value;
    return S_OK;
  }
  if (!format || format->kind != kStreamFormatWave) return E_FAIL;
  if (destination->unit == 0) {
    destination->unit = source->unit;
    destination->value = source->value;
    return S_OK;
  }
  const WaveFormat* wave = format->Wave();
  // Both values serve as divisors, block align for bytes and rate for the time units.
  if (!wave || wave->BlockAlign() == 0 || wave->SamplesPerSec() == 0) return E_FAIL;
  // 128-bit products: a 64-bit value times a rate cannot overflow them.
  Wide frames = 0;
  Wide value = 0;
  if (!ToFrames(source->unit, source->value, wave->SamplesPerSec(), wave->BlockAlign(), frames) ||
      !FromFrames(destination->unit, frames, wave->SamplesPerSec(), wave->BlockAlign(), value)) {
    return E_FAIL;
  }
  // The range check comes before the store, so a failed conversion leaves the destination's value
  // as it was.
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) return E_FAIL;
  destination->value = static_cast<int64_t>(value);
  return S_OK;
}
