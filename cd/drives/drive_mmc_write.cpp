// CDriveMMC: the write parameters page, track at once and session at once writing, cue sheets,
// closing, blanking, CD-TEXT in the lead-in and the burn-proof setting.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/drive_settings.h"
#include "cd/drives/iso_builder.h"
#include "cd/drives/raw_session.h"
#include "kernel/byte_reader.h"
#include "kernel/system_info.h"

namespace {

constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr uint8_t kPageBuffer = 72;
constexpr int32_t kSplitBlocks = 10;
constexpr int32_t kPregapChunk = 27;
constexpr int32_t kCdTextBlocksPerCommand = 255;
constexpr uint32_t kCdTextPackBytes = 24;

// The page as its length byte declares it, which ReadPage has checked lies inside the answer.
std::span<uint8_t> PageBytes(uint8_t* page) { return {page, page[1] + 2u}; }

// Minutes, seconds and frames of address + 150, binary.
void PutTime(uint8_t* entry, uint32_t address) {
  const int32_t a = static_cast<int32_t>(address) + 150;
  entry[5] = static_cast<uint8_t>(a / 4500);
  entry[6] = static_cast<uint8_t>((a / 75) % 60);
  entry[7] = static_cast<uint8_t>(a % 75);
}

uint8_t DataForm(uint8_t trackType) { return trackType == 1 ? 0x00 : trackType == 2 ? 0x10 : 0x20; }

// The recording steps that hold the volume only do so from this system version on.
bool HoldsVolume() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion != 0));
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CBuffer = std::unique_ptr<T, FreeDeleter>;

}  // namespace

// The page as MODE SENSE(10) answers it: 1 with the page at `page` (answer offset 8 + B), or the
// result of the failure.
static uint32_t ReadPage(ScsiTransport& transport, uint8_t* answer, uint8_t** page, uint16_t* descriptor) {
  std::memset(answer, 0, kPageBuffer);
  if (transport.ModeSense10(0x05, answer, kPageBuffer) != 1) return 0;
  const uint16_t b = vs::kernel::ByteReader({answer, kPageBuffer}).U16BeAt(6);
  // A descriptor longer than 8, or a page that would reach past what was asked for, is not a page
  // this class can send back.
  if (b > 8 || 8u + b + 2u + answer[8 + b + 1] > kPageBuffer || answer[8 + b + 1] < 46) return drivelib::kNotSupported;
  *page = answer + 8 + b;
  *descriptor = b;
  return 1;
}

static uint32_t WritePage(ScsiTransport& transport, uint8_t* answer, const uint8_t* page, uint16_t descriptor,
                          bool wholeHeader) {
  answer[0] = answer[1] = 0;
  if (wholeHeader) answer[2] = answer[3] = 0;
  return transport.ModeSelect10(answer, static_cast<uint16_t>(page[1] + descriptor + 10)) == 1 ? 1 : 0;
}

uint32_t CDriveMMC::SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) {
  return WriteParameterPage(parameter, sheet, false, false);
}

uint32_t CDriveMMC::WriteParameterPage(WriteParameter* parameter, CueSheet* sheet, bool earlierTrack, bool noGap) {
  if (!parameter) return 0;
  DiscInfomation disc{};
  TrackInformation open{};
  if (ReadDiscInformation(&disc) == kBusException) return kBusException;
  const int32_t last = disc.lastTrackInLastSession - (earlierTrack && disc.lastSessionState == 1 ? 1 : 0);
  ReadTrackInformation(&open, last);
  const bool audioGap = open.dataMode == 0x0F && !(open.trackMode & 0x04);
  return OnWritePage([&](uint8_t* page) {
    page[2] = static_cast<uint8_t>((page[2] & 0xE0) | (parameter->testWrite ? 0x10 : 0) | (parameter->writeType & 0x0F));
    const uint8_t copy = parameter->copy ? 1 : 0;
    uint8_t trackMode = 0, blockType = 0, sessionFormat = 0;
    if (parameter->dataType == 1) {
      trackMode = static_cast<uint8_t>((parameter->preEmphasis ? 1 : 0) | copy << 1 | (parameter->fourChannel ? 1 : 0) << 3);
    } else if (parameter->dataType == 2) {
      trackMode = static_cast<uint8_t>(4 | copy << 1);
      blockType = 8;
    } else {
      trackMode = static_cast<uint8_t>(4 | copy << 1);
      blockType = 13;
      sessionFormat = 0x20;
    }
    parameter->dataBlockType = blockType;
    page[3] = static_cast<uint8_t>(trackMode | copy << 4 | (parameter->multiSession ? 0xC0 : 0));
    page[4] = static_cast<uint8_t>((page[4] & 0xF0) | blockType);
    page[7] &= 0xC0;
    page[8] = sessionFormat;
    const bool pause = disc.lastSessionState != 0 && sheet && sheet->trackType == 1 && audioGap;
    vs::kernel::ByteWriter(PageBytes(page)).U16BeAt(14, static_cast<uint16_t>(pause ? (noGap ? 0 : sheet->preGap) : 150));
    std::memset(page + 16, 0, 32);
    page[29] = '0';
    page[44] = '0';
    return true;
  });
}

