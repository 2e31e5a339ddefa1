// The records the interface keeps per version: drives, contexts with their job records, the track
// and Video CD lists, and the layout of the disc last examined.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace discwriter {

inline constexpr int kTextBytes = 256;  // a drive description text with its terminator
inline constexpr int kPathBytes = 260;  // a kept path, in bytes of UTF-8, with its terminator

struct DriveRecord {
  char letter = 0;
  uint32_t handle = 0;  // the kit's drive handle; 0 for none
  int32_t adapter = 0, target = 0, unit = 0, addressWord = 0;
  int32_t capabilities = 0;  // the kit's medium bits the drive handles
  int32_t features = 0;
  int32_t bufferKb = 0;
  char vendor[kTextBytes] = {}, product[kTextBytes] = {}, revision[kTextBytes] = {};
  char description[kTextBytes] = {}, text1[kTextBytes] = {}, text2[kTextBytes] = {};
};

// JobKind.
enum JobKind : int32_t {
  kJobNone = 0,
  kJobFileSystem = 1,
  kJobRecordFileList = 2,
  kJobRecordImage = 3,
  kJobTrackList = 4,
  kJobVideoCd = 5,
  kJobDriveToImage = 6,
  kJobDiscToImage = 7,
  kJobFileSystemImageChecked = 9,
  kJobFileSystemImage = 10,
  kJobRipping = 8,
  kJobCopyDiscEx = 11,
  kJobRecordFileListEx = 12,
  kJobRecordImageEx = 13,
  kJobCopyDisc = 14,
  kJobErase = 15,
};

// A context's running or last job. Kit handles are the kit's 32-bit values; the layer's are
// pointer-wide. Cleared by every slot that starts a job.
struct JobRecord {
  int32_t kind = kJobNone;
  uint32_t input = 0;  // for ripping: the kit sector reader
  uint32_t image = 0;
  uint32_t recordDrive = 0;
  int32_t totalSectors = 0;
  int32_t inputEnd = 0;  // 0 not seen, 1 ended or stopped, 2 failed
  int32_t stopped = 0;
  int32_t mediumKind = 0;
  int32_t discExamined = 0;
  int32_t savedTracks = 0, savedSessions = 0;
  uint32_t fileSystem = 0;
  uint32_t fileSystemOptions = 0;
  int32_t buffers = 0;
  int32_t importedSession = 0;
  char imagePath[kPathBytes] = {};
  HANDLE rippingThread = nullptr;
  uint32_t wavWriter = 0;
  int32_t rippedSectors = 0, rippingTotal = 0;
  int32_t rippingStop = 0;
  uint32_t videoCdFlags = 0;
  int32_t videoCdSpeed = 0;
  int32_t videoCdSectors = 0;
  uint32_t videoCdDrive = 0;
  int32_t contextId = 0;
  char videoCdWorkPath[kPathBytes] = {};
};

struct LastError {
  int32_t command = -1, senseKey = -1, asc = -1, ascq = -1;
};

// One entry of an audio track list: the first is the disc's (CD-TEXT of the album), then a track each.
struct TrackEntry {
  std::string path;
  int32_t pregap = 0;
  // Title, performer, composer, then the Japanese block's three, in their block's code page.
  std::string text[6];
};

struct VideoCdEntry {
  char sourcePath[kPathBytes] = {};
  int32_t sectorCount = 0;
  int32_t delivered = 0;
  uint32_t readPosition = 0;
  uint32_t fileNumber = 0;
  HANDLE file = nullptr;
};

struct ContextRecord {
  int32_t id = 0;
  DriveRecord drive;
  JobRecord job;
  LastError lastError;
  std::vector<TrackEntry> trackList;
  std::vector<VideoCdEntry> videoCdList;
};

struct SessionEntry {
  int32_t index = 0, firstTrack = 0, count = 0, flags = 0;
};
struct TrackLayout {
  int32_t index = 0, flags = 0;
};

// Everything one interface version works on, shared by all its objects.
struct VersionState {
  explicit VersionState(int v) : version(v) {}
  const int version;
  int objects = 0;          // live objects of the version
  bool kitStarted = false;  // Initialize succeeded and no Terminate ended it
  std::list<ContextRecord> contexts;  // a list: job threads keep pointers into it
  std::vector<DriveRecord> drives;
  std::vector<SessionEntry> sessions;
  std::vector<TrackLayout> tracks;
};

}  // namespace discwriter
