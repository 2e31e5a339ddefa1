// Session at once written raw, with the sub-channel the host builds: models 05, 06 and 25.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cd/drives/drive_models.h"
#include "cd/drives/raw_session.h"

namespace {

using drivelib::kRawBlock;
using drivelib::kRawMain;

// Writes a whole session as raw blocks, each carrying main data followed by sub-channel bytes
// built by the RawSession. The order is fixed: the write page is set, SendCueSheet fills the
// session and writes the lead-in, WriteCD adds the track blocks, and SynchronizeCache writes the
// lead-out before flushing. Models 05, 06 and 25 share these steps through the Raw methods and
// keep their session in raw_ between calls. Write type 1 bypasses the raw path for the page and
// the data and uses the plain MMC methods.
constexpr uint32_t kBusException = drivelib::kTimedOut;
// Largest number of blocks RawWriteZeros sends at once, and so the size of its buffer. The 6900
// lead-out blocks go out as 255 full writes and one of 15.
constexpr int32_t kChunk = 27;
constexpr int32_t kLeadOutBlocks = 6900;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

}  // namespace

// Forces the caller's structure to write type 3 and block type 1, then edits the same settings
// into the page bytes. A null parameter returns 0 without touching the drive.
uint32_t CDriveMMC::RawWritePage(WriteParameter* w) {
  if (!w) return 0;
  w->writeType = 3;
  w->dataBlockType = 1;
  w->dataType = 0;
  return OnWritePage([&](uint8_t* page) {
    const uint8_t copy = w->copy ? 1 : 0;
    // The mask keeps the top three bits as they were; test write and the type are set anew.
    page[2] = static_cast<uint8_t>((page[2] & 0xE0) | (w->testWrite ? 0x10 : 0) | 3);
    // Built from nothing, so the upper bits, multi-session among them, become 0. The copy flag
    // lands in bits 1 and 4: copy with pre-emphasis gives 0x13.
    page[3] = static_cast<uint8_t>((w->preEmphasis ? 1 : 0) | copy << 1 | (w->fourChannel ? 1 : 0) << 3 | copy << 4);
    page[4] = static_cast<uint8_t>((page[4] & 0xF0) | 1);
    page[7] &= 0xC0;
    page[8] = 0;
    page[14] = 0;
    page[15] = 150;
    // Must run before the two '0' characters are stored, since bytes 29 and 44 lie inside the
    // cleared range of 16 to 47.
    std::memset(page + 16, 0, 32);
    page[29] = '0';
    page[44] = '0';
    return true;
  });
}

// Splits a write the drive rejects as too large and sends the halves in address order: 27 blocks
// become 13 and 14. The second half is sent only if the first succeeded. Another error, or a
// single block that is still refused, returns 0.
uint32_t CDriveMMC::RawWrite(uint32_t address, uint8_t* blocks, int32_t count) {
  if (transport_.Write10(address, blocks, static_cast<uint16_t>(count), kRawBlock, 1) == 1) return 1;
  SENSE e{};
  transport_.GetErrorData(&e);
  if (e.senseKey != SS_BUFFER_TO_BIG || e.asc != 0 || e.ascq != 0 || count <= 1) return 0;
  const int32_t half = count / 2;
  if (RawWrite(address, blocks, half) != 1) return 0;
  return RawWrite(address + static_cast<uint32_t>(half), blocks + size_t(half) * kRawBlock, count - half);
}

