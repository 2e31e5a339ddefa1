// Model 17: a recorder from before most MMC writing commands. Its disc and track state live in
// vendor mode pages, its cue sheet is of BCD entries with a disc-information block, and it writes
// sequentially with a vendor command that carries no address.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cd/drives/bcd.h"
#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_models.h"
#include "kernel/byte_reader.h"

namespace {

// Controls the recorder by editing its mode pages: OnPage reads a page, hands the body to a lambda
// and writes it back only if the lambda returns true. Disc and track queries use the same path
// with a lambda that returns false. Page 0x23 is read or changed after SelectTrackInformationPage
// has put a track number into page 0x22, so that order matters. Session writing goes through
// SendCueSheet and WriteCD, while track-at-once writing uses WritePrepareTAO, WriteCD and
// WriteEndTrackTAO. SendCueSheet and WriteCD take the drive lock and SynchronizeCache releases it.
constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr uint32_t kReadyLimit = 600000, kRepairLimit = 300000;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Turns binary minutes, seconds and frames into blocks at 75 a second: 1, 2, 3 gives 62 * 75 + 3 =
// 4653.
int32_t Msf(std::span<const uint8_t> p, size_t at) { return (p[at] * 60 + p[at + 1]) * 75 + p[at + 2]; }
uint8_t Bcd(int32_t v) { return drivelib::ToBcd(v); }
void PutBcdTime(uint8_t* at, int32_t blocks) { drivelib::PutBcdMsf(at, blocks); }
uint8_t SessionForm(uint8_t trackType) { return trackType == 1 || trackType == 2 ? 0x00 : 0x20; }
uint8_t TrackForm(uint8_t trackType) { return trackType == 1 ? 0x01 : trackType == 2 ? 0x11 : 0x23; }
bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
// Digits packed two to a byte, the earlier in the high nibble.
void PackDigits(uint8_t* out, const uint8_t* digits, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
    // A digit at an even index sets the whole byte and so clears the low nibble, which the next
    // digit fills: 1, 2, 3 become 0x12 0x30.
    out[i / 2] = static_cast<uint8_t>(i % 2 ? out[i / 2] | d : d << 4);
  }
}

}  // namespace

CDriveModel17::CDriveModel17() = default;

CDriveModel17::CDriveModel17(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  // The table is cleared first because SetSupportFunction fills it only when ModelId returns 1;
  // otherwise a count of 0 makes the speed lists null and SetSpeed return 0.
  std::memset(speedTable_, 0, sizeof speedTable_);
  speedCount_ = 0;
  CDriveModel17::SetSupportFunction();
}

void CDriveModel17::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(17);
  if (drivelib::ModelId(17, product_) == 1) {
    // Columns are the code sent to the drive, the read speed and the write speed. A code of 255
    // marks the row that the write list leaves out: reading offers 1, 2, 4 and 8, writing 1, 2 and
    // 4.
    static const uint8_t kSpeeds[4][3] = {{0, 1, 1}, {1, 2, 2}, {3, 4, 4}, {255, 8, 4}};
    std::memcpy(speedTable_, kSpeeds, sizeof kSpeeds);
    speedCount_ = 4;
  }
}

