// The small signal-processing objects the dynamics processor is built from: a base holding a state
// and a sample rate, the envelope follower and the short delay line of the look-ahead.
#pragma once

class SignalUnit {
 public:
  virtual ~SignalUnit() = default;
  virtual void SetSampleRate(double rate) { sampleRate_ = rate; }
  virtual double Process(double x) = 0;
  virtual void Reset() { state_ = 0.0; }

  double State() const { return state_; }
  void SetState(double value) { state_ = value; }
  double SampleRate() const { return sampleRate_; }

 protected:
  double state_ = 0.0;
  double sampleRate_ = 44100.0;
};

// A one-pole smoother of |x|: the attack coefficient while the level rises, the release one while
// it falls. The state is the envelope.
class EnvelopeFollower : public SignalUnit {
 public:
  double Process(double x) override;
  // The envelope restarts at the reset value (the dynamics processor keeps its floor there).
  void Reset() override { state_ = resetValue; }

  double thresholdAmplitude = 0.0;
  double floor = 0.0;  // a power
  double attackTime = 0.0;
  double releaseTime = 0.0;
  double resetValue = 0.0;
  double attackCoefficient = 1.0;
  double releaseCoefficient = 1.0;
};

// A ring of 192 values: Push returns the value pushed `delay` calls earlier (0 returns it at once).
class SampleDelayLine : public SignalUnit {
 public:
  static constexpr int kSize = 192;

  SampleDelayLine();
  double Process(double x) override { return Push(x); }
  double Push(double x) {
    ring_[write_] = x;
    write_ = write_ + 1 == kSize ? 0 : write_ + 1;
    const double y = ring_[read_];
    read_ = read_ + 1 == kSize ? 0 : read_ + 1;
    state_ = y;
    return y;
  }
  void Clear();
  // The slot n positions behind the write index.
  double* Tap(int n);
  // n of 192 or more counts as 191.
  void SetDelay(int n);
  int GetDelay() const { return delay_; }
  // min(count, 192) slots, from Tap(min(count, 192) - 1) down to Tap(0).
  void CopyHistory(double* out, int count);

 private:
  int delay_ = kSize - 1;
  int write_ = 0;
  int read_ = 1;
  double ring_[kSize];
};
