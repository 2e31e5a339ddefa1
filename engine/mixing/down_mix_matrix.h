// The 5.1 down-mix: two rows of six coefficients that fold a frame (L, R, C, LFE, Ls, Rs) into a
// stereo frame, loaded from the "DownMixTable" setting, which holds a level code and a sign bit
// per stored channel and output side.
#pragma once

#include "kernel/types.h"

class DownMixMatrix {
 public:
  static constexpr size_t kTableSize = 18;
  // Stored channel n (L, R, C, Ls, Rs, LFE) lands in this column of a 5.1 frame.
  static constexpr int kColumnOfStored[6] = {0, 1, 2, 4, 5, 3};
  // Both surrounds and the centre at -3 dB into both sides, the LFE dropped.
  static constexpr BYTE kDefaultTable[kTableSize] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x0F, 0x0F, 0x0F,
                                                     0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  DownMixMatrix() { Load(); }

  // Reads the setting; a missing value leaves the default, a short one replaces the leading bytes.
  void Load();
  // Computes the coefficients from a stored table of kTableSize bytes.
  void FromTable(const BYTE* table);

  // The gain of a level code: 2^(-v/30) below 200, 2^(-(v-100)/15) up to 254, and 0 for 255.
  static double LevelGain(BYTE code);

  const float* Row(int output) const { return rows_[output]; }

  // One output side of a frame: the row sum in double, rounded once.
  float Fold(int output, const float* frame) const {
    const float* row = rows_[output];
    double sum = 0;
    for (int k = 0; k < 6; ++k) sum += static_cast<double>(row[k]) * static_cast<double>(frame[k]);
    return static_cast<float>(sum);
  }

 private:
  float rows_[2][6] = {};
};
