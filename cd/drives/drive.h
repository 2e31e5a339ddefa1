// CDrive: the one interface through which callers talk to a drive, real or an image file.
//
// It holds no data. Its virtual operations keep a fixed order, which callers of other deliverables
// rely on, and each has a body, so that a drive class overrides only what its drive supports. The
// base bodies send nothing, touch no error data and fill no output beyond what each says.
#pragma once

#include <cstdint>

#include "cd/drives/drive_lib.h"
#include "cd/drives/drive_records.h"
#include "kernel/cstring.h"
#include "kernel/types.h"

// A forward declaration is enough, as the class appears below only behind pointers and references.
class CCdTextInfo;

// Thrown by the transport when a command does not complete in time; no drive operation lets it out.
class VS_DRIVELIB_API CScsiBusException {};
// Thrown by a drive constructor that runs out of memory while reading the drive's capabilities.
class VS_DRIVELIB_API CDrivesException {};

// The numbers beside the declarations are positions in the virtual order, counted from 0.
// Inserting, removing or moving an operation shifts every later one and breaks callers built
// against the old order. A changed signature breaks them too.
class VS_DRIVELIB_API CDrive {
 public:
  CDrive() = default;
  // Both arguments are ignored; a drive class such as CDriveModelGroupA keeps its host adapter and
  // target itself.
  CDrive(int32_t, int32_t) {}
  // With no data in the base there is nothing to copy, here or in the assignment. The members of a
  // drive class are that class's own concern.
  CDrive(const CDrive&) {}
  CDrive& operator=(const CDrive&) { return *this; }

