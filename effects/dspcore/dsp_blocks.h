// The building blocks of the reverberation network, all in 32-bit floats: the delay line Z, the
// Butterworth biquads, the all-pass section and the feedback section around an all-pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A delay line of up to M samples (1024 when new). Process returns the input of `delay` samples
// earlier; a delay of 0 passes the input through.
class Z {
 public:
  static constexpr int kDefaultLength = 1024;

  Z();
  // type 0: maximum and delay = trunc(value), the line reallocated and zeroed when the maximum
  // changes; type 1: delay = trunc(value), growing (and zeroing) the line first when it exceeds the
  // maximum. A negative value counts as 0. False when the line has no buffer.
  bool SetParameter(int type, float value);
  void Process(const float* in, float* out) {
    buffer_[static_cast<size_t>(w_)] = *in;
    *out = buffer_[static_cast<size_t>(r_)];
    if (++w_ == size_) w_ = 0;
    if (++r_ == size_) r_ = 0;
  }
  float Step(float x) {
    float y;
    Process(&x, &y);
    return y;
  }
  int MaxDelay() const { return max_; }
  int Delay() const { return delay_; }
  bool HasBuffer() const { return !buffer_.empty(); }

 private:
  bool Resize(int n);

  std::vector<float> buffer_;
  int32_t max_ = kDefaultLength;
  int32_t delay_ = kDefaultLength;
  int32_t size_ = kDefaultLength + 1;
  int32_t w_ = 0;
  int32_t r_ = 0;
};

// Direct form II; Design takes the cut-off as a fraction of half the sample rate.
class Biquad {
 public:
  virtual ~Biquad() = default;
  float Process(float in) {
    const float w0 = in + fa1 * w1 + fa2 * w2;
    const float out = b0 * w0 + b1 * w1 + b2 * w2;
    w2 = w1;
    w1 = w0;
    return out;
  }
  virtual void Design(float x) = 0;
  void Reset() { w0 = w1 = w2 = 0.0f; }

  float fa1 = 0, fa2 = 0, b0 = 0, b1 = 0, b2 = 0;
  float w0 = 0, w1 = 0, w2 = 0;
  float k = 0, kk = 0, c = 0;

 protected:
  void DesignPoles(float x);
};

class ButterworthLowPass : public Biquad {
 public:
  void Design(float x) override;
};

class ButterworthHighPass : public Biquad {
 public:
  void Design(float x) override;
};

// y = v - g x, u = x + g y, v being u delayed by the line: a loop delay of the line's plus one.
class AllPass {
 public:
  // type 0: the line's maximum and delay; type 1: the gain.
  bool SetParameter(int type, float value);
  float Process(float x) {
    line.Process(&u, &v);
    y = v - g * x;
    u = x + g * y;
    return y;
  }

  Z line;
  float g = 0, u = 0, v = 0, y = 0;
};

// s = AllPass(s x gf + x), with gf = 10^(-12 / P) for P = T div L passes of the loop within the
// reverberation time T.
class AllPassComb {
 public:
  // type 0: loop length L; type 1: reverberation time T (samples); type 2: the all-pass gain.
  bool SetParameter(int type, float value);
  float Process(float x) {
    s = allPass.Process(s * gf + x);
    return s;
  }

  AllPass allPass;
  float s = 0, gf = 0;
  int32_t length = 0, time = 0, passes = 0;

 private:
  void Recompute();
};
