// A rip helper for the track reader's tests: one drive with a two-track audio disc, whose table,
// reads and module descriptor fail on request.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cd/rip/rip_object.h"
#include "common/cd/module_entry.h"
#include "modules/rd_cda/tests/fake_rip.h"

namespace {

using namespace fake_rip;

// An unset variable reads as an empty string, because building a std::string from getenv's null
// pointer would be undefined.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

CueSheet Track(uint8_t number, uint8_t type, uint32_t start, uint32_t length) {
  CueSheet t{};
  t.session = 1;
  t.track = number;
  t.index = 1;
  t.trackType = type;
  t.startAddress = start;
  t.length = length;
  return t;
}

class FakeDrive final : public cdrip::RipObject<CdRipDrive, kCdRipDriveTag> {
 public:
  void Destroy() override { delete this; }
  uint32_t Inquiry(SCSI_InquiryData* data) override {
    std::memset(data, 0, sizeof *data);
    data->driveIndex = kLetter;
    return 1;
  }
  int32_t ReadAudio(uint8_t, unsigned sector, uint8_t* buffer, int count) override {
    // The failure depends on where a read starts: one starting at sector 20 passes over sector 27
    // unharmed. With the variable at "2" the first two reads from 27 return 0 and the third
    // succeeds. Unset, atoi gives 0 and no read fails.
    if (sector == kFailingSector && failed_ < std::atoi(Env(kReadFailures).c_str())) {
      ++failed_;
      return 0;
    }
    // Each byte follows from its absolute offset on the disc, so blocks of different sizes agree
    // where they overlap. The 2352ull factor keeps that offset in 64 bits.
    for (uint64_t k = 0; k < static_cast<uint64_t>(count) * 2352; ++k) buffer[k] = SampleByte(sector * 2352ull + k);
    return 1;
  }
  uint32_t ReadToc(unsigned* trackCount, unsigned* second, int, CueSheet** sheets) override {
    const std::string kind = Env(kTocKind);
    *second = 1;
    *sheets = nullptr;
    *trackCount = 0;
    // The outputs are already cleared here, so the caller gets a count of 0 and a null table with
    // this result.
    if (kind == "none") return 4;
    const unsigned count = kind == "data" ? 1 : 2;
    // Allocated with malloc because the caller takes the table over and releases it with free.
    auto* table = static_cast<CueSheet*>(std::malloc(count * sizeof(CueSheet)));
    if (kind == "data") {
      table[0] = Track(1, 2, 0, kTrack1);
    } else {
      // Track 2 starts where track 1 stops: sectors 0 to 99, then 100 to 159.
      table[0] = Track(1, 1, 0, kTrack1);
      table[1] = Track(2, 1, kTrack1, kTrack2);
    }
    *trackCount = count;
    *sheets = table;
    return 1;
  }
  uint32_t GetTrackReadParameter(ReadParam* param, CueSheet) override {
    std::memset(param, 0, sizeof *param);
    return 1;
  }
  uint32_t SetBlockDescriptor(ReadParam*) override { return 1; }
  uint32_t GetBlockSize(uint8_t) override { return 2352; }
  int32_t SetReadSpeed(int) override { return 1; }
  int32_t ReadCdText(CdRipText** out) override { return *out = nullptr, 0; }
  uint32_t TestUnitReady() override { return 1; }
  int32_t GetMciDiscLength(int*, int*) override { return 0; }
  int32_t FindCdTextLanguages(const uint8_t*, int, int*) override { return 0; }
  int32_t RawReadSectors(HANDLE, uint8_t, unsigned, uint8_t*, int) override { return 0; }
  int32_t PassThroughReadCd(HANDLE, uint8_t, unsigned, uint8_t*, int) override { return 0; }
  int32_t GetCapabilities(DriveCapabilities*) override { return 0; }
  int32_t ModeSense10(uint8_t, uint8_t*, unsigned) override { return 0; }
  int32_t ModeSense6(uint8_t, uint8_t*, unsigned) override { return 0; }
  int32_t ModeSelect6(const uint8_t*, unsigned) override { return 0; }
  int32_t SetCdSpeed(int, int, uint8_t) override { return 0; }

 private:
  // Counted over the drive's whole life and not reset by a good read. A new module makes a new
  // drive, which starts again at 0.
  int failed_ = 0;
};

// Owns its single drive. Lookups hand out the pointer without adding a reference, so it is good no
// longer than the module's own reference.
class FakeModule final : public cdrip::RipObject<CdRipModule, kCdRipModuleTag> {
 public:
  void Destroy() override { delete this; }
  uint32_t EnumerateDrives(int, int, const char*) override {
    // Enumerating again keeps the same drive, so pointers handed out earlier stay valid and its
    // failure count goes on. Before the first call the lookups find nothing, even for the right
    // letter.
    if (!drive_) drive_ = new FakeDrive();
    return 1;
  }
  int32_t GetDriveCount() override { return drive_ ? 1 : 0; }
  CdRipDrive* GetDriveAt(unsigned index) override { return index == 0 ? drive_ : nullptr; }
  CdRipDrive* FindDriveByLetter(int letterIndex) override { return letterIndex == kLetter ? drive_ : nullptr; }
  HANDLE LockDrives(char*) override { return nullptr; }
  int32_t UnlockDrives(HANDLE) override { return 0; }
  void GetLockedAppName(char*) override {}

 private:
  ~FakeModule() override {
    if (drive_) drive_->Release();
  }
  FakeDrive* drive_ = nullptr;
};

// The cast to CdRipModule comes before the conversion to void*, so that the receiver can turn the
// pointer back into that interface at the right address.
int32_t Create(void** out) {
  *out = static_cast<CdRipModule*>(new FakeModule());
  return 0;
}

int32_t Shutdown() { return 0; }

}  // namespace

const ModuleDescriptor& ThisCdModuleDescriptor() {
  static ModuleDescriptor descriptor;
  // Refilled on each call, so a fault asked for earlier does not linger once the variable changes.
  // The reference returned names the same static object each time.
  descriptor = {sizeof(ModuleDescriptor), kModuleDescriptorVersion, &Create, &Shutdown, "Test CD Audio Reader Helper"};
  const std::string fault = Env(kDescriptorFault);
  if (fault == "size") descriptor.size = 116;
  if (fault == "version") descriptor.version = 101;
  if (fault == "create") descriptor.create = nullptr;
  if (fault == "shutdown") descriptor.shutdown = nullptr;
  return descriptor;
}

int32_t ThisCdModuleGate() { return 0; }
