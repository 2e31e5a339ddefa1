// ScsiTransport: every SCSI command a drive object sends, built into an ASPI execute request, sent
// through the ASPI layer and waited for with the command's own time-out.
//
// A command function returns 1 when the command completed, 0 when it failed at the drive (the error
// data then describes the failure) or when no event could be created, and throws CScsiBusException
// when the command timed out or the bus failed; functions that hand back a buffer give a new one
// from the C heap (null on failure), which the caller frees.
#pragma once

#include <cstdint>

#include "cd/aspi.h"
#include "cd/drives/drive.h"

namespace drivelib {

// Module-wide settings, written by the drive list.
struct AspiEntries {
  DWORD (*getSupportInfo)() = nullptr;
  DWORD (*sendCommand)(void*) = nullptr;
  DWORD (*getDriveNameBit)(BYTE, BYTE, BYTE) = nullptr;
};
VS_DRIVELIB_API void SetAspiEntries(const AspiEntries& entries);
VS_DRIVELIB_API AspiEntries GetAspiEntries();
// 0 polls (dispatching the calling thread's messages while it waits), nonzero blocks.
VS_DRIVELIB_API void SetWaitMode(int32_t mode);
VS_DRIVELIB_API int32_t WaitMode();
VS_DRIVELIB_API void SetVirtualCdFlag(int32_t flag);
VS_DRIVELIB_API int32_t VirtualCdFlag();

}  // namespace drivelib

class VS_DRIVELIB_API ScsiTransport {
 public:
  ScsiTransport();
  ScsiTransport(int32_t hostAdapter, int32_t target);

  void Bind(int32_t hostAdapter, int32_t target, uint8_t twelveByteCommands);
  int32_t HostAdapter() const { return hostAdapter_; }
  int32_t Target() const { return target_; }

  // Waits for a sent request: 1, 0, or throws CScsiBusException (after aborting the request and
  // waiting until the layer has finished with it).
  int32_t ExecuteAndWait(HANDLE event, SRB_ExecSCSICmd* request, uint32_t timeoutMs);

  void GetErrorData(SENSE* sense) const;
  void SetErrorData(uint8_t opcode, uint8_t senseKey, uint8_t asc, uint8_t ascq);
  void GetErrorInformation(uint32_t* information) const;

