// CDriveMMC: construction, identification, capabilities, speeds and device control.
#include "cd/drives/drive_mmc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cd/drives/drive_settings.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/system_info.h"

namespace drivelib {

// Converts a speed multiple to kilobytes per second at 176.4 each, rounded to the nearest: 4 gives
// (7056 + 5) / 10 = 706, and 8 gives 1411. A multiple of 0 gives 0xFFFF, and the speed setters
// then skip comparing the result. The rate fits 16 bits up to a multiple of 371.
uint16_t SpeedToKBps(int32_t multiple) {
  if (multiple == 0) return 0xFFFF;
  return static_cast<uint16_t>((multiple * 176400 / 100 + 5) / 10);
}

}  // namespace drivelib

namespace {

constexpr uint32_t kBusException = drivelib::kTimedOut;

// Inquiry fields have a fixed width and need not end in a zero, so the length is bounded by the
// field size.
std::string Trimmed(const char* text, size_t size) {
  std::string s(text, strnlen(text, size));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

CDriveMMC::CDriveMMC() = default;

// The order matters: the transport needs its address before the first command, and
// SetSupportFunction sets the two write flags that GetMechanicalState tests first. Only running
// out of memory makes construction fail; a drive that does not answer still yields an object, with
// its capabilities marked unknown.
CDriveMMC::CDriveMMC(int32_t hostAdapter, int32_t target) : hostAdapter_(hostAdapter), target_(target) {
  transport_.Bind(hostAdapter, target, 0);
  CDriveMMC::SetSupportFunction();
  if (CDriveMMC::GetMechanicalState() == drivelib::kOutOfMemory) throw CDrivesException();
}

CDriveMMC::~CDriveMMC() {
  // The drive may still be holding its medium locked, so removal is allowed again. A bus failure
  // is swallowed because an exception leaving a destructor would end the program.
  try {
    transport_.PreventAllowMedium(0);
  } catch (const CScsiBusException&) {
  }
  if (volume_) CloseHandle(volume_);
}

// Stores a library code where a drive's additional sense code would stand, with sense key 0, and
// returns it so that callers can record and return in one step.
uint32_t CDriveMMC::Record(uint32_t code) {
  transport_.SetErrorData(0, 0, static_cast<uint8_t>(code), 0);
  return code;
}

// Finishes the two speed searches. It takes over the buffer: an empty result is freed and reported
// as error 33, otherwise the buffer passes on to the caller with its count.
uint8_t* CDriveMMC::KeptSpeeds(uint8_t* speeds, uint32_t kept, uint32_t* count) {
  if (kept == 0) {
    std::free(speeds);
    Record(33);
    return nullptr;
  }
  if (count) *count = kept;
  return speeds;
}

std::string CDriveMMC::ProductKey() const { return drivelib::ProductKeyName(product_.GetString()); }

// All bits set stands for a value the drive has not reported, as distinct from a reported 0.
void CDriveMMC::SetCapabilitiesUnknown() {
  std::memset(capabilities_, 0xFF, sizeof capabilities_);
  for (auto& speed : speeds_) speed = 0xFFFF;
}

void CDriveMMC::CopySupportFunction(SupportFunction& support) {
  support_ = support;
  // A maximum of 0 leaves the flag alone, so what was set before survives; this can add a writing
  // ability but not remove one.
  if (support_.RWWriteMax != 0) capabilities_[kWritesCdRw] = 1;
  if (support_.RWriteMax != 0) capabilities_[kWritesCdR] = 1;
}

void CDriveMMC::GetSupportFunction(SupportFunction* support) {
  if (support) *support = support_;
}

// Identifies the drive and fills in its support data for the three products known here. For others
// both write flags become 0, which makes GetMechanicalState return without asking the drive. A
// failed inquiry leaves product and vendor empty.
void CDriveMMC::SetSupportFunction() {
  SCSI_InquiryData data{};
  const bool known = CDriveMMC::Inquiry(&data) == 1;
  product_ = known ? CString(Trimmed(data.product, sizeof data.product).c_str()) : CString();
  vendor_ = known ? CString(Trimmed(data.vendor, sizeof data.vendor).c_str()) : CString();
  support_ = SupportFunction{};
  const std::string product = product_.GetString();
  const bool rowA = product == drivelib::kProductRowA;
  const bool rowB = product == drivelib::kProductRowB;
  const bool rowC = product == drivelib::kProductRowC;
  if (!rowA && !rowB && !rowC) {
    capabilities_[kWritesCdRw] = 0;
    capabilities_[kWritesCdR] = 0;
    return;
  }
  support_.SessionAtOnce = support_.TrackAtOnce = support_.MultisessionCopyTest = 1;
  support_.MultisessionSAO = support_.TestWriteReset = support_.ReadCommand = 1;
  support_.ReadMax = 24;
  if (rowA) {
    // CD-TEXT from revision 1.0J on: the revision's characters 1, 3 and 4.
    const char* r = data.revision;
    support_.CdText = CheckVersion(static_cast<uint8_t>(r[0]), static_cast<uint8_t>(r[2]), static_cast<uint8_t>(r[3]), '1', '0',
                                   'J') != 1
                          ? 1
                          : 0;
    support_.RWriteMax = 6;
    capabilities_[kWritesCdRw] = 0;
    capabilities_[kWritesCdR] = 1;
  } else {
    support_.CdText = rowC ? 1 : 0;
    support_.RWriteMax = 4;
    support_.RWWriteMax = 4;
    capabilities_[kWritesCdRw] = 1;
    capabilities_[kWritesCdR] = 1;
  }
}

uint32_t CDriveMMC::GetMechanicalState() {
  if (capabilities_[kWritesCdRw] == 0 && capabilities_[kWritesCdR] == 0) {
    // Marking everything unknown also overwrites the two write flags, so they have to be set back
    // to 0 afterwards.
    SetCapabilitiesUnknown();
    capabilities_[kWritesCdRw] = 0;
    capabilities_[kWritesCdR] = 0;
    return 1;
  }
  SetCapabilitiesUnknown();
  auto* answer = static_cast<uint8_t*>(std::calloc(50, 1));
  if (!answer) return drivelib::kOutOfMemory;
  uint32_t result = drivelib::kNotSupported;
  try {
    bool read = false;
    // The command is tried up to three times. If all fail, the capabilities stay unknown and the
    // result is kNotSupported.
    for (int attempt = 0; attempt < 3 && !read; ++attempt) read = transport_.ModeSense10(0x2A, answer, 50) == 1;
    if (read) {
      const vs::kernel::ByteReader in({answer, 50});
      // Bytes 6 and 7 of the answer give the length of the block descriptors between the 8-byte
      // header and the page. Normally that is 0 or 8; anything larger would push the page out of
      // the 50-byte buffer's planned range.
      const uint32_t b = in.U16BeAt(6);
      if (b <= 8) {
        const uint8_t* page = answer + 8 + b;
        auto word = [&](size_t at) { return in.U16BeAt(8 + b + at); };
        const uint32_t length = page[1];
        // The page is read as far as its length says and the 50 bytes reach.
        const uint32_t room = 50 - 8 - b - 2;
        const uint32_t l = std::min(length, room);
        // Page byte n is valid when l is at least n - 1, because the length does not count the
        // page's first two bytes. So the word at bytes 20 and 21 needs l >= 20.
        auto bit = [&](int flag, int byte, int shift) { capabilities_[flag] = (page[byte] >> shift) & 1; };
        if (l >= 1) {
          bit(kReadsMethod2, 2, 2);
          bit(kReadsCdRw, 2, 1);
          bit(kReadsCdR, 2, 0);
        }
        if (l >= 2) {
          bit(kTestWrite, 3, 2);
          bit(kWritesCdRw, 3, 1);
          bit(kWritesCdR, 3, 0);
        }
        if (l >= 3) {
          // Relies on the flag constants being consecutive in the order of the bits, from bit 6
          // down to bit 0. Reordering them would assign the wrong capabilities. The loops below
          // depend on their constants in the same way.
          for (int i = 0; i < 7; ++i) bit(kMultiSession + i, 4, 6 - i);
        }
        if (l >= 4) {
          for (int i = 0; i < 8; ++i) bit(kReadsBarCode + i, 5, 7 - i);
        }
        if (l >= 5) {
          capabilities_[kLoadingType] = (page[6] >> 5) & 0x07;
          for (int i = 0; i < 4; ++i) bit(kEject + i, 6, 3 - i);
        }
        if (l >= 6) {
          for (int i = 0; i < 4; ++i) bit(kSideChange + i, 7, 3 - i);
        }
        if (l >= 8) speeds_[kMaxReadSpeed] = word(8);
        if (l >= 10) speeds_[kVolumeLevels] = word(10);
        if (l >= 12) speeds_[kBufferSize] = word(12);
        if (l >= 14) speeds_[kCurrentReadSpeed] = word(14);
        if (l >= 18) speeds_[kMaxWriteSpeed] = word(18);
        if (l >= 20) speeds_[kCurrentWriteSpeed] = word(20);
        result = 1;
      }
    }
  } catch (const CScsiBusException&) {
    result = Record(kBusException);
  }
  std::free(answer);
  return result;
}

uint32_t CDriveMMC::GetSpeedState(SpeedState* state, int32_t longer) {
  if (!state) return 0;
  *state = SpeedState{};
  // The shorter size is just enough: with an 8-byte block descriptor, 38 - 8 - 8 - 2 = 20 page
  // bytes remain, which reaches the current write speed. Fields beyond the page's own length keep
  // their initial value.
  const uint16_t size = longer ? 46 : 38;
  uint8_t answer[46] = {};
  try {
    if (transport_.ModeSense10(0x2A, answer, size) != 1) return 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  const vs::kernel::ByteReader in(std::span<const BYTE>(answer, size));
  const uint32_t b = in.U16BeAt(6);
  if (b > 8) return drivelib::kNotSupported;
  const size_t page = 8 + b;
  const uint32_t l = std::min<uint32_t>(in.U8At(page + 1), size - 8 - b - 2);
  if (l > 7) state->maxRead = in.U16BeAt(page + 8);
  if (l > 13) state->currentRead = in.U16BeAt(page + 14);
  if (l > 17) state->maxWrite = in.U16BeAt(page + 18);
  if (l >= 20) state->currentWrite = in.U16BeAt(page + 20);
  return 1;
}

uint32_t CDriveMMC::Inquiry(SCSI_InquiryData* data) {
  try {
    return static_cast<uint32_t>(transport_.Inquiry(data));
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::TestUnitReady() {
  try {
    if (transport_.TestUnitReady() == 1) return 1;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  // The command failed at the drive, so its sense data tells why. Code 0x04 is a unit that is not
  // ready yet and 0x28 a medium that may have changed; both get results of their own so that a
  // caller can tell them from a plain not ready.
  SENSE sense{};
  transport_.GetErrorData(&sense);
  if (sense.asc == 0x04) return 8;
  if (sense.asc == 0x28) return 9;
  return drivelib::kNotReady;
}

int32_t CDriveMMC::Rezero() {
  return Guarded([&] { return transport_.RezeroUnit(); });
}

// Classes the drive as 0 for rewritable writing, 1 for CD-R writing only, and 2 for no writing.
// Rewritable is tested first because such a drive usually reports both. Many methods below treat 2
// as a reader and refuse or take another path.
uint32_t CDriveMMC::GetDriveTypeA() {
  if (Known(kWritesCdRw)) return 0;
  if (Known(kWritesCdR)) return 1;
  return 2;
}

int32_t CDriveMMC::IsISRC() {
  if (GetDriveTypeA() != 2 && Known(kIsrc)) return 1;
  Record(31);
  return 0;
}

int32_t CDriveMMC::IsUPC() {
  if (GetDriveTypeA() != 2 && Known(kUpc)) return 1;
  Record(32);
  return 0;
}

int32_t CDriveMMC::IsBarCode() {
  if (GetDriveTypeA() != 2 && Known(kReadsBarCode)) return 1;
  Record(32);
  return 0;
}

// The value is kept under a key made from the product name alone, so two drives of the same model
// share it.
int32_t CDriveMMC::GetDriveInformation() { return drivelib::RegReadDword(ProductKey().c_str(), "BCD_BIN", 0); }

void CDriveMMC::SetDriveInformation(int32_t value) { drivelib::RegWriteDword(ProductKey().c_str(), "BCD_BIN", value); }

void CDriveMMC::GetErrorData(SENSE* sense) { transport_.GetErrorData(sense); }

void CDriveMMC::SetErrorData(SENSE sense) { transport_.SetErrorData(sense.opcode, sense.senseKey, sense.asc, sense.ascq); }

// Lets a bus exception through; the two speed setters that call it catch it themselves.
uint32_t CDriveMMC::SendSpeed(uint16_t read, uint16_t write) { return static_cast<uint32_t>(transport_.SetCdSpeed(0, read, write)); }

int32_t CDriveMMC::SetReadSpeed(int32_t speed) {
  try {
    if (GetDriveTypeA() == 2) {
      // A reader is only ever set to full speed, whatever multiple was asked for. If it refuses
      // the standard command, the mode page in SetSpeedCommand is tried.
      if (SendSpeed(0xFFFF, 0) == 1) return 1;
      return SetSpeedCommand(0xFF) == 1 ? 1 : 0;
    }
    SpeedState state{};
    const uint32_t got = GetSpeedState(&state, 0);
    if (got != 1) return static_cast<int32_t>(got);
    const uint16_t rate = drivelib::SpeedToKBps(speed);
    // The command sets both rates at once, so the current write rate is sent along unchanged. Its
    // result is ignored: success is judged by reading the speed back, and the drive must report
    // exactly the requested rate, for example 706 for 4x.
    SendSpeed(rate, static_cast<uint16_t>(state.currentWrite));
    if (speed == 0) return 1;
    const uint32_t again = GetSpeedState(&state, 0);
    if (again != 1) return static_cast<int32_t>(again);
    if (state.currentRead != rate) {
      Record(33);
      return 0;
    }
    return 1;
  } catch (const CScsiBusException&) {
    return static_cast<int32_t>(Record(kBusException));
  }
}

int32_t CDriveMMC::SetWriteSpeed(int32_t speed) {
  if (GetDriveTypeA() == 2) {
    Record(33);
    return 0;
  }
  try {
    SpeedState state{};
    const uint32_t got = GetSpeedState(&state, 0);
    if (got != 1) return static_cast<int32_t>(got);
    uint16_t rate = drivelib::SpeedToKBps(speed);
    // This product uses 1412 where the formula gives 1411.
    if (speed == 8 && product_ == drivelib::kProduct1412) rate = 1412;
    SendSpeed(static_cast<uint16_t>(state.currentRead), rate);
    const uint32_t again = GetSpeedState(&state, 0);
    if (again != 1 || speed == 0) return static_cast<int32_t>(again);
    // A write rate may differ from the request by up to 30 in either direction, so 4x accepts 676
    // to 736.
    if (state.currentWrite >= rate - 30 && state.currentWrite <= rate + 30) return 1;
    Record(33);
    return 0;
  } catch (const CScsiBusException&) {
    return 0;
  }
}

// Finds the read speeds by trying each multiple from 1 up to the reported maximum. Every trial
// really changes the setting, so the drive is left at whatever the last one produced.
uint8_t* CDriveMMC::SetReadSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  SpeedState state{};
  if (GetDriveTypeA() == 2 || GetSpeedState(&state, 0) != 1 || state.maxRead == 0xFFFF) {
    Record(33);
    return nullptr;
  }
  // The inverse of SpeedToKBps, again rounded: 1411 gives 141100 / 1764 = 79, and (79 + 5) / 10 =
  // 8.
  const int32_t highest = (state.maxRead * 100 / 1764 + 5) / 10;
  // One byte per possible multiple, so the loop cannot overrun it. At least one byte is requested,
  // because calloc with size 0 may return null.
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(std::max(highest, 1)), 1));
  if (!speeds) return nullptr;
  uint32_t kept = 0;
  for (int32_t j = 1; j <= highest && j <= 255; ++j) {
    if (SetReadSpeed(j) != 0) speeds[kept++] = static_cast<uint8_t>(j);
  }
  return KeptSpeeds(speeds, kept, count);
}

uint8_t* CDriveMMC::SetWriteSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  SpeedState state{};
  if (GetDriveTypeA() == 2 || GetSpeedState(&state, 0) != 1 || state.maxWrite == 0xFFFF) {
    Record(33);
    return nullptr;
  }
  const int32_t highest = (state.maxWrite * 100 / 1764 + 5) / 10;
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(std::max(highest, 1)), 1));
  if (!speeds) return nullptr;
  uint32_t kept = 0;
  for (int32_t j = 1; j <= highest && j <= 255; ++j) {
    // Write speeds are tried at 1 and the even multiples only; a maximum of 8 tries 1, 2, 4, 6 and
    // 8.
    if (j != 1 && j % 2 != 0) continue;
    if (SetWriteSpeed(j) != 0) speeds[kept++] = static_cast<uint8_t>(j);
  }
  return KeptSpeeds(speeds, kept, count);
}