// Writes count blocks of zero main data, with q filling the sub-channel of each. It gets the
// address, a running index that continues across chunks, and the place to write. The buffer is
// reused without clearing, so q must stay within the sub-channel area.
template <typename Q>
uint32_t CDriveMMC::RawWriteZeros(int32_t address, int32_t count, Q q) {
  Buffer buffer(static_cast<uint8_t*>(std::calloc(size_t{kChunk}, kRawBlock)));
  if (!buffer) return Record(drivelib::kOutOfMemory);
  uint32_t k = 0;
  try {
    for (int32_t done = 0; done < count; done += kChunk) {
      const int32_t n = std::min(kChunk, count - done);
      for (int32_t i = 0; i < n; ++i) q(address + done + i, k++, buffer.get() + size_t(i) * kRawBlock + kRawMain);
      if (RawWrite(static_cast<uint32_t>(address + done), buffer.get(), n) != 1) return 0;
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  return 1;
}

// The start is shifted by 450000 to a negative address: 438600 gives -11400, so 11250 blocks are
// written, ending just before -150. A start at or after -150 leaves nothing to write and counts as
// success.
uint32_t CDriveMMC::WriteLeadIn(const drivelib::RawSession& session) {
  DiscInfomation disc{};
  const uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  const int32_t from = disc.leadInStart - 450000;
  if (from >= -150) return 1;
  return RawWriteZeros(from, -150 - from, [&](int32_t at, uint32_t k, uint8_t* q) { session.MakeLeadInQData(at, k, q); });
}

uint32_t CDriveMMC::WriteLeadOut(const drivelib::RawSession& session) {
  const int32_t e = session.LeadOutStart();
  return RawWriteZeros(e, kLeadOutBlocks, [&](int32_t at, uint32_t, uint8_t* q) {
    session.MakeAAQData(static_cast<uint32_t>(at), q);
  });
}

// Data holds 2336 bytes per block when header is true, otherwise kRawMain bytes, and must match or
// the blocks are read from wrong offsets. With a header, 12 sync bytes and 4 address bytes go in
// front, making 2352.
uint32_t CDriveMMC::RawWriteCD(const drivelib::RawSession& session, bool header, uint32_t address, const uint8_t* data,
                               int32_t count) {
  if (count <= 0) return 1;
  if (!data) return 0;
  Buffer buffer(static_cast<uint8_t*>(std::calloc(size_t(count), kRawBlock)));
  if (!buffer) return Record(drivelib::kOutOfMemory);
  DriveLock();
  static const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* block = buffer.get() + size_t(i) * kRawBlock;
    // The address arrives unsigned but can stand for a negative block, so it is turned back to
    // signed before the header and sub-channel are made.
    const int32_t at = static_cast<int32_t>(address) + i;
    if (header) {
      std::memcpy(block, kSync, sizeof kSync);
      drivelib::MakeHeaderAddress(at, block + 12);
      std::memcpy(block + 16, data + size_t(i) * 2336, 2336);
    } else {
      std::memcpy(block, data + size_t(i) * kRawMain, kRawMain);
    }
    session.MakeTrackQData(at, block + kRawMain);
  }
  try {
    return RawWrite(address, buffer.get(), count);
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
}

uint32_t CDriveMMC::RawSetPage(WriteParameter* parameter, CueSheet* sheet) {
  if (parameter && parameter->writeType == 1) return CDriveMMC::SetWriteParameterModePage(parameter, sheet);
  return RawWritePage(parameter);
}

// Types 2 and 3 both become raw, changed in the caller's own image. The qualified call then avoids
// coming back through the models' overrides.
uint32_t CDriveMMC::RawPageOnPart(FullWriteParameter* image) {
  if (image && (image->writeType == 2 || image->writeType == 3)) {
    image->writeType = 3;
    image->dataBlockType = 1;
  }
  return CDriveMMC::SetWriteParameterModePageOnPart(image);
}

uint32_t CDriveMMC::RawSendCueSheet(drivelib::RawSession& session, CueSheet* sheets, int32_t count) {
  DriveLock();
  // Must come before the lead-in, whose sub-channel data is made from the session just set.
  if (!session.Set(sheets, count)) return Record(drivelib::kOutOfMemory);
  const uint32_t r = WriteLeadIn(session);
  if (r == kBusException) DriveUnlock();
  return r;
}

uint32_t CDriveMMC::RawSynchronizeCache(drivelib::RawSession& session, bool leadOut, int32_t immediate) {
  uint32_t written = 1;
  if (leadOut && session.Pending()) {
    written = WriteLeadOut(session);
    // Cleared whether or not the lead-out succeeded, so that a later flush does not start it
    // again. A failure other than a bus exception still lets the cache be flushed, but its code is
    // the one returned.
    session.Clear();
    if (written == kBusException) {
      DriveUnlock();
      return kBusException;
    }
  }
  const uint32_t r = CDriveMMC::SynchronizeCache(immediate);
  // A session without its lead-out is not a finished recording.
  return written != 1 ? written : r;
}

uint32_t CDriveMMC::RawCloseSession(int32_t multiSession, int32_t trackOnly, bool reset, uint8_t sessionFormat) {
  // The flag is reset before the session is closed; model 06 with id 3 skips this step.
  if (reset) ResetTestWriteFlag();
  return CloseWritten(multiSession, trackOnly, -1, sessionFormat);
}

// The slots of models 05, 06 and 25.

uint32_t CDriveModel05::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return RawSetPage(p, s); }
uint32_t CDriveModel06::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) {
  // Taken before RawSetPage, which can overwrite the type with 3. SynchronizeCache later uses it
  // to leave out the lead-out after type 1.
  if (p) lastWriteType_ = p->writeType;
  return RawSetPage(p, s);
}
uint32_t CDriveModel25::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return RawSetPage(p, s); }