  // The command table.
  int32_t TestUnitReady();
  int32_t RezeroUnit();
  int32_t ResetTestWrite();
  int32_t RequestSense(uint8_t* buffer);  // 20 bytes
  int32_t Read6(uint32_t address, uint8_t* buffer, uint8_t count, uint32_t blockLength);
  int32_t Inquiry(SCSI_InquiryData* data);
  int32_t ModeSelect6(uint8_t* data, uint8_t length);
  int32_t ReserveRelease(int32_t reserve);
  int32_t ModeSense6(uint8_t page, uint8_t* buffer, uint8_t length);
  int32_t LoadUnload(uint8_t load);
  int32_t StartStopUnit(uint8_t start);
  int32_t PreventAllowMedium(uint8_t prevent);
  int32_t ReadCapacity(uint8_t flag, uint32_t* lastBlock);
  int32_t Read10(uint32_t address, uint8_t* buffer, uint16_t count, uint32_t blockLength);
  int32_t Write10(uint32_t address, uint8_t* buffer, uint16_t count, uint32_t blockLength, int32_t flag);
  int32_t Seek10(uint32_t address);
  int32_t SynchronizeCache(int32_t immediate);
  int32_t ReadSubChannel(uint8_t format, uint8_t track, uint8_t* buffer, uint16_t length);
  // A new buffer with the answer; `usable` receives the bytes of it that hold the answer.
  uint8_t* ReadToc(uint8_t format, uint8_t msf, uint8_t track, int32_t* usable, uint8_t control);
  int32_t ReadDiscInformation(uint8_t* buffer, uint16_t length);
  int32_t ReadTrackInformation(uint8_t addressType, uint32_t value, uint8_t* buffer, uint16_t length);
  int32_t ModeSelect10(uint8_t* data, uint16_t length);
  int32_t ModeSense10(uint8_t page, uint8_t* buffer, uint16_t length);
  int32_t CloseTrackSession(uint8_t immediate, uint8_t function, uint8_t track);
  int32_t SendCueSheet(uint8_t* entries, int32_t count);
  int32_t Blank(uint8_t type);
  int32_t PlayAudio12(uint32_t address, uint32_t length);
  int32_t Write12(uint32_t address, uint8_t* buffer, uint32_t count, uint32_t blockLength);
  int32_t SetLimit(uint32_t first, uint32_t second);
  int32_t SetCdSpeed(uint8_t control, uint16_t readKBps, uint16_t writeKBps);
  // `bytesPerBlock` is what one block takes in the buffer (its fields and sub-channel data).
  int32_t ReadCd(uint8_t type, uint32_t address, uint8_t* buffer, uint32_t count, uint32_t bytesPerBlock, uint8_t flags,
                 uint8_t subChannel);
  int32_t VendorCmdC2(uint8_t argument, uint8_t* data, uint16_t length);
  uint8_t* VendorCmdC4(int32_t* length);
  int32_t ReadCdda(uint32_t address, uint8_t* buffer, uint32_t count, uint32_t blockLength);
  int32_t VendorCmdE0(uint8_t* data, uint32_t length);
  int32_t VendorCmdE1();
  int32_t VendorCmdE1Write(uint8_t* data, uint32_t length);
  int32_t VendorCmdE3(uint8_t argument);
  int32_t VendorCmdE4();
  int32_t VendorCmdE6(uint32_t* value);
  uint8_t* VendorCmdEB(int32_t* length);
  int32_t VendorCmdEC(uint8_t argument);
  int32_t VendorCmdED(uint8_t* data, uint16_t length);
  uint8_t* VendorCmdEE();
  int32_t VendorCmdF0(uint8_t first, uint8_t second);
  int32_t VendorCmdF1(uint8_t second, int32_t flag);
  int32_t VendorCmdF5(uint8_t argument);
  int32_t VendorCmdF8(uint8_t* data);
  int32_t VendorCmdF9(uint8_t* data);

  // Scan and identification.
  static int32_t LoadAspi(HMODULE* module);
  int32_t GetHostAdapterCount();
  int32_t GetMaxTargets();
  int32_t ResetDevice();
  SCSI_InquiryData* ScanDevices(int32_t* count);
  uint8_t FindDriveLetter(int32_t hostAdapter, int32_t target, const char* product, int32_t hostAdapterCount);

 private:
  enum Direction : uint8_t { kIn = SRB_EVENT_NOTIFY | SRB_DIR_IN, kOut = SRB_EVENT_NOTIFY | SRB_DIR_OUT };
  struct Block {
    uint8_t bytes[16] = {};
    uint8_t length = 6;
  };
  // A block of `length` bytes; `twelveMark` widens it to 12 when the drive takes only 12-byte blocks.
  Block MakeBlock(uint8_t opcode, uint8_t length, bool twelveMark) const;
  // Runs one command; `transferred` receives the bytes moved.
  int32_t Run(const Block& block, Direction direction, uint8_t* buffer, uint32_t length, uint32_t timeoutMs,
              uint32_t* transferred = nullptr, DWORD* sendResult = nullptr);
  uint8_t* TwoStepVendorRead(uint8_t opcode, uint32_t firstLength, int32_t* length);

  int32_t hostAdapter_ = 0;
  int32_t target_ = 0;
  uint8_t error_[9] = {};  // opcode, response code, sense key or status, ASC, ASCQ, information
  uint8_t isWindows9x_ = 0;
  uint8_t twelveByteCommands_ = 0;
};
