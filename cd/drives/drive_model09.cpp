// Model 09: session at once through a vendor cue sheet, with the lead-in and lead-out fed as zero
// blocks of the sizes the drive asks for, and its own reading of the full TOC.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cd/drives/drive_models.h"
#include "cd/drives/raw_session.h"
#include "kernel/byte_reader.h"

namespace {

// Writes a whole session in one pass. SendCueSheet asks the drive how many lead-in and lead-out
// blocks it wants, keeps the counts in leadInSize_ and leadOutSize_, sends one 20-byte entry per
// track and feeds the lead-in. SynchronizeCache later feeds the lead-out from the kept count, so
// it must come after SendCueSheet and the track data. The drive lock taken at the start stays in
// place after a successful SendCueSheet.
constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr int32_t kFeedBlocks = 16;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Write type 2 is turned into type 1 with multiSession set, in the caller's own structure, so the
// caller sees the change afterwards.
uint32_t CDriveModel09::SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) {
  if (parameter && parameter->writeType == 2) {
    parameter->writeType = 1;
    parameter->multiSession = 1;
  }
  return CDriveMMC::SetWriteParameterModePage(parameter, sheet);
}

uint32_t CDriveModel09::GetLeadInLeadOutSize(uint32_t* leadIn, uint32_t* leadOut) {
  uint8_t* raw = nullptr;
  try {
    raw = transport_.VendorCmdEE();
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  std::unique_ptr<uint8_t, FreeDeleter> answer(raw);
  if (!answer) return 0;
  // The vendor command answers four bytes.
  const vs::kernel::ByteReader words({raw, 4});
  // Both counts are big-endian: bytes 1C 20 give 7200 blocks. On failure neither output is
  // touched.
  if (leadIn) *leadIn = words.U16BeAt(0);
  if (leadOut) *leadOut = words.U16BeAt(2);
  return 1;
}

int32_t CDriveModel09::MakeMediaCatalogCueSheet(uint8_t*, uint8_t*) { return 0; }

int32_t CDriveModel09::MakeISRCCueSheet(uint8_t*, CueSheet*) { return 0; }

// The pre-gap counts as part of length, so a start of 1000, a pre-gap of 150 and a length of 5000
// store 1150 and 6000.
uint32_t CDriveModel09::MakeTrackCueSheet(uint8_t* entry, CueSheet* track, uint32_t) {
  if (!entry || !track) return 0;
  std::memset(entry, 0, 20);
  entry[1] = 0x14;
  entry[2] = static_cast<uint8_t>(MakeControlByte(*track) | (track->copyPermitted ? 0x10 : 0));
  vs::kernel::ByteWriter out({entry, 20});
  out.U32BeAt(12, track->startAddress + track->preGap);
  out.U32BeAt(16, track->startAddress + track->length);
  return 1;
}

uint32_t CDriveModel09::WriteLeadInLeadOut(uint32_t leadOut) {
  const uint32_t blocks = leadOut ? leadOutSize_ : leadInSize_;
  std::unique_ptr<uint8_t, FreeDeleter> zeros(static_cast<uint8_t*>(std::calloc(size_t{kFeedBlocks}, 2352)));
  if (!zeros) return Record(drivelib::kOutOfMemory);
  try {
    for (uint32_t done = 0; done < blocks; done += kFeedBlocks) {
      // The last command carries just the remainder: 40 blocks go out as 16, 16 and 8.
      const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(kFeedBlocks, blocks - done));
      if (transport_.Write10(0, zeros.get(), n, 2352, 1) != 1) return 0;
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  return 1;
}

uint32_t CDriveModel09::SendCueSheet(uint8_t*, CueSheet* sheets, int32_t count, CCdTextInfo*) {
  if (!sheets || count < 1 || count > 99) return Record(drivelib::kCueSheetRefused);
  DriveLock();
  // The sizes must be known before the lead-in is fed below.
  uint32_t r = GetLeadInLeadOutSize(&leadInSize_, &leadOutSize_);
  if (r != 1) {
    if (r == kBusException) DriveUnlock();
    return r;
  }
  std::unique_ptr<uint8_t, FreeDeleter> entries(static_cast<uint8_t*>(std::calloc(size_t(count) * 40 + 20, 1)));
  if (!entries) return Record(drivelib::kOutOfMemory);
  uint8_t* at = entries.get();
  for (int32_t i = 0; i < count; ++i) {
    if (MakeTrackCueSheet(at, &sheets[i], 0) == 1) at += 20;
  }
  try {
    if (transport_.VendorCmdED(entries.get(), static_cast<uint16_t>(at - entries.get())) != 1) return 0;
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
  entries.reset();
  r = WriteLeadInLeadOut(0);
  if (r == kBusException) DriveUnlock();
  return r;
}

uint32_t CDriveModel09::WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count,
                                int32_t flag) {
  // Refused only when neither type is 1; a match on either is enough.
  if (writeType != 1 && dataType != 1) return 25;
  return CDriveMMC::WriteCD(writeType, dataType, address, data, count, flag);
}

uint32_t CDriveModel09::SynchronizeCache(int32_t) {
  // The lead-out must reach the drive before the base class takes over; a failure here drops the
  // lock and skips the base call.
  const uint32_t r = WriteLeadInLeadOut(1);
  if (r == 1) return CDriveMMC::SynchronizeCache(0);
  DriveUnlock();
  return r;
}

uint32_t CDriveModel09::CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) {
  return skip ? 1 : CloseWritten(multiSession, trackOnly, 0, -1, true);
}

uint32_t CDriveModel09::GetAllTocInformation(int32_t* count, int32_t* lastSession, AllTocInformation** entries) {
  return ReadFullToc(count, lastSession, entries, true);
}
