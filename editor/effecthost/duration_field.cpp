/*
 * Converts between a millisecond count and the text of an edit, keeping the value within its
 * bounds.
 */
#include "editor/effecthost/duration_field.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

std::string DurationField::Text() const {
  char text[64];
  if (unit_ == 1) std::snprintf(text, sizeof(text), "%" PRId64, value_);
  else std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value_) * 0.001);
  return text;
}

void DurationField::Parse(const std::string& text) {
  if (unit_ == 1) {
    int64_t ms = 0;
    if (std::sscanf(text.c_str(), "%" SCNd64, &ms) == 1) value_ = ms;
  } else {
    double seconds = 0;
    // Rejects NaN and infinity; below 9e15 seconds the product stays under 9e18, which fits in 64
    // bits.
    if (std::sscanf(text.c_str(), "%lf", &seconds) == 1 && std::isfinite(seconds) && std::fabs(seconds) < 9e15) {
      value_ = static_cast<int64_t>(seconds * 1000);
    }
  }
  Clamp();
}

void DurationField::Clamp() {
  if (value_ < minimum_) value_ = minimum_;
  // A negative maximum means no upper bound.
  if (maximum_ >= 0 && value_ > maximum_) value_ = maximum_;
}

void DurationField::Spin(int delta) {
  Clamp();
  value_ += delta > 0 ? Step() : -Step();
  Clamp();
}

void DurationField::RoundToHundredths() {
  // In seconds 1234 becomes 1230 and 1235 becomes 1240.
  if (unit_ == 0) value_ = static_cast<int64_t>(std::trunc(static_cast<double>(value_ + 5) * 0.1)) * 10;
}
