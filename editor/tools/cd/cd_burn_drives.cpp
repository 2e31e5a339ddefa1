/*
 * Turns the burn module's drive records and fixed-size speed lists into the vectors the dialog
 * shows. LoadDrives enumerates the drives, reads each CD writer's speeds through ReadSpeeds and
 * hands one drive to Choose, which copies what a write needs. That copy isn't refreshed by a later
 * ReadSpeeds, so a changed writeOption reaches the chosen drive only through another Choose.
 */
#include "editor/tools/cd/cd_burn_drives.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "com/global_memory.h"
#include "editor/tools/cd/media_change_record.h"

char CdBurnDrive::Letter() const {
  return text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

std::string CdBurnDrive::ItemText() const { return text + " " + name; }

namespace cd_burn_drives {

// Lists of 48, 24 for CD-R and 24, 10 for CD-RW give 48 (CD-R), 24 (both bits set) and 10 (CD-RW).
std::vector<CdWriteSpeed> BuildSpeedList(const int32_t* cdLists) {
  std::vector<CdWriteSpeed> speeds;
  // The first list holds the read speeds; the second and third the CD-R and CD-RW write speeds.
  for (int list = 1; list < 3; ++list) {
    const int32_t* run = cdLists + list * cd_burn::kSpeedListLength;
    const uint32_t media = list == 1 ? kSpeedCdR : kSpeedCdRw;
    // The length is tested before the entry is read, so a list filled to its last place needs no
    // -1.
    for (int i = 0; i < cd_burn::kSpeedListLength && run[i] != -1; ++i) {
      auto same = std::find_if(speeds.begin(), speeds.end(), [&](const CdWriteSpeed& s) { return s.speed == run[i]; });
      if (same != speeds.end()) {
        same->media |= media;
      } else {
        speeds.push_back({run[i], media});
      }
    }
  }
  std::stable_sort(speeds.begin(), speeds.end(), [](const CdWriteSpeed& a, const CdWriteSpeed& b) {
    return a.speed > b.speed;
  });
  return speeds;
}

// A nonzero result empties the speeds rather than keeping old ones. writeOption is replaced even
// then, by 0 if the module left the flags unset.
int32_t ReadSpeeds(CdBurnModule* module, CdBurnDrive& drive) {
  int32_t cd[cd_burn::kSpeedListsLength] = {};
  int32_t dvd[cd_burn::kSpeedListsLength] = {};
  int32_t features = 0;
  const int32_t result = module->GetSpeedLists(drive.id, cd, dvd, &features);
  drive.writeOption = features;
  drive.speeds = result == 0 ? BuildSpeedList(cd) : std::vector<CdWriteSpeed>{};
  return result;
}

void Choose(const CdBurnDrive& drive, CdBurnChosenDrive& chosen) {
  chosen.valid = true;
  chosen.id = drive.id;
  chosen.letter = drive.Letter();
  chosen.mediaFlags = drive.mediaFlags;
  // Bit 0 stands for A, so drive D gives 1 << 3 = 8; a character outside A to Z gives an empty
  // mask.
  chosen.letterMask = chosen.letter >= 'A' && chosen.letter <= 'Z' ? 1u << (chosen.letter - 'A') : 0u;
  chosen.writeSpeed = 0;
  chosen.writeOption = drive.writeOption;
}

std::vector<CdBurnDrive> LoadDrives(CdBurnModule* module, const std::string& wantedDrive, CdBurnChosenDrive& chosen) {
  const char wanted = wantedDrive.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(wantedDrive[0])));
  void* block = nullptr;
  int32_t count = 0;
  std::vector<CdBurnDrive> drives;
  chosen.valid = false;
  // On failure the loop is skipped, but a block the module did return is still freed below.
  if (module->EnumerateDrives(&block, &count) != 0 || !block) count = 0;
  const auto* records = static_cast<const BurnDriveEntry*>(block);
  int match = -1;
  for (int32_t i = 0; i < count; ++i) {
    const BurnDriveEntry& record = records[i];
    CdBurnDrive drive;
    drive.text.assign(record.name, strnlen(record.name, sizeof record.name));
    std::string name(record.description, strnlen(record.description, sizeof record.description));
    // For an empty or all-blank description the search gives npos; min turns that into the size,
    // so substr returns an empty string instead of throwing.
    drive.name = name.substr(std::min(name.size(), name.find_first_not_of(' ')));
    drive.mediaFlags = record.writableMedia;
    drive.id = static_cast<DriveId>(record.driveId);
    drive.reserved = record.reserved;
    // Drives that write neither CD-R nor CD-RW are of no use here.
    if (!(drive.mediaFlags & kCdMedia)) continue;
    ReadSpeeds(module, drive);
    // The index counts kept drives, not records, so it must be taken before the push_back. The
    // first drive with the letter wins.
    if (match < 0 && wanted && drive.Letter() == wanted) match = static_cast<int>(drives.size());
    drives.push_back(std::move(drive));
  }
  if (block) GlobalFree(block);
  // With no usable drive only `valid` is reset; the other fields of `chosen` keep their former
  // values.
  if (!drives.empty()) Choose(drives[static_cast<size_t>(match < 0 ? 0 : match)], chosen);
  return drives;
}

std::string SpeedText(const CdWriteSpeed& speed) {
  const char* format = (speed.media & 3) == 3 ? "%dx (CD-R/RW)" : (speed.media & 3) == 2 ? "%dx (CD-RW)" : "%dx (CD-R)";
  char text[32];
  std::snprintf(text, sizeof text, format, speed.speed);
  return text;
}

bool MaskHolds(uint32_t unitMask, char letter) { return UnitsHoldLetter(unitMask, letter); }

}  // namespace cd_burn_drives
