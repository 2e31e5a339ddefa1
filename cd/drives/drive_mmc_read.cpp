// CDriveMMC: sector reading, read-format probing and its registry cache, pre-gap search, read-rate
// measurement and extraction of audio tracks to raw files.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cd/drives/drive_clock.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/drive_settings.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"

namespace {

// Stands for a caught CScsiBusException. Probing, gap search and extraction compare results with
// it, because a bus failure says nothing about the format or block tried and must end the work
// instead of leading to the next attempt.
constexpr uint32_t kBusException = drivelib::kTimedOut;
// Keeps a block count within the single byte that Read6 takes in _ReadCD, so the cast there cannot
// cut it.
constexpr int32_t kMaxBlocksPerCommand = 254;
constexpr int32_t kSplitBlocks = 10;
// At 2352 bytes a block this makes 63504 bytes a read, just under 64 KB.
constexpr int32_t kChunkBlocks = 27;
constexpr UINT kProgressMessage = 0x1400;

const uint32_t kBlockLengths[] = {0, 2048, 2056, 2324, 2328, 2332, 2336, 2340, 2352};  // [0]: the type's own
const uint8_t kDensities[] = {0x00, 0x80, 0x81, 0x82, 0xC1};

// The row comes from KindOf and the columns are command, density and block length. The getter and
// the setter must index it alike, or stored formats would be read back under the wrong meaning.
const char* const kRegistryNames[3][3] = {
    {"RegReadCDDACommand", "RegReadCDDADensity", "RegReadCDDABlockSize"},
    {"RegReadMODE1Command", "RegReadMODE1Density", "RegReadMODE1BlockSize"},
    {"RegReadMODE2Command", "RegReadMODE2Density", "RegReadMODE2BlockSize"},
};

// Track types other than 1 and 2 share the last row, so a format stored for one of them is also
// used for the rest.
int KindOf(uint8_t trackType) { return trackType == 1 ? 0 : trackType == 2 ? 1 : 2; }

// The probe value is the index into the block lengths when ProbeReadFormats tries them (0 to 8).
// Formats found without that loop carry 0 or 16.
ReadParam Param(uint32_t command, uint8_t density, uint32_t blockLength, uint8_t probe) {
  ReadParam p{};
  p.command = command;
  p.density = density;
  p.blockLength = blockLength;
  p.probeIndex = probe;
  return p;
}

// The probes' verdict on a failed one-block read, from the error data's ASC.
uint32_t RefusalOf(uint8_t asc) { return asc == 0x20 ? 11 : asc == 0x64 ? 12 : 10; }

// A file written through the layer, closed on every path.
class OutFile {
 public:
  // An existing file is emptied, and share mode 0 keeps others from opening it meanwhile. A failed
  // open leaves INVALID_HANDLE_VALUE, which Open reports and the destructor skips.
  explicit OutFile(const char* path)
      : handle_(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OutFile() {
    if (Open()) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
  // A short write, as on a full disk, counts as a failure even when WriteFile itself reports
  // success.
  bool Write(const uint8_t* data, size_t size) {
    DWORD written = 0;
    return WriteFile(handle_, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  }

 private:
  HANDLE handle_;
};

}  // namespace

// Sends one read command, chosen by the opcode that SetBlockDescriptor last stored in
// readParameters_[0]; until one is stored the value is 0 and READ(6) is used. A count of 0 gives
// kNoTrack, and a negative count or one above 254 gives 10, both before the drive is touched. The
// buffer must hold count times GetBlockSize(trackType) bytes.
uint32_t CDriveMMC::_ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) {
  if (count == 0) return drivelib::kNoTrack;
  if (count < 0 || count > kMaxBlocksPerCommand) return 10;
  const uint32_t length = GetBlockSize(trackType);
  try {
    switch (readParameters_[0]) {
      case 0x28:
        return static_cast<uint32_t>(transport_.Read10(address, buffer, static_cast<uint16_t>(count), length));
      case 0xBE:
        if (trackType == 1) return static_cast<uint32_t>(transport_.ReadCd(1, address, buffer, static_cast<uint32_t>(count), length, 0xF0, 0));
        return static_cast<uint32_t>(
            transport_.ReadCd(0, address, buffer, static_cast<uint32_t>(count), length, trackType == 3 ? 0x58 : 0x10, 0));
      case 0xD8:
        return static_cast<uint32_t>(transport_.ReadCdda(address, buffer, static_cast<uint32_t>(count), length));
      default:
        return static_cast<uint32_t>(transport_.Read6(address, buffer, static_cast<uint8_t>(count), length));
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Wraps _ReadCD with two ways of shrinking a transfer that the drive or its host refuses. A result
// of 0 means a failed command, so the sense data decides what follows; other results, such as 1,
// 10 or a bus failure, go straight back to the caller.
uint32_t CDriveMMC::ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) {
  const uint32_t length = GetBlockSize(trackType);
  // Reads in runs of at most ten blocks and stops at the first that fails: 27 blocks become 10, 10
  // and 7. The buffer advances by whole blocks of this track type.
  auto inPieces = [&]() -> uint32_t {
    for (int32_t done = 0; done < count; done += kSplitBlocks) {
      const int32_t n = std::min(kSplitBlocks, count - done);
      const uint32_t r = _ReadCD(trackType, address + static_cast<uint32_t>(done), buffer + static_cast<size_t>(done) * length, n);
      if (r != 1) return r;
    }
    return 1;
  };
  // Once the latch is set, the full-size command is no longer tried first, which saves a failing
  // command on each later read.
  if (splitLatch_) return inPieces();
  const uint32_t r = _ReadCD(trackType, address, buffer, count);
  if (r != 0) return r;
  SENSE e{};
  transport_.GetErrorData(&e);
  if (e.senseKey == SS_BUFFER_TO_BIG) {
    // Halving applies to this sense key only with ASC and ASCQ both 0. A single block cannot be
    // halved, so the recursion ends there with 0.
    if (e.asc != 0 || e.ascq != 0 || count <= 1) return 0;
    // The second part takes the odd block: 27 splits into 13 and 14, and each part may split
    // again. The second is read only if the first succeeds.
    const int32_t half = count / 2;
    const uint32_t first = ReadCD(trackType, address, buffer, half);
    if (first != 1) return first;
    return ReadCD(trackType, address + static_cast<uint32_t>(half), buffer + static_cast<size_t>(half) * length, count - half);
  }
  if (e.senseKey == SS_ILLEGAL_MODE) {
    // The latch belongs to the drive object, not to this call, so it also shortens reads of other
    // tracks that follow.
    splitLatch_ = 1;
    return inPieces();
  }
  return 0;
}

// Fetches the cached read format of a track kind; a value that is absent comes back as -1. Any
// output pointer may be null.
void CDriveMMC::GetReadParaFormRegistry(uint8_t trackType, int32_t* command, int32_t* density, int32_t* blockLength) {
  const std::string key = ProductKey();
  const auto& names = kRegistryNames[KindOf(trackType)];
  const int32_t c = drivelib::RegReadDword(key.c_str(), names[0], -1);
  int32_t d = drivelib::RegReadDword(key.c_str(), names[1], -1);
  const int32_t b = drivelib::RegReadDword(key.c_str(), names[2], -1);
  // For the third kind read by READ(6) or READ(10), the density of the constant table replaces the
  // stored one when the drive has a row of 1 or higher.
  if (KindOf(trackType) == 2 && (c == 0x08 || c == 0x28)) {
    const int32_t row = GetReadConstParameterIndex(vendor_, product_);
    if (row >= 1) d = GetReadConstParameterMode2Density(row);
  }
  if (command) *command = c;
  if (density) *density = d;
  if (blockLength) *blockLength = b;
}

// The three values are written separately, and GetTrackReadParameter trusts the cache only when
// none of them reads back as -1.
void CDriveMMC::SetReadParaFormRegistry(uint8_t trackType, int32_t command, int32_t density, int32_t blockLength) {
  const std::string key = ProductKey();
  const auto& names = kRegistryNames[KindOf(trackType)];
  drivelib::RegWriteDword(key.c_str(), names[0], command);
  drivelib::RegWriteDword(key.c_str(), names[1], density);
  drivelib::RegWriteDword(key.c_str(), names[2], blockLength);
}

// Measured rates are kept for two kinds, audio (type 1) and everything else, unlike the three
// kinds of the read formats. Missing values come back as -1.
void CDriveMMC::GetReadAbilityFormRegistry(uint8_t trackType, int32_t* kbPerSecond, int32_t* speedTenths) {
  const std::string key = ProductKey();
  const bool audio = trackType == 1;
  if (kbPerSecond) *kbPerSecond = drivelib::RegReadDword(key.c_str(), audio ? "RegReadAbilityAudioKByte" : "RegReadAbilityRomKByte", -1);
  if (speedTenths) *speedTenths = drivelib::RegReadDword(key.c_str(), audio ? "RegReadAbilityAudioBy" : "RegReadAbilityRomBy", -1);
}

void CDriveMMC::SetReadAbilityFormRegistry(uint8_t trackType, int32_t kbPerSecond, int32_t speedTenths) {
  const std::string key = ProductKey();
  const bool audio = trackType == 1;
  drivelib::RegWriteDword(key.c_str(), audio ? "RegReadAbilityAudioKByte" : "RegReadAbilityRomKByte", kbPerSecond);
  drivelib::RegWriteDword(key.c_str(), audio ? "RegReadAbilityAudioBy" : "RegReadAbilityRomBy", speedTenths);
}

// Makes a format current for _ReadCD and, for READ(6) and READ(10), also sets it in the drive. It
// has to run before ReadCD, since those two commands carry no block size or density of their own.
// The members are stored before the command is sent, so they change even when the drive refuses
// it.
uint32_t CDriveMMC::SetBlockDescriptor(ReadParam& parameter) {
  readParameters_[0] = parameter.command;
  readParameters_[1] = parameter.density;
  readParameters_[2] = parameter.blockLength;
  readParameters_[3] = parameter.probeIndex;
  // The other commands need no mode change, so storing the format is enough.
  if (parameter.command != 0x08 && parameter.command != 0x28) return 1;
  // A 4-byte mode header whose last byte announces an 8-byte block descriptor, followed by that
  // descriptor. Density is at byte 4 and the block length at bytes 9 to 11, high byte first: 2352
  // is written as 00 09 30.
  uint8_t list[12] = {0, 0, 0, 8, parameter.density};
  vs::kernel::ByteWriter(list).U24BeAt(9, parameter.blockLength);
  try {
    return static_cast<uint32_t>(transport_.ModeSelect6(list, 12));
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Finds out whether an audio track can be read with command 0xD8. Two known products and a cached
// 0xD8 are answered without a test read; otherwise one block is read and a success is cached. A
// refused read returns 11, 12 or 10 without recording it.
uint32_t CDriveMMC::CheckReadCDDAFormat(CueSheet& sheet, ReadParam& parameter) {
  if (sheet.trackType != 1) return Record(11);
  if (product_ == drivelib::kReadCdProducts[0] || product_ == drivelib::kReadCdProducts[1]) {
    parameter = Param(0xBE, 0, 2352, 0);
    return 1;
  }
  int32_t command = -1;
  GetReadParaFormRegistry(1, &command, nullptr, nullptr);
  if (command == 0xD8) {
    parameter = Param(0xD8, 0, 2352, 16);
    return 1;
  }
  // Command 0 makes SetBlockDescriptor store the values without sending a mode select.
  ReadParam none = Param(0, 0, 2352, 0);
  SetBlockDescriptor(none);
  std::vector<uint8_t> block(2352);
  try {
    if (transport_.ReadCdda(sheet.startAddress, block.data(), 1, 2352) != 1) {
      SENSE e{};
      transport_.GetErrorData(&e);
      return RefusalOf(e.asc);
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  parameter = Param(0xD8, 0, 2352, 16);
  SetReadParaFormRegistry(1, 0xD8, 0, 2352);
  return 1;
}

// Tests READ CD with one block at the start of the track and caches it when it works. The
// transport is called directly, so the format current in readParameters_ is neither used nor
// changed.
uint32_t CDriveMMC::CheckReadCDFormat(CueSheet& sheet, ReadParam& parameter) {
  int32_t command = -1, density = -1, length = -1;
  GetReadParaFormRegistry(sheet.trackType, &command, &density, &length);
  // Only a cached READ CD counts here; a format cached for another command does not stop the test
  // read.
  if (command == 0xBE) {
    parameter = Param(0xBE, static_cast<uint8_t>(density), static_cast<uint32_t>(length), 16);
    return 1;
  }
  const uint32_t blockLength = GetBlockSize(sheet.trackType);
  std::vector<uint8_t> block(blockLength);
  try {
    if (transport_.ReadCd(sheet.trackType == 1 ? 1 : 0, sheet.startAddress, block.data(), 1, blockLength, 0x10, 0) != 1) {
      SENSE e{};
      transport_.GetErrorData(&e);
      return RefusalOf(e.asc);
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  parameter = Param(0xBE, 0, blockLength, 16);
  SetReadParaFormRegistry(sheet.trackType, 0xBE, 0, static_cast<int32_t>(blockLength));
  return 1;
}

// Tries up to nine block lengths with five densities each, so at most 45 combinations, and keeps
// the first that reads a block. The winner is cached, and a later call for the same command
// returns it without touching the drive. The caller is expected to have positioned the drive, as
// ProbeTrack does.
uint32_t CDriveMMC::ProbeReadFormats(CueSheet& sheet, ReadParam& parameter, uint32_t command) {
  int32_t stored = -1, density = -1, length = -1;
  GetReadParaFormRegistry(sheet.trackType, &stored, &density, &length);
  if (stored == static_cast<int32_t>(command)) {
    parameter = Param(command, static_cast<uint8_t>(density), static_cast<uint32_t>(length), 0);
    return 1;
  }
  // A table row of 1 or higher fixes the density for types from 3 on; other tracks go through the
  // candidates.
  const int32_t row = sheet.trackType >= 3 ? GetReadConstParameterIndex(vendor_, product_) : -1;
  // Larger than the longest length in the list, 2352.
  std::vector<uint8_t> block(2448);
  uint32_t lengths[9];
  std::copy(std::begin(kBlockLengths), std::end(kBlockLengths), lengths);
  // The track type's usual length goes first, so the common case ends after few attempts.
  lengths[0] = GetBlockSize(sheet.trackType);
  try {
    for (int i = 0; i < 9; ++i) {
      for (uint8_t candidate : kDensities) {
        const uint8_t d = row >= 1 ? static_cast<uint8_t>(GetReadConstParameterMode2Density(row)) : candidate;
        ReadParam trial = Param(command, d, lengths[i], static_cast<uint8_t>(i));
        // A drive that refuses the mode setting would read with the previous one, so this
        // combination is passed over.
        if (SetBlockDescriptor(trial) != 1) continue;
        const int32_t read = command == 0x28 ? transport_.Read10(sheet.startAddress, block.data(), 1, lengths[i])
                                             : transport_.Read6(sheet.startAddress, block.data(), 1, lengths[i]);
        if (read == 1) {
          parameter = trial;
          SetReadParaFormRegistry(sheet.trackType, static_cast<int32_t>(command), d, static_cast<int32_t>(lengths[i]));
          return 1;
        }
        SENSE e{};
        transport_.GetErrorData(&e);
        // ASC 0x20 means the drive does not know the opcode at all, so no other length or density
        // can help.
        if (e.asc == 0x20) return 11;
      }
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  // Command 0 marks the parameter as holding no usable format, overwriting whatever the caller had
  // there.
  parameter.command = 0;
  return 10;
}

uint32_t CDriveMMC::CheckRead10Format(CueSheet& sheet, ReadParam& parameter) { return ProbeReadFormats(sheet, parameter, 0x28); }

uint32_t CDriveMMC::CheckRead6Format(CueSheet& sheet, ReadParam& parameter) { return ProbeReadFormats(sheet, parameter, 0x08); }

// Tries READ CD-DA for audio tracks, then READ CD unless support_.ReadCommand is 2, then READ(10)
// and READ(6), and takes the first that works. A refusal moves on to the next command, while a bus
// failure ends the probing at once. A data track therefore starts with READ CD.
uint32_t CDriveMMC::ProbeTrack(CueSheet& sheet, ReadParam& parameter) {
  auto attempt = [&](uint32_t (CDriveMMC::*probe)(CueSheet&, ReadParam&)) -> uint32_t {
    Seek(sheet.startAddress);
    return (this->*probe)(sheet, parameter);
  };
  // Holds the result of the latest probe. When a probe is skipped it keeps the earlier value,
  // which has already been checked for a bus failure.
  uint32_t r = 0;
  if (sheet.trackType == 1 && (r = attempt(&CDriveMMC::CheckReadCDDAFormat)) == 1) return 1;
  if (r == kBusException) return r;
  if (support_.ReadCommand != 2 && (r = attempt(&CDriveMMC::CheckReadCDFormat)) == 1) return 1;
  if (r == kBusException) return r;
  if ((r = attempt(&CDriveMMC::CheckRead10Format)) == 1) return 1;
  if (r == kBusException) return r;
  if ((r = attempt(&CDriveMMC::CheckRead6Format)) == 1) return 1;
  if (r == kBusException) return r;
  return Record(drivelib::kNotSupported);
}

// Takes the cached format if it is complete, with no seek and no test read, and probes the track
// otherwise. It does not make the format current; callers pass the result to SetBlockDescriptor
// before reading.
uint32_t CDriveMMC::GetTrackReadParameter(ReadParam& parameter, CueSheet sheet) {
  int32_t command = -1, density = -1, length = -1;
  GetReadParaFormRegistry(sheet.trackType, &command, &density, &length);
  if (command != -1 && density != -1 && length != -1) {
    parameter = Param(static_cast<uint32_t>(command), static_cast<uint8_t>(density), static_cast<uint32_t>(length), 16);
    return 1;
  }
  return ProbeTrack(sheet, parameter);
}

// Probes one track, or all of them for a negative index. The list is all or nothing: one failing
// track frees it and returns that track's code. On success the caller owns the list and releases
// it with free.
uint32_t CDriveMMC::GetReadParameter(ReadParam** parameters, int32_t* count, int32_t trackIndex) {
  if (parameters) *parameters = nullptr;
  if (count) *count = 0;
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  const uint32_t toc = GetTocInformation(&tracks, &sessions, 0, &sheets);
  if (toc != 1) return toc;
  // The TOC call hands over memory that must go back through free, on the early returns as well.
  std::unique_ptr<CueSheet, decltype(&std::free)> owned(sheets, &std::free);
  if (tracks == 0 || (trackIndex >= 0 && static_cast<uint32_t>(trackIndex) >= tracks)) return Record(drivelib::kNoTrack);
  // This is the number of tracks on the disc, not the length of the list: index 3 on a disc of 10
  // tracks gives a count of 10 and one entry. It stays set when a later probe fails.
  if (count) *count = static_cast<int32_t>(tracks);
  const uint32_t first = trackIndex < 0 ? 0 : static_cast<uint32_t>(trackIndex);
  const uint32_t n = trackIndex < 0 ? tracks : 1;
  auto* list = static_cast<ReadParam*>(std::calloc(n, sizeof(ReadParam)));
  if (!list) return Record(drivelib::kOutOfMemory);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = ProbeTrack(sheets[first + i], list[i]);
    if (r != 1) {
      std::free(list);
      return r;
    }
  }
  if (parameters) {
    *parameters = list;
  } else {
    std::free(list);
  }
  return 1;
}

// Changes the block length alone by reading the drive's current header and descriptor, replacing
// bytes 9 to 11 and sending them back, so the density stays as it was. readParameters_ is not
// updated, which is why SerchGap restores the length itself.
uint32_t CDriveMMC::SetReadBlockSize(uint32_t blockLength) {
  uint8_t page[12] = {};
  try {
    if (transport_.ModeSense6(0, page, 12) != 1) return 0;
    vs::kernel::ByteWriter(page).U24BeAt(9, blockLength);
    return transport_.ModeSelect6(page, 12) == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Reads one block together with 16 bytes of Q sub-channel and returns the index number found
// there. Failure to read gives 0 and leaves *index unchanged.
uint32_t CDriveMMC::ReadIndex(uint8_t trackType, uint32_t address, uint8_t* index) {
  const uint32_t length = GetBlockSize(trackType);
  auto* block = static_cast<uint8_t*>(std::calloc(length + 16, 1));
  if (!block) return drivelib::kOutOfMemory;
  uint32_t result = 0;
  try {
    if (transport_.ReadCd(0, address, block, 1, length + 16, trackType == 3 ? 0x58 : 0x10, 2) == 1) {
      // The sub-channel follows the sector data, with control, track and index as its first three
      // bytes. For a block of 2048 bytes the index is byte 2050.
      if (index) *index = block[length + 2];
      result = 1;
    }
  } catch (const CScsiBusException&) {
    result = Record(kBusException);
  }
  std::free(block);
  return result;
}

// Walks forward from the start of the track until the index is no longer 0, and takes the distance
// as the pre-gap: a start of 1000 with index 1 first seen at 1150 gives 150. If no such block
// turns up, preGap keeps the value it came with.
uint32_t CDriveMMC::SerchGap(CueSheet* sheet) {
  if (!sheet) return 0;
  const uint32_t length = GetBlockSize(sheet->trackType);
  const int64_t s = sheet->startAddress;
  // Signed 64-bit arithmetic lets a track no longer than its tail give a last address before the
  // start, so the loop does not run; unsigned values would wrap to a huge range.
  const int64_t last = s + static_cast<int64_t>(sheet->length) - sheet->tail - 1;
  // Each block read by ReadIndex is 16 bytes longer than usual, so the length is raised for the
  // search and put back after it.
  SetReadBlockSize(length + 16);
  uint32_t result = 1;
  for (int64_t a = s; a <= last; ++a) {
    uint8_t index = 0;
    const uint32_t r = ReadIndex(sheet->trackType, static_cast<uint32_t>(a), &index);
    if (r == kBusException) {
      result = r;
      break;
    }
    if (r == drivelib::kOutOfMemory) {
      result = r;
      break;
    }
    // An unreadable block means the gap cannot be told. The pre-gap becomes 0 and the call still
    // returns 1.
    if (r != 1) {
      sheet->preGap = 0;
      break;
    }
    if (index != 0) {
      sheet->preGap = static_cast<uint32_t>(a - s);
      break;
    }
  }
  // After a bus failure no further command is sent, so the longer block length is not undone.
  if (result != kBusException) SetReadBlockSize(length);
  return result;
}

namespace {

// Waits for the drive to become ready on the library clock; false after `limitMs`.
template <typename Drive>
bool WaitReady(Drive& drive, uint32_t limitMs) {
  const uint32_t start = drivelib::Now();
  // The attempts are bounded too, so a clock that stands still cannot keep the wait going.
  for (uint32_t attempt = 0; attempt < limitMs / 10 + 1; ++attempt) {
    if (drive.TestUnitReady() == 1) return true;
    // The unsigned difference stays right when the millisecond counter wraps past zero.
    if (drivelib::Now() - start >= limitMs) return false;
    Sleep(10);
  }
  return false;
}

}  // namespace

// Measures the reading rate on the first track, over at most 3000 blocks. The format is probed and
// made current first, then the drive is started, positioned and awaited, so that none of this
// falls into the timed half. Either output may be null.
uint32_t CDriveMMC::GetReadAbility(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead) {
  SetReadSpeed(0);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  const uint32_t toc = GetTocInformation(&tracks, &sessions, 0, &sheets);
  if (toc != 1) return toc;
  std::unique_ptr<CueSheet, decltype(&std::free)> owned(sheets, &std::free);
  ReadParam* parameters = nullptr;
  int32_t count = 0;
  const uint32_t probed = GetReadParameter(&parameters, &count, 0);
  if (probed != 1) return probed;
  ReadParam parameter = parameters[0];
  std::free(parameters);
  const uint32_t set = SetBlockDescriptor(parameter);
  if (set != 1) return set;
  const CueSheet& first = sheets[0];
  // At least 1, or the read loop would not advance; at most 254, or _ReadCD would refuse the
  // command.
  const uint32_t r = std::clamp<uint32_t>(blocksPerRead, 1, kMaxBlocksPerCommand);
  std::vector<uint8_t> buffer(static_cast<size_t>(r) * 2352);
  const uint32_t s = first.startAddress;
  // Shorter tracks leave out their tail, while a track of 3000 blocks or more is cut to its first
  // 3000.
  const uint32_t e = first.length >= 3000 ? s + 3000 : s + first.length - first.tail;
  StartStopUnit(1);
  Seek(s);
  if (!WaitReady(*this, 30000)) return Record(kBusException);
  // From the middle of the range: the first half only spins the drive up.
  const uint32_t m = s + (e - s) / 2;
  // The last command is shortened to end exactly at the limit, so the timed part covers just the
  // blocks from m to e.
  auto readRange = [&](uint32_t from, uint32_t to) -> uint32_t {
    for (uint32_t a = from; a < to; a += r) {
      const uint32_t got = ReadCD(first.trackType, a, buffer.data(), static_cast<int32_t>(std::min(r, to - a)));
      if (got != 1) return got;
    }
    return 1;
  };
  uint32_t got = readRange(s, m);
  if (got != 1) return got;
  const uint32_t t1 = drivelib::Now();
  got = readRange(m, e);
  const uint32_t t2 = drivelib::Now();
  if (got != 1) return got;
  const uint64_t t = t2 - t1;
  // Both readings of the clock can fall in the same millisecond, and the divisions below would
  // then divide by zero.
  if (t == 0) return Record(drivelib::kNoMeasurableTime);
  const uint64_t blocks = e - m;
  const uint64_t length = GetBlockSize(first.trackType);
  // For 1500 blocks of 2352 bytes in 2000 ms this gives 1722 KB/s. The next figure is in tenths of
  // single speed, at 75 blocks a second: the same read gives 100, that is 10x.
  if (kbPerSecond) *kbPerSecond = static_cast<uint32_t>(blocks * length * 1000 / (t * 1024));
  if (speedTenths) *speedTenths = static_cast<uint32_t>(blocks * 10000 / (t * 75));
  return 1;
}

// Gives the rate of one track, from the registry when useStored is 1 and both stored values are
// positive, otherwise by measuring. The caller vouches for trackIndex being within sheets, as no
// count is passed.
uint32_t CDriveMMC::GetReadAbilityEachTrack(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead, CueSheet* sheets,
                                            int32_t trackIndex, int32_t useStored, int32_t store) {
  if (trackIndex < 0 || !sheets) return drivelib::kNoTrack;
  CueSheet& track = sheets[trackIndex];
  int32_t kb = -1, tenths = -1;
  GetReadAbilityFormRegistry(track.trackType, &kb, &tenths);
  if (useStored == 1 && kb > 0 && tenths > 0) {
    if (kbPerSecond) *kbPerSecond = static_cast<uint32_t>(kb);
    if (speedTenths) *speedTenths = static_cast<uint32_t>(tenths);
    return 1;
  }
  SetReadSpeed(0);
  ReadParam parameter{};
  const uint32_t probed = GetTrackReadParameter(parameter, track);
  if (probed != 1) return probed;
  SetBlockDescriptor(parameter);
  const uint32_t r = std::clamp<uint32_t>(blocksPerRead, 1, kMaxBlocksPerCommand);
  std::vector<uint8_t> buffer(static_cast<size_t>(r) * 2352);
  const uint32_t s = track.startAddress;
  // Leaves out the last two blocks and takes at most 3000: a length of 2002 gives 2000, the second
  // 1000 of them timed. Lengths of 0 to 2 give an empty range, which ends in kNoMeasurableTime.
  const uint32_t span = track.length >= 2 ? std::min<uint32_t>(track.length - 2, 3000) : 0;
  const uint32_t e = s + span;
  StartStopUnit(1);
  Seek(s);
  if (!WaitReady(*this, 10000)) return Record(kBusException);
  const uint32_t m = s + (e - s) / 2;
  for (uint32_t a = s; a < m; a += r) {
    const uint32_t got = ReadCD(track.trackType, a, buffer.data(), static_cast<int32_t>(std::min(r, m - a)));
    if (got != 1) return got;
  }
  const uint32_t t1 = drivelib::Now();
  uint32_t t2 = t1;
  for (uint32_t a = m; a < e; a += r) {
    const uint32_t before = drivelib::Now();
    if (ReadCD(track.trackType, a, buffer.data(), static_cast<int32_t>(std::min(r, e - a))) != 1) {
      t2 = before;
      break;
    }
    t2 = drivelib::Now();
  }
  const uint64_t t = t2 - t1;
  if (t == 0) return Record(drivelib::kNoMeasurableTime);
  const uint64_t blocks = e - m;
  const uint64_t length = GetBlockSize(track.trackType);
  uint32_t speed = static_cast<uint32_t>(blocks * 10000 / (t * 75));
  // A rate that rounds down to 0 is given as 10, single speed, since GetReadAbilityEachTrack takes
  // a stored 0 as no measurement.
  if (speed == 0) speed = 10;
  const uint32_t kbs = static_cast<uint32_t>(blocks * length * 1000 / (t * 1024));
  if (kbPerSecond) *kbPerSecond = kbs;
  if (speedTenths) *speedTenths = speed;
  // The registry holds one rate per kind, not per track, so only the first track of the sheets may
  // set it.
  if (store == 1 && trackIndex == 0) SetReadAbilityFormRegistry(track.trackType, static_cast<int32_t>(kbs), static_cast<int32_t>(speed));
  return 1;
}

namespace {

// Allows the medium again when an extraction ends, whichever way it ends.
template <typename Drive>
class MediumHeld {
 public:
  // Locks the medium for the lifetime of the object, so the disc cannot be ejected between two
  // reads; the destructor covers early returns too.
  explicit MediumHeld(Drive& drive) : drive_(drive) { drive_.PreventAllowMedium(1); }
  ~MediumHeld() { drive_.PreventAllowMedium(0); }
  MediumHeld(const MediumHeld&) = delete;
  MediumHeld& operator=(const MediumHeld&) = delete;

 private:
  Drive& drive_;
};

// A timeout of 0 polls without waiting. A null handle means that the caller offers no way to stop.
bool Stopped(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

// Copies one audio track, numbered from 1, to a file as raw samples without a header. Returns 1
// when done, 17 for a track that is not audio and 28 when stopped. Failures of the TOC, the format
// or a read return 0, except that a bus failure while reading keeps its own code. A file begun
// before a stop or failure stays on disk, incomplete.
uint32_t CDriveMMC::WriteAudioFile(HWND notify, CString path, int32_t track, HANDLE stop) {
  auto result = [&](uint32_t code) { return code > 1 ? Record(code) : code; };
  if (track < 1) return result(drivelib::kTrackBeyondLast);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  if (GetTocInformation(&tracks, &sessions, 0, &sheets) != 1) return 0;
  std::unique_ptr<CueSheet, decltype(&std::free)> owned(sheets, &std::free);
  if (static_cast<uint32_t>(track) > tracks) return result(drivelib::kTrackBeyondLast);
  CueSheet sheet = sheets[track - 1];
  if (sheet.trackType != 1) return result(17);
  ReadParam parameter{};
  if (GetTrackReadParameter(parameter, sheet) != 1) return 0;
  SetBlockDescriptor(parameter);
  const uint32_t s = sheet.startAddress;
  // Capping the tail at the length keeps the end from falling before the start.
  const uint32_t e = s + sheet.length - std::min(sheet.tail, sheet.length);
  SetReadSpeed(0);
  OutFile file(path.GetString());
  if (!file.Open()) return result(drivelib::kCannotCreateFile);
  const uint32_t length = GetBlockSize(1);
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunkBlocks) * length);
  MediumHeld<CDriveMMC> held(*this);
  for (uint32_t a = s; a < e;) {
    if (Stopped(stop)) return result(28);
    const uint32_t n = std::min<uint32_t>(kChunkBlocks, e - a);
    const uint32_t got = ReadCD(1, a, buffer.data(), static_cast<int32_t>(n));
    if (got != 1) return got == kBusException ? got : 0;
    if (!file.Write(buffer.data(), static_cast<size_t>(n) * length)) return result(drivelib::kWriteFailed);
    // SendMessageA waits for the window, so a slow handler slows the extraction. The position is
    // that before the chunk just written: 60 blocks report 0, 27 and 54, never 60.
    if (notify) SendMessageA(notify, kProgressMessage, a - s, e - s);
    a += n;
  }
  return 1;
}

// Works like WriteAudioFile but splits the stereo samples into two raw mono files, and reads each
// chunk up to six times. Equal paths are refused before anything is created, since both channels
// cannot go into one file.
uint32_t CDriveMMC::WriteAudioFileLR(HWND notify, CString left, CString right, int32_t track, HANDLE stop) {
  auto result = [&](uint32_t code) { return code > 1 ? Record(code) : code; };
  if (left == right) return result(drivelib::kCannotCreateFile);
  if (track < 1) return result(drivelib::kTrackBeyondLast);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  const uint32_t toc = GetTocInformation(&tracks, &sessions, 0, &sheets);
  if (toc != 1) return result(toc);
  std::unique_ptr<CueSheet, decltype(&std::free)> owned(sheets, &std::free);
  if (static_cast<uint32_t>(track) > tracks) return result(drivelib::kTrackBeyondLast);
  CueSheet sheet = sheets[track - 1];
  if (sheet.trackType != 1) return result(17);
  ReadParam parameter{};
  if (GetTrackReadParameter(parameter, sheet) != 1) return result(drivelib::kNotSupported);
  SetBlockDescriptor(parameter);
  const uint32_t s = sheet.startAddress;
  const uint32_t e = s + sheet.length - std::min(sheet.tail, sheet.length);
  SetReadSpeed(0);
  OutFile leftFile(left.GetString());
  OutFile rightFile(right.GetString());
  if (!leftFile.Open() || !rightFile.Open()) return result(drivelib::kCannotCreateFile);
  const uint32_t length = GetBlockSize(1);
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunkBlocks) * length);
  std::vector<uint8_t> leftBytes(buffer.size() / 2), rightBytes(buffer.size() / 2);
  MediumHeld<CDriveMMC> held(*this);
  for (uint32_t a = s; a < e;) {
    if (Stopped(stop)) return result(28);
    const uint32_t n = std::min<uint32_t>(kChunkBlocks, e - a);
    uint32_t got = 0;
    // Each attempt rereads the whole chunk into the same buffer, and nothing is written until one
    // succeeds. The latch set for the sixth stays on, so the following chunks are read in tens
    // from their first attempt.
    for (int attempt = 1; attempt <= 6 && got != 1; ++attempt) {
      // From the fifth failure on, reads go in pieces of ten blocks.
      if (attempt == 6) splitLatch_ = 1;
      got = ReadCD(1, a, buffer.data(), static_cast<int32_t>(n));
      // Repeating a read on a failed bus is pointless, so this leaves the loop at once.
      if (got == kBusException) return got;
    }
    if (got != 1) return 0;
    // A frame is 4 bytes, two for the left sample and two for the right. A full chunk of 27 blocks
    // holds 15876 frames and gives 31752 bytes to each file.
    const size_t frames = static_cast<size_t>(n) * length / 4;
    for (size_t f = 0; f < frames; ++f) {
      std::memcpy(&leftBytes[2 * f], &buffer[4 * f], 2);
      std::memcpy(&rightBytes[2 * f], &buffer[4 * f + 2], 2);
    }
    if (!leftFile.Write(leftBytes.data(), frames * 2) || !rightFile.Write(rightBytes.data(), frames * 2)) {
      return result(drivelib::kWriteFailed);
    }
    if (notify) SendMessageA(notify, kProgressMessage, a - s, e - s);
    a += n;
  }
  return 1;
}
