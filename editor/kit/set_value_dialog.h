// The Set Value dialog: the value of one sample, typed in the amplitude unit of the view (percent,
// decimal, hexadecimal) or shown read-only as a level in decibels.
#pragma once

#include <cstdint>
#include <string>

#include "ui/framework/dialog.h"

class SetValueDialog : public CDialog {
 public:
  static constexpr UINT kUnitPercent = 0x100;
  static constexpr UINT kUnitDecimal = 0x200;
  static constexpr UINT kUnitHex = 0x400;
  static constexpr UINT kUnitDecibel = 0x800;

  SetValueDialog();
  BOOL OnInitDialog() override;
  void OnOK() override;

  // Filled by the caller before the dialog runs; `value` holds the result after OK.
  int64_t position = 0;
  int32_t value = 0;
  int bits = 16;
  UINT unit = kUnitDecimal;
  // Zero shows the value as an offset, V + H (0 to F).
  int signedDisplay = 1;
  int32_t fullScale = 65535;  // F = 2^b - 1
  int32_t halfScale = 32768;  // H = 2^(b-1)

  // The unit that applies: percent for floating-point data, else the first unit bit set.
  UINT Mode() const;
  std::string RangeText() const;
  std::string ValueText() const;
  std::string LevelText() const;
  // What the value field shows after it loses the focus.
  std::string Normalized(const std::string& typed) const;
  // The value OK stores: false for an unparsable text (the value stays) or one out of range.
  bool Convert(const std::string& typed, int32_t* out) const;

 protected:
  void OnValueKillFocus();

  DECLARE_MESSAGE_MAP()

 private:
  // The bounds the field enforces: -H to F - H, or 0 to F for the offset display.
  int64_t Lowest() const;
  int64_t Highest() const;
  bool OffsetDisplay() const;
  int Digits() const { return (bits / 8) * 2; }
  std::string Hex(int64_t v) const;
};
