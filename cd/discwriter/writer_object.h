// The object behind every IDiscWriter version: a reference count and the version it answers for.
// Everything the slots work on is the version's state, shared by all its objects; the slots are
// defined in the sources of their families (session, information, jobs …).
#pragma once

#include <atomic>
#include <mutex>

#include "cd/discwriter/records.h"
#include "common/cd/disc_writer.h"

namespace discwriter {

// The process-wide part: the state of versions 1 to 4 and what all versions share.
class Library {
 public:
  static Library& Instance();
  VersionState& State(int version) { return states_[version - 1]; }
  // Whether any version still has the kit started.
  bool KitInUse() const;
  std::mutex& ObjectsMutex() { return objectsMutex_; }

 private:
  Library();
  VersionState states_[4];
  std::mutex objectsMutex_;
};

class DiscWriterObject final : public IDiscWriter {
 public:
  // A new object of `version` (1 to 4) with one reference; null when there is no memory.
  static DiscWriterObject* Create(int version);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  int32_t SetCallLog(int32_t mode, const char* path) override;
  int32_t Initialize(uint32_t* version) override;
  int32_t Terminate() override;
  int32_t OpenContext(int32_t* context) override;
  int32_t CloseContext(int32_t context) override;

  int32_t GetDriveInfo(int32_t context, DriveId* drive, int32_t* medium, char* name, int32_t* ready) override;
  int32_t GetMediumTypes(int32_t context, DriveId* drive, int32_t* codes, int32_t* addressWord,
                                 int32_t ignored1, int32_t ignored2) override;
  int32_t GetSpeedLists(int32_t context, DriveId* drive, int32_t* cdLists, int32_t* dvdLists,
                                int32_t* features) override;
  int32_t GetWriteSpeeds(int32_t context, DriveId* drive, int32_t* speeds) override;
  int32_t GetReadyStatus(int32_t context, DriveId* drive) override;
  int32_t GetDiscStatus(int32_t context, DriveId* drive, int32_t* state, int32_t* content, int32_t* erasable,
                                int32_t* tracks, int32_t* usedSectors, int32_t* freeSectors) override;
  int32_t GetMediumInfo(int32_t context, DriveId* drive, int32_t* medium, int32_t* kitFlag,
                                int32_t* lastTrackFlag, int32_t* mediumAgain, int32_t* ignored) override;
  int32_t GetNearestWriteSpeed(int32_t context, DriveId* drive, int32_t wanted, int32_t* speed) override;
  int32_t GetDvdContent(int32_t context, DriveId* drive, int32_t* code, int32_t* ignored) override;
  int32_t GetImageInfo(int32_t context, const char* path, int32_t* content, int32_t* tracks,
                               int32_t* sectors) override;
  int32_t GetImageInfoEx(int32_t context, const char* path, int32_t* content, int32_t* tracks,
                                 int32_t* sectors, int32_t* medium, int32_t* mediumAgain) override;
  int32_t GetTrackInfo(int32_t context, int32_t track, int32_t* session, int32_t* kind, int32_t* pregap,
                               int32_t* start, int32_t* length) override;
  int32_t GetDiscText(int32_t context, const void* required, char* titles, char* performers,
                              char* composers, int32_t textBytes) override;
  int32_t GetDiscTextEx(int32_t context, const void* required, char* titles, char* performers,
                                char* composers, char* jpTitles, char* jpPerformers, char* jpComposers,
                                int32_t textBytes) override;

