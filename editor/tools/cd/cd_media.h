// What the burn and erase jobs read of the disc in the drive, the names of media, and how long an
// erase is expected to take.
#pragma once

#include <cstdint>
#include <string>

#include "common/cd/cd_burn.h"

inline constexpr int32_t kMediumCdRom = 513, kMediumCdR = 514, kMediumCdRw = 515, kMediumDvdR = 516,
                         kMediumDvdRom = 517, kMediumDvdRam = 518, kMediumDvdRw = 519, kMediumDvdPlusRw = 521,
                         kMediumDvdPlusR = 528;
// The disc's content kind of a blank disc.
inline constexpr int32_t kDiscBlank = 177;
// The burn module's "disc information unreadable" and "no disc".
inline constexpr int32_t kCdDiscUnreadable = static_cast<int32_t>(0x83F2000D);
inline constexpr int32_t kCdNoDisc = static_cast<int32_t>(0x83F2000E);

struct CdDiscState {
  int32_t contentKind = 0;  // kDiscBlank for a blank disc
  int32_t freeFrames = 0;
  int32_t medium = 0;
};

// The disc's information, then its medium; the first failure.
int32_t QueryDisc(CdBurnModule* module, DriveId drive, CdDiscState* state);

// "CD-R", "DVD+RW" ...; empty for an unknown code.
std::string MediaTypeName(int32_t medium);
// The names of the media flags set, in the order CD-R, CD-RW, DVD-R, DVD-RW, DVD+R, DVD+RW, DVD-RAM,
// joined with "/".
std::string AcceptedMediaNames(uint32_t flags);

// Seconds an erase is expected to take at the drive's speed factor for the medium (0 taken as 1 for
// CD, 10 for DVD).
int32_t EraseSeconds(int32_t medium, bool quick, int32_t speedFactor);
// Elapsed share of the estimate in percent, held at 100 once the estimate has passed.
int32_t ErasePercent(uint32_t elapsedMs, int32_t seconds);

// "The CD-R/RW drive is being used by %s." with the program that holds the drive.
std::string DriveUsedText(CdBurnModule* module, DriveId drive);
// The module's text for a result, empty when it has none.
std::string ModuleText(CdBurnModule* module, int32_t code);
