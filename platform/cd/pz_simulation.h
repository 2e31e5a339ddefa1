// What the tests steer in the kit's simulated recorders, besides the simulated drives' own calls
// (cd/cd_simulation.h: a disc inserted, ejected or replaced there is what the kit sees next).
//
// A simulated drive becomes a recorder of the kit when its description gives the kit's facts:
//   kit capabilities        the PzMedium bits it reads and writes (required)
//   kit features            its feature mask (the vendor write-strategy bits are refused)
//   kit address             adapter, target, unit and fourth address word, ','-separated (the
//                           drive's own adapter and target, unit 0 and word 0 unless given)
//   kit buffer              its buffer in KB (page 0x2A's unless given)
//   kit description, kit text 1, kit text 2
//                           the description texts
//   kit cd read speeds, kit dvd read speeds, kit dvd write speeds
//                           ','-separated, in KB/s or as "8x" (the CD write speeds are the drive's
//                           page 0x2A speeds)
//   kit medium              what a recorded disc of the description is: cd-rom, cd-r or cd-rw,
//                           with " open" when a session may still be appended
//   kit dvd                 a DVD in place of the CD: dvd-rom, dvd-r, dvd-rw, dvd+r, dvd+rw, dvd-ram,
//                           dvd+r dl or dvd-r dl, then blank, appendable or closed; or none
//   kit dvd capacity        its sectors
//   kit folder              the absolute folder the recorder writes its discs into (a folder of its
//                           own in the per-user temporary folder unless given)
//   kit error               an injected failure: a call (record, erase, ready) or a sector that a
//                           recording writes or the sector reader reads, then the sense key, ASC
//                           and ASCQ in hexadecimal
// A recorded CD is left in the folder as "disc.cue", "disc.bin" and "cdtext.bin" and served by the
// simulated drive from there.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/types.h"

namespace vs::cd::kit {

// Sectors a second for the recorder's jobs: 0 as fast as the disk allows, -1 back to the job's speed
// (75 sectors a second per x).
VS_PLATFORM_API void SetRate(char letter, int sectorsPerSecond);
// Holds the recorder's next job when it reaches `sector` (-1: no hold) until Release.
VS_PLATFORM_API void HoldAt(char letter, int32_t sector);
VS_PLATFORM_API void Release(char letter);
// Waits up to `ms` for a job to be held; true when it is.
VS_PLATFORM_API bool WaitHeld(char letter, int ms);
// Injects a failure as the description's "kit error" does.
VS_PLATFORM_API bool InjectError(char letter, const std::string& callOrSector, uint8_t key, uint8_t asc, uint8_t ascq);
// Puts a DVD (the "kit dvd" value) into the recorder, or "none".
VS_PLATFORM_API bool SetDvd(char letter, const std::string& dvd, uint32_t capacity = 2295104);

}  // namespace vs::cd::kit
