// The base of the per-sample float cores (the reverb's network and the modulator's two cores) and
// the level conversions that go with it. A core runs one sample of one 1-based channel per call.
#pragma once

#include <cstdint>

class DspCore {
 public:
  virtual ~DspCore() = default;
  virtual void Process(const float* in, float* out, int channel) = 0;
  // 1 when the core is ready for `channels` at `sampleRate`, else 0 and nothing changes.
  virtual int Init(int channels, int sampleRate) = 0;
  virtual int SetParameter(int type, float value) = 0;
  virtual int GetParameter(int type, float* value) = 0;

  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }
  // trunc(rate x ms / 1000), as a float holding that integer.
  float MsToSamples(float ms) const;

 protected:
  int32_t channels_ = 0;
  int32_t sampleRate_ = 0;
  float dry_ = 0.0f;
  float wet_ = 1.0f;
};

// The 16-bit conversions around the float cores: s x 2^-15 in, trunc(x x 32768) limited out.
inline float Pcm16ToFloat(int16_t s) { return static_cast<float>(s) * 0.000030517578125f; }
inline int16_t FloatToPcm16(float x) {
  const float scaled = x * 32768.0f;
  if (!(scaled > -32768.0f)) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<int16_t>(scaled);
}

// 10^(dB / 20); 0 below -144 dB.
float DbToLinear(float dB);
// 20 log10 x for x > 0, else -144.
float LinearToDb(float x);
