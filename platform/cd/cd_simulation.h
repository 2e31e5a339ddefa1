// The simulated MMC drives: drives that serve a cue sheet's disc (or a blank or no disc) through the
// same SG_IO path as real drives, for tests and for running the program without a drive.
//
// A drive is described by a "key = value" file ('#' starts a comment line):
//   vendor, product, revision   the INQUIRY texts (8, 16 and 4 characters at most)
//   type                        the peripheral device type (5, a CD device, unless given)
//   target                      its target id on the simulated adapter (the next free one)
//   vendor read                 yes: the drive has the vendor audio read 0xD8
//   writes                      none, cdr or cdrw: what page 0x2A says it writes
//   read speed, write speed     the highest speeds in KB/s (7056 and 0 unless given)
//   disc                        none, cue, blank cdr or blank cdrw (cue when a cue file is given)
//   cue                         the cue sheet; relative paths are taken from the file's folder
//   cdtext                      a file of 18-byte CD-TEXT packs to serve instead of the cue's texts
//   capacity                    the blocks of a blank disc (359847 unless given)
//   bcd toc                     yes: the full TOC gives its points and times in BCD
// A recorder also takes:
//   cdr speeds, cdrw speeds, dvd speeds
//                               its write speeds per medium kind, ','-separated, in KB/s or as "8x"
//                               (176.4 KB/s a step for CDs, 1385 for DVDs)
//   buffer size                 in KB (2048 unless given)
//   burn proof                  yes: it takes the buffer-underrun-free bit of the write parameters
//   sync busy, close busy, blank busy
//                               milliseconds it answers "long write in progress" after an
//                               immediate SYNCHRONIZE CACHE, CLOSE TRACK/SESSION or BLANK
// and its disc may be "blank dvd". It records what is written: track at once, session at once from
// the cue sheet (negative addresses are the lead-in, whose R-W packs become the CD-TEXT), and raw
// blocks with P-Q sub-channel, whose Q lays out the session.
// A key the simulator does not know goes to the handler a later layer part registered for it; a key
// nobody knows, a cut file or a bad cue sheet leaves the drive out with a debug line.
//
// VS_CD_SIMULATED lists description files, ':'-separated, that every process starts with;
// VS_CD=simulated hides the real devices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::cd::sim {

// What a drive holds.
struct DiscSpec {
  enum Kind { kNone, kCue, kBlankCdr, kBlankCdrw, kBlankDvd } kind = kNone;
  std::string cuePath;
  std::string packPath;  // CD-TEXT packs replacing the cue's texts
  uint32_t capacity = 359847;
};

// One command as the drive received it.
struct LoggedCommand {
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  int direction = 0;  // 0 none, 1 from the device, 2 to the device
  uint32_t length = 0;
  uint32_t timeoutMs = 0;
  std::vector<uint8_t> data;  // what a command other than a write sent to the device
};

// Adds a drive from a description file; its id, or -1 with `error` set.
VS_PLATFORM_API int AddDrive(const std::string& descriptionPath, std::string* error = nullptr);
// Removes a drive: the next command sent to its address fails as a vanished device.
VS_PLATFORM_API bool RemoveDrive(int drive);
// Removes every simulated drive and script and restores the adapter's defaults.
VS_PLATFORM_API void Reset();
VS_PLATFORM_API std::vector<int> Drives();

// The drive's letter ('D'...), or 0.
VS_PLATFORM_API char LetterOf(int drive);
VS_PLATFORM_API int TargetOf(int drive);
VS_PLATFORM_API int AdapterOf(int drive);

// Medium changes: each gives "medium changed" once and tells the listeners.
VS_PLATFORM_API bool InsertDisc(int drive, const DiscSpec& disc, std::string* error = nullptr);
VS_PLATFORM_API bool EjectDisc(int drive);
VS_PLATFORM_API bool ReplaceDisc(int drive, const DiscSpec& disc, std::string* error = nullptr);
// A listener for inserts (true) and ejects (false); returns its id.
using MediumListener = std::function<void(int drive, char letter, bool inserted)>;
VS_PLATFORM_API int AddMediumListener(MediumListener listener);
VS_PLATFORM_API void RemoveMediumListener(int id);