uint32_t CDriveMMC::OnWritePage(const std::function<bool(uint8_t* page)>& edit, bool wholeHeader) {
  try {
    uint8_t answer[kPageBuffer];
    uint8_t* page = nullptr;
    uint16_t b = 0;
    const uint32_t read = ReadPage(transport_, answer, &page, &b);
    if (read != 1) return read;
    return edit(page) ? WritePage(transport_, answer, page, b, wholeHeader) : 1;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::WriteBurnProofBit(int32_t flag) {
  return OnWritePage([&](uint8_t* page) {
    page[2] = static_cast<uint8_t>(flag == 1 ? page[2] | 0x40 : page[2] & ~0x40);
    return true;
  });
}

uint32_t CDriveMMC::GetWriteParameterModePage(FullWriteParameter* parameter) {
  if (!parameter) return 0;
  return OnWritePage([&](uint8_t* page) {
    parameter->testWrite = (page[2] >> 4) & 1;
    parameter->writeType = page[2] & 0x0F;
    parameter->multiSession = page[3] >> 6;
    parameter->fixedPacket = (page[3] >> 5) & 1;
    parameter->copy = (page[3] >> 4) & 1;
    parameter->trackMode = page[3] & 0x0F;
    parameter->dataBlockType = page[4] & 0x0F;
    parameter->hostApplicationCode = page[7] & 0x3F;
    parameter->sessionFormat = page[8];
    const vs::kernel::ByteReader in(PageBytes(page));
    parameter->packetSize = in.U32BeAt(10);
    parameter->audioPauseLength = in.U16BeAt(14);
    std::memcpy(parameter->catalogIsrc, page + 16, 32);
    return false;
  });
}

uint32_t CDriveMMC::SetWriteParameterModePageOnPart(FullWriteParameter* parameter) {
  if (!parameter) return 0;
  return OnWritePage([&](uint8_t* page) {
    page[2] = static_cast<uint8_t>((page[2] & 0xE0) | (parameter->testWrite ? 0x10 : 0) | (parameter->writeType & 0x0F));
    page[3] = static_cast<uint8_t>((parameter->multiSession & 3) << 6 | (parameter->fixedPacket ? 0x20 : 0) |
                                   (parameter->copy ? 0x10 : 0) | (parameter->trackMode & 0x0F));
    page[4] = static_cast<uint8_t>((page[4] & 0xF0) | (parameter->dataBlockType & 0x0F));
    page[7] = static_cast<uint8_t>((page[7] & 0xC0) | (parameter->hostApplicationCode & 0x3F));
    page[8] = parameter->sessionFormat;
    vs::kernel::ByteWriter out(PageBytes(page));
    out.U32BeAt(10, parameter->packetSize);
    out.U16BeAt(14, parameter->audioPauseLength);
    std::memcpy(page + 16, parameter->catalogIsrc, 32);
    return true;
  }, true);
}

uint32_t CDriveMMC::ResetTestWriteFlag() {
  // Toggled off and on as drives that latch the bit need, then left off: a later write that does
  // not set the page itself must record, not simulate.
  for (int32_t value : {0, 1, 0}) {
    FullWriteParameter page{};
    uint32_t r = GetWriteParameterModePage(&page);
    if (r != 1) return r;
    page.testWrite = value;
    r = SetWriteParameterModePageOnPart(&page);
    if (r != 1) return r;
  }
  return 1;
}

uint32_t CDriveMMC::GetTrackInfoDummy() {
  uint8_t answer[28] = {};
  try {
    return transport_.ReadTrackInformation(1, 0xFF, answer, 28) == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// The next writable address after setting the write type: 1, 3 for a complete disc, or a failure.
static uint32_t NextWritable(CDriveMMC& drive, uint8_t writeType, uint32_t* address, bool* empty) {
  FullWriteParameter page{};
  uint32_t r = drive.GetWriteParameterModePage(&page);
  if (r != 1) return r;
  page.writeType = writeType;
  r = drive.SetWriteParameterModePageOnPart(&page);
  if (r != 1) return r;
  DiscInfomation disc{};
  r = drive.ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (disc.discStatus == 2) return drivelib::kDiscComplete;
  *empty = disc.discStatus == 0;
  TrackInformation track{};
  r = drive.ReadTrackInformation(&track, disc.lastTrackInLastSession);
  if (r != 1) return r;
  *address = track.nextWritable;
  return 1;
}

uint32_t CDriveMMC::GetNextWritableAdrTAO(uint32_t* address) {
  uint32_t found = 0;
  bool empty = false;
  const uint32_t r = NextWritable(*this, 1, &found, &empty);
  if (address) *address = r == 1 ? found : 0;
  if (r == drivelib::kDiscComplete) Record(r);
  return r;
}

uint32_t CDriveMMC::GetNextWritableAdrSAO(uint32_t* address) {
  uint32_t found = 0;
  bool empty = false;
  const uint32_t r = NextWritable(*this, 2, &found, &empty);
  if (address) *address = r != 1 ? 0 : empty ? static_cast<uint32_t>(-150) : found + 150;
  if (r == drivelib::kDiscComplete) Record(r);
  return r;
}

uint32_t CDriveMMC::GetWriteBlockSize(uint8_t dataType, uint8_t writeType) {
  switch (dataType) {
    case 1:
      return 2352;
    case 2:
      return 2048;
    case 3:
    case 4:
      return writeType == 1 ? 2332 : 2336;
    default:
      return 2336;
  }
}

// The common body of the two write commands.
uint32_t CDriveMMC::WriteBlocks(bool twelve, uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data,
                                int32_t count, bool latch) {
  if (count <= 0) return 1;
  const uint32_t l = GetBlockSize(dataType);
  const uint32_t w = GetWriteBlockSize(dataType, writeType);
  CBuffer<uint8_t> repacked;
  uint8_t* send = data;
  if ((dataType == 3 || dataType == 4) && writeType == 1 && w != l) {
    repacked.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count) * w)));
    if (!repacked) return Record(drivelib::kOutOfMemory);
    for (int32_t i = 0; i < count; ++i) std::memcpy(repacked.get() + size_t(i) * w, data + size_t(i) * l, w);
    send = repacked.get();
  }
  auto one = [&](uint32_t at, uint8_t* from, int32_t n) {
    return twelve ? transport_.Write12(at, from, static_cast<uint32_t>(n), w)
                  : transport_.Write10(at, from, static_cast<uint16_t>(n), w, 1);
  };
  auto inPieces = [&]() -> uint32_t {
    for (int32_t done = 0; done < count; done += kSplitBlocks) {
      if (one(address + static_cast<uint32_t>(done), send + size_t(done) * w, std::min(kSplitBlocks, count - done)) != 1) return 0;
    }
    return 1;
  };
  try {
    if (latch && splitLatch_) return inPieces();
    // WRITE(10) counts at most 65535 blocks a command.
    if (!twelve && count > 0xFFFF) {
      const int32_t half = count / 2;
      if (WriteBlocks(false, writeType, dataType, address, data, half) != 1) return 0;
      return WriteBlocks(false, writeType, dataType, address + static_cast<uint32_t>(half), data + size_t(half) * l, count - half);
    }
    if (one(address, send, count) == 1) return 1;
    SENSE e{};
    transport_.GetErrorData(&e);
    if (e.senseKey == SS_BUFFER_TO_BIG) {
      if (e.asc != 0 || e.ascq != 0 || count <= 1) return 0;
      const int32_t half = count / 2;
      repacked.reset();
      if (WriteBlocks(twelve, writeType, dataType, address, data, half, latch) != 1) return 0;
      return WriteBlocks(twelve, writeType, dataType, address + static_cast<uint32_t>(half), data + size_t(half) * l,
                         count - half, latch) == 1
                 ? 1
                 : 0;
    }
    if (latch && e.senseKey == SS_ILLEGAL_MODE) {
      splitLatch_ = 1;
      return inPieces();
    }
    return 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::_WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t) {
  return WriteBlocks(false, writeType, dataType, address, data, count);
}

uint32_t CDriveMMC::_WriteCD12(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t) {
  return WriteBlocks(true, writeType, dataType, address, data, count);
}

uint32_t CDriveMMC::WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) {
  DriveLock();
  const uint32_t r = _WriteCD(writeType, dataType, address, data, count, flag);
  if (r == kBusException) DriveUnlock();
  return r;
}