  virtual void CopySupportFunction(SupportFunction& support);                                    // 0
  virtual uint32_t GetAllTocInformationA(int32_t* count, int32_t* lastSession, AllTocInformation** entries);
  virtual uint32_t LockUnlockDrive(int32_t lock);
  // Virtual so that deleting through a CDrive pointer runs the drive class's destructor. It counts
  // as position 3 and has to stay between its neighbours.
  virtual ~CDrive();                                                                             // 3
  virtual uint32_t OpenFile(CString path, int32_t mode);
  virtual void CloseFile();
  virtual uint32_t Inquiry(SCSI_InquiryData* data);                                              // 6
  // Two versions of three bytes each, most significant first: 0 when equal, 1 when the second is
  // higher, -1 when the first is.
  virtual int32_t CheckVersion(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t b1, uint8_t b2, uint8_t b3);
  virtual uint32_t TestUnitReady();
  virtual int32_t Rezero();                                                                      // 9
  virtual uint32_t ReadDiscInformation(DiscInfomation* info);
  virtual uint32_t ReadTrackInformation(TrackInformation* info, int32_t track);
  virtual uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet);        // 12
  // `sheets` is an array of `count` tracks. CDriveModelGroupA accepts 1 to 99 of them and ignores
  // `text`.
  virtual uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text);
  virtual uint8_t* GetReadSupportSpeed(uint32_t* count);
  virtual uint8_t* GetWriteSupportSpeed(uint32_t* count);                                        // 15
  // In CDriveModelGroupA a speed of 0 picks the last one of its list, and a speed not in the list
  // is refused with 0. The write speed follows the same rule.
  virtual int32_t SetReadSpeed(int32_t speed);
  virtual int32_t SetWriteSpeed(int32_t speed);
  virtual uint32_t ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count);  // 18
  // In CDriveModelGroupA `sheets` receives a heap array that the caller releases with free, and
  // any output may be null.
  virtual uint32_t GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets);
  virtual int32_t GetTrackCount();
  virtual uint32_t GetBlockSize(uint8_t trackType);                                              // 21
  virtual int32_t GetISRC(uint8_t* text, int32_t track);
  virtual int32_t GetMediaCatalogNumber(uint8_t* text);
  virtual int32_t GetCurrentPosition(CurrentPosition* position);                                 // 24
  virtual int32_t PreventAllowMedium(uint8_t prevent);
  virtual int32_t LoadUnload(uint8_t load);
  virtual int32_t StartStopUnit(uint8_t start);                                                  // 27
  virtual void GetSupportFunction(SupportFunction* support);
  // For a blank disc CDriveModelGroupA gives -150 stored as unsigned, that is 0xFFFFFF6A, so
  // callers must convert it back to a signed value before calculating with it.
  virtual uint32_t GetNextWritableAdrTAO(uint32_t* address);
  virtual uint32_t GetNextWritableAdrSAO(uint32_t* address);                                     // 30
  // CDriveModelGroupA polls here until the drive is ready, then unlocks it.
  virtual uint32_t SynchronizeCache(int32_t immediate);
  // CDriveModelGroupA needs WritePrepareTAO or SendCueSheet first, because these set the end
  // address by which it recognises the last write.
  virtual uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count,
                           int32_t flag);
  // With `noCommand` set, CDriveModelGroupA returns 1 at once and leaves the disc alone.
  virtual uint32_t CloseSession(int32_t noCommand, int32_t multiSession, int32_t trackOnly);    // 33
  virtual uint32_t RepareCD();
  virtual uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* duration);
  virtual uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType);                        // 36
  virtual uint32_t WaitBlankEnd();
  virtual int32_t IsBarCode();
  virtual int32_t IsISRC();                                                                      // 39
  virtual int32_t IsUPC();
  // 0 CD-RW writer, 1 CD-R writer, 2 read-only.
  virtual uint32_t GetDriveTypeA();
  virtual uint32_t GetDiscSize(int32_t* used, int32_t* free);                                    // 42
  virtual void GetErrorData(SENSE* sense);
  virtual void SetErrorData(SENSE sense);
  virtual uint32_t GetReadAbility(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead);  // 45
  virtual uint32_t GetReadAbilityEachTrack(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead,
                                           CueSheet* sheets, int32_t trackIndex, int32_t flag1, int32_t flag2);
  virtual int32_t Seek(uint32_t address);
  virtual int32_t GetVolumeSerialNo(uint32_t* serial);                                           // 48
  virtual int32_t AudioPlay(uint32_t track);
  virtual int32_t AudioStop();
  virtual uint32_t SerchGap(CueSheet* sheet);                                                    // 51
  virtual uint32_t ReserveRelease(int32_t reserve);
  virtual uint32_t ResetTestWriteFlag();
  virtual uint32_t CheckSupportCommand();                                                        // 54
  virtual uint32_t SetBlockDescriptor(ReadParam& parameter);
  virtual uint32_t GetReadParameter(ReadParam** parameters, int32_t* count, int32_t trackIndex);
  virtual uint32_t GetTrackReadParameter(ReadParam& parameter, CueSheet sheet);                  // 57
  virtual uint32_t SetDensityCode(uint8_t density);
  // The sheet is passed by value, so an override may change its copy freely. In CDriveModelGroupA
  // a track runs through WritePrepareTAO, WriteCD and then this call.
  virtual uint32_t WriteEndTrackTAO(CueSheet sheet);
  virtual uint32_t WritePrepareTAO(CueSheet sheet);                                              // 60
  virtual uint32_t WriteAudioFile(HWND notify, CString path, int32_t track, HANDLE stop);
  virtual uint32_t WriteAudioFileLR(HWND notify, CString left, CString right, int32_t track, HANDLE stop);
  virtual uint32_t ReadCdText(CCdTextInfo* text);                                                // 63
  virtual uint32_t CdTextWriteTest(CCdTextInfo& text);
  virtual CString GetImageDriveFileName();
  virtual uint32_t GetLeadInLeadOutSize();                                                       // 66
  virtual int32_t GetBurnProofFlagState();
  // The last position; a new operation belongs after this one so that the existing ones keep
  // theirs.
  virtual void SetBurnProofFlagState(int32_t on);                                                // 68
};