uint8_t* CDriveMMC::GetReadSupportSpeed(uint32_t* count) {
  uint8_t* speeds = SetReadSuportSpeed(count);
  // Replaces the code recorded by the search, so a caller of this method sees 37.
  if (!speeds) Record(37);
  return speeds;
}

uint8_t* CDriveMMC::GetWriteSupportSpeed(uint32_t* count) {
  if (count) *count = 0;
  if (TestUnitReady() == 1) {
    uint8_t* speeds = SetWriteSuportSpeed(count);
    if (!speeds) Record(37);
    return speeds;
  }
  // Without a ready unit the speeds cannot be tried out, so the answer is a single entry, the CD-R
  // maximum from the support data.
  auto* one = static_cast<uint8_t*>(std::calloc(1, 1));
  if (!one) return nullptr;
  one[0] = static_cast<uint8_t>(support_.RWriteMax);
  if (count) *count = 1;
  return one;
}

int32_t CDriveMMC::SetSpeedCommand(uint32_t code) {
  auto* page = static_cast<uint8_t*>(std::calloc(16, 1));
  if (!page) return static_cast<int32_t>(drivelib::kOutOfMemory);
  int32_t result = 0;
  try {
    if (transport_.ModeSense6(0x31, page, 16) == 1) {
      // Mode select expects the data length byte that mode sense filled in to be 0. The page
      // starts at byte 12, behind the 4-byte header and an 8-byte block descriptor, both of which
      // go back as they were read.
      page[0] = 0;
      page[12] = 0x31;
      page[13] = 2;
      page[14] = static_cast<uint8_t>(code);
      result = transport_.ModeSelect6(page, 16) == 1 ? 1 : 0;
    }
  } catch (const CScsiBusException&) {
    result = static_cast<int32_t>(Record(kBusException));
  }
  std::free(page);
  return result;
}

