// The burn object: every drive operation is one call of the disc-writing library's interface; jobs
// are prepared in the caller's thread and recorded on the object's own worker thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "common/cd/cd_burn.h"
#include "common/cd/disc_writer.h"

namespace cdburn {

enum class BurnJob : int32_t { kQuit = 0, kRecordAudio = 1, kRecordData = 2, kErase = 3 };

class BurnModule;

// The worker thread that runs the queued jobs one at a time.
class BurnWorker {
 public:
  explicit BurnWorker(BurnModule& owner) : owner_(owner) {}
  void Start();
  // Waits for the thread to end, however long its job's last poll takes.
  void Stop();

 private:
  void Run();
  BurnModule& owner_;
  std::thread thread_;
};

class BurnModule final : public CdBurnModule {
 public:
  // `writer` null: every forwarding call gives 1.
  explicit BurnModule(IDiscWriter1* writer);
  ~BurnModule() override;

  void Destroy() override;
  int32_t GetStatus(int32_t* done, int32_t* total) override;
  int32_t EnumerateDrives(void** entries, int32_t* count) override;
  int32_t PrepareAudioCd(DriveId id, const char* albumTitle, const char* performer, const char* composer,
                         const BurnTrackEntry* tracks, int32_t count, bool withCdText, bool closeSession,
                         bool testWrite, bool ejectWhenDone) override;
  int32_t PrepareAudioCdNoText(DriveId id, const SimpleTrackEntry* tracks, int32_t count, bool closeSession,
                               bool testWrite, bool ejectWhenDone, int32_t preGap) override;
  int32_t PrepareDataDisc(DriveId id, const DataDiscEntry* entries, int32_t count, const char* labels,
                          int32_t reserved, int32_t fileSystemOptions, bool closeSession, bool testWrite,
                          bool ejectWhenDone) override;
  int32_t Cancel() override;
  void SetWriteSpeed(int32_t speed) override;
  int32_t GetDiscInfo(DriveId id, int32_t* state, int32_t* contentKind, int32_t* erasable, int32_t* trackCount,
                      int32_t* usedSectors, int32_t* freeSectors) override;
  int32_t GetMediumInfo(DriveId id, int32_t* mediumCode, int32_t* kitFlag) override;
  int32_t GetSpeedLists(DriveId id, int32_t* cdLists, int32_t* dvdLists, int32_t* features) override;
  int32_t GetVersion() override { return 7; }
  int32_t PrepareErase(DriveId id, int32_t mode) override;
  int32_t GetMaxCdWriteSpeed(DriveId id) override;
  int32_t GetMaxDvdWriteSpeed(DriveId id) override;
  int32_t Eject(DriveId id, bool eject) override;
  bool LockDrive(DriveId id, bool lock) override;
  bool Reserved17() override { return true; }
  bool GetDriveOwner(DriveId id, char* name, uint32_t size) override;
  bool Reserved19() override { return true; }
  const char* GetErrorText(int32_t code) override;
  int32_t GetKitVersion(char* text, uint32_t size) override;

  const std::string& ownerName() const { return ownerName_; }

 private:
  friend class BurnWorker;

  // The disc's six values of GetDiscStatus.
  struct DiscStatus {
    int32_t state = 0, content = 0, erasable = 0, tracks = 0, used = 0, free = 0;
  };
  int32_t ReadDiscStatus(DriveId id, DiscStatus& status);
  template <typename TrackAt>
  int32_t BeginAudioList(DriveId id, int32_t count, bool given, bool closeSession, bool testWrite, bool ejectWhenDone,
                         TrackAt trackAt);
  // Job status 10, progress cleared, the job queued and the worker woken; the lock is held.
  void QueueJob(BurnJob job);
  uint32_t RecordFlags() const;

  void RunJob(BurnJob job);
  // The record call of a job, the list it ends (or none) and whether it ejects whatever was asked.
  int32_t StartRecording(BurnJob job);
  void EndList(BurnJob job);
  void ForEachDrive(int32_t action);

  IDiscWriter1* writer_;
  BurnWorker worker_{*this};
  int32_t jobStatus_ = 0;
  int32_t context_ = 0;
  DriveId drives_[2] = {0, -1};
  int32_t writeSpeed_ = 0;
  int32_t done_ = 0, total_ = 0;
  int32_t eraseMode_ = 2;
  int32_t stopRequest_ = 0;
  bool busy_ = false, closeSession_ = false, testWrite_ = false, ejectWhenDone_ = false;
  std::deque<BurnJob> queue_;
  std::condition_variable wake_;
  std::mutex lock_;
  std::string ownerName_;
  bool started_ = false;
};

}  // namespace cdburn
