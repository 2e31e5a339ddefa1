// The kit's inner parts shared by its sources: the recorders found by the scan, their discs as the
// kit keeps them, the jobs that run on the kit's threads, and the CD-TEXT conversions.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cd/pz_handles.h"
#include "cd/pz_kit.h"

namespace vs::cd::kit {

// A file descriptor closed with its owner.
struct Fd {
  int fd = -1;
  explicit Fd(int d) : fd(d) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};
bool WriteAll(int fd, const uint8_t* data, size_t count);

// A drive's last failure: the sense triple and command, -1 when the drive reported none.
struct Failure {
  int key = -1, asc = -1, ascq = -1, command = -1;
  bool Known() const { return key >= 0; }
};

struct Track {
  int32_t start = 0;   // INDEX 01
  int32_t length = 0;
  int32_t pregap = 0;  // the silence before INDEX 01, also where the disc does not store it
  int32_t stored = 0;  // the part of the pre-gap held in the track data (INDEX 00 to 01)
  int32_t flags = PZ_TRACK_AUDIO;
  std::string cdText;
  std::string file = "disc.bin";  // in the drive's folder
  int32_t block = 2352;
};

struct Session {
  int32_t firstTrack = 0, count = 0, flags = 0;
};

// A disc as the kit keeps it. CD data is held in the drive's folder and served by the simulated
// drive; DVD media exist only here.
struct Disc {
  int32_t medium = 0;  // PzMedium bit; 0 no disc
  uint32_t capacity = 359847;
  std::vector<Session> sessions;
  std::vector<Track> tracks;
  bool appendable = true;
  bool discAtOnce = false;
  bool spoiled = false;
  std::string cdText;
  std::string catalog;

  bool Blank() const { return medium && tracks.empty() && !spoiled; }
  bool Dvd() const { return medium >= PZ_MEDIUM_DVDROM; }
  bool Writable() const;
  // The first sector a next session's first track starts at (its pre-gap before it).
  int32_t NextStart() const;
  int32_t FreeSectors() const;
};

// What a test injects: a failure at a call ("record", "erase", "ready") or at a sector written or read.
struct Injection {
  std::string call;
  int32_t sector = -1;
  uint8_t key = 0, asc = 0, ascq = 0;
};

class Job;
struct Input;

// One recorder of the scan.
struct Recorder {
  int simId = -1;
  char letter = 0;
  std::string name;
  int32_t adapter = 0, target = 0, unit = 0, addressWord = 0;
  int32_t capabilities = 0, features = 0, bufferKb = 0;
  std::string texts[6];  // vendor, product, revision, description, text 1, text 2
  std::string folder;
  std::vector<int32_t> cdReadSpeeds, dvdReadSpeeds, dvdWriteSpeeds;  // tenths of x, fastest first

  void* burn = nullptr;  // the libburn drive of a real or stdio recorder, grabbed while listed
  std::string burnAddress;
  std::shared_ptr<void> burnInfo;  // libburn's description array of the drive, freed after its release
  std::vector<int32_t> burnWriteSpeeds;

  std::mutex lock;
  Disc disc;
  Disc tray;  // the disc of an opened tray, which closing it loads again
  bool discKnown = false;  // false: read the disc from the drive at the next look
  Failure failure;
  std::shared_ptr<Job> job;
  std::vector<Injection> injections;
  int rate = -1;  // sectors a second set by a test; -1 the job's speed; 0 as fast as the disk goes
  int32_t holdAt = -1;
  bool held = false;
  std::condition_variable holdChanged;
  uint32_t reservedBy = 0;
};

// A kit job: runs `work` on its own thread; `work` reports its position and returns the job's code.
class Job {
 public:
  using Work = std::function<int32_t(Job&)>;
  Job(std::shared_ptr<Recorder> recorder, int32_t total) : recorder_(std::move(recorder)), total_(total) {}
  ~Job();
  void Start(Work work);
  void Stop();
  void Join();
  bool Stopping() const { return stop_.load(); }
  int32_t State() const { return state_.load(); }  // 2 while running
  int32_t Position() const { return position_.load(); }
  int32_t Total() const { return total_; }
  void SetPosition(int32_t position) { position_.store(position); }
  // Waits until `position` sectors are due at `sectorsPerSecond` (0: no wait) and while a test
  // holds the job at that sector; false when the job is stopped meanwhile.
  bool Pace(int32_t position, int sectorsPerSecond);
  Recorder& Drive() { return *recorder_; }
  std::shared_ptr<Recorder> Owner() { return recorder_; }

