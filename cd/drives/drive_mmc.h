// CDriveMMC: the drive class of any CD drive that follows the SCSI multimedia command set: its
// identification, capabilities, speeds, device control, table of contents, CD-TEXT and sector
// reading. Model-specific classes derive from it and replace single operations.
#pragma once

#include <cstdint>
#include <functional>

#include "cd/drives/drive.h"
#include "cd/drives/drive_clock.h"
#include "cd/drives/scsi_transport.h"

struct FullWriteParameter;
namespace drivelib {
class RawSession;
}

class VS_DRIVELIB_API CDriveMMC : public CDrive {
 public:
  // The capability flags of the capabilities page, in their order; 0 or 1 as read, 0xFF unknown.
  enum Capability : int {
    kReadsMethod2, kReadsCdRw, kReadsCdR, kTestWrite, kWritesCdRw, kWritesCdR, kMultiSession, kMode2Form2,
    kMode2Form1, kDigitalPort2, kDigitalPort1, kComposite, kAudioPlay, kReadsBarCode, kUpc, kIsrc, kC2Pointers,
    kRwDeinterleaved, kRwSupported, kCddaAccurate, kCddaCommands, kLoadingType, kEject, kPreventJumper, kLockState,
    kLock, kSideChange, kSoftwareSlot, kSeparateMute, kSeparateVolume, kCapabilityCount
  };
  // The 16-bit values of the page, in their order; 0xFFFF unknown.
  enum Speed : int { kMaxReadSpeed, kVolumeLevels, kBufferSize, kCurrentReadSpeed, kMaxWriteSpeed, kCurrentWriteSpeed, kSpeedCount };

  CDriveMMC();
  CDriveMMC(int32_t hostAdapter, int32_t target);
  ~CDriveMMC() override;
  CDriveMMC(const CDriveMMC&) = delete;
  CDriveMMC& operator=(const CDriveMMC&) = delete;