// Returns 1 when the page was read and, if edited, accepted, 0 when the drive refuses, and a
// recorded code on lack of memory or a bus exception. Lambdas index the body without checks, so
// length must leave room after the 4-byte header and a descriptor of up to 8 bytes: 44 leaves 32,
// enough for 27, the highest index used on page 0x22.
uint32_t CDriveModel17::OnPage(uint8_t code, uint8_t length, const std::function<bool(std::span<uint8_t> page)>& edit,
                               bool speedPage) {
  Buffer answer(static_cast<uint8_t*>(std::calloc(length, 1)));
  if (!answer) return Record(drivelib::kOutOfMemory);
  try {
    if (transport_.ModeSense6(code, answer.get(), length) != 1) return 0;
    const uint32_t b = vs::kernel::ByteReader({answer.get(), length}).U16BeAt(2);
    if (b > 8 || 4 + b >= length) return speedPage ? 0u : static_cast<uint32_t>(drivelib::kNotSupported);
    if (!edit({answer.get() + 4 + b, length - 4 - b})) return 1;
    // Moving the start by b drops the block descriptor, as the zeroed 4-byte header then lies
    // right before the page. With length 44 and b = 8 the list starts at byte 8, the page at 12,
    // and 36 bytes are sent.
    uint8_t* list = answer.get() + b;
    std::memset(list, 0, 4);
    return transport_.ModeSelect6(list, static_cast<uint8_t>(length - b)) == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

int32_t CDriveModel17::SetWriteMethod(uint32_t writeType, uint8_t dataType) {
  return static_cast<int32_t>(OnPage(0x22, 44, [&](std::span<uint8_t> p) {
    p[2] = writeType == 1 ? 0xC0 : 0x00;
    p[3] = SessionForm(dataType);
    return true;
  }));
}

uint32_t CDriveModel17::SetMasteringInformation(int32_t testWrite, int32_t second, int32_t) {
  return OnPage(0x20, 20, [&](std::span<uint8_t> p) {
    p[3] = static_cast<uint8_t>(((testWrite ? 1 : 0) | (second ? 1 : 0) << 1) << 1);
    p[5] = 5;
    return true;
  });
}

uint32_t CDriveModel17::SelectTrackInformationPage(uint32_t track) {
  return OnPage(0x22, 44, [&](std::span<uint8_t> p) {
    p[18] = static_cast<uint8_t>(track);
    return true;
  });
}

int32_t CDriveModel17::Caching() {
  return static_cast<int32_t>(OnPage(0x08, 24, [](std::span<uint8_t> p) {
    p[2] &= static_cast<uint8_t>(~0x04);
    return true;
  }));
}

int32_t CDriveModel17::SetSpeedCommand(uint32_t code) {
  return static_cast<int32_t>(OnPage(0x31, 16, [&](std::span<uint8_t> p) {
    p[0] = 0x31;
    p[1] = 2;
    p[2] = static_cast<uint8_t>(code);
    return true;
  }, true));
}

uint32_t CDriveModel17::SetWriteBlockLength(uint8_t dataType) {
  uint8_t list[12] = {0, 0, 0, 8};
  const uint32_t length = GetBlockSize(dataType);
  // The list is a 4-byte header announcing an 8-byte block descriptor, whose length field ends at
  // bytes 10 and 11; 2352 is stored as 0x09 0x30.
  vs::kernel::ByteWriter(list).U16BeAt(10, static_cast<uint16_t>(length));
  return static_cast<uint32_t>(Guarded([&] { return transport_.ModeSelect6(list, 12) == 1 ? 1 : 0; }));
}

uint32_t CDriveModel17::SetSectorBlockSize(uint8_t dataType, uint8_t) {
  uint8_t answer[16] = {};
  return static_cast<uint32_t>(Guarded([&] {
    if (transport_.ModeSense6(0x31, answer, 16) != 1) return 0;
    // The first header byte is the data length, which is reserved when sending, so it is zeroed.
    // Just the header and descriptor, 12 bytes, go back.
    answer[0] = 0;
    const uint32_t length = GetWriteBlockSize(dataType, 0);
    vs::kernel::ByteWriter(answer).U16BeAt(10, static_cast<uint16_t>(length));
    return transport_.ModeSelect6(answer, 12) == 1 ? 1 : 0;
  }));
}

uint32_t CDriveModel17::SetWriteParameters(int32_t nextSession) {
  uint8_t block[52] = {};
  return static_cast<uint32_t>(Guarded([&] {
    if (transport_.VendorCmdF9(block) != 1) return 0;
    // Only the top two bits change, so the block is read first and the rest is returned as it
    // came: 0x05 becomes 0xC5 for a further session.
    block[3] = static_cast<uint8_t>(nextSession ? block[3] | 0xC0 : block[3] & 0x3F);
    return transport_.VendorCmdF8(block) == 1 ? 1 : 0;
  }));
}

void CDriveModel17::MakeDiscInfoCueSheet(uint8_t* out, char*, char*, char*, char*) {
  if (!out) return;
  std::memset(out, 0x20, 112);
  out[0] = 0x0F;
  out[1] = out[2] = 0;
  out[3] = 0x68;
  std::memset(out + 4, 0xFF, 4);
  std::memcpy(out + 104, "19990531", 8);
}

uint32_t CDriveModel17::GetWriteBlockSize(uint8_t dataType, uint8_t) {
  if (dataType == 2) return 2048;
  return dataType >= 3 && dataType <= 5 ? 2336 : 2352;
}

uint32_t CDriveModel17::SetWriteParameterModePage(WriteParameter* w, CueSheet*) {
  if (!w) return 0;
  uint32_t r = static_cast<uint32_t>(SetWriteMethod(w->writeType, w->dataType));
  if (r != 1) return r;
  r = w->writeType == 2 ? SetWriteParameters(w->multiSession) : SetWriteBlockLength(w->dataType);
  if (r != 1) return r;
  return SetMasteringInformation(w->testWrite, 0, 0);
}

uint32_t CDriveModel17::ReadDiscInformation(DiscInfomation* info) {
  if (!info) return 0;
  if (TestUnitReady() != 1) return 0;
  // Filled locally and copied out only on success, so a failed read leaves the caller's structure
  // as it was.
  DiscInfomation d{};
  const uint32_t r = OnPage(0x22, 44, [&](std::span<uint8_t> p) {
    // NextWritable treats a value below 0x40 as an empty disc, one up to 0x7F as open for more and
    // the rest as finished. In the middle range the lowest bit decides the session state: 0x41
    // gives 1, 0x42 gives 0.
    const uint8_t s = p[16];
    if (s < 0x40) {
      d.lastSessionState = 0;
      d.discStatus = 0;
    } else if (s < 0x80) {
      d.discStatus = 1;
      d.lastSessionState = (s & 3) == 1 || (s & 3) == 3 ? 1 : 0;
    } else {
      d.lastSessionState = 3;
      d.discStatus = 2;
    }
    d.firstTrack = p[4];
    d.sessionCount = p[6];
    d.firstTrackInLastSession = d.lastTrackInLastSession = p[5];
    d.discIdValid = 1;
    d.discId = vs::kernel::ByteReader(p).U32BeAt(20);
    // Recorded times run 150 blocks, two seconds, ahead of block addresses, so 00:02:00 becomes 0.
    d.leadInStart = Msf(p, 25) - 150;
    d.lastLeadOutStart = Msf(p, 13) - 150;
    return false;
  });
  if (r == 1) *info = d;
  return r;
}

uint32_t CDriveModel17::ReadTrackInformation(TrackInformation* info, int32_t track) {
  if (!info) return 0;
  const uint32_t selected = SelectTrackInformationPage(static_cast<uint32_t>(track));
  if (selected != 1) return selected;
  *info = TrackInformation{};
  return OnPage(0x23, 48, [&](std::span<uint8_t> p) {
    info->session = p[6];
    // The byte holds a copy flag above a six-bit mode: 0x50 splits into copy 1 and mode 16, giving
    // dataMode 1 and trackMode 4 | 2 = 6.
    info->copy = p[4] >= 0x40 ? 1 : 0;
    const int32_t copy = info->copy << 1;
    switch (p[4] & 0x3F) {
      case 0:
        info->trackMode = copy;
        info->dataMode = 0x0F;
        break;
      case 2:
        info->trackMode = copy | 1;
        info->dataMode = 0x0F;
        break;
      case 16:
        info->dataMode = 1;
        info->trackMode = 4 | copy;
        break;
      case 17:
      case 18:
        info->dataMode = 2;
        info->trackMode = 4 | copy;
        break;
      default:
        info->trackMode = 0;
        info->dataMode = 0x0F;
        break;
    }
    if (p[7] == 2) info->rt = info->blank = 1;
    if (p[7] == 8) info->damage = 1;
    info->nextWritableValid = 1;
    const vs::kernel::ByteReader in(p);
    info->trackStart = in.U32BeAt(8);
    info->nextWritable = in.U32BeAt(12);
    info->freeBlocks = in.U32BeAt(16);
    info->fixedPacketSize = in.U32BeAt(20);
    // The page stores an end time, so the size is end minus start: 10:02:00 is 45150, and taking
    // off 150 and a start of 5000 leaves 40000.
    info->trackSize = static_cast<uint32_t>(Msf(p, 29) - static_cast<int32_t>(info->trackStart) - 150);
    return false;
  });
}

uint8_t* CDriveModel17::SetReadSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  if (speedCount_ <= 0) return nullptr;
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(speedCount_), 1));
  if (!speeds) return nullptr;
  for (int32_t i = 0; i < speedCount_; ++i) speeds[i] = speedTable_[i][1];
  if (count) *count = static_cast<uint32_t>(speedCount_);
  return speeds;
}

