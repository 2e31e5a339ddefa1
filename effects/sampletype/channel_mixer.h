// Mixes two channels into one, spreads one into two, or doubles mono samples in place, each with a
// weight and an optional phase reversal per channel. Samples are read by their whole bytes: 1 byte
// as (v - 128) / 127, 2 and 3 bytes on their own integer scale, 4 bytes as floats, all in double;
// written back by the inverse rule (8-bit to the nearest step, 16 and 24 bits limited and truncated
// toward zero, floats unlimited), so that a unit weight passes every sample unchanged.
#pragma once

#include "common/wave/wave_format.h"

class ChannelMixer {
 public:
  // The formats are the caller's and must outlive the mixer's use of them.
  void SetFormats(const WaveFormat* source, const WaveFormat* target);
  void SetWeights(float first, float second) {
    weight1_ = first;
    weight2_ = second;
  }
  void SetInverts(bool first, bool second) {
    invert1_ = first;
    invert2_ = second;
  }
  // Channels per source frame: 6 reads six-sample frames, 2 two-sample frames, anything else one.
  void SetStride(int channels) { stride_ = channels; }

  // One target sample per frame: +-a x w1 +- b x w2 of the frame's first two samples (of two- or
  // six-sample frames).
  void MixToMono(const BYTE* source, DWORD frames, BYTE* target) const;
  // Two target samples per frame: the frame's sample (mono), its louder sample (two channels, the
  // first on a tie) or its first (six), times each channel's weight.
  void SpreadToStereo(const BYTE* source, DWORD frames, BYTE* target) const;
  // Each of `frames` mono samples of `bytes` bytes doubled, in place, from the last down.
  static void DuplicateMono(BYTE* buffer, DWORD frames, WORD bytes);

  static double Read(const BYTE* at, WORD bytes);
  static void Write(BYTE* at, WORD bytes, double value);

 private:
  WORD SourceStride() const { return static_cast<WORD>(stride_ == 6 ? 6 : stride_ == 2 ? 2 : 1); }

  WORD sourceBytes_ = 2;
  WORD targetBytes_ = 2;
  float weight1_ = 0.5f;
  float weight2_ = 0.5f;
  bool invert1_ = false;
  bool invert2_ = false;
  int stride_ = 1;
};
