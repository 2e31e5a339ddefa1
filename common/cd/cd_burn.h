// The burn module's object as its host sees it: the object that VsCdBurn's descriptor creates
// (common/cd/cd_module.h). It lists recorders, reads discs, probes speeds, locks drives by owner and
// runs one burn job at a time (audio disc, data disc, erase) on its own worker thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Host adapter in bits 24-31, target 16-23, unit 8-15 and drive letter 0-7.
using DriveId = int32_t;

// Results of the burn object: 0, 10 (a job runs) and 24 (stopped by the user) as they are; any other
// writer status s as kBurnFacility | s.
namespace cd_burn {
inline constexpr int32_t kFacility = static_cast<int32_t>(0x83F20000);
inline constexpr int32_t kRunning = 10;
inline constexpr int32_t kStopped = 24;
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x83F20001);
inline constexpr int32_t kNotErasable = static_cast<int32_t>(0x83F20004);
inline constexpr int32_t kNoSpace = static_cast<int32_t>(0x83F20008);
// A prepare operation while a job is pending or running.
inline constexpr int32_t kJobRunning = static_cast<int32_t>(0x83F2000A);
inline constexpr int32_t kNoDrive = static_cast<int32_t>(0x83F2001A);
// The disc is in the wrong state: not blank for an audio disc, closed for a data disc.
inline constexpr int32_t kNotBlank = static_cast<int32_t>(0x83F20064);

// WritableMediaMask bits.
inline constexpr uint32_t kMaskCdR = 0x002, kMaskCdRw = 0x004, kMaskDvdR = 0x010, kMaskDvdRw = 0x020,
                          kMaskDvdPlusR = 0x040, kMaskDvdPlusRw = 0x080, kMaskDvdRam = 0x100;
inline constexpr uint32_t kRecordableMask = 0x1F6;

// A speed list of GetSpeedLists: at most 32 values and the closing -1; each output holds three.
inline constexpr int kSpeedListLength = 33;
inline constexpr int kSpeedListsLength = 3 * kSpeedListLength;
// The owner name's buffer of GetDriveOwner at its largest.
inline constexpr int kOwnerNameBytes = 260;
}  // namespace cd_burn

// One recorder of EnumerateDrives; the block of entries comes from GlobalAlloc and is the caller's.
struct BurnDriveEntry {
  char name[4];          // "X:"
  char description[64];  // vendor, product and revision, at most 63 characters and a terminator
  uint32_t writableMedia;
  uint32_t driveId;
  uint32_t reserved;
};
static_assert(sizeof(BurnDriveEntry) == 80);
static_assert(offsetof(BurnDriveEntry, description) == 4 && offsetof(BurnDriveEntry, writableMedia) == 68);
static_assert(offsetof(BurnDriveEntry, driveId) == 72 && offsetof(BurnDriveEntry, reserved) == 76);

// The tracks and entries of the prepare operations, passed as a pointer and a count. Null texts are
// taken as empty.
struct BurnTrackEntry {
  int32_t preGap;  // sectors before this track; the first track always gets 150
  const char* path;
  const char* title;  // UTF-8
};
struct SimpleTrackEntry {
  const char* path;
};
struct DataDiscEntry {
  int32_t kind;  // 1 file, 2 folder; others are skipped
  const char* source;
  const char* discPath;
};
inline constexpr int32_t kDataDiscFile = 1, kDataDiscFolder = 2;

class CdBurnModule {
 public:
  virtual void Destroy() = 0;                                                                        // 0
  virtual int32_t GetStatus(int32_t* done, int32_t* total) = 0;                                      // 1
  virtual int32_t EnumerateDrives(void** entries, int32_t* count) = 0;                              // 2
  virtual int32_t PrepareAudioCd(DriveId id, const char* albumTitle, const char* performer, const char* composer,
                                 const BurnTrackEntry* tracks, int32_t count, bool withCdText, bool closeSession,
                                 bool testWrite, bool ejectWhenDone) = 0;                            // 3
  virtual int32_t PrepareAudioCdNoText(DriveId id, const SimpleTrackEntry* tracks, int32_t count, bool closeSession,
                                       bool testWrite, bool ejectWhenDone, int32_t preGap) = 0;      // 4
  virtual int32_t PrepareDataDisc(DriveId id, const DataDiscEntry* entries, int32_t count, const char* labels,
                                  int32_t reserved, int32_t fileSystemOptions, bool closeSession, bool testWrite,
                                  bool ejectWhenDone) = 0;                                           // 5
  virtual int32_t Cancel() = 0;                                                                      // 6
  virtual void SetWriteSpeed(int32_t speed) = 0;                                                     // 7
  virtual int32_t GetDiscInfo(DriveId id, int32_t* state, int32_t* contentKind, int32_t* erasable,
                              int32_t* trackCount, int32_t* usedSectors, int32_t* freeSectors) = 0;  // 8
  virtual int32_t GetMediumInfo(DriveId id, int32_t* mediumCode, int32_t* kitFlag) = 0;            // 9
  virtual int32_t GetSpeedLists(DriveId id, int32_t* cdLists, int32_t* dvdLists, int32_t* features) = 0;  // 10
  virtual int32_t GetVersion() = 0;                                                                  // 11
  virtual int32_t PrepareErase(DriveId id, int32_t mode) = 0;                                        // 12
  virtual int32_t GetMaxCdWriteSpeed(DriveId id) = 0;                                                // 13
  virtual int32_t GetMaxDvdWriteSpeed(DriveId id) = 0;                                               // 14
  virtual int32_t Eject(DriveId id, bool eject) = 0;                                                 // 15
  virtual bool LockDrive(DriveId id, bool lock) = 0;                                                 // 16
  virtual bool Reserved17() = 0;                                                                     // 17
  // `name` receives the name of the program that holds the drive, cut to `size` bytes.
  virtual bool GetDriveOwner(DriveId id, char* name, uint32_t size) = 0;                             // 18
  virtual bool Reserved19() = 0;                                                                     // 19
  // A constant text that lives as long as the module.
  virtual const char* GetErrorText(int32_t code) = 0;                                                // 20
  virtual int32_t GetKitVersion(char* text, uint32_t size) = 0;                                      // 21

 protected:
  virtual ~CdBurnModule() = default;                                                                 // 22
};