uint8_t CDriveMMC::MakeCtlAdrByte(CueSheet* track) {
  if (!track) return 0;
  uint8_t control = track->copyPermitted ? 0x20 : 0;
  if (track->trackType != 1) {
    control |= 0x40;
  } else {
    if (track->fourChannel) control |= 0x80;
    if (track->preEmphasis) control |= 0x10;
  }
  return control;
}

uint8_t CDriveMMC::MakeControlByte(CueSheet sheet) { return drivelib::TrackControl(sheet); }

uint32_t CDriveMMC::MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t) {
  std::memset(entry, 0, 8);
  entry[0] = first && first->trackType == 1 ? 0x01 : 0x41;
  entry[3] = 0x01;
  return 1;
}

uint32_t CDriveMMC::MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut) {
  std::memset(entry, 0, 8);
  entry[0] = last && last->trackType == 1 ? 0x01 : 0x41;
  entry[1] = 0xAA;
  entry[2] = 1;
  entry[3] = 0x01;
  PutTime(entry, leadOut);
  return 1;
}

int32_t CDriveMMC::MakeMediaCatalogCueSheet(uint8_t* entries, uint8_t* catalog) {
  if (!catalog || strnlen(reinterpret_cast<const char*>(catalog), 13) < 13) return 0;
  std::memset(entries, 0, 16);
  entries[0] = 0x02;
  std::memcpy(entries + 1, catalog, 7);
  entries[8] = 0x02;
  std::memcpy(entries + 9, catalog + 7, 6);
  return 1;
}