int32_t CDriveMMC::PreventAllowMedium(uint8_t prevent) {
  return Guarded([&] { return transport_.PreventAllowMedium(prevent); });
}

int32_t CDriveMMC::LoadUnload(uint8_t load) {
  return Guarded([&] { return transport_.LoadUnload(load); });
}

int32_t CDriveMMC::StartStopUnit(uint8_t start) {
  return Guarded([&] { return transport_.StartStopUnit(start); });
}

int32_t CDriveMMC::Seek(uint32_t address) {
  return Guarded([&] { return transport_.Seek10(address); });
}

int32_t CDriveMMC::AudioPlay(uint32_t track) {
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  const uint32_t toc = GetTocInformation(&tracks, &sessions, 0, &sheets);
  if (toc != 1) return static_cast<int32_t>(toc);
  // Tracks count from 1, so 0 is refused along with numbers beyond the last.
  if (track == 0 || track > tracks) {
    std::free(sheets);
    Record(drivelib::kNoTrack);
    return 0;
  }
  // Copied out before the list is freed, since start and length are still needed for the commands
  // below.
  const CueSheet sheet = sheets[track - 1];
  std::free(sheets);
  try {
    transport_.Seek10(sheet.startAddress);
    return transport_.PlayAudio12(sheet.startAddress, sheet.length);
  } catch (const CScsiBusException&) {
    return static_cast<int32_t>(Record(kBusException));
  }
}

