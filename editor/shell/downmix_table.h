// The 5.1 down-mix as the Downmix page keeps it: gain codes, the two standard layouts, and the
// three "Settings" values (switch, mode, 18-byte table) that the engine reads.
#pragma once

#include <string>

#include "kernel/types.h"

// Byte 0 and 1 are the sign bits of the left and right outputs (bit k negates input k); byte
// 2 + 2k and 3 + 2k the gain codes of input k (L, R, C, Ls, Rs, Lfe) into left and right; 14..17
// are reserved and kept as read.
class DownMixTable {
 public:
  static constexpr size_t kSize = 18;
  static constexpr int kInputs = 6;
  static constexpr BYTE kNone = 255;
  enum Mode : LONG { kLoRo = 0, kLtRt = 1, kCustom = 2 };
  // Straight L and R, C and the surrounds at -3 dB, Lfe left out.
  static constexpr BYTE kDefault[kSize] = {0, 0, 0, 255, 255, 0, 15, 15, 15, 15, 15, 15, 255, 255, 255, 255, 255, 255};

  // 2^(-c/30) below 200, 2^(-(c-100)/15) up to 254, 0 for 255.
  static double Gain(BYTE code);
  // The level of a code in dB (negative), as the lists show it: "%.1f", or "None" for 255.
  static double Decibels(BYTE code);
  static std::string LevelText(BYTE code);
  // The Lo/Ro or Lt/Rt table from the centre, surround and Lfe codes; the reserved bytes stay.
  static void ApplyLayout(BYTE* table, LONG mode, BYTE center, BYTE surround, BYTE lfe);
};

// The page's three stored values.
struct DownMixSettings {
  BOOL on = FALSE;
  LONG mode = DownMixTable::kLoRo;
  BYTE table[DownMixTable::kSize] = {0, 0, 0, 255, 255, 0, 15, 15, 15, 15, 15, 15, 255, 255, 255, 255, 255, 255};

  // The values as stored (defaults for missing ones; a table of another size gives the default
  // table; a mode outside 0..2 gives Lo/Ro).
  static DownMixSettings ReadStored();
  // As the page loads them: a Lo/Ro or Lt/Rt table rebuilt by its layout from bytes 6, 8 and 12.
  static DownMixSettings Load();
  // The switch, then the mode, then the table, each only when the one before was written.
  bool Save() const;
  bool SameAs(const DownMixSettings& other) const;
};