uint8_t* CDriveModel17::SetWriteSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  if (speedCount_ <= 0) return nullptr;
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(speedCount_), 1));
  if (!speeds) return nullptr;
  int32_t n = 0;
  while (n < speedCount_ && speedTable_[n][0] != 255) {
    speeds[n] = speedTable_[n][2];
    ++n;
  }
  // The count is taken from the table size and not from n, so the table must keep exactly one 255
  // row, at its end.
  if (count) *count = static_cast<uint32_t>(std::max(speedCount_ - 1, 0));
  return speeds;
}

int32_t CDriveModel17::SetSpeed(bool write, int32_t n) {
  uint32_t count = 0;
  Buffer list(write ? SetWriteSuportSpeed(&count) : SetReadSuportSpeed(&count));
  if (!list || count == 0) return 0;
  // 0 means the last, fastest listed speed: 4 for writing, 8 for reading. The cast would turn 257
  // into 1, which is why the range test below is on n itself.
  const uint8_t wanted = n == 0 ? list.get()[count - 1] : static_cast<uint8_t>(n);
  if (n < 0 || n > 255 || !std::count(list.get(), list.get() + count, wanted)) return 0;
  const int32_t rows = write ? speedCount_ - 1 : speedCount_;
  for (int32_t i = 0; i < rows; ++i) {
    if (speedTable_[i][write ? 2 : 1] == wanted) return SetSpeedCommand(speedTable_[i][0]) == 1 ? 1 : 0;
  }
  return 0;
}

