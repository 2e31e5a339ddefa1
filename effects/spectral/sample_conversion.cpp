/*
 * Converts between packed sample bytes and floats, one sample at a time or along strided runs. The
 * byte count is first reduced to 1, 2, 3 or 4, and then both paths go through Read or Write, so
 * single samples and runs share the same arithmetic. The run functions choose a template instance
 * once, which makes the width a constant inside the loop. 16- and 24-bit values stay at integer
 * scale unless the caller passes FullScaleInput or FullScaleOutput as the scale.
 */
#include "effects/spectral/sample_conversion.h"

#include <cmath>
#include <cstring>

#include "common/dsp/sample_engine.h"

namespace {

// NaN fails both comparisons and would reach the integer casts in Write, which are undefined for
// it, so it becomes 0 first.
inline float Limit(float value, float low, float high) {
  if (!(value == value)) return 0.0f;  // NaN
  return value < low ? low : (value > high ? high : value);
}

inline float Read(const uint8_t* p, int bytes) {
  switch (bytes) {
    // Byte 128 reads as 0 and 255 as 1.0, while 0 reads as -128 / 127, slightly below -1.0.
    case 1: return static_cast<float>(static_cast<int>(p[0]) - 128) * kEightBitReadScale;
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v);
    }
    case 3: return static_cast<float>(sample_forms::Read24(p));
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

inline void Write(float value, uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      // With 128 added the clamped value is never negative, so the cast rounds down: 0.5 gives
      // 191.5 and is stored as 191.
      p[0] = static_cast<uint8_t>(static_cast<int>(Limit(value * 127.0f + 128.0f, 0.0f, 255.0f)));
      break;
    case 2: {
      // Clamped before the cast: 1.0 scaled by 32768 is one above the largest value and is stored
      // as 32767.
      const int16_t v = static_cast<int16_t>(static_cast<int>(Limit(value, -32768.0f, 32767.0f)));
      std::memcpy(p, &v, 2);
      break;
    }
    case 3: {
      sample_forms::Write24(p, static_cast<int32_t>(Limit(value, -8388608.0f, 8388607.0f)));
      break;
    }
    default: std::memcpy(p, &value, 4);
  }
}

inline int Width(int bytes) { return bytes >= 1 && bytes <= 3 ? bytes : 4; }

template <int Bytes>
void ReadRun(const uint8_t* in, size_t first, size_t stride, size_t count, float scale, float* out) {
  // first and stride count samples, not bytes: the second channel of 16-bit stereo has first 1 and
  // stride 2, so it starts at byte 2 and moves 4 bytes a step.
  const uint8_t* p = in + first * Bytes;
  for (size_t i = 0; i < count; ++i, p += stride * Bytes) out[i] = Read(p, Bytes) * scale;
}

template <int Bytes>
void WriteRun(const float* values, size_t count, float scale, uint8_t* out, size_t first, size_t stride) {
  uint8_t* p = out + first * Bytes;
  for (size_t i = 0; i < count; ++i, p += stride * Bytes) Write(values[i] * scale, p, Bytes);
}

}  // namespace

float ReadSample(const uint8_t* in, size_t index, int bytesPerSample) {
  const int bytes = Width(bytesPerSample);
  return Read(in + index * bytes, bytes);
}

void WriteSample(float value, uint8_t* out, size_t index, int bytesPerSample) {
  const int bytes = Width(bytesPerSample);
  Write(value, out + index * bytes, bytes);
}

float FullScaleInput(int bytesPerSample) {
  switch (Width(bytesPerSample)) {
    case 2: return 1.0f / 32768.0f;
    case 3: return 1.0f / 8388608.0f;
    default: return 1.0f;
  }
}

float FullScaleOutput(int bytesPerSample) {
  switch (Width(bytesPerSample)) {
    case 2: return 32768.0f;
    case 3: return 8388608.0f;
    default: return 1.0f;
  }
}

void ReadSamples(const uint8_t* in, int bytesPerSample, size_t first, size_t stride, size_t count, float scale,
                 float* out) {
  switch (Width(bytesPerSample)) {
    case 1: ReadRun<1>(in, first, stride, count, scale, out); break;
    case 2: ReadRun<2>(in, first, stride, count, scale, out); break;
    case 3: ReadRun<3>(in, first, stride, count, scale, out); break;
    default: ReadRun<4>(in, first, stride, count, scale, out); break;
  }
}

void WriteSamples(const float* values, size_t count, float scale, uint8_t* out, int bytesPerSample, size_t first,
                  size_t stride) {
  switch (Width(bytesPerSample)) {
    case 1: WriteRun<1>(values, count, scale, out, first, stride); break;
    case 2: WriteRun<2>(values, count, scale, out, first, stride); break;
    case 3: WriteRun<3>(values, count, scale, out, first, stride); break;
    default: WriteRun<4>(values, count, scale, out, first, stride); break;
  }
}
