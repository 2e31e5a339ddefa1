// A duration typed in an edit in seconds or milliseconds, bounded, with the spin's step: the
// shared input of the interval and silence pages.
#pragma once

#include <cstdint>
#include <string>

class DurationField {
 public:
  DurationField(int64_t minimum, int64_t maximum) : minimum_(minimum), maximum_(maximum) {}
  void SetMaximum(int64_t maximum) { maximum_ = maximum; }
  // 0 seconds, 1 milliseconds.
  void SetUnit(int unit) { unit_ = unit == 1 ? 1 : 0; }
  int Unit() const { return unit_; }
  int Step() const { return unit_ == 1 ? 1 : 10; }
  int64_t Value() const { return value_; }
  void SetValue(int64_t ms) { value_ = ms; }
  // Seconds with two decimals, or whole milliseconds.
  std::string Text() const;
  // Seconds as a double times 1000 truncated, milliseconds as a 64-bit integer; a text that does
  // not parse keeps the value. Then clamped.
  void Parse(const std::string& text);
  void Clamp();
  // The spin: a step up (delta > 0) or down, clamped.
  void Spin(int delta);
  // OK in seconds keeps whole hundredths: trunc((ms + 5) / 10) * 10.
  void RoundToHundredths();

 private:
  int64_t minimum_;
  int64_t maximum_;
  int64_t value_ = 0;
  int unit_ = 0;
};