int32_t CDriveModel17::SetReadSpeed(int32_t speed) { return SetSpeed(false, speed); }

int32_t CDriveModel17::SetWriteSpeed(int32_t speed) { return SetSpeed(true, speed); }

uint32_t CDriveModel17::GetMechanicalState() {
  SetCapabilitiesUnknown();
  return 1;
}

uint32_t CDriveModel17::GetDiscSize(int32_t* used, int32_t* free) {
  // This has a side effect on the drive: page 0x22 is set to write type 1 and data type 1,
  // replacing the method chosen before.
  SetWriteMethod(1, 1);
  return ModelDiscSize(17, used, free);
}

uint32_t CDriveModel17::NextWritable(uint32_t* address, bool sao) {
  if (address) *address = 0;
  DiscInfomation disc{};
  uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (disc.discStatus == 0) {
    // On an empty disc session-at-once starts at the pre-gap, -150 carried as 0xFFFFFF6A, and
    // track-at-once at 0.
    if (address) *address = sao ? static_cast<uint32_t>(-150) : 0;
    return 1;
  }
  if (disc.discStatus == 2) return Record(3);
  TrackInformation track{};
  r = ReadTrackInformation(&track, disc.lastTrackInLastSession);
  if (address) *address = track.nextWritable;
  return r;
}

