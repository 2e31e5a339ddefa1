// The writing drives of the Burn CD dialog and their write speeds, as the burn module reports them,
// with the drive chosen for the next write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/cd/cd_burn.h"

// A write speed and the media it is offered for: 1 CD-R, 2 CD-RW.
struct CdWriteSpeed {
  int32_t speed = 0;
  uint32_t media = 0;
};
inline constexpr uint32_t kSpeedCdR = 1, kSpeedCdRw = 2;

struct CdBurnDrive {
  std::string text;  // "X:"
  std::string name;  // without leading blanks
  uint32_t mediaFlags = 0;
  DriveId id = 0;
  uint32_t reserved = 0;
  int32_t writeOption = 0;  // the speed query's feature flags
  std::vector<CdWriteSpeed> speeds;
  char Letter() const;
  // "X: name", as the drive list shows it.
  std::string ItemText() const;
};

// The drive the next write uses.
struct CdBurnChosenDrive {
  bool valid = false;
  DriveId id = 0;
  char letter = 0;
  uint32_t mediaFlags = 0;
  uint32_t letterMask = 0;
  int32_t writeSpeed = 0;  // 0 = "MAX"
  int32_t writeOption = 0;
  bool testMode = false;
};

namespace cd_burn_drives {

inline constexpr int32_t kNotReady = static_cast<int32_t>(0x83F2000D);
inline constexpr uint32_t kCdMedia = cd_burn::kMaskCdR | cd_burn::kMaskCdRw;

// The speeds of the CD lists of GetSpeedLists (read speeds first, then CD-R and CD-RW write speeds,
// each list at its place and ended by -1): a speed written to both media is one entry; fastest first.
std::vector<CdWriteSpeed> BuildSpeedList(const int32_t* cdLists);
// The drive's speeds read again into `drive` (its writeOption too); the module's result.
int32_t ReadSpeeds(CdBurnModule* module, CdBurnDrive& drive);
// The drives that write CD-R or CD-RW, with their speeds; `chosen` becomes the one whose letter is
// the first character of `wantedDrive`, else the first.
std::vector<CdBurnDrive> LoadDrives(CdBurnModule* module, const std::string& wantedDrive, CdBurnChosenDrive& chosen);
// Makes `drive` the chosen one; the speed returns to "MAX".
void Choose(const CdBurnDrive& drive, CdBurnChosenDrive& chosen);
// The text of a speed item: "%dx (CD-R)", "%dx (CD-RW)" or "%dx (CD-R/RW)".
std::string SpeedText(const CdWriteSpeed& speed);
// Whether a device broadcast's unit mask names `letter`.
bool MaskHolds(uint32_t unitMask, char letter);

}  // namespace cd_burn_drives