int32_t CDriveMMC::AudioStop() { return StartStopUnit(0); }

uint32_t CDriveMMC::ReserveRelease(int32_t reserve) {
  try {
    return static_cast<uint32_t>(transport_.ReserveRelease(reserve));
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::LockUnlockDrive(int32_t) {
  // The block-device lock of the other system family: its device does not exist on this one.
  SCSI_InquiryData data{};
  Inquiry(&data);
  HANDLE device = CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(device);
  return 0;
}

// Opens the drive's volume and keeps the handle until DriveUnlock or the destructor. A second call
// does nothing while it is held. Failures are silent and leave volume_ null.
void CDriveMMC::DriveLock() {
  if (volume_) return;
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Goes on only from Windows version 5.1; version 5.0 and anything older return here.
  if (!GetVersionExA(&version) || version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion == 0)) {
    return;
  }
  SCSI_InquiryData data{};
  if (Inquiry(&data) != 1 || data.driveIndex > 25) return;
  // Index 3 gives the path \\?\D:, and the check above keeps the letter from passing Z.
  const char path[] = {'\\', '\\', '?', '\\', static_cast<char>('A' + data.driveIndex), ':', 0};
  HANDLE volume = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  volume_ = volume == INVALID_HANDLE_VALUE ? nullptr : volume;
}

void CDriveMMC::DriveUnlock() {
  if (volume_) CloseHandle(volume_);
  // Cleared so that the destructor does not close the handle twice and DriveLock can open it
  // again.
  volume_ = nullptr;
}

// Vendor and product must both match exactly, and a row with a null vendor ends the table. The
// result is -1 if nothing matches, which must not be passed to the two getters below, as they
// index the table unchecked.
int32_t CDriveMMC::GetReadConstParameterIndex(const CString& vendor, const CString& product) {
  for (int32_t i = 0; drivelib::kReadConstTable[i].vendor; ++i) {
    if (vendor == drivelib::kReadConstTable[i].vendor && product == drivelib::kReadConstTable[i].product) return i;
  }
  return -1;
}

int32_t CDriveMMC::GetReadConstParameterBcdBin(int32_t index) { return drivelib::kReadConstTable[index].tocBcd; }

int32_t CDriveMMC::GetReadConstParameterMode2Density(int32_t index) { return drivelib::kReadConstTable[index].mode2Density; }