uint32_t CDriveModel17::GetNextWritableAdrTAO(uint32_t* address) { return NextWritable(address, false); }

uint32_t CDriveModel17::GetNextWritableAdrSAO(uint32_t* address) { return NextWritable(address, true); }

uint32_t CDriveModel17::MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t) {
  std::memset(entry, 0, 8);
  const uint8_t type = first ? first->trackType : 1;
  entry[0] = type == 1 ? 0x01 : 0x41;
  entry[3] = SessionForm(type);
  entry[6] = SessionForm(type);
  return 1;
}

uint32_t CDriveModel17::MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut) {
  std::memset(entry, 0, 8);
  const uint8_t type = last ? last->trackType : 1;
  entry[0] = type == 1 ? 0x01 : 0x41;
  entry[1] = 0xAA;
  entry[2] = 1;
  entry[3] = SessionForm(type);
  PutBcdTime(entry + 5, static_cast<int32_t>(leadOut) + 150);
  return 1;
}

int32_t CDriveModel17::MakeMediaCatalogCueSheet(uint8_t* entries, uint8_t* catalog) {
  if (!catalog || strnlen(reinterpret_cast<const char*>(catalog), 13) < 13) return 0;
  std::memset(entries, 0, 8);
  entries[0] = 0x02;
  PackDigits(entries + 1, catalog, 13);
  return 1;
}

// One code spans two 8-byte entries: the first five characters go as text into the first, the
// seven digits packed into the second, so 9912345 becomes 0x99 0x12 0x34 0x50. A refused code
// returns 0 before the buffer is touched, and SendCueSheet then does not advance.
int32_t CDriveModel17::MakeISRCCueSheet(uint8_t* entries, CueSheet* track) {
  if (!track || track->trackType != 1 || strnlen(reinterpret_cast<const char*>(track->isrc), 13) < 12) return 0;
  for (int i = 5; i < 12; ++i) {
    if (!Digit(track->isrc[i])) return 0;
  }
  std::memset(entries, 0, 16);
  entries[0] = entries[8] = 0x03;
  entries[1] = entries[9] = Bcd(track->track);
  std::memcpy(entries + 3, track->isrc, 5);
  PackDigits(entries + 12, track->isrc + 5, 7);
  return 1;
}

int32_t CDriveModel17::MakePreGapCueSheet(uint8_t* entry, CueSheet* track, uint32_t* index1) {
  const int32_t written = CDriveMMC::MakePreGapCueSheet(entry, track, index1);
  if (written != 1) return written;
  entry[1] = Bcd(track->track);
  entry[3] = TrackForm(track->trackType);
  PutBcdTime(entry + 5, static_cast<int32_t>(track->startAddress) + 150);
  return 1;
}

uint32_t CDriveModel17::MakeTrackCueSheet(uint8_t* entry, CueSheet* track, uint32_t index1) {
  if (!track) return 0;
  std::memset(entry, 0, 8);
  entry[0] = static_cast<uint8_t>(MakeCtlAdrByte(track) | 1);
  entry[1] = Bcd(track->track);
  entry[2] = 1;
  entry[3] = TrackForm(track->trackType);
  entry[4] = track->copyPermitted ? 0x80 : 0;
  PutBcdTime(entry + 5, static_cast<int32_t>(index1) + 150);
  return 1;
}

