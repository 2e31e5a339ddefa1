// The floating-point control word reaches both the SSE register and the x87 unit, and answers the
// word it replaced.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "kernel/float_control.h"

namespace {

unsigned short X87Word() {
  unsigned short cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST(FloatControl, UnmaskingAndMaskingAgainReachBothUnits) {
  const unsigned int start = _control87(0, 0);
  _control87(_MCW_EM, _MCW_EM);
  EXPECT_EQ(fegetexcept(), 0);
  EXPECT_EQ(X87Word() & 0x3F, 0x3F);

  // Outside code unmasks division by zero and invalid operations.
  const unsigned int masked = _control87(_MCW_EM & ~(_EM_ZERODIVIDE | _EM_INVALID), _MCW_EM);
  EXPECT_EQ(masked & _MCW_EM, _MCW_EM);
  EXPECT_EQ(fegetexcept(), FE_DIVBYZERO | FE_INVALID);
  EXPECT_EQ(X87Word() & 0x05, 0);
  EXPECT_EQ(_control87(0, 0) & _MCW_EM, _MCW_EM & ~(_EM_ZERODIVIDE | _EM_INVALID));

  // The runners' reset: everything masked, and a division by zero is quiet again.
  _control87(0x8001F, 0x8001F);
  EXPECT_EQ(fegetexcept(), 0);
  EXPECT_EQ(X87Word() & 0x3F, 0x3F);
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  _control87(start, _MCW_EM | _MCW_RC);
}

TEST(FloatControl, RoundingFollowsTheWord) {
  const unsigned int start = _control87(0, 0);
  const struct {
    unsigned int word;
    int mode;
  } table[] = {{_RC_NEAR, FE_TONEAREST}, {_RC_DOWN, FE_DOWNWARD}, {_RC_UP, FE_UPWARD}, {_RC_CHOP, FE_TOWARDZERO}};
  for (const auto& row : table) {
    _control87(row.word, _MCW_RC);
    EXPECT_EQ(fegetround(), row.mode) << row.word;
    EXPECT_EQ(_control87(0, 0) & _MCW_RC, row.word);
  }
  _control87(start, _MCW_EM | _MCW_RC);
  EXPECT_EQ(fegetround(), FE_TONEAREST);
}

}  // namespace
