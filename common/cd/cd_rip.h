// The objects of the CD audio reader helper as its hosts see them. Each starts with the same five
// operations (reference counting, a tag query and the deleting end in slot 4); slot order is part of
// the contract between separately built libraries and must not change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cd/drive_records.h"
#include "kernel/device_control.h"
#include "kernel/types.h"

// Eight-character tags handled as two words, the first four characters in the low word.
constexpr uint64_t CdRipTag(const char (&text)[9]) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(text[i]);
  return value;
}
inline constexpr uint64_t kCdRipModuleTag = CdRipTag("VSCDRIP ");
inline constexpr uint64_t kCdRipDriveTag = CdRipTag("VLRIPDRV");
inline constexpr uint64_t kCdRipTextTag = CdRipTag("VLCDTEXT");

// CD capabilities and mechanical status page, one byte per flag; 0xFF where the page does not reach.
struct DriveCapabilities {
  uint8_t readFlags[3];        // page byte 2 bits 2, 1, 0
  uint8_t writeFlags[3];       // page byte 3 bits 2, 1, 0
  uint8_t byte4Flags[7];       // page byte 4 bits 6..0
  uint8_t byte5Bit7;           // page byte 5 bit 7
  uint8_t byte5Flags[7];       // page byte 5 bits 6..0
  uint8_t loadingMechanism;    // page byte 6 bits 7-5
  uint8_t byte6Flags[4];       // page byte 6 bits 3..0
  uint8_t byte7Flags[4];       // page byte 7 bits 3..0
  uint16_t maxReadSpeed;       // page bytes 8-9
  uint16_t volumeLevels;       // 10-11
  uint16_t bufferSize;         // 12-13
  uint16_t currentReadSpeed;   // 14-15
  uint16_t maxWriteSpeed;      // 18-19
  uint16_t currentWriteSpeed;  // 20-21
};
static_assert(sizeof(DriveCapabilities) == 42);
static_assert(offsetof(DriveCapabilities, loadingMechanism) == 21);
static_assert(offsetof(DriveCapabilities, byte7Flags) == 26 && offsetof(DriveCapabilities, maxReadSpeed) == 30);
static_assert(offsetof(DriveCapabilities, currentWriteSpeed) == 40);

// Request of the CD filter's pass-through control (the layer's record).
using PassThroughRequest = CD_PASS_THROUGH_REQUEST;

// The five common operations.
class CdRipObject {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t QueryInterface(uint32_t tagLow, uint32_t tagHigh, void** out) = 0;
  virtual uint64_t GetTag() = 0;
  virtual void Destroy() = 0;  // the deleting end, whatever the count

 protected:
  ~CdRipObject() = default;
};

class CdRipText : public CdRipObject {
 public:
  virtual int32_t GetBlockCount() = 0;
  virtual int32_t GetTrackCount() = 0;
  virtual const char* GetTitle(unsigned block, int entry) = 0;
  virtual const char* GetPerformer(unsigned block, int entry) = 0;
  virtual const char* GetWriter(unsigned block, int entry) = 0;
  virtual const char* GetComposer(unsigned block, int entry) = 0;
  virtual const char* GetArranger(unsigned block, int entry) = 0;
  virtual int32_t GetLanguageCode(unsigned block) = 0;
  virtual int32_t GetCharacterWidth(int code) = 0;

 protected:
  ~CdRipText() = default;
};

class CdRipDrive : public CdRipObject {
 public:
  virtual uint32_t Inquiry(SCSI_InquiryData* data) = 0;
  virtual int32_t ReadAudio(uint8_t mode, unsigned sector, uint8_t* buffer, int count) = 0;
  // sheets is allocated with malloc, as the drive library does; the caller frees it with free.
  virtual uint32_t ReadToc(unsigned* trackCount, unsigned* second, int selector, CueSheet** sheets) = 0;
  virtual uint32_t GetTrackReadParameter(ReadParam* param, CueSheet track) = 0;
  virtual uint32_t SetBlockDescriptor(ReadParam* param) = 0;
  virtual uint32_t GetBlockSize(uint8_t mode) = 0;
  virtual int32_t SetReadSpeed(int speed) = 0;
  virtual int32_t ReadCdText(CdRipText** out) = 0;
  virtual uint32_t TestUnitReady() = 0;
  virtual int32_t GetMciDiscLength(int* lastTrackLength, int* trackCount) = 0;
  virtual int32_t FindCdTextLanguages(const uint8_t* packs, int packCount, int* codes) = 0;
  virtual int32_t RawReadSectors(HANDLE device, uint8_t mode, unsigned sector, uint8_t* buffer, int count) = 0;
  virtual int32_t PassThroughReadCd(HANDLE device, uint8_t mode, unsigned sector, uint8_t* buffer, int count) = 0;
  virtual int32_t GetCapabilities(DriveCapabilities* capabilities) = 0;
  virtual int32_t ModeSense10(uint8_t page, uint8_t* buffer, unsigned length) = 0;
  virtual int32_t ModeSense6(uint8_t page, uint8_t* buffer, unsigned length) = 0;
  virtual int32_t ModeSelect6(const uint8_t* data, unsigned length) = 0;
  virtual int32_t SetCdSpeed(int readSpeed, int writeSpeed, uint8_t byte1) = 0;

 protected:
  ~CdRipDrive() = default;
};

class CdRipModule : public CdRipObject {
 public:
  virtual uint32_t EnumerateDrives(int imageDriveWhenEmpty, int option, const char* registryKey) = 0;
  virtual int32_t GetDriveCount() = 0;
  virtual CdRipDrive* GetDriveAt(unsigned index) = 0;
  virtual CdRipDrive* FindDriveByLetter(int letterIndex) = 0;
  virtual HANDLE LockDrives(char* appName) = 0;
  virtual int32_t UnlockDrives(HANDLE handle) = 0;
  virtual void GetLockedAppName(char* name) = 0;

 protected:
  ~CdRipModule() = default;
};