uint32_t CDriveModel17::SendCueSheet(uint8_t* catalog, CueSheet* sheets, int32_t count, CCdTextInfo* text) {
  if (!sheets || count < 1 || count > 99) return Record(drivelib::kCueSheetRefused);
  DriveLock();
  CueSheet& first = sheets[0];
  if (first.preGap > 150) {
    // The trim changes the caller's sheet: a pre-gap of 225 with length 5000 becomes 150 and 4925.
    // It comes before the lead-out entry, which uses the last track's length.
    first.length -= first.preGap - 150;
    first.preGap = 150;
  }
  // The worst case per track is 32 bytes, for pre-gap, track and two ISRC entries, plus 136 for
  // lead-in, lead-out, catalog and disc block, which 40 per track and 144 cover.
  Buffer buffer(static_cast<uint8_t*>(std::calloc(size_t(count) * 40 + 144, 1)));
  if (!buffer) return Record(drivelib::kOutOfMemory);
  uint8_t* at = buffer.get();
  MakeLeadInCueSheet(at, &first, 0);
  if (text) at[3] = 0xC0;
  at += 8;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t index1 = sheets[i].startAddress;
    if (MakePreGapCueSheet(at, &sheets[i], &index1) == 1) at += 8;
    MakeTrackCueSheet(at, &sheets[i], index1);
    at += 8;
  }
  CueSheet& last = sheets[count - 1];
  MakeLeadOutCueSheet(at, &last, last.startAddress + last.length);
  at += 8;
  if (MakeMediaCatalogCueSheet(at, catalog) == 1) at += 8;
  for (int32_t i = 0; i < count; ++i) {
    if (MakeISRCCueSheet(at, &sheets[i]) == 1) at += 16;
  }
  MakeDiscInfoCueSheet(at, nullptr, nullptr, nullptr, nullptr);
  at += 112;
  try {
    if (transport_.VendorCmdE0(buffer.get(), static_cast<uint32_t>(at - buffer.get())) != 1) return 0;
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
  if (!text) return 1;
  const uint32_t r = WriteCdText(text);
  if (r == kBusException) DriveUnlock();
  return r;
}

uint32_t CDriveModel17::WriteCdText(CCdTextInfo* text) {
  int32_t leadIn = 0;
  const uint32_t ready = CdTextLeadIn(text, &leadIn);
  if (ready != 1) return ready;
  const int64_t total = (int64_t{449850} - leadIn) * 96;
  uint8_t* raw = nullptr;
  int32_t bytes = 0;
  const uint32_t made = text->MakeCdTextWriteData(&raw, bytes);
  Buffer packs(raw);
  if (made != 1) return made;
  // Together these tests keep copies at 1 or more and size above zero, without which the loop
  // below would not advance.
  if (bytes <= 0 || total < bytes || bytes >= 64993) return Record(29);
  // As many whole copies of the packs as one command carries.
  const int32_t copies = 64992 / bytes;
  const uint32_t size = static_cast<uint32_t>(copies * bytes);
  Buffer buffer(static_cast<uint8_t*>(std::malloc(size)));
  if (!buffer) return Record(drivelib::kOutOfMemory);
  for (int32_t c = 0; c < copies; ++c) std::memcpy(buffer.get() + size_t(c) * bytes, packs.get(), size_t(bytes));
  try {
    for (int64_t sent = 0; sent < total; sent += size) {
      // Packs of 1800 bytes give 36 copies, 64800 bytes a command; a total of 1080000 then takes
      // 16 full commands and one of 43200.
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(size, total - sent));
      if (transport_.VendorCmdE1Write(buffer.get(), n) != 1) return 0;
    }
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  return 1;
}