  int32_t Eject(int32_t context, DriveId* drive, int32_t action) override;
  int32_t ReserveVolume(int32_t context, DriveId* drive, int32_t mode) override;
  int32_t LockDrive(int32_t ignored, const char* drive, int32_t mode, char* name) override;
  int32_t Reserve(int32_t context, DriveId* drive, int32_t mode) override;
  int32_t EraseDisc(int32_t context, DriveId* drive, int32_t mode) override;
  int32_t CopyDisc(int32_t context, DriveId* target, DriveId* source, uint32_t flags, int32_t speed) override;
  int32_t DiscToImage(int32_t context, DriveId* source, const char* path, uint32_t flags) override;
  int32_t RecordImage(int32_t context, DriveId* target, const char* path, uint32_t flags,
                              int32_t speed) override;
  int32_t RecordFileList(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                 int32_t speed) override;
  int32_t CopyDiscEx(int32_t context, DriveId* target, DriveId* source, int32_t speed) override;
  int32_t RecordImageEx(int32_t context, DriveId* target, const char* path, int32_t speed) override;
  int32_t RecordFileListEx(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                   int32_t speed) override;

  int32_t BeginFileSystem(int32_t context, DriveId* drive, const char* labels, int32_t importSession,
                                  uint32_t options, int32_t buffers, int32_t ignored) override;
  int32_t EndFileSystem(int32_t context) override;
  int32_t AddDirectory(int32_t context, const char* discPath) override;
  int32_t AddFile(int32_t context, const char* discPath, const char* sourceFile) override;
  int32_t SetBootImage(int32_t context, const char* imageFile, int32_t emulation) override;
  int32_t RecordFileSystem(int32_t context, uint32_t flags, int32_t speed, int32_t* sectors) override;
  int32_t FileSystemToImage(int32_t context, const char* imagePath, int32_t* sectors) override;
  int32_t DriveToImage(int32_t context, DriveId* drive, const char* imagePath, int32_t* sectors) override;
  int32_t FileSystemToHardDiskImage(int32_t context, const char* imagePath, int32_t* sectors) override;

  int32_t BeginTrackList(int32_t context, DriveId* drive) override;
  int32_t EndTrackList(int32_t context) override;
  int32_t AddTrack(int32_t context, const char* path, int32_t pregap, int32_t* sectors) override;
  int32_t SetCdText(int32_t context, int32_t reserved, const char* titles, const char* performers,
                            const char* composers) override;
  int32_t SetCdTextEx(int32_t context, int32_t reserved, const char* titles, const char* performers,
                              const char* composers, const char* jpTitles, const char* jpPerformers,
                              const char* jpComposers) override;
  int32_t RecordTrackList(int32_t context, uint32_t flags, int32_t speed) override;
  int32_t RecordAudioFile(int32_t context, DriveId* drive, const char* path, uint32_t flags,
                                  int32_t speed) override;

  int32_t BeginVideoCd(int32_t context, DriveId* drive, const char* workPath, int32_t ignored) override;
  int32_t EndVideoCd(int32_t context) override;
  int32_t AddVideoCdTrack(int32_t context, const char* mpegPath, int32_t* sectors) override;
  int32_t RecordVideoCd(int32_t context, uint32_t flags, int32_t speed) override;
  int32_t ReadTrackToWave(int32_t context, DriveId* drive, int32_t track, const char* wavPath,
                                  int32_t* ignoredOut) override;

