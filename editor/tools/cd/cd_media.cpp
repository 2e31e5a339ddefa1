/*
 * Reads a disc's state through the burn module, turns media codes, flags and results into text,
 * and estimates erase times. The functions keep no state between calls. EraseSeconds supplies an
 * estimate in the form ErasePercent takes, which turns it and the elapsed time into progress.
 */
#include "editor/tools/cd/cd_media.h"

#include <algorithm>
#include <cstdio>

#include "editor/document/worker_support.h"
#include "editor/tools/cd/cd_jobs_ids.h"
#include "kernel/errors.h"

// The kind and free frames go straight into the caller's state, so they may already be changed
// when the medium query fails; use the state only on a result of 0.
int32_t QueryDisc(CdBurnModule* module, DriveId drive, CdDiscState* state) {
  if (!module || !state) return E_POINTER;
  int32_t discState = 0, erasable = 0, tracks = 0, used = 0;
  int32_t result = module->GetDiscInfo(drive, &discState, &state->contentKind, &erasable, &tracks, &used,
                                       &state->freeFrames);
  if (result != 0) return result;
  int32_t kitFlag = 0;
  return module->GetMediumInfo(drive, &state->medium, &kitFlag);
}

std::string MediaTypeName(int32_t medium) {
  switch (medium) {
    case kMediumCdRom: return "CD-ROM";
    case kMediumCdR: return "CD-R";
    case kMediumCdRw: return "CD-RW";
    case kMediumDvdR: return "DVD-R";
    case kMediumDvdRom: return "DVD-ROM";
    case kMediumDvdRam: return "DVD-RAM";
    case kMediumDvdRw: return "DVD-RW";
    case kMediumDvdPlusRw: return "DVD+RW";
    case kMediumDvdPlusR: return "DVD+R";
    default: return {};
  }
}

std::string AcceptedMediaNames(uint32_t flags) {
  static constexpr struct {
    uint32_t flag;
    int32_t medium;
  } kOrder[] = {{cd_burn::kMaskCdR, kMediumCdR},         {cd_burn::kMaskCdRw, kMediumCdRw},
                {cd_burn::kMaskDvdR, kMediumDvdR},       {cd_burn::kMaskDvdRw, kMediumDvdRw},
                {cd_burn::kMaskDvdPlusR, kMediumDvdPlusR}, {cd_burn::kMaskDvdPlusRw, kMediumDvdPlusRw},
                {cd_burn::kMaskDvdRam, kMediumDvdRam}};
  std::string names;
  for (const auto& entry : kOrder) {
    if (!(flags & entry.flag)) continue;
    // The separator goes before every name but the first: the CD-R and CD-RW flags together give
    // "CD-R/CD-RW".
    if (!names.empty()) names += '/';
    names += MediaTypeName(entry.medium);
  }
  return names;
}

int32_t EraseSeconds(int32_t medium, bool quick, int32_t speedFactor) {
  const bool dvd = medium == kMediumDvdRw || medium == kMediumDvdPlusRw;
  // The default keeps the division below from meeting zero: a complete DVD-RW erase at factor 0
  // takes 33910 / 10 = 3391 seconds.
  if (speedFactor <= 0) speedFactor = dvd ? 10 : 1;
  int32_t base = 0;
  if (!quick) {
    base = dvd ? 33910 : 6000;
  } else if (medium == kMediumDvdPlusRw) {
    base = 270;
  } else if (medium == kMediumDvdRw) {
    base = 1070;
  } else {
    base = 360;
  }
  return base / speedFactor;
}

int32_t ErasePercent(uint32_t elapsedMs, int32_t seconds) {
  if (seconds <= 0) return 100;
  // 64 bits because elapsedMs * 100 would overflow 32 bits after about 12 hours. 90000 ms of 360
  // seconds gives 25.
  const uint64_t percent = uint64_t{elapsedMs} * 100 / (uint64_t(seconds) * 1000);
  return static_cast<int32_t>(std::min<uint64_t>(percent, 100));
}

std::string ModuleText(CdBurnModule* module, int32_t code) {
  const char* text = module ? module->GetErrorText(code) : nullptr;
  return text ? text : "";
}

std::string DriveUsedText(CdBurnModule* module, DriveId drive) {
  // The owner's name fits the 257 bytes the module is given.
  char owner[257] = {};
  // On failure the buffer is emptied again, so the message is formatted with an empty name.
  if (!module->GetDriveOwner(drive, owner, sizeof owner)) owner[0] = '\0';
  char text[512];
  std::snprintf(text, sizeof text, WorkerText(IDS_CD_DRIVE_USED).c_str(), owner);
  return text;
}
