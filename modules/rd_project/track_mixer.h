// The mixers that add one block of a track's samples into the accumulators of the project's mix
// bus, spread over a mono, stereo or 5.1 output by the track's level, balances and speaker mask,
// with an optional low-pass on what the 5.1 low-frequency channel gets.
//
// Source samples, per data bits: 8 unsigned bytes, 16-bit words, 20-bit values in 32-bit words,
// 24-bit values in 3 bytes, 32-bit floats. Accumulators: 32-bit integers for 8 and 16 bits, 64-bit
// integers for 20 and 24 bits, floats for 32 bits. 5.1 accumulators run front left, front right,
// centre, low frequency, back left, back right.
#pragma once

#include <memory>

#include "common/dsp/mix_params.h"
#include "kernel/types.h"

class TrackMixer {
 public:
  virtual ~TrackMixer() = default;
  // Takes the gains of `params` and `speakerMask`; a 5.1 mixer also sizes its low-frequency
  // material for `blockFrames` and sets its filter to the rate and `cutoffHz`.
  virtual void Init(DWORD sampleRate, DWORD blockFrames, const MixParams& params, DWORD speakerMask, DWORD cutoffHz,
                    bool lowPass) = 0;
  // Adds `frames` source frames into `accumulators`.
  virtual void Mix(const void* source, DWORD frames, void* accumulators) = 0;
};

// Bits 8, 16, 20, 24 or 32; (source, output) channels (1, 1), (1, 2), (2, 2), (1, 6), (2, 6) or
// (6, 6). Anything else raises CVsSSException(E_INVALIDARG); null when memory runs out.
std::unique_ptr<TrackMixer> CreateTrackMixer(int bits, int sourceChannels, int outputChannels);

// Bytes of one accumulator of the mix bus and the mixers for `bits`.
inline constexpr int AccumulatorBytes(int bits) { return bits == 20 || bits == 24 ? 8 : 4; }
// Bytes of one source sample as the mixers take it (20-bit values come in 32-bit words).
inline constexpr int MixerSampleBytes(int bits) { return bits == 20 ? 4 : (bits + 7) / 8; }