int32_t CDriveMMC::MakeISRCCueSheet(uint8_t* entries, CueSheet* track) {
  if (!track || track->trackType != 1 || strnlen(reinterpret_cast<const char*>(track->isrc), 13) < 12) return 0;
  const uint8_t ctlAdr = static_cast<uint8_t>(MakeCtlAdrByte(track) | 3);
  std::memset(entries, 0, 16);
  entries[0] = entries[8] = ctlAdr;
  entries[1] = entries[9] = track->track;
  std::memcpy(entries + 2, track->isrc, 6);
  std::memcpy(entries + 10, track->isrc + 6, 6);
  return 1;
}

// One index entry of a track.
static void TrackEntry(CDriveMMC& drive, uint8_t* entry, CueSheet* track, uint8_t index, uint32_t address) {
  std::memset(entry, 0, 8);
  entry[0] = static_cast<uint8_t>(drive.MakeCtlAdrByte(track) | 1);
  entry[1] = track->track;
  entry[2] = index;
  entry[3] = DataForm(track->trackType);
  entry[4] = track->copyPermitted ? 0x80 : 0;
  PutTime(entry, address);
}

int32_t CDriveMMC::MakePreGapCueSheet(uint8_t* entry, CueSheet* track, uint32_t* index1) {
  if (!track) return 0;
  if (track->preGap == 0) {
    if (index1) *index1 = track->startAddress;
    return 0;
  }
  TrackEntry(*this, entry, track, 0, track->startAddress);
  if (index1) *index1 = track->startAddress + track->preGap;
  return 1;
}

uint32_t CDriveMMC::MakeTrackCueSheet(uint8_t* entry, CueSheet* track, uint32_t index1) {
  if (!track) return 0;
  TrackEntry(*this, entry, track, 1, index1);
  return 1;
}

void CDriveMMC::PrepareCueSheet() {
  FullWriteParameter image{};
  GetWriteParameterModePage(&image);
  PreventAllowMedium(1);
  DiscInfomation disc{};
  ReadDiscInformation(&disc);
  GetTrackInfoDummy();
  SetWriteParameterModePageOnPart(&image);
}