uint32_t CDriveModel05::SetWriteParameterModePageOnPart(FullWriteParameter* image) { return RawPageOnPart(image); }
uint32_t CDriveModel06::SetWriteParameterModePageOnPart(FullWriteParameter* image) { return RawPageOnPart(image); }
uint32_t CDriveModel25::SetWriteParameterModePageOnPart(FullWriteParameter* image) { return RawPageOnPart(image); }

// The first argument and the CD text are not used; only the cue sheets reach the raw session.
uint32_t CDriveModel05::SendCueSheet(uint8_t*, CueSheet* sheets, int32_t count, CCdTextInfo*) {
  return RawSendCueSheet(raw_, sheets, count);
}
uint32_t CDriveModel06::SendCueSheet(uint8_t*, CueSheet* sheets, int32_t count, CCdTextInfo*) {
  return RawSendCueSheet(raw_, sheets, count);
}
uint32_t CDriveModel25::SendCueSheet(uint8_t*, CueSheet* sheets, int32_t count, CCdTextInfo*) {
  return RawSendCueSheet(raw_, sheets, count);
}

uint32_t CDriveModel05::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) {
  return wt == 1 ? CDriveMMC::WriteCD(1, dt, a, d, n, f) : RawWriteCD(raw_, false, a, d, n);
}
uint32_t CDriveModel06::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) {
  return wt == 1 ? CDriveMMC::WriteCD(1, dt, a, d, n, f) : RawWriteCD(raw_, false, a, d, n);
}
// Unlike models 05 and 06, this one passes true for header, so its raw data comes as 2336-byte
// blocks.
uint32_t CDriveModel25::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) {
  return wt == 1 ? CDriveMMC::WriteCD(1, dt, a, d, n, f) : RawWriteCD(raw_, true, a, d, n);
}

uint32_t CDriveModel05::SynchronizeCache(int32_t immediate) { return RawSynchronizeCache(raw_, true, immediate); }
// Model 06 writes a lead-out only after a raw session.
uint32_t CDriveModel06::SynchronizeCache(int32_t immediate) {
  return RawSynchronizeCache(raw_, lastWriteType_ != 1, immediate);
}
uint32_t CDriveModel25::SynchronizeCache(int32_t immediate) { return RawSynchronizeCache(raw_, true, immediate); }

// A nonzero skip reports success without closing anything. Id 3 closes with format 0x00 and no
// flag reset, the others with 0x20 after a reset.
uint32_t CDriveModel06::CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) {
  if (skip) return 1;
  const bool id3 = drivelib::ModelId(6, product_) == 3;
  return RawCloseSession(multiSession, trackOnly, !id3, id3 ? 0x00 : 0x20);
}
uint32_t CDriveModel25::CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) {
  return skip ? 1 : RawCloseSession(multiSession, trackOnly, true, 0x20);
}