  // CDrive operations.
  void CopySupportFunction(SupportFunction& support) override;
  uint32_t GetAllTocInformationA(int32_t* count, int32_t* lastSession, AllTocInformation** entries) override;
  uint32_t LockUnlockDrive(int32_t lock) override;
  uint32_t Inquiry(SCSI_InquiryData* data) override;
  uint32_t TestUnitReady() override;
  int32_t Rezero() override;
  uint32_t ReadDiscInformation(DiscInfomation* info) override;
  uint32_t ReadTrackInformation(TrackInformation* info, int32_t track) override;
  uint8_t* GetReadSupportSpeed(uint32_t* count) override;
  uint8_t* GetWriteSupportSpeed(uint32_t* count) override;
  int32_t SetReadSpeed(int32_t speed) override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) override;
  uint32_t GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets) override;
  int32_t GetTrackCount() override;
  int32_t GetISRC(uint8_t* text, int32_t track) override;
  int32_t GetMediaCatalogNumber(uint8_t* text) override;
  int32_t PreventAllowMedium(uint8_t prevent) override;
  int32_t LoadUnload(uint8_t load) override;
  int32_t StartStopUnit(uint8_t start) override;
  void GetSupportFunction(SupportFunction* support) override;
  int32_t IsBarCode() override;
  int32_t IsISRC() override;
  int32_t IsUPC() override;
  uint32_t GetDriveTypeA() override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
  void GetErrorData(SENSE* sense) override;
  void SetErrorData(SENSE sense) override;
  uint32_t GetReadAbility(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead) override;
  uint32_t GetReadAbilityEachTrack(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead, CueSheet* sheets,
                                   int32_t trackIndex, int32_t useStored, int32_t store) override;
  int32_t Seek(uint32_t address) override;
  int32_t GetVolumeSerialNo(uint32_t* serial) override;
  int32_t AudioPlay(uint32_t track) override;
  int32_t AudioStop() override;
  uint32_t SerchGap(CueSheet* sheet) override;
  uint32_t ReserveRelease(int32_t reserve) override;
  uint32_t SetBlockDescriptor(ReadParam& parameter) override;
  uint32_t GetReadParameter(ReadParam** parameters, int32_t* count, int32_t trackIndex) override;
  uint32_t GetTrackReadParameter(ReadParam& parameter, CueSheet sheet) override;
  uint32_t WriteAudioFile(HWND notify, CString path, int32_t track, HANDLE stop) override;
  uint32_t WriteAudioFileLR(HWND notify, CString left, CString right, int32_t track, HANDLE stop) override;
  uint32_t ReadCdText(CCdTextInfo* text) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  uint32_t GetNextWritableAdrTAO(uint32_t* address) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count,
                   int32_t flag) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t RepareCD() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* duration) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t CdTextWriteTest(CCdTextInfo& text) override;
  int32_t GetBurnProofFlagState() override;
  void SetBurnProofFlagState(int32_t on) override;

  // The operations this class adds, in slot order (69 to 105).
  virtual uint32_t MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t address);
  virtual uint32_t MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut);
  virtual int32_t MakeMediaCatalogCueSheet(uint8_t* entries, uint8_t* catalog);
  virtual int32_t MakeISRCCueSheet(uint8_t* entries, CueSheet* track);
  virtual uint8_t MakeCtlAdrByte(CueSheet* track);
  virtual int32_t MakePreGapCueSheet(uint8_t* entry, CueSheet* track, uint32_t* index1);
  virtual uint32_t MakeTrackCueSheet(uint8_t* entry, CueSheet* track, uint32_t index1);
  virtual uint8_t* SetReadSuportSpeed(uint32_t* count);
  virtual uint8_t* SetWriteSuportSpeed(uint32_t* count);
  virtual uint32_t GetTrackInfoDummy();
  virtual uint32_t GetWriteParameterModePage(FullWriteParameter* parameter);
  virtual uint32_t SetWriteParameterModePageOnPart(FullWriteParameter* parameter);
  virtual uint32_t GetAllTocInformation(int32_t* count, int32_t* lastSession, AllTocInformation** entries);
  virtual void SetSupportFunction();
  virtual uint32_t GetTocInformationA(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets);
  virtual uint32_t ReadIndex(uint8_t trackType, uint32_t address, uint8_t* index);
  virtual uint32_t SetReadBlockSize(uint32_t blockLength);
  virtual uint32_t GetSpeedState(SpeedState* state, int32_t longer);
  virtual uint32_t GetMechanicalState();
  virtual int32_t SetSpeedCommand(uint32_t code);
  virtual void GetReadParaFormRegistry(uint8_t trackType, int32_t* command, int32_t* density, int32_t* blockLength);
  virtual void SetReadParaFormRegistry(uint8_t trackType, int32_t command, int32_t density, int32_t blockLength);
  virtual uint32_t GetMediaType(uint8_t* type);
  virtual uint32_t WriteCdText(CCdTextInfo* text, int32_t write12);
  virtual uint32_t WriteCdText(CCdTextInfo* text);
  virtual uint32_t GetWriteBlockSize(uint8_t dataType, uint8_t writeType);
  virtual uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag);
  virtual uint32_t _WriteCD12(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag);
  virtual uint32_t CheckReadCDFormat(CueSheet& sheet, ReadParam& parameter);
  virtual uint32_t CheckRead6Format(CueSheet& sheet, ReadParam& parameter);
  virtual uint32_t CheckRead10Format(CueSheet& sheet, ReadParam& parameter);
  virtual uint32_t CheckReadCDDAFormat(CueSheet& sheet, ReadParam& parameter);
  virtual uint8_t MakeControlByte(CueSheet sheet);
  virtual int32_t GetCdTextInformation(uint8_t* packs, int32_t packCount, int32_t* languages);
  virtual int32_t GetLangIndex(uint8_t* languages, int32_t code);
  virtual int32_t GetDriveInformation();
  virtual void SetDriveInformation(int32_t value);

  // Not virtual.
  uint32_t _ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count);
  uint32_t MakeSerialNo();
  void DriveLock();
  void DriveUnlock();
  void GetReadAbilityFormRegistry(uint8_t trackType, int32_t* kbPerSecond, int32_t* speedTenths);
  void SetReadAbilityFormRegistry(uint8_t trackType, int32_t kbPerSecond, int32_t speedTenths);
  int32_t GetReadConstParameterIndex(const CString& vendor, const CString& product);
  int32_t GetReadConstParameterBcdBin(int32_t index);
  int32_t GetReadConstParameterMode2Density(int32_t index);

  uint8_t CapabilityFlag(Capability flag) const { return capabilities_[flag]; }
  uint16_t CapabilitySpeed(Speed speed) const { return speeds_[speed]; }
  int32_t SplitTransferLatch() const { return splitLatch_; }

 protected:
  // Records a library code as the error data (opcode 0, the code in the ASC byte) and returns it.
  uint32_t Record(uint32_t code);
  // A speed list of `kept` entries in `speeds` (from calloc): handed out with *count set, or, with
  // none kept, freed, 33 recorded and null returned.
  uint8_t* KeptSpeeds(uint8_t* speeds, uint32_t kept, uint32_t* count);
  // Runs one transport call; a bus failure records 44 and returns it.
  template <typename Call>
  int32_t Guarded(Call call) {
    try {
      return call();
    } catch (const CScsiBusException&) {
      return static_cast<int32_t>(Record(drivelib::kTimedOut));
    }
  }
  bool Known(Capability flag) const { return capabilities_[flag] != 0 && capabilities_[flag] != 0xFF; }
  void SetCapabilitiesUnknown();
  // The sub-key of this drive's registry values.
  std::string ProductKey() const;
  uint32_t SendSpeed(uint16_t read, uint16_t write);
  // A per-model class's support record and flags for the drive's id in the model's product list.
  void ApplyModelSupport(int32_t model);
  // Rebinds the transport to send 12-byte command blocks.
  void BindTwelveByte();
  // The blanking of the per-model classes, by model number.
  uint32_t ModelBlankDisk(int32_t model, uint8_t blankType, uint32_t* estimate);
  uint32_t ModelBlankDiscTime(int32_t model, int32_t* seconds, uint8_t blankType);
  uint32_t ModelWaitBlankEnd(int32_t model);
  // Sends `command` until it succeeds, pausing `every` ms between tries (50 for 0); a result that
  // `stop` takes ends the wait with that result, and `limit` ms end it with 44 (recorded, and
  // `timedOut` set).
  template <typename Command, typename Stop>
  uint32_t Retry(Command command, uint32_t every, uint32_t limit, Stop stop, bool* timedOut = nullptr) {
    const uint32_t start = drivelib::Now();
    for (;;) {
      const uint32_t r = command();
      if (r == 1) return 1;
      if (stop(r)) return r;
      if (drivelib::Now() - start >= limit) {
        if (timedOut) *timedOut = true;
        return Record(drivelib::kTimedOut);
      }
      drivelib::Pause(every ? every : 50);
    }
  }
  template <typename Command>
  uint32_t Poll(Command command, uint32_t every, uint32_t limit) {
    return Retry(command, every, limit, [](uint32_t) { return false; });
  }
  // Retries only while the drive reports a long write in progress.
  template <typename Command>
  uint32_t PollWhileBusy(Command command, uint32_t every, uint32_t limit, bool* timedOut = nullptr) {
    return Retry(command, every, limit, [this](uint32_t) { return !LongWriteInProgress(); }, timedOut);
  }
  // The write parameters page as SetWriteParameterModePage writes it; `earlierTrack` reads the
  // track before the last when the last session is incomplete, `noGap` writes a pause of 0 where
  // the track's pre-gap would go.
  uint32_t WriteParameterPage(WriteParameter* parameter, CueSheet* sheet, bool earlierTrack, bool noGap);
  // The default write parameters, sent after a flush on the systems whose recording holds the volume.
  void ResetWriteParameters();
  // The five steps that ready the drive for a cue sheet; their results are not used.
  void PrepareCueSheet();
  // The full TOC; `ownBcdRules` takes model 09's way of telling and converting BCD.
  uint32_t ReadFullToc(int32_t* count, int32_t* lastSession, AllTocInformation** entries, bool ownBcdRules);
  // CloseSession after its test-write reset; a `pause` or `sessionFormat` of 0 or more replaces that
  // field of the page, and Test Write is cleared unless `keepTestWrite`.
  uint32_t CloseWritten(int32_t multiSession, int32_t trackOnly, int32_t pause, int32_t sessionFormat = -1,
                        bool keepTestWrite = false);
  // The raw session writing of the classes that build the sub-channel themselves: the page of write
  // type 3, the lead-in, the program area's blocks (`header` builds Mode 2 sector headers from 2336
  // bytes a block) and the lead-out, each in WRITE(10) commands halved on a queue too short.
  uint32_t RawWritePage(WriteParameter* parameter);
  uint32_t WriteLeadIn(const drivelib::RawSession& session);
  uint32_t WriteLeadOut(const drivelib::RawSession& session);
  uint32_t RawWriteCD(const drivelib::RawSession& session, bool header, uint32_t address, const uint8_t* data,
                      int32_t count);
  uint32_t RawWrite(uint32_t address, uint8_t* blocks, int32_t count);
  // The slots of the raw-writing classes over their pending session.
  uint32_t RawSetPage(WriteParameter* parameter, CueSheet* sheet);
  uint32_t RawPageOnPart(FullWriteParameter* image);
  uint32_t RawSendCueSheet(drivelib::RawSession& session, CueSheet* sheets, int32_t count);
  uint32_t RawSynchronizeCache(drivelib::RawSession& session, bool leadOut, int32_t immediate);
  uint32_t RawCloseSession(int32_t multiSession, int32_t trackOnly, bool reset, uint8_t sessionFormat);
  // Sends `count` blocks from `address` in commands of 27, each block's Q from `q`.
  template <typename Q>
  uint32_t RawWriteZeros(int32_t address, int32_t count, Q q);
  // RepareCD, with a track prepared before the empty volume is written and ended after the flush.
  uint32_t RepairDisc(const std::function<uint32_t(uint8_t type)>& prepare, const std::function<void(uint8_t type)>& endTrack);
  // The first steps of writing CD-TEXT: blanks for empty performers, an empty disc (36) and the
  // lead-in start of its session.
  uint32_t CdTextLeadIn(CCdTextInfo* text, int32_t* leadIn);
  // CD-TEXT in the lead-in, at most `perCommand` blocks a command.
  uint32_t WriteLeadInText(CCdTextInfo* text, bool twelve, int32_t perCommand);
  // The writing, closing and addressing of the per-model classes, by model number.
  uint32_t ModelWriteCD(int32_t model, uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data,
                        int32_t count, int32_t flag);
  uint32_t ModelBlockWrite(int32_t model, uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data,
                           int32_t count, int32_t flag);
  uint32_t ModelWritePage(int32_t model, WriteParameter* parameter, CueSheet* sheet);
  uint32_t ModelSynchronizeCache(int32_t model, int32_t immediate);
  uint32_t ModelCloseSession(int32_t model, int32_t skip, int32_t multiSession, int32_t trackOnly);
  uint32_t ModelResetTestWrite(int32_t model);
  uint32_t ModelNextWritableSAO(int32_t model, uint32_t* address);
  uint32_t ModelDiscSize(int32_t model, int32_t* used, int32_t* free);
  uint32_t ModelEndTrack(int32_t model);
  uint32_t ModelLeadInText(int32_t model, CCdTextInfo* text);
  // The write speeds of the per-model classes, by model number.
  int32_t ModelSetWriteSpeed(int32_t model, int32_t speed);
  // Reads the write parameters page, lets `edit` change it and writes it back when `edit` says so
  // (the mode data length cleared, and with `wholeHeader` the whole header): 1, 0, 25 or 44.
  uint32_t OnWritePage(const std::function<bool(uint8_t* page)>& edit, bool wholeHeader = false);
  // The buffer-underrun-free bit of the write parameters page: 1, 0, 25, 38 or 44.
  uint32_t WriteBurnProofBit(int32_t flag);
  // The drive's error data says a long write is in progress.
  bool LongWriteInProgress();
  // WRITE(10) or WRITE(12) of `count` blocks laid out as the data type's blocks: repacked where the
  // write type sends fewer bytes a block, halved on a queue too short, in pieces after illegal mode.
  // Without `latch` the split-transfer latch is neither read nor set, and illegal mode fails the write.
  uint32_t WriteBlocks(bool twelve, uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count,
                       bool latch = true);
  // The READ(10) or READ(6) probe: every block length with every density until one block reads.
  uint32_t ProbeReadFormats(CueSheet& sheet, ReadParam& parameter, uint32_t command);
  // The probes of one track in their order, each after a seek to its start; 25 when none works.
  uint32_t ProbeTrack(CueSheet& sheet, ReadParam& parameter);

  uint8_t capabilities_[kCapabilityCount] = {};
  uint16_t speeds_[kSpeedCount] = {};
  SupportFunction support_{};
  uint32_t readParameters_[4] = {};
  CString product_;
  CString vendor_;
  int32_t writeState_ = 4;
  int32_t endAddress_ = 0;
  ScsiTransport transport_;
  int32_t hostAdapter_ = 0;
  int32_t target_ = 0;
  int32_t burnProof_ = 0;
  int32_t splitLatch_ = 0;
  HANDLE volume_ = nullptr;
};

namespace drivelib {

// Product texts of the drives this library knows (drive_tables.cpp).
VS_DRIVELIB_API extern const char* const kProductRowA;
VS_DRIVELIB_API extern const char* const kProductRowB;
VS_DRIVELIB_API extern const char* const kProductRowC;
// The product whose 8x write speed is sent as 1412 KB/s.
VS_DRIVELIB_API extern const char* const kProduct1412;
// The two products read with READ CD without probing.
VS_DRIVELIB_API extern const char* const kReadCdProducts[2];

struct ReadConstRow {
  const char* vendor;  // null ends the table
  const char* product;
  int32_t tocBcd;
  int32_t mode2Density;
};
VS_DRIVELIB_API extern const ReadConstRow kReadConstTable[];

// KB/s for a speed multiple: (n * 176400 / 100 + 5) / 10; 0 asks for the highest (0xFFFF).
VS_DRIVELIB_API uint16_t SpeedToKBps(int32_t multiple);

}  // namespace drivelib