uint32_t CDriveMMC::SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) {
  // A session of 1 to 99 tracks in ascending order, the first from -150 or from 0 on.
  if (!sheets || count < 1 || count > 99) return Record(drivelib::kCueSheetRefused);
  for (int32_t i = 1; i < count; ++i) {
    if (static_cast<int32_t>(sheets[i].startAddress) < static_cast<int32_t>(sheets[i - 1].startAddress + sheets[i - 1].length)) {
      return Record(drivelib::kCueSheetRefused);
    }
  }
  if (static_cast<int32_t>(sheets[0].startAddress) < 0 && static_cast<int32_t>(sheets[0].startAddress) != -150) {
    return Record(drivelib::kCueSheetRefused);
  }
  DriveLock();
  PrepareCueSheet();

  CueSheet& first = sheets[0];
  if (static_cast<int32_t>(first.startAddress) != -150) {
    first.startAddress -= 150;
    first.preGap += 150;
    first.length += 150;
  }
  CBuffer<uint8_t> entries(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count) * 40 + 32, 1)));
  if (!entries) return Record(drivelib::kOutOfMemory);
  uint8_t* at = entries.get();
  if (MakeMediaCatalogCueSheet(at, catalogNumber) == 1) at += 16;
  MakeLeadInCueSheet(at, &first, 0);
  const bool withText = support_.CdText == 1 && text;
  if (withText) at[3] = 0x41;
  at += 8;
  for (int32_t i = 0; i < count; ++i) {
    if (MakeISRCCueSheet(at, &sheets[i]) == 1) at += 16;
    uint32_t index1 = 0;
    if (MakePreGapCueSheet(at, &sheets[i], &index1) == 1) at += 8;
    MakeTrackCueSheet(at, &sheets[i], index1);
    at += 8;
  }
  MakeLeadOutCueSheet(at, &sheets[count - 1], sheets[count - 1].startAddress + sheets[count - 1].length);
  at += 8;
  try {
    if (transport_.SendCueSheet(entries.get(), static_cast<int32_t>((at - entries.get()) / 8)) != 1) return 0;
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
  entries.reset();
  if (withText) {
    const uint32_t r = WriteCdText(text);
    if (r != 1) {
      if (r == kBusException) DriveUnlock();
      return r;
    }
  }
  if (static_cast<int32_t>(first.startAddress) != -150) {
    CBuffer<uint8_t> zeros(static_cast<uint8_t*>(std::calloc(size_t{kPregapChunk} * 2352, 1)));
    if (!zeros) return Record(drivelib::kOutOfMemory);
    for (int32_t done = 0; done < 150; done += kPregapChunk) {
      const uint32_t r = WriteCD(2, first.trackType, first.startAddress + static_cast<uint32_t>(done), zeros.get(),
                                 std::min(kPregapChunk, 150 - done), 0);
      if (r != 1) return 0;
    }
    first.startAddress += 150;
    first.preGap -= 150;
    first.length -= 150;
  }
  return 1;
}

uint32_t CDriveMMC::SynchronizeCache(int32_t immediate) {
  int32_t r = 0;
  try {
    r = transport_.SynchronizeCache(immediate);
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
  ResetWriteParameters();
  DriveUnlock();
  return r == 1 ? 1 : 0;
}

void CDriveMMC::ResetWriteParameters() {
  if (!HoldsVolume()) return;
  WriteParameter parameter{};
  parameter.writeType = 1;
  parameter.multiSession = 1;
  parameter.dataType = 2;
  CDriveMMC::SetWriteParameterModePage(&parameter, nullptr);
}

uint32_t CDriveMMC::CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) {
  if (skip) return 1;
  ResetTestWriteFlag();
  return CloseWritten(multiSession, trackOnly, -1);
}

