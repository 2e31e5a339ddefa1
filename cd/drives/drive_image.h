// CDriveImage: a disc-image file acting as a drive. Recording writes sessions into the file and
// reading plays it back with the same calls, addresses and track records as a real drive. Without
// an open file it answers not ready (7) to nearly everything; operations that begin by reading the
// disc information take its readiness check. Failures are recorded in its error record with
// opcode 0x80.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive.h"
#include "cd/drives/image_file.h"

class VS_DRIVELIB_API CDriveImage : public CDrive {
 public:
  CDriveImage();
  ~CDriveImage() override;
  // One object owns the open file and the session map.
  CDriveImage(const CDriveImage&) = delete;
  CDriveImage& operator=(const CDriveImage&) = delete;

  void CopySupportFunction(SupportFunction& support) override;
  uint32_t GetAllTocInformationA(int32_t* count, int32_t* lastSession, AllTocInformation** entries) override;
  uint32_t LockUnlockDrive(int32_t lock) override;
  // Opens the image, or creates a blank one when there is none or `create` is nonzero. A file that
  // is no image of version 1 is refused with 45 and never overwritten.
  uint32_t OpenFile(CString path, int32_t create) override;
  void CloseFile() override;
  uint32_t Inquiry(SCSI_InquiryData* data) override;
  uint32_t TestUnitReady() override;
  int32_t Rezero() override;
  uint32_t ReadDiscInformation(DiscInfomation* info) override;
  uint32_t ReadTrackInformation(TrackInformation* info, int32_t track) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  // Records a whole session; the caller's records are changed in place (track numbers, the first
  // track's pre-gap folded out).
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  uint8_t* GetReadSupportSpeed(uint32_t* count) override;
  uint8_t* GetWriteSupportSpeed(uint32_t* count) override;
  int32_t SetReadSpeed(int32_t speed) override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) override;
  uint32_t GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets) override;
  int32_t GetTrackCount() override;
  int32_t GetISRC(uint8_t* text, int32_t track) override;
  int32_t GetMediaCatalogNumber(uint8_t* text) override;
  int32_t GetCurrentPosition(CurrentPosition* position) override;
  int32_t PreventAllowMedium(uint8_t prevent) override;
  int32_t LoadUnload(uint8_t load) override;
  int32_t StartStopUnit(uint8_t start) override;
  void GetSupportFunction(SupportFunction* support) override;
  uint32_t GetNextWritableAdrTAO(uint32_t* address) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count,
                   int32_t flag) override;
  uint32_t CloseSession(int32_t unused, int32_t nextSession, int32_t unused2) override;
  uint32_t RepareCD() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* duration) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t WaitBlankEnd() override;
  int32_t IsBarCode() override;
  int32_t IsISRC() override;
  int32_t IsUPC() override;
  uint32_t GetDriveTypeA() override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
  void GetErrorData(SENSE* sense) override;
  // Does nothing on this drive; the four-byte form below sets the record.
  void SetErrorData(SENSE sense) override;
  uint32_t GetReadAbility(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead) override;
  uint32_t GetReadAbilityEachTrack(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead,
                                   CueSheet* sheets, int32_t trackIndex, int32_t flag1, int32_t flag2) override;
  int32_t Seek(uint32_t address) override;
  int32_t GetVolumeSerialNo(uint32_t* serial) override;
  int32_t AudioPlay(uint32_t track) override;
  int32_t AudioStop() override;
  uint32_t SerchGap(CueSheet* sheet) override;
  uint32_t ReserveRelease(int32_t reserve) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t CheckSupportCommand() override;
  uint32_t SetBlockDescriptor(ReadParam& parameter) override;
  uint32_t GetReadParameter(ReadParam** parameters, int32_t* count, int32_t trackIndex) override;
  uint32_t GetTrackReadParameter(ReadParam& parameter, CueSheet sheet) override;
  uint32_t SetDensityCode(uint8_t density) override;
  uint32_t WriteEndTrackTAO(CueSheet sheet) override;
  uint32_t WritePrepareTAO(CueSheet sheet) override;
  uint32_t WriteAudioFile(HWND notify, CString path, int32_t track, HANDLE stop) override;
  uint32_t WriteAudioFileLR(HWND notify, CString left, CString right, int32_t track, HANDLE stop) override;
  uint32_t ReadCdText(CCdTextInfo* text) override;
  uint32_t CdTextWriteTest(CCdTextInfo& text) override;
  CString GetImageDriveFileName() override;
  uint32_t GetLeadInLeadOutSize() override;
  int32_t GetBurnProofFlagState() override;
  void SetBurnProofFlagState(int32_t on) override;

 protected:
  virtual void SetSupportFunction();                                                             // 69
  virtual uint32_t ReadIndex(CueSheet* sheet);
  virtual uint32_t SetReadBlockSize(uint32_t blockSize);

 public:
  virtual uint8_t MakeControlByte(const CueSheet& sheet);                                        // 72
  // Stores the block number of every pack with sequence number 0 (at most 8); how many it stored.
  virtual int32_t GetCdTextInformation(const uint8_t* packs, int32_t count, int32_t* blocks);
  virtual int32_t GetLangIndex(const int32_t* codes, int32_t code);
  // The text at the file position up to its zero byte; empty (and 42 recorded) when the CD-TEXT
  // area or the file ends first.
  virtual CString ReadCdTextString();                                                            // 75
  virtual uint32_t GetCdTextHeader(drivelib::image::CdTextHeader* header);
  virtual uint32_t SetCdTextHeader(drivelib::image::CdTextHeader* header);
  virtual uint32_t SeekCdTextDataHeadPos();                                                      // 78
  // Writes the CD-TEXT area behind session 1's header; 36 once the disc holds track data or more
  // than one session, since the area would then overwrite recorded data.
  virtual uint32_t WriteCdText(CCdTextInfo* info);
  virtual uint32_t WriteCdTextString(CString text);
  virtual uint32_t MakeSerialNo();                                                               // 81

  using CDrive::SetErrorData;
  void SetErrorData(uint8_t opcode, uint8_t senseKey, uint8_t asc, uint8_t ascq);
  uint32_t SetFileEndPosision(uint32_t offset);
  int32_t CheckFileEndPosision(uint32_t offset);

 protected:
  uint32_t GetFileHeader(drivelib::image::FileHeader* header);
  uint32_t SetFileHeader(drivelib::image::FileHeader header);
  // The offset of a session's header; 0 when there is no such session or the walk failed (the
  // error record then says why).
  uint32_t GetSessionHeaderPos(uint32_t session);
  // 1; 0 when the session is not in the chain (the record then all zero); 41, 42 or 45.
  uint32_t GetSessionHeader(uint32_t session, drivelib::image::SessionHeader* header);
  uint32_t SetSessionHeader(uint32_t session, drivelib::image::SessionHeader header);
  // Free bytes on the volume that holds `path`; 0 when they cannot be had.
  uint64_t GetDiskFreeSpaceMacro(CString path);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  struct SessionStart {
    int32_t address;
    uint64_t offset;
  };

  uint32_t Fail(uint32_t code);
  // Runs an operation whose texts or tables take memory: an exhausted heap gives 38, no exception.
  template <class Operation>
  uint32_t Guarded(Operation&& operation) {
    try {
      return operation();
    } catch (const std::bad_alloc&) {
      return Fail(drivelib::kOutOfMemory);
    }
  }
  uint32_t FindSessionHeader(uint32_t session, uint32_t& position);
  uint32_t ReadAt(uint64_t offset, void* data, size_t size);
  uint32_t WriteAt(uint64_t offset, const void* data, size_t size);
  uint32_t Flush();
  uint32_t Recognise();
  uint32_t CreateBlank(const CString& path);
  uint32_t LastSessionHeader(const DiscInfomation& disc, drivelib::image::SessionHeader* header);
  uint32_t CdTextSize(drivelib::image::SessionHeader* first);
  uint32_t ReadTocRecords(std::vector<CueSheet>& records, uint32_t* sessionCount);

  SupportFunction support_{};
  uint8_t errorOpcode_ = 0;
  uint8_t errorSenseKey_ = 0;
  uint8_t errorAsc_ = 0;
  uint8_t errorAscq_ = 0;
  CString fileName_;
  WriteParameter writeParameter_{};
  std::unique_ptr<std::FILE, FileCloser> file_;
  int32_t writeBaseAddress_ = 0;
  uint64_t writeBaseOffset_ = 0;
  std::vector<SessionStart> sessionMap_;
  bool hasSessionMap_ = false;
  uint32_t fileEndPosition_ = 0;
  uint64_t cdTextLimit_ = 0;
};
