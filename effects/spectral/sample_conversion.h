// Interleaved samples of 1, 2, 3 or 4 bytes to and from the spectral core's floats. Integer
// samples keep their integer scale here; writes to integers clamp and truncate toward zero.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr float kEightBitReadScale = 1.0f / 127.0f;

// Sample `index` (counted in samples): 1 byte (u - 128) / 127, 2 and 3 bytes the signed value,
// any other width the 32-bit float as stored.
float ReadSample(const uint8_t* in, size_t index, int bytesPerSample);
// 1 byte value * 127 + 128 within 0 .. 255, 2 and 3 bytes the value within their range, any other
// width the float unchanged.
void WriteSample(float value, uint8_t* out, size_t index, int bytesPerSample);

// What makes each width full scale +-1.0 inside the core: 8-bit reads are already there, 16 and
// 24-bit integers are scaled by 2^-15 and 2^-23, floats are full scale as they are.
float FullScaleInput(int bytesPerSample);
float FullScaleOutput(int bytesPerSample);

// Runs: count samples at first, first + stride, ... converted and multiplied by `scale`.
void ReadSamples(const uint8_t* in, int bytesPerSample, size_t first, size_t stride, size_t count, float scale,
                 float* out);
// Runs: values[i] * scale written as sample first + i * stride.
void WriteSamples(const float* values, size_t count, float scale, uint8_t* out, int bytesPerSample, size_t first,
                  size_t stride);
