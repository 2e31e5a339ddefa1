// The parameter block the two channel effects share: a level and a phase reversal per channel.
#pragma once

#include <cstdint>

// Stored as 24 bytes: float32 levels at 0 and 4, int32 flags at 8 and 12, two reserved int32.
struct ChannelLevelsBlock {
  float leftLevel;   // percent, 0..100
  float rightLevel;  // percent, 0..100
  int32_t reverseLeft;
  int32_t reverseRight;
  int32_t reserved1;  // copied unchanged
  int32_t reserved2;
};