 private:
  std::shared_ptr<Recorder> recorder_;
  const int32_t total_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> state_{0};
  std::atomic<int32_t> position_{0};
  std::chrono::steady_clock::time_point begun_;
  std::mutex lock_;
  std::thread thread_;
};

// The recorders of the last scan, and the handle table of drive handles.
struct Kit {
  std::mutex lock;
  bool initialised = false;
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::string> lastNames;
  PzHandles<Recorder> drives;
};
Kit& TheKit();
std::shared_ptr<Recorder> ByLetter(char letter);
// One MMC command to the drive of `letter` through the layer's SG_IO entry (`direction` 1 from the
// device, 2 to it); false with `failure` set to the sense, or to not ready when the device is gone.
bool Mmc(char letter, std::vector<uint8_t> cdb, uint8_t* data, uint32_t length, int direction, Failure& failure,
         uint32_t timeoutMs = 30000);
std::shared_ptr<Recorder> DriveOf(uint32_t handle);
// Reads the disc from the drive when the kit does not know it yet; call with the recorder's lock.
void KnowDisc(Recorder& recorder);
// Hands the kit's disc of a CD recorder to the simulated drive; false with the failure set.
bool HandOver(Recorder& recorder, const std::string& cue, const std::string& packs);
void EjectFromDrive(Recorder& recorder);
bool HandOverBlank(Recorder& recorder, uint32_t capacity);
// Reads `count` blocks of 2352 (audio) or 2048 bytes from `lba`, through the drive's transport or
// libburn; false with the failure set.
bool ReadBlocks(Recorder& recorder, int32_t lba, int32_t count, bool audio, uint8_t* out, Failure& failure);

// libburn, started once per process; its calls on drives and sessions are made under one lock.
bool LibburnReady();
std::mutex& LibburnLock();

// The libburn back end: recorders of real drives (unless VS_CD=simulated) and of VS_CD_STDIO.
std::vector<std::shared_ptr<Recorder>> BurnRecorders(const std::vector<std::shared_ptr<Recorder>>& known);
void BurnKnowDisc(Recorder& recorder);
bool BurnRead(Recorder& recorder, int32_t lba, int32_t count, bool audio, uint8_t* out, Failure& failure);
int32_t BurnRecord(Job& job, std::shared_ptr<Input> input);
int32_t BurnErase(Job& job, bool fast);
bool BurnEject(Recorder& recorder, bool open);
void BurnForget(Recorder& recorder);

// True while any job runs.
bool AnyJobRuns();
// The injected failure for a call, if any (taken once).
bool Injected(Recorder& recorder, const std::string& call, Failure& failure);
// The injected failure at a sector of `first` to `first + count - 1` that a read meets, if any (taken once).
bool InjectedRead(Recorder& recorder, int32_t first, int32_t count, Failure& failure);
// The rate a job runs at for `speed` tenths of x.
int SectorsPerSecond(Recorder& recorder, int32_t speed);
int32_t Fail(Recorder& recorder, const Failure& failure, int32_t code = PZ_INTERNAL_ERROR);
void Debug(const std::string& text);

// Where a track's sectors come from while a job runs.
class TrackSource {
 public:
  virtual ~TrackSource() = default;
  // Reads the next `sectors` blocks of the track's block size into `out`; a kit code.
  virtual int32_t Read(uint8_t* out, int32_t sectors, Failure& failure) = 0;
  // Copies the next `sectors` blocks straight into a file when the source can do it inside the
  // kernel: 1 copied, 0 left to Read, -1 failed.
  virtual int CopyTo(int, int32_t) { return 0; }
  // Called once before the first read and after the last one.
  virtual int32_t Open(Failure&) { return PZ_OK; }
  virtual void Close() {}
};

struct InputTrack {
  std::shared_ptr<TrackSource> source;
  int32_t sectors = 0;
  int32_t pregap = 0;
  int32_t flags = PZ_TRACK_AUDIO;
  int32_t block = 2352;
  std::string cdText;
};

// A kit input: the tracks a recording or an image job reads, and the job once given one.
struct Input {
  std::mutex lock;
  int32_t type = 0;
  std::string cdText;
  std::vector<InputTrack> tracks;
  int32_t total = 0;
  bool list = true;  // a list takes more tracks until it is recorded
  bool videoCd = false;  // a Video CD input: tracks of 2336-byte Mode 2 sectors
  int32_t fileSystemStart = -1;  // a file system's: the sector its image was computed to start at
  enum Stage { kOpen, kRecorded, kStarted } stage = kOpen;
  std::shared_ptr<Recorder> recorder;
  int32_t speed = 0, mode = 0;
  int32_t medium = 0;  // the medium the tracks came from, when they did
  uint32_t image = 0;  // the image handle of a PzDI job, freed with the input
  std::shared_ptr<Job> job;
  std::function<int32_t(Job&)> work;  // what PzInputStart runs
};
PzHandles<Input>& Inputs();
// Blocks of `block` bytes from `offset` of a file (never through a symbolic link); `size` bytes of it
// are data and the rest of the last block zeros, or -1 for whole blocks only.
std::shared_ptr<TrackSource> MakeFileSource(const std::string& path, int64_t offset, int32_t block, int64_t size);
// The jobs of image handles (PzDI).
PzHandles<Job>& Images();

// Where a job's tracks go: a recorder's disc or an image's part files.
class TrackSink {
 public:
  virtual ~TrackSink() = default;
  // The file descriptor a track's blocks go to (-1: kept nowhere); false when it cannot be made.
  virtual bool Out(const InputTrack& track, const Track& laidOut, size_t index, int& fd) = 0;
  // Before each block run: a kit code and its failure.
  virtual int32_t Check(int32_t, Failure&) { return PZ_OK; }
  // The job failed with `code`; `wrote` tells whether any block went out. Returns the job's code.
  virtual int32_t Failed(const Failure& failure, int32_t code, bool wrote) = 0;
  virtual int32_t Done(const std::vector<Track>& tracks) = 0;
};
// A track's place from `address` on (moved past it): its start, pre-gap and the part of the pre-gap
// its data holds.
Track LayOut(const InputTrack& track, bool first, int32_t& address);
// Runs a job's tracks into a sink: pre-gaps, blocks, the pace and the stop. The job's code.
int32_t WriteTracks(Job& job, const Input& input, int32_t address, int sectorsPerSecond, TrackSink& sink);

// CD-TEXT: the kit's strings, split into blocks of seven texts each.
struct CdTextBlock {
  int language = 9;
  std::string texts[7];  // title, performer, songwriter, composer, arranger, genre, UPC/ISRC
};
// False for a string that is not of the kit's form (a missing terminator within `limit` bytes).
bool ParseCdText(const char* text, size_t limit, std::vector<CdTextBlock>& blocks);
std::string BuildCdText(const std::vector<CdTextBlock>& blocks);
// The packs (18 bytes each, CRC included) of a disc's and its tracks' strings; false past the
// packs' limits or for a string libburn refuses.
bool MakePacks(const std::string& disc, const std::vector<std::string>& tracks, std::vector<uint8_t>& packs);
// The strings back from packs: the disc's and each of `trackCount` tracks'.
void StringsFromPacks(const std::vector<uint8_t>& packs, int trackCount, std::string& disc,
                      std::vector<std::string>& tracks);
// Every "name = value" line of an image description, the first of each name, `most` names at most.
bool DescriptionValues(FILE* file, std::map<std::string, std::string>& values, size_t most);
// Copies a text into a caller's buffer of `bytes`, cut and always terminated.
void CopyOut(char* out, size_t bytes, const std::string& text);
// Copies a CD-TEXT string (with its inner NULs) into a buffer, or "" when it does not fit.
void CopyCdText(char* out, int32_t bytes, const std::string& text);

}  // namespace vs::cd::kit
