// The base of the effectors' DSP engines: the input and output formats they work on and the one
// convention by which they read PCM samples as numbers and write results back.
//
// Samples are addressed by their whole bytes per sample, (bits + 7) / 8: 1 byte is unsigned 8-bit,
// handed to the DSP as (value - 128) / 127; 2 and 3 bytes are signed little-endian integers on
// their own scale; 4 bytes are 32-bit floats; other widths are floats of the engine's precision.
// Writing limits to the form's range and truncates toward zero, except that the 8-bit form rounds
// to the nearest step so that a sample read and written unchanged comes back unchanged.
#pragma once

#include <cmath>
#include <cstring>

#include "common/wave/wave_format.h"

namespace sample_forms {

inline constexpr float kScale8 = 1.0f / 127.0f;

inline int16_t Read16(const BYTE* at) { return static_cast<int16_t>(at[0] | at[1] << 8); }

inline void Write16(BYTE* at, int16_t value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(static_cast<uint16_t>(value) >> 8);
}

inline int32_t Read24(const BYTE* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]) << 16 |
                              static_cast<uint32_t>(at[2]) << 24) >> 8;
}

inline void Write24(BYTE* at, int32_t value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
  at[2] = static_cast<BYTE>(value >> 16);
}

// The 32-bit form, for engines that compute in floats; widths beyond 4 bytes read as 32-bit floats.
inline float DecodeFloat(const BYTE* at, WORD bytes) {
  switch (bytes) {
    case 1:
      return (static_cast<float>(at[0]) - 128.0f) * kScale8;
    case 2: {
      int16_t value;
      std::memcpy(&value, at, 2);
      return static_cast<float>(value);
    }
    case 3:
      return static_cast<float>(Read24(at));
    default: {
      float value;
      std::memcpy(&value, at, 4);
      return value;
    }
  }
}

// The integer forms (1 to 3 bytes) in the precision of `Real`; false for the wider forms.
template <typename Real>
bool EncodeInteger(BYTE* at, WORD bytes, Real value) {
  switch (bytes) {
    case 1: {
      const Real scaled = value * Real(127) + Real(128);
      at[0] = static_cast<BYTE>(scaled <= Real(0) ? 0 : scaled >= Real(255) ? 255 : static_cast<int>(scaled + Real(0.5)));
      return true;
    }
    case 2: {
      const Real limited = value < Real(-32768) ? Real(-32768) : value > Real(32767) ? Real(32767) : value;
      const int16_t sample = static_cast<int16_t>(limited);
      std::memcpy(at, &sample, 2);
      return true;
    }
    case 3: {
      const Real limited = value < Real(-8388608) ? Real(-8388608) : value > Real(8388607) ? Real(8388607) : value;
      Write24(at, static_cast<int32_t>(limited));
      return true;
    }
    default:
      return false;
  }
}

inline void EncodeFloat(BYTE* at, WORD bytes, float value) {
  if (!EncodeInteger(at, bytes, value)) std::memcpy(at, &value, 4);
}

// The 64-bit form of the crackle engine: widths other than 1 to 4 bytes are 64-bit floats.
inline double DecodeDouble(const BYTE* at, WORD bytes) {
  if (bytes <= 4) {
    return static_cast<double>(DecodeFloat(at, bytes));
  }
  double value;
  std::memcpy(&value, at, 8);
  return value;
}

inline void EncodeDouble(BYTE* at, WORD bytes, double value) {
  if (EncodeInteger(at, bytes, value)) return;
  if (bytes == 4) {
    const float sample = static_cast<float>(value);
    std::memcpy(at, &sample, 4);
  } else {
    std::memcpy(at, &value, 8);
  }
}

inline WORD BytesPerSample(const WaveFormat& format) { return static_cast<WORD>((format.BitsPerSample() + 7) / 8); }

}  // namespace sample_forms

class SampleEngine {
 public:
  // The scale factors of the integer forms, as the engines keep them.
  static constexpr float kScale24 = 1.0f / 8388607.0f;
  static constexpr float kScale16 = 1.0f / 32767.0f;
  static constexpr float kScale8 = sample_forms::kScale8;

  virtual ~SampleEngine() = default;

  // The formats are the caller's and must outlive the engine's use of them.
  void SetInputFormat(const WaveFormat* format) {
    input_ = format;
    inputBytes_ = format ? sample_forms::BytesPerSample(*format) : 0;
  }
  void SetOutputFormat(const WaveFormat* format) {
    output_ = format;
    outputBytes_ = format ? sample_forms::BytesPerSample(*format) : 0;
  }
  const WaveFormat* InputFormat() const { return input_; }
  const WaveFormat* OutputFormat() const { return output_; }
  WORD InputBytes() const { return inputBytes_; }
  WORD OutputBytes() const { return outputBytes_; }

 protected:
  const WaveFormat* input_ = nullptr;
  const WaveFormat* output_ = nullptr;
  WORD inputBytes_ = 0;
  WORD outputBytes_ = 0;
};