uint32_t CDriveModel17::WriteCD(uint8_t writeType, uint8_t dataType, uint32_t, uint8_t* data, int32_t count, int32_t flag) {
  if (count <= 0) return 1;
  const uint32_t l = GetBlockSize(dataType);
  const uint32_t w = GetWriteBlockSize(dataType, writeType);
  Buffer repacked;
  uint8_t* send = data;
  if (dataType == 4 && writeType == 1 && w != l) {
    repacked.reset(static_cast<uint8_t*>(std::malloc(size_t(count) * w)));
    if (!repacked) return Record(drivelib::kOutOfMemory);
    // Keeps the first w bytes of each l-byte block and closes the gaps, because the command sends
    // count * w bytes in one run.
    for (int32_t i = 0; i < count; ++i) std::memcpy(repacked.get() + size_t(i) * w, data + size_t(i) * l, w);
    send = repacked.get();
  }
  DriveLock();
  const uint32_t bytes = static_cast<uint32_t>(count) * w;
  try {
    if (transport_.VendorCmdE1Write(send, bytes) == 1) return 1;
    SENSE e{};
    transport_.GetErrorData(&e);
    if (e.senseKey == 6 && e.asc == 0x80) {
      // The drive was not ready for the blocks: once it is, they go again.
      bool timedOut = false;
      Retry([&] { return TestUnitReady(); }, 0, kReadyLimit, [](uint32_t) { return false; }, &timedOut);
      if (timedOut) {
        DriveUnlock();
        return kBusException;
      }
      if (transport_.VendorCmdE1Write(send, bytes) == 1) return 1;
    }
    // With flag 1 a refused write still counts as written, so the caller goes on; bus exceptions
    // are reported either way.
    return flag == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
}

uint32_t CDriveModel17::SynchronizeCache(int32_t) {
  DriveUnlock();
  return 1;
}

uint32_t CDriveModel17::WritePrepareTAO(CueSheet r) {
  DiscInfomation disc{};
  uint32_t got = ReadDiscInformation(&disc);
  if (got != 1) return got;
  TrackInformation track{};
  got = ReadTrackInformation(&track, disc.lastTrackInLastSession);
  if (got != 1) return got;
  got = SelectTrackInformationPage(disc.lastTrackInLastSession);
  if (got != 1) return got;
  got = OnPage(0x23, 48, [&](std::span<uint8_t> p) {
    // These are the codes ReadTrackInformation decodes; with 0x40 added below, type 1 with
    // pre-emphasis and copying permitted is stored as 0x42.
    uint8_t mode = r.trackType == 2 ? 16 : 18;
    if (r.trackType == 1) {
      mode = r.preEmphasis ? 2 : 0;
      if (disc.lastSessionState != 0 && track.dataMode == 0x0F) {
        // When lastSessionState is not 0 and the last track has dataMode 0x0F, the start field
        // moves back by 150 blocks: 20000 becomes 19850.
        vs::kernel::ByteWriter(p).U32BeAt(8, vs::kernel::ByteReader(p).U32BeAt(8) - 150);
      }
    }
    p[4] = static_cast<uint8_t>(mode | (r.copyPermitted ? 0x40 : 0));
    p[5] = 0;
    return true;
  });
  // Callers see just 0 or a bus exception from the page 0x23 steps; kNotSupported and
  // out-of-memory codes become 0.
  if (got != 1) return got == kBusException ? got : 0;
  got = OnPage(0x23, 48, [](std::span<uint8_t>) { return false; });
  if (got != 1) return got == kBusException ? got : 0;
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdF5(r.track) == 1 ? 1 : 0; }));
}

uint32_t CDriveModel17::WriteEndTrackTAO(CueSheet) {
  try {
    if (transport_.VendorCmdF0(0, 0) != 1) return 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  return Poll([&] { return TestUnitReady(); }, 0, kReadyLimit);
}

uint32_t CDriveModel17::CloseSession(int32_t skip, int32_t multiSession, int32_t) {
  if (skip) return 1;
  // Both start at 0, so a size query that fills in nothing closes the disc without a next session.
  // With 11399 free blocks it is still closed; 11400 pass multiSession on.
  int32_t used = 0, free = 0;
  GetDiscSize(&used, &free);
  // A disc with no room for another session's lead-in and lead-out is closed for good.
  const int32_t next = free > 11399 ? multiSession : 0;
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdF1(0, next) == 1 ? 1 : 0; }));
}

uint32_t CDriveModel17::ResetTestWriteFlag() { return 1; }

uint32_t CDriveModel17::RepareCD() {
  CueSheet track{};
  // Both callbacks share track: the first sets its type, prepares it and waits with the shorter
  // limit, the second ends it.
  return RepairDisc(
      [&](uint8_t type) -> uint32_t {
        track.trackType = type;
        WritePrepareTAO(track);
        return Poll([&] { return TestUnitReady(); }, 0, kRepairLimit);
      },
      [&](uint8_t) { WriteEndTrackTAO(track); });
}