uint32_t CDriveMMC::CloseWritten(int32_t multiSession, int32_t trackOnly, int32_t pause, int32_t sessionFormat,
                                bool keepTestWrite) {
  FullWriteParameter page{};
  uint32_t r = GetWriteParameterModePage(&page);
  if (r != 1) return r;
  page.multiSession = multiSession ? 3 : 0;
  if (!keepTestWrite) page.testWrite = 0;
  if (pause >= 0) page.audioPauseLength = static_cast<uint16_t>(pause);
  if (sessionFormat >= 0) page.sessionFormat = static_cast<uint8_t>(sessionFormat);
  r = SetWriteParameterModePageOnPart(&page);
  if (r != 1) return r;
  SetWriteSpeed(0);
  try {
    return transport_.CloseTrackSession(0, trackOnly ? 1 : 2, 0) == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::BlankDisk(int32_t, uint8_t blankType, uint32_t* duration) {
  if (duration) *duration = 0;
  PreventAllowMedium(1);
  SetWriteSpeed(0);
  SetReadSpeed(0);
  DiscInfomation disc{};
  uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (!disc.erasable) return Record(6);
  FullWriteParameter page{};
  r = GetWriteParameterModePage(&page);
  if (r != 1) return r;
  page.testWrite = 0;
  r = SetWriteParameterModePageOnPart(&page);
  if (r != 1) return r;
  try {
    return transport_.Blank(blankType) == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  if (seconds) *seconds = 0;
  uint32_t count = 0;
  CBuffer<uint8_t> speeds(GetWriteSupportSpeed(&count));
  const int32_t highest = speeds && count ? *std::max_element(speeds.get(), speeds.get() + count) : 0;
  if (highest == 0) return 30;
  DiscInfomation disc{};
  const uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (!disc.erasable) return Record(6);
  if (blankType == 1) {
    if (seconds) *seconds = 180 / highest;
    return 1;
  }
  if (blankType != 0) return 30;
  int32_t used = 0, free = 0;
  const uint32_t size = GetDiscSize(&used, &free);
  if (size != 1) return size;
  if (seconds) *seconds = (used + 11250) / 75 / highest;
  return 1;
}

uint32_t CDriveMMC::WriteCdText(CCdTextInfo* text, int32_t write12) {
  return WriteLeadInText(text, write12 != 0, kCdTextBlocksPerCommand);
}

uint32_t CDriveMMC::CdTextLeadIn(CCdTextInfo* text, int32_t* leadIn) {
  if (!text) return Record(34);
  for (int32_t block = 0; block < text->GetLangCount(); ++block) {
    const int32_t code = text->GetLangCode(block);
    const bool doubleByte = code == 0x65 || code == 0x69 || code == 0x75;
    for (int32_t entry = 0; entry < text->GetTrackCount(); ++entry) {
      if (text->GetPerformer(block, entry).IsEmpty()) text->SetPerformer(block, entry, CString(doubleByte ? "\x81\x40" : " "));
    }
  }
  DiscInfomation disc{};
  const uint32_t info = ReadDiscInformation(&disc);
  if (info != 1) return info;
  if (disc.discStatus != 0) return Record(36);
  *leadIn = disc.leadInStart;
  return 1;
}

uint32_t CDriveMMC::WriteLeadInText(CCdTextInfo* text, bool write12, int32_t perCommand) {
  int32_t leadIn = 0;
  const uint32_t ready = CdTextLeadIn(text, &leadIn);
  if (ready != 1) return ready;
  const int32_t blocks = 449850 - leadIn;
  uint8_t* raw = nullptr;
  int32_t bytes = 0;
  const uint32_t made = text->MakeCdTextWriteData(&raw, bytes);
  CBuffer<uint8_t> packs(raw);
  if (made != 1) return made;
  // One whole copy of the packs must fit.
  if (leadIn < 0 || leadIn > 449850 || int64_t{blocks} * 96 < bytes) return Record(29);
  const int32_t packCount = bytes / static_cast<int32_t>(kCdTextPackBytes);
  if (packCount < 1) return Record(34);
  CBuffer<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(size_t(perCommand) * 96)));
  if (!buffer) return Record(drivelib::kOutOfMemory);
  int32_t next = 0;
  try {
    for (int32_t done = 0; done < blocks; done += perCommand) {
      const int32_t n = std::min(perCommand, blocks - done);
      for (int32_t p = 0; p < n * 4; ++p) {
        std::memcpy(buffer.get() + size_t(p) * kCdTextPackBytes, packs.get() + size_t(next) * kCdTextPackBytes, kCdTextPackBytes);
        next = (next + 1) % packCount;
      }
      const uint32_t address = static_cast<uint32_t>(leadIn - 450000 + done);
      const int32_t ok = write12 ? transport_.Write12(address, buffer.get(), static_cast<uint32_t>(n), 96)
                                 : transport_.Write10(address, buffer.get(), static_cast<uint16_t>(n), 96, 1);
      if (ok != 1) return 0;
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  return 1;
}

uint32_t CDriveMMC::WriteCdText(CCdTextInfo* text) { return WriteCdText(text, 0); }

uint32_t CDriveMMC::CdTextWriteTest(CCdTextInfo& text) {
  uint8_t* raw = nullptr;
  int32_t bytes = 0;
  text.MakeCdTextWriteData(&raw, bytes);
  std::free(raw);
  return 1;
}

int32_t CDriveMMC::GetBurnProofFlagState() {
  burnProof_ = drivelib::RegReadDword(ProductKey().c_str(), "RegBurnProof", 1);
  return burnProof_;
}

void CDriveMMC::SetBurnProofFlagState(int32_t on) {
  drivelib::RegWriteDword(ProductKey().c_str(), "RegBurnProof", on);
  burnProof_ = on;
}

uint32_t CDriveMMC::RepareCD() { return RepairDisc(nullptr, nullptr); }

uint32_t CDriveMMC::RepairDisc(const std::function<uint32_t(uint8_t type)>& prepare,
                               const std::function<void(uint8_t type)>& endTrack) {
  // The builder is part of the library, so the missing-library case of a loaded builder cannot arise.
  struct Release {
    ~Release() { drivelib::DeleteNullItemInputStream(); }
  } release;
  if (TestUnitReady() != 1) return 2;
  DiscInfomation disc{};
  if (ReadDiscInformation(&disc) != 1) {
    if (CloseSession(0, 1, 0) != 1) {
      const uint32_t r = CloseSession(0, 1, 1);
      if (r != 1) return r;
    }
    const uint32_t r = ReadDiscInformation(&disc);
    if (r != 1) return r;
  }
  if (disc.discStatus == 0) return Record(drivelib::kBlankDisc);
  if (disc.discStatus == 2) return Record(drivelib::kDiscComplete);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* raw = nullptr;
  if (GetTocInformation(&tracks, &sessions, 0, &raw) != 1) {
    std::free(raw);
    raw = nullptr;
    const uint32_t closed = CloseSession(0, 1, 0);
    if (closed != 1) return closed;
    const uint32_t r = GetTocInformation(&tracks, &sessions, 0, &raw);
    if (r != 1) {
      std::free(raw);
      return r;
    }
  }
  CBuffer<CueSheet> sheets(raw);
  const uint8_t type = tracks > 0 && sheets.get()[tracks - 1].trackType == 3 ? 3 : 2;
  const uint32_t l = GetBlockSize(type);
  CBuffer<uint8_t> chunk(static_cast<uint8_t*>(std::malloc(size_t{kPregapChunk} * l)));
  CBuffer<uint8_t> blocks(static_cast<uint8_t*>(std::malloc(size_t{kPregapChunk} * 2048)));
  if (!chunk || !blocks) return Record(drivelib::kOutOfMemory);
  SetWriteSpeed(0);
  if (disc.lastSessionState != 0) {
    const uint32_t r = CloseSession(0, 1, 0);
    if (r != 1) return r;
  }
  WriteParameter parameter{};
  parameter.writeType = 1;
  parameter.multiSession = 1;
  parameter.dataType = type;
  SetWriteParameterModePage(&parameter, nullptr);
  uint32_t address = 0;
  GetNextWritableAdrTAO(&address);
  if (prepare) {
    const uint32_t r = prepare(type);
    if (r != 1) return r;
  }
  CIsoInputStream* stream = drivelib::CreateNullItemInputStream(address);
  bool exhausted = stream == nullptr;
  for (int32_t done = 0; done < 300; done += kPregapChunk) {
    const int32_t n = std::min(kPregapChunk, 300 - done);
    std::memset(chunk.get(), 0, size_t(n) * l);
    if (!exhausted) {
      const int32_t got = stream->Read(blocks.get(), n);
      if (got < n) exhausted = true;
      for (int32_t i = 0; i < got; ++i) {
        std::memcpy(chunk.get() + size_t(i) * l + (type == 3 ? 8 : 0), blocks.get() + size_t(i) * 2048, 2048);
      }
    }
    const uint32_t r = WriteCD(1, type, address + static_cast<uint32_t>(done), chunk.get(), n, 0);
    if (r != 1) return r;
  }
  SynchronizeCache(0);
  if (endTrack) endTrack(type);
  return CloseSession(0, 1, 0);
}
