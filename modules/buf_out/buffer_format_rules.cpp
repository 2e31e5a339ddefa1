/*
 * Picks the format the buffer renderer connects with, by testing candidates from the last to the
 * first against the base stream's kind and the host level.
 */
#include "modules/buf_out/buffer_format_rules.h"

#include "common/wave/wave_format.h"

namespace buffer_out {
namespace {

bool Accepts(const StreamFormat& candidate, bool secondBase, DWORD hostLevel) {
  if (candidate.version != 1 || candidate.revision != 1) return false;
  const WaveFormat* wave = candidate.Wave();
  if (!wave) return false;
  const WORD tag = wave->FormatTag();
  const WORD bits = wave->BitsPerSample();
  // The first base takes plain 8-bit or 16-bit PCM, or zero fields, at every host level.
  if (!secondBase) return (tag == kWaveFormatPcm || tag == 0) && (bits == 8 || bits == 16 || bits == 0);
  const bool extensible = tag == kWaveFormatExtensible;
  if (tag != kWaveFormatPcm && tag != kWaveFormatIeeeFloat && tag != 0 && !extensible) return false;
  if (extensible && !wave->HasStandardSubFormat()) return false;
  if (bits != 8 && bits != 16 && bits != 20 && bits != 24 && bits != 32 && bits != 0) return false;
  if (hostLevel == 300) return true;
  // Past this point 20 and 24 bits are out: 24-bit PCM passes at 300 but fails at 400. Extensible
  // formats still pass at 400, and at no other level from here.
  if (bits == 20 || bits == 24) return false;
  if (hostLevel == 400) return true;
  return !extensible;
}

}  // namespace

LONG ChooseFormat(const StreamFormat* candidates, LONG count, bool secondBase, DWORD hostLevel) {
  for (LONG i = count - 1; candidates && i >= 0; --i) {
    if (Accepts(candidates[i], secondBase, hostLevel)) return i;
  }
  return -1;
}

}  // namespace buffer_out
