#include "effects/sampletype/bit_depth_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/dsp/sample_engine.h"

namespace {

// The scales of the integer forms: powers of two both ways, so a sample taken to float and back
// comes back unchanged.
constexpr float kIn8 = 1.0f / 128.0f;
constexpr float kIn16 = 1.0f / 32768.0f;
constexpr float kIn24 = 1.0f / 8388608.0f;

int32_t Limited(float scaled, float low, float high) {
  const double v = std::clamp(static_cast<double>(scaled), static_cast<double>(low), static_cast<double>(high));
  return static_cast<int32_t>(v);
}

// The float and 16-bit forms a chunk at a time through local arrays, so that the loops vectorise
// although they work in place; the same arithmetic as ReadSample and WriteSample.
constexpr size_t kChunk = 256;

void FloatTo16(BYTE* buffer, size_t samples) {
  float in[kChunk];
  int16_t out[kChunk];
  for (size_t done = 0; done < samples; done += kChunk) {
    const size_t n = std::min(kChunk, samples - done);
    std::memcpy(in, buffer + done * 4, n * 4);
    for (size_t i = 0; i < n; ++i) {
      float scaled = in[i] * 32768.0f;
      scaled = scaled < -32768.0f ? -32768.0f : (32767.0f < scaled ? 32767.0f : scaled);
      out[i] = static_cast<int16_t>(static_cast<int32_t>(scaled));
    }
    std::memcpy(buffer + done * 2, out, n * 2);
  }
}

void From16ToFloat(BYTE* buffer, size_t samples) {
  int16_t in[kChunk];
  float out[kChunk];
  // Backwards, since each float takes the room of two samples.
  for (size_t end = samples; end > 0;) {
    const size_t n = std::min(kChunk, end);
    const size_t start = end - n;
    std::memcpy(in, buffer + start * 2, n * 2);
    for (size_t i = 0; i < n; ++i) out[i] = std::clamp(static_cast<float>(in[i]) * kIn16, -1.0f, 1.0f);
    std::memcpy(buffer + start * 4, out, n * 4);
    end = start;
  }
}

}  // namespace

void BitDepthConverter::SetFormats(const WaveFormat* source, const WaveFormat* target) {
  source_ = source;
  target_ = target;
  sourceBytes_ = source ? sample_forms::BytesPerSample(*source) : 0;
  targetBytes_ = target ? sample_forms::BytesPerSample(*target) : 0;
  // Float against 8 to 24 bits takes the scales above; 32-bit integers take the stream manager's.
  viaFloat_ = source && target && source->IsFloat() != target->IsFloat() && std::min(sourceBytes_, targetBytes_) <= 3;
  integers_.SetSource(source);
  integers_.SetTarget(target);
}

float BitDepthConverter::ReadSample(const BYTE* at, WORD bytes) {
  switch (bytes) {
    case 1:
      return (static_cast<float>(at[0]) - 128.0f) * kIn8;
    case 2: {
      int16_t v;
      std::memcpy(&v, at, 2);
      return static_cast<float>(v) * kIn16;
    }
    case 3:
      return static_cast<float>(sample_forms::Read24(at)) * kIn24;
    default: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

void BitDepthConverter::WriteSample(BYTE* at, WORD bytes, float value) {
  switch (bytes) {
    case 1:
      at[0] = static_cast<BYTE>(Limited(value * 128.0f + 128.0f, 0.0f, 255.0f));
      return;
    case 2: {
      const auto v = static_cast<int16_t>(Limited(value * 32768.0f, -32768.0f, 32767.0f));
      std::memcpy(at, &v, 2);
      return;
    }
    case 3:
      sample_forms::Write24(at, Limited(value * 8388608.0f, -8388608.0f, 8388607.0f));
      return;
    default: {
      const float v = std::clamp(value, -1.0f, 1.0f);
      std::memcpy(at, &v, 4);
      return;
    }
  }
}

void BitDepthConverter::Convert(BYTE* buffer, DWORD frames) const {
  if (!source_ || !target_ || !buffer) return;
  if (source_->BitsPerSample() == target_->BitsPerSample() && source_->IsFloat() == target_->IsFloat()) return;
  if (!viaFloat_) {
    integers_.ConvertInPlace(buffer, frames);
    return;
  }
  const size_t samples = static_cast<size_t>(frames) * source_->Channels();
  if (sourceBytes_ == 4 && targetBytes_ == 2) return FloatTo16(buffer, samples);
  if (sourceBytes_ == 2 && targetBytes_ == 4) return From16ToFloat(buffer, samples);
  if (targetBytes_ <= sourceBytes_) {
    for (size_t i = 0; i < samples; ++i) WriteSample(buffer + i * targetBytes_, targetBytes_, ReadSample(buffer + i * sourceBytes_, sourceBytes_));
  } else {
    for (size_t i = samples; i-- > 0;) WriteSample(buffer + i * targetBytes_, targetBytes_, ReadSample(buffer + i * sourceBytes_, sourceBytes_));
  }
}
