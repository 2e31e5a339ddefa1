// Small routines several job slots share.
#pragma once

#include <cstdint>

namespace discwriter {

// True when the kit's basic disc information succeeds and reports a blank disc.
bool IsDiscBlank(uint32_t drive);
// A source file for a job: 18 when the kit's file check refuses it (missing, a folder, empty or
// unreadable), 16 when its path is longer than 255 bytes; else 0.
int32_t CheckSourcePath(const char* path);
// The loaded medium's code (544 when none or the kit cannot tell).
int32_t LoadedMedium(uint32_t drive, int version);
// The kit's record mode of the job flags: 1 closes the session (0x10 without 0x20, not on DVD+R,
// DVD+RW or DVD+R DL), + 4 for a test write (0x80).
int32_t RecordMode(uint32_t flags, int32_t medium);
// The kit's input type of a file-system input on the loaded medium's lowest kit bit.
// A kit position aligned at the job's end: what the kit's total has beyond the job's comes off the
// front; capped at the job's total.
int32_t AlignToJob(int32_t position, int32_t kitTotal, int32_t jobTotal);
int32_t FileSystemInputType(int32_t mediumBit, uint32_t flags, bool a, bool b, bool c, bool d);

}  // namespace discwriter
