// Changes the bit depth of interleaved samples in place. Between integer depths (8, 16, 20, 24
// and 32 bits) the conversion is the stream manager's: exact shifts, so a widened sample comes back
// unchanged. To and from 32-bit float: 1 byte (v - 128) / 128, 2 bytes v / 32768, 3 bytes
// v / 8388608 in, and x times the same scale out (limited, truncated toward zero; floats limited
// to +-1), so integer samples come back from float unchanged.
#pragma once

#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"

class BitDepthConverter {
 public:
  // The formats are the caller's and must outlive the converter's use of them.
  void SetFormats(const WaveFormat* source, const WaveFormat* target);

  // Converts frames x source channels samples of `buffer`, which has room for the wider form;
  // nothing when the forms are equal.
  void Convert(BYTE* buffer, DWORD frames) const;

  static float ReadSample(const BYTE* at, WORD bytes);
  static void WriteSample(BYTE* at, WORD bytes, float value);

 private:
  const WaveFormat* source_ = nullptr;
  const WaveFormat* target_ = nullptr;
  WORD sourceBytes_ = 0;
  WORD targetBytes_ = 0;
  bool viaFloat_ = false;
  SampleConverter integers_;
};
