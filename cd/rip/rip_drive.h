// One CD drive of the rip helper: over the system's CD-ROM device controls on "\\.\X:" (the NT
// path) or forwarding to a drive library drive (the 9x path).
#pragma once

#include "cd/rip/rip_object.h"

class CDrive;

namespace cdrip {

class RipDrive final : public RipObject<CdRipDrive, kCdRipDriveTag> {
 public:
  // NT path: the drive of letter index `letter` (0 = A).
  RipDrive(int letter, bool readTocEx);
  // 9x path: the library's drive, owned by the library's drive list.
  explicit RipDrive(CDrive* drive);

  void Destroy() override { delete this; }
  uint32_t Inquiry(SCSI_InquiryData* data) override;
  int32_t ReadAudio(uint8_t mode, unsigned sector, uint8_t* buffer, int count) override;
  uint32_t ReadToc(unsigned* trackCount, unsigned* second, int selector, CueSheet** sheets) override;
  uint32_t GetTrackReadParameter(ReadParam* param, CueSheet track) override;
  uint32_t SetBlockDescriptor(ReadParam* param) override;
  uint32_t GetBlockSize(uint8_t mode) override;
  int32_t SetReadSpeed(int speed) override;
  int32_t ReadCdText(CdRipText** out) override;
  uint32_t TestUnitReady() override;
  int32_t GetMciDiscLength(int* lastTrackLength, int* trackCount) override;
  int32_t FindCdTextLanguages(const uint8_t* packs, int packCount, int* codes) override;
  int32_t RawReadSectors(HANDLE device, uint8_t mode, unsigned sector, uint8_t* buffer, int count) override;
  int32_t PassThroughReadCd(HANDLE device, uint8_t mode, unsigned sector, uint8_t* buffer, int count) override;
  int32_t GetCapabilities(DriveCapabilities* capabilities) override;
  int32_t ModeSense10(uint8_t page, uint8_t* buffer, unsigned length) override;
  int32_t ModeSense6(uint8_t page, uint8_t* buffer, unsigned length) override;
  int32_t ModeSelect6(const uint8_t* data, unsigned length) override;
  int32_t SetCdSpeed(int readSpeed, int writeSpeed, uint8_t byte1) override;

  const DriveCapabilities& capabilities() const { return capabilities_; }
  unsigned audioEnd() const { return audioEnd_; }

 private:
  ~RipDrive() override = default;
  HANDLE Open() const;
  int32_t ReadCdTextNt(CdRipText** out);
  int32_t ReadCdTextLibrary(CdRipText** out);
  // Sends a pass-through request over its own device handle; `data` of `length` bytes in or out.
  int32_t Send(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, unsigned length, bool in);

  CDrive* drive_ = nullptr;
  bool readTocEx_ = false;
  int letter_ = 0;
  unsigned audioStart_ = 0;
  unsigned audioEnd_ = 0;
  DriveCapabilities capabilities_{};
  uint8_t reserved_[64] = {};
};

}  // namespace cdrip
