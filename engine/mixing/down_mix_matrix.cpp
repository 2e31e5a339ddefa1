/*
 * Decodes the stored table into signed gains: two sign masks, one per output side, then a pair of
 * level codes per stored channel.
 */
#include "engine/mixing/down_mix_matrix.h"

#include <cmath>
#include <cstring>

#include "engine/core/engine_settings.h"

void DownMixMatrix::Load() {
  BYTE table[kTableSize];
  std::memcpy(table, kDefaultTable, kTableSize);
  ReadDownMixTable(kDefaultTable, table);
  FromTable(table);
}

double DownMixMatrix::LevelGain(BYTE code) {
  if (code == 255) return 0;
  // Code 15 gives 2^-0.5, about 0.707 (-3 dB); from 200 on, the steps are twice as coarse.
  if (code < 200) return std::exp2(-static_cast<double>(code) / 30.0);
  return std::exp2(-static_cast<double>(code - 100) / 15.0);
}

void DownMixMatrix::FromTable(const BYTE* table) {
  for (int row = 0; row < 2; ++row) {
    for (int n = 0; n < 6; ++n) {
      const double gain = LevelGain(table[2 + 2 * n + row]);
      const double sign = (table[row] >> n) & 1 ? -1.0 : 1.0;
      rows_[row][kColumnOfStored[n]] = static_cast<float>(sign * gain);
    }
  }
}
