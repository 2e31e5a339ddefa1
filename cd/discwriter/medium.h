// The interface's medium codes and the kit's medium bits they stand for.
#pragma once

#include <cstdint>
#include <vector>

namespace discwriter {

// The code of a kit medium mask: its highest known bit's; 544 for none. Versions 1 to 3 do not know
// the DVD-R DL bit.
int32_t MediumCodeOf(int32_t mask, int version);
// The drive's best writable medium by its capability mask.
int32_t BestWritableMedium(int32_t capabilities, int version);
// Every code of the mask's bits, lowest bit first (each code once).
std::vector<int32_t> MediumCodesOf(int32_t capabilities, int version);
// The kit bits a code stands for; 0 for a code out of the version's range.
int32_t MediumBitsOf(int32_t code, int version);

// The feature bits of the speed lists from the kit's feature and capability masks: 1, 2, 4 and 8
// in every version, the write-strategy bits 0x40 and 0x80 from version 2 and 0x100 from version 3.
int32_t SpeedListFeatures(int32_t features, int32_t capabilities, int version);

bool IsCdMedium(int32_t code);
bool IsDvdMedium(int32_t code);

}  // namespace discwriter
