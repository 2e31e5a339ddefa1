/*
 * Checks a wave format record and restates it as a PcmFormat. An extensible record is first
 * reduced to the plain or float tag, after which both kinds share the same checks. The result is
 * built in a local, so a rejected format leaves the caller's output alone.
 */
#include "audio/pcm_format.h"

#include <cstring>

namespace vs::audio {

MMRESULT ParseWaveFormat(const WAVEFORMATEX* format, PcmFormat* out) {
  if (!format || !out) return MMSYSERR_INVALPARAM;
  PcmFormat result;
  WORD tag = format->wFormatTag;
  UINT bits = format->wBitsPerSample;
  result.validBits = bits;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // The record must claim the extension's bytes before they are copied, or the copy would read
    // past its end.
    if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return WAVERR_BADFORMAT;
    WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(&extensible, format, sizeof(extensible));
    if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
      tag = WAVE_FORMAT_PCM;
    } else if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else {
      return WAVERR_BADFORMAT;
    }
    UINT valid = extensible.Samples.wValidBitsPerSample;
    if (valid > bits) return WAVERR_BADFORMAT;
    // Zero keeps the container's bit count; 24 valid bits in 32 give validBits 24 and a four-byte
    // container.
    if (valid != 0) result.validBits = valid;
  }
  if (tag == WAVE_FORMAT_PCM) {
    if (bits < 8 || bits > 32) return WAVERR_BADFORMAT;
    // Rounds up to whole bytes, so 12 bits take two. One-byte samples are unsigned, wider ones
    // signed.
    result.containerBytes = (bits + 7) / 8;
    result.encoding = result.containerBytes == 1 ? SampleEncoding::UnsignedInt : SampleEncoding::SignedInt;
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (bits != 32) return WAVERR_BADFORMAT;
    result.containerBytes = 4;
    result.encoding = SampleEncoding::Float;
  } else {
    return WAVERR_BADFORMAT;
  }
  result.channels = format->nChannels;
  result.rate = format->nSamplesPerSec;
  result.blockAlign = format->nBlockAlign;
  // Stereo with two-byte samples must state a block align of 4. Refusing zero channels also keeps
  // blockAlign from being zero, by which BytesToFrames divides.
  if (result.channels == 0 || result.channels > 32 || result.rate == 0 || result.rate > 768000 ||
      result.blockAlign != result.channels * result.containerBytes) {
    return WAVERR_BADFORMAT;
  }
  *out = result;
  return MMSYSERR_NOERROR;
}

}  // namespace vs::audio
