/*
 * Works out which channels a mask keeps, and turns an AIFF channel assignment into a reorder by
 * checking that it is a permutation, inverting it and dropping it when it changes nothing.
 */
#include "filters/stream_chain/channel_plan.h"

#include <bitset>

WORD CountMaskChannels(DWORD mask) { return static_cast<WORD>(std::bitset<6>(mask & 0x3Fu).count()); }

DWORD FirstChannelsMask(WORD channels) {
  const WORD n = channels > 6 ? 6 : channels;
  return (1u << n) - 1u;
}

bool IsAssignmentPermutation(const BYTE assign[6], WORD channels) {
  if (channels < 1 || channels > 6) return false;
  bool seen[6] = {};
  for (WORD i = 0; i < channels; ++i) {
    if (assign[i] >= channels || seen[assign[i]]) return false;
    seen[assign[i]] = true;
  }
  return true;
}

std::unique_ptr<ChannelReorder> CreateAiffWriteReorder(WORD validBits, WORD channels, const BYTE assign[6]) {
  if (!IsAssignmentPermutation(assign, channels)) return nullptr;
  bool identity = true;
  // The converter wants each channel's place in the file, so {1, 2, 0} becomes {2, 0, 1}.
  int8_t inverse[6] = {};
  for (WORD i = 0; i < channels; ++i) {
    inverse[assign[i]] = static_cast<int8_t>(i);
    identity = identity && assign[i] == i;
  }
  if (identity) return nullptr;
  return CreateChannelReorder(validBits, channels, inverse);
}
