// The test-only burn module: a library that a test copies into a folder as VsCdBurn.dll. It serves
// what its control block says; the test reaches the block through the same library's export
// "FakeBurnControlBlock" (load the copy by its path: the loader hands back the same instance).
#pragma once

#include <cstdint>

#include "common/cd/cd_burn.h"

namespace fake_burn {

inline constexpr char kControlExport[] = "FakeBurnControlBlock";
inline constexpr int kMaxDrives = 8;

enum DescriptorFault : int32_t { kDescriptorGood = 0, kDescriptorSize116, kDescriptorVersion99, kDescriptorNoCreate,
                                 kDescriptorNoShutdown };

struct Drive {
  BurnDriveEntry entry;
  // The three CD lists of GetSpeedLists, each at its fixed place and ended by -1.
  int32_t cdLists[cd_burn::kSpeedListsLength];
  int32_t features;
  // The next `notReady` reads fail with 0x83F2000D; `failing` makes every read fail with it.
  int32_t notReady;
  int32_t failing;
  int32_t speedReads;
};

struct Control {
  // What the module entry and the descriptor do.
  int32_t initializeResult;  // negative: InitializeModule refuses without registering
  int32_t descriptorFault;
  int32_t createResult;      // negative: create refuses
  int32_t createNull;        // create stores no object
  // What happened.
  int32_t initializeCalls, createCalls, shutdownCalls, destroyCalls;

  int32_t driveCount;
  Drive drives[kMaxDrives];

  // Disc and medium of every drive.
  int32_t discResult, discState, discContent, discErasable, discTracks, discUsed, discFree;
  int32_t mediumResult, mediumCode;
  // The job: the statuses GetStatus answers in turn (the last one repeats), with their progress.
  int32_t statusCount;
  int32_t statuses[32];
  int32_t positions[32];
  int32_t totals[32];
  int32_t statusCalls;
  int32_t prepareResult, eraseResult, prepareCalls, eraseCalls, cancelCalls, lastEraseMode;
  int32_t lastTestWrite, lastEject, lastCloseSession, lastTrackCount, lastWriteSpeed;
  int32_t lockResult, lockCalls, unlockCalls;
  char owner[64];
  int32_t cdSpeedFactor, dvdSpeedFactor;
  char kitVersion[32];
  int32_t kitResult;
};

using ControlProc = Control* (*)();

// A drive entry for `letter` writing the media of `mask`.
inline BurnDriveEntry DriveEntry(char letter, const char* name, uint32_t mask) {
  BurnDriveEntry e{};
  e.name[0] = letter;
  e.name[1] = ':';
  for (int i = 0; name[i] && i < 63; ++i) e.description[i] = name[i];
  e.writableMedia = mask;
  e.driveId = static_cast<uint32_t>(letter);
  return e;
}

}  // namespace fake_burn