  int32_t GetProgress(int32_t context, uint32_t request, int32_t* done, int32_t* total) override;
  int32_t ResetDriveAfterError(int32_t context, DriveId* drive, int32_t* command, int32_t* senseKey,
                                       int32_t* asc, int32_t* ascq) override;
  int32_t Reserved57(int32_t context) override;
  int32_t SendCommand(int32_t context, DriveId* drive, int32_t cdbLength, const uint8_t* cdb,
                              int32_t dataLength, void* data, int32_t direction, int32_t timeout, int32_t* senseKey,
                              int32_t* asc, int32_t* ascq) override;
  int32_t Reserved59(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  int32_t Reserved60(int32_t context, int32_t, int32_t) override;
  int32_t Reserved61(int32_t context, int32_t, int32_t) override;
  int32_t Reserved62(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  int32_t Reserved63(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  int32_t Reserved64(int32_t context, int32_t, int32_t, int32_t, int32_t) override;
  int32_t Reserved65(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  int32_t Reserved66(int32_t context, int32_t, int32_t) override;

  int32_t AddDirectoryEx(int32_t context, const char* discPath, const char* sourceFolder) override;
  int32_t SetPowerRec(int32_t context, DriveId* drive, int32_t value, int32_t* out1, int32_t* out2) override;
  int32_t SetVariRec(int32_t context, DriveId* drive, int32_t value1, int32_t value2, int32_t* out1,
                             int32_t* out2, int32_t* out3) override;

  int32_t SetAutoStrategy(int32_t context, DriveId* drive, int32_t value1, int32_t value2, int32_t value3,
                                  int32_t* out1, int32_t* out2) override;
  int32_t CheckAutoStrategy(int32_t context, DriveId* drive, int32_t value, int32_t* out1, char* text,
                                    int32_t* out2, int32_t* out3) override;


  int Version() const { return version_; }
  // The speed in whole x of the drive's read or write list: the first not above `limit` (taken
  // unsigned, so -1 is no limit), fastest first; 40 when there is none. The jobs' speed 0.
  int32_t PickSpeed(int32_t context, DriveId drive, uint32_t limit, bool write);

 private:
  explicit DiscWriterObject(int version);
  ~DiscWriterObject();

  // The context of that id, or null.
  ContextRecord* FindContext(int32_t context);
  // Selects the drive `*drive` names for the context (-1 its current one) and writes its full id
  // back: 0 with the kit handle, 25 unknown context, 26 no such drive.
  int32_t ResolveDrive(int32_t context, DriveId* drive, uint32_t* handle);
  // The version's drive list built again from the kit's scan; false when the scan fails.
  bool ScanDrives();
  void ReleaseDriveHandles();

  // The drive of a write-strategy slot: 4 without one, 1 when it lacks the feature's bit.
  int32_t StrategyDrive(int32_t context, DriveId* drive, int32_t feature, uint32_t* handle);
  // The first step of every job slot: selects the drive, refuses while the context's job still
  // runs (3, the job untouched) and clears the job record. Null with the refusal's code.
  ContextRecord* StartJob(int32_t context, DriveId* drive, uint32_t* handle, int32_t* refused);
  // StartJob for a slot that records from a file: the target and path must be given and the path
  // pass the source check first. Null with the refusal's code.
  ContextRecord* StartSourceJob(int32_t context, DriveId* target, const char* path, uint32_t* handle,
                                int32_t* refused);
  // Whether the context's job still runs: its ripping thread, or the kit's job on its handle.
  bool JobRuns(const ContextRecord& record) const;
  // The record step shared by the copy and image slots: the kit's recording of the job's input on
  // the target and the input's start; the input is closed and the job cleared when either fails.
  struct Recording {
    uint32_t flags;
    int32_t speed;
    bool plain;  // the plain-mode slots: record mode 2
    int32_t kind;
  };
  int32_t StartRecording(int32_t context, DriveId* target, const Recording& how);
  int32_t CopyDiscJob(int32_t context, DriveId* target, DriveId* source, uint32_t flags, int32_t speed, bool plain);
  int32_t RecordImageJob(int32_t context, DriveId* target, const char* path, uint32_t flags, int32_t speed, bool plain);
  int32_t RecordFileListJob(int32_t context, DriveId* target, const char* path, uint32_t flags, int32_t speed,
                            bool plain);
  // The file system of the context's job into an image; `checked` first checks the image's volume.
  int32_t FileSystemImage(int32_t context, const char* imagePath, int32_t* sectors, bool checked);
  // Stops whatever the context's job still runs (the ripping thread, the kit's job) and frees it,
  // before the context goes.
  void EndRunningJob(ContextRecord& record);
  // The kit's error text of `code` on `handle` parsed into the context's last error.
  void ReadErrorText(ContextRecord& record, uint32_t handle, int32_t code);

  const int version_;
  VersionState& state_;
  std::atomic<ULONG> refs_{1};
  bool comInitialized_ = false;
};

// The five interface versions' factory behind the export.
HRESULT CreateDiscWriter(const IID* iid, void** object);

}  // namespace discwriter