// Scripts. `times` -1 means every time.
// The commands of `opcode` fail with CHECK CONDITION and this sense (with its information field).
VS_PLATFORM_API void ScriptSense(int drive, uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq, int times = -1,
                                 uint32_t information = 0);
// Transfers of more than `blocks` blocks are refused as too long for the queue (0xE6); 0 turns it off.
VS_PLATFORM_API void ScriptTooBig(int drive, uint32_t blocks);
// The commands of `opcode` are refused with the illegal-mode status (0xE2).
VS_PLATFORM_API void ScriptIllegalMode(int drive, uint8_t opcode, int times = -1);
// Reads that cover one of these addresses fail with a medium error (3/11/00).
VS_PLATFORM_API void ScriptReadErrors(int drive, std::vector<uint32_t> addresses, int times = -1);
// The commands of `opcode` are held for `ms` real milliseconds, or until aborted when `ms` is -1.
VS_PLATFORM_API void ScriptHold(int drive, uint8_t opcode, int ms, int times = 1);
// The commands of `opcode` end as the kernel ends a command that timed out.
VS_PLATFORM_API void ScriptKernelTimeout(int drive, uint8_t opcode, int times = 1);
// The commands of `opcode` answer with these bytes (cut to the allocation length) and good status;
// one that sends data is taken whole.
VS_PLATFORM_API void ScriptAnswer(int drive, uint8_t opcode, std::vector<uint8_t> answer, int times = 1);
// After `commands` more commands the device disappears (as RemoveDrive).
VS_PLATFORM_API void ScriptDisappear(int drive, int commands);
// The next `commands` TEST UNIT READY report "becoming ready".
VS_PLATFORM_API void ScriptBecomingReady(int drive, int commands);
VS_PLATFORM_API void ClearScripts(int drive);

// The log of every command the drive received, oldest first.
VS_PLATFORM_API std::vector<LoggedCommand> CommandLog(int drive);
VS_PLATFORM_API void ClearCommandLog(int drive);
// Exclusive volume holds open on the drive.
VS_PLATFORM_API int VolumeHolds(int drive);

// The clock of the busy times, in milliseconds; null restores the steady clock.
using Clock = uint32_t (*)();
VS_PLATFORM_API void SetClock(Clock clock);
VS_PLATFORM_API uint32_t ClockNow();

// The P-Q sub-channel (16 bytes) last written raw at the address; false when none was.
VS_PLATFORM_API bool RecordedQ(int drive, int32_t lba, uint8_t* q16);
// Writes the drive's recorded disc as a cue sheet over one BIN, and its CD-TEXT packs to `packPath`
// (a file the description's "cdtext" key takes) when it has any.
VS_PLATFORM_API bool ExportDisc(int drive, const std::string& cuePath, const std::string& packPath,
                                std::string* error = nullptr);

// The simulated adapter's answer to the host-adapter inquiry: the number of targets (16).
VS_PLATFORM_API void SetMaxTargets(int targets);
// Off: ASPI reports itself not ready, as a missing or broken ASPI layer would.
VS_PLATFORM_API void SetAspiReady(bool ready);

// What a later layer part adds to the simulator: description keys and commands of its own.
class Extension {
 public:
  virtual ~Extension() = default;
  // True when the key is the extension's; `state` is the drive's slot for the extension.
  virtual bool TakeKey(int drive, const std::string& key, const std::string& value) = 0;
  // True when the extension answered the command.
  virtual bool Answer(int drive, const uint8_t* cdb, uint8_t* data, uint32_t length, int direction,
                      uint8_t* sense, uint32_t* transferred, bool* checkCondition) = 0;
};
VS_PLATFORM_API void RegisterExtension(Extension* extension);

}  // namespace vs::cd::sim
