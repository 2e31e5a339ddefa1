// The channel handling of the filters that write through stream-manager writers: which channels a
// mask keeps, and the AIFF files' channel order.
#pragma once

#include <memory>

#include "filters/common/channel_converters.h"
#include "kernel/types.h"

// The set bits among bits 0 to 5 of `mask`.
WORD CountMaskChannels(DWORD mask);
// Bit i set for each of the first `channels` channels, at most 6.
DWORD FirstChannelsMask(WORD channels);
// Whether the assignment's first `channels` entries are a permutation of 0 to channels - 1.
bool IsAssignmentPermutation(const BYTE assign[6], WORD channels);
// The reorder that makes file channel i carry channel assign[i], for `channels` channels (1 to 6),
// from the assignment's first entries when they are a permutation; null for the identity or for
// anything else. Raises CVsSSException.
std::unique_ptr<ChannelReorder> CreateAiffWriteReorder(WORD validBits, WORD channels, const BYTE assign[6]);
