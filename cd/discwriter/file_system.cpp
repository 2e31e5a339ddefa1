// Data discs: the kit's file system built entry by entry, recorded, or written into image files.
#include "cd/discwriter/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/medium.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "kernel/debug.h"
#include "kernel/tempfiles.h"

namespace discwriter {

namespace {

using namespace disc_writer;


// Guards the replaceable query and stays held while it runs, so a query must not call
// SetVolumeQuery itself.
std::mutex g_volumeMutex;
VolumeQuery g_volumeQuery;

// Both calls must succeed; otherwise the facts come back with their defaults and without known
// being set, which FileSystemImage treats as a refusal.
VolumeFacts LayerVolume(const std::string& folder) {
  VolumeFacts facts;
  char name[64] = {};
  ULARGE_INTEGER free{}, total{}, totalFree{};
  if (!GetVolumeInformationA(folder.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name) ||
      !GetDiskFreeSpaceExA(folder.c_str(), &free, &total, &totalFree)) {
    return facts;
  }
  facts.known = true;
  facts.freeBytes = free.QuadPart;
  facts.fileSystem = name;
  return facts;
}

VolumeFacts QueryVolume(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_volumeMutex);
  return g_volumeQuery ? g_volumeQuery(folder) : LayerVolume(folder);
}

// The folder that will hold an image.
std::string FolderOf(const std::string& path) {
  // "/home/x/a.iso" gives "/home/x", "/a.iso" gives "/", and a bare "a.iso" gives the current
  // folder.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Hidden in the layer's sense: the entry's own name begins with a dot.
bool IsHidden(const char* path) {
  if (!path) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing slashes are gone by now, so "/data/.cache/" is judged by ".cache" and not by an empty
  // name.
  const size_t slash = p.find_last_of('/');
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// Turns Unix seconds into 100-nanosecond units counted from 1601, the form of a Windows file time:
// second 1 gives 116444736010000000.
int64_t NowAsFileTime() { return static_cast<int64_t>(std::time(nullptr)) * 10000000LL + 116444736000000000LL; }

bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string BaseName(const char* path) {
  const std::string p = path;
  // Both kinds of slash end a folder here, so a Windows-style path also gives its bare file name.
  const size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The four volume texts of the comma-separated labels; the last keeps the commas of the rest.
std::vector<std::string> SplitLabels(const char* labels) {
  // Texts not given stay empty, and null labels give four empty ones. "A,B,C,D,E" gives "A", "B",
  // "C" and "D,E".
  std::vector<std::string> texts(4);
  std::string rest = labels ? labels : "";
  for (int i = 0; i < 3; ++i) {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      texts[i] = rest;
      rest.clear();
      break;
    }
    texts[i] = rest.substr(0, comma);
    rest = rest.substr(comma + 1);
  }
  if (!rest.empty()) texts[3] = rest;
  return texts;
}

}  // namespace

// A null query brings LayerVolume back.
void SetVolumeQuery(VolumeQuery query) {
  std::lock_guard<std::mutex> lock(g_volumeMutex);
  g_volumeQuery = std::move(query);
}

// 0x400 forces 0x4000 in place of 0x8000, so 0x8400 becomes 0x4400. With the default on, options
// that name neither bit get 0x4000: 0x10000 becomes 0x14000.
uint32_t EffectiveOptions(uint32_t options, bool mode1Default) {
  if (options & 0x400) options = (options & ~0x8000u) | 0x4000u;
  if (mode1Default && !(options & 0xC000)) options |= 0x4000;
  return options;
}

int32_t LayoutFlags(uint32_t options, bool cdRecordable, bool afterLastSession) {
  // Of these three bits the highest one set decides alone; the rest is added on bits of its own.
  // Options 0x818200 on a recordable CD give 0x50 + 1 + 0x10000 = 0x10051, and 0x30051 after the
  // last session.
  int32_t layout = (options & 0x400) ? 0x1050 : (options & 0x200) ? 0x50 : (options & 0x100) ? 0x10 : 0;
  if (options & 0x8000) layout += 1;
  if (cdRecordable && (options & 0x800000) && (options & 0x10000)) layout += 0x10000;
  if (afterLastSession) layout += 0x20000;
  return layout;
}

// Packs two choices into one number, the high byte from 0x10000, 0x8000 and 0x4000, the low byte
// from the larger bits. Options 0x14000 give a high part of 2 + 0x10 = 0x12 and a low part of 1,
// so 0x1201.
int32_t ImageKind(uint32_t options) {
  const int32_t low = (options & 0x8000000) && (options & 0x10000) ? 0x20
                      : (options & 0x8000000)                      ? 0x10
                      : (options & 0x800000)                       ? 2
                                                                   : 1;
  int32_t high = (options & 0x10000) ? 2 : 1;
  if (options & 0x8000) high += 0x20;
  if (options & 0x4000) high += 0x10;
  return (high << 8) | low;
}

int32_t FileSystemRecordMode(uint32_t flags, int32_t medium) {
  const bool plus = medium == kMediumDvdPlusR || medium == kMediumDvdPlusRw || medium == kMediumDvdPlusRDl;
  // 0x20 outranks 0x10, which outranks 0x100. Flags 0x90 give 1 + 4 = 5 on most media, but 0 + 4 =
  // 4 on the DVD+R and DVD+RW kinds.
  int32_t mode = (flags & 0x20) ? 0 : (flags & 0x10) ? (plus ? 0 : 1) : (flags & 0x100) ? 2 : 0;
  if (flags & 0x80) mode += 4;
  return mode;
}

// Starts a job and gives it an empty file system, or one loaded from an earlier session. The
// additions, the boot image and the recording then work on that job until EndFileSystem. A failure
// after PzFSInit ends the file system again, so a handle other than 0 in the job stands for a
// usable one.
int32_t DiscWriterObject::BeginFileSystem(int32_t context, DriveId* drive, const char* labels, int32_t importSession,
                                          uint32_t options, int32_t buffers, int32_t) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive) return kNullPointer;
  uint32_t handle = 0;
  int32_t refused = 0;
  ContextRecord* started = StartJob(context, drive, &handle, &refused);
  if (!started) return refused;
  ContextRecord& record = *started;
  JobRecord& job = record.job;
  job.mediumKind = LoadedMedium(handle, version_);
  if (options & 0x400) {
    OutputDebugStringA("VsDiscWriter: the kit builds no UDF file system\n");
    return kFailed;
  }
  if (PzFSInit(&job.fileSystem) != PZ_OK) {
    job.fileSystem = 0;
    return kFailed;
  }
  const std::vector<std::string> texts = SplitLabels(labels);
  int32_t r = PzFSSetStrings(job.fileSystem, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (r == PZ_OK && importSession != 0) {
    // The caller counts sessions from 1, with 0 for no import, while the kit gets the number less
    // one: session 1 is passed as 0.
    r = PzFSLoadExisting(job.fileSystem, handle, importSession - 1, 0);
    if (r != PZ_OK && r != PZ_PARAMETER_ERROR) ReadErrorText(record, handle, r);
  }
  if (r != PZ_OK) {
    PzFSEnd(job.fileSystem);
    job.fileSystem = 0;
    return kFailed;
  }
  job.fileSystemOptions = options;
  job.buffers = buffers;
  job.importedSession = importSession;
  // Set last, so that only a fully prepared job carries this kind.
  job.kind = kJobFileSystem;
  return kOk;
}

// The job's file system, or null (and 3 for the slot) when the context has none.
static JobRecord* FileSystemJob(ContextRecord* record) {
  if (!record || !record->job.fileSystem) return nullptr;
  return &record->job;
}

// A failed addition ends the whole file system: the caller begins again.
static int32_t DropFileSystem(JobRecord& job) {
  PzFSEnd(job.fileSystem);
  job.fileSystem = 0;
  return kFailed;
}

int32_t DiscWriterObject::AddDirectory(int32_t context, const char* discPath) {
  return AddDirectoryEx(context, discPath, nullptr);
}

int32_t DiscWriterObject::AddDirectoryEx(int32_t context, const char* discPath, const char* sourceFolder) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  JobRecord* job = FileSystemJob(FindContext(context));
  if (!job || !discPath) return kFailed;
  struct stat info {};
  // The source folder only lends its hidden mark. When it is missing or is no folder, the
  // directory is still made, without the mark.
  const bool hidden = sourceFolder && ::stat(sourceFolder, &info) == 0 && S_ISDIR(info.st_mode) && IsHidden(sourceFolder);
  const int32_t r = PzFSNewDirEx(job->fileSystem, discPath, 0, 0, nullptr, hidden ? 0x100 : 0);
  // A directory that is there already counts as success, so callers may add the same parent more
  // than once.
  if (r != PZ_OK && r != PZ_DIRECTORY_EXISTS) return DropFileSystem(*job);
  return kOk;
}

int32_t DiscWriterObject::AddFile(int32_t context, const char* discPath, const char* sourceFile) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  JobRecord* job = FileSystemJob(FindContext(context));
  if (!job || !discPath || !sourceFile) return kFailed;
  // A source that cannot be read would put an empty file on the disc: refuse it, and keep the rest.
  FILE* source = std::fopen(sourceFile, "rb");
  struct stat info {};
  // The open stream is examined, not the path, so the check and the size belong to the file that
  // was opened. Folders and devices are refused here, with the file system kept.
  if (!source || ::fstat(fileno(source), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (source) std::fclose(source);
    return kBadFile;
  }
  std::fclose(source);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  int64_t created = 0, modified = 0;  // 0: the file's own times
  const uint32_t options = job->fileSystemOptions;
  // The current time is used only when 0x2000 is set and 0x1000 is not.
  if ((options & 0x2000) && !(options & 0x1000)) created = modified = NowAsFileTime();
  const int32_t flags = job->mediumKind == kMediumDvdPlusRDl && SameNoCase(BaseName(sourceFile), "VIDEO_TS.IFO") ? 0x200 : 0;
  const int32_t hidden = IsHidden(sourceFile) ? 0x100 : 0;
  const auto add = [&] {
    // The size travels in two halves: 5 GiB, 0x140000000, is passed as 1 and 0x40000000.
    return PzFSNewFileEx(job->fileSystem, discPath, sourceFile, created, modified, static_cast<uint32_t>(size >> 32),
                         static_cast<uint32_t>(size), flags, nullptr, nullptr, hidden);
  };
  int32_t r = add();
  // A later file replaces an earlier one at the same disc path. The second try is the last; if it
  // fails too, the file system is dropped.
  if (r == PZ_PATH_EXISTS) {
    if (PzFSErase(job->fileSystem, discPath) != PZ_OK) return DropFileSystem(*job);
    r = add();
  }
  if (r != PZ_OK) return DropFileSystem(*job);
  return kOk;
}

int32_t DiscWriterObject::SetBootImage(int32_t context, const char* imageFile, int32_t emulation) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!imageFile) return kNullPointer;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  JobRecord* job = FileSystemJob(FindContext(context));
  if (!job) return kFailed;
  // 288 gives code 3 and 0x1000000 gives 4; every other value, 0 included, falls back to 2.
  const int32_t code = emulation == 288 ? 3 : emulation == 0x1000000 ? 4 : 2;
  if (PzFSElTorito(job->fileSystem, code, imageFile, 1, 0) != PZ_OK) return DropFileSystem(*job);
  return kOk;
}

// Works out the layout, opens an input over the file system, and starts the recorder and then the
// input. Failing to read the disc leaves the file system for another try, but a failure from the
// layout on drops it.
int32_t DiscWriterObject::RecordFileSystem(int32_t context, uint32_t flags, int32_t speed, int32_t* sectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  ContextRecord& record = *FindContext(context);
  JobRecord* job = FileSystemJob(&record);
  if (!job || JobRuns(record)) return kFailed;
  int32_t mask = -2, blank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  if (PzGetDiscBasicInfo(handle, &mask, &blank, &status, &free, text) != PZ_OK) return kDiscInfoFailed;
  // The session and track numbers from before the recording are kept, so that EndFileSystem can
  // tell whether the disc has changed.
  if (flags & 0x10) {
    if (PzGetDiscAdvancedInfo(handle, &job->savedSessions, &job->savedTracks, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr) != PZ_OK) {
      return kDiscInfoFailed;
    }
    job->discExamined = 1;
  }
  const int32_t medium = MediumCodeOf(mask, version_);
  const uint32_t options = EffectiveOptions(job->fileSystemOptions, true);
  // Versions before 4 ignore the placement after the last session, and know no DVD-R DL.
  const bool after = (flags & 0x200) && version_ >= 4;
  // Keeps only the lowest set bit of the mask: 0x18 becomes 0x08.
  int32_t bit = mask & -mask;
  if (version_ < 4 && bit == PZ_MEDIUM_DVDR_DL) bit = 0;
  // With 0x100 the input of an earlier call is used again and nothing is computed. If there is
  // none, the test before PzRecord fails the call.
  if (!(flags & 0x100)) {
    const int32_t layout = LayoutFlags(options, medium == kMediumCdR || medium == kMediumCdRw, after);
    const int32_t method = FileSystemInputType(bit, options, options & 0x4000, job->importedSession != 0, false, blank);
    if (job->input) {
      PzInputClose(job->input);
      job->input = 0;
    }
    if (PzFSCompute(job->fileSystem, handle, layout) != PZ_OK ||
        PzInputFSOpen(&job->input, nullptr, &job->totalSectors, job->fileSystem, method) != PZ_OK) {
      job->input = 0;
      return DropFileSystem(*job);
    }
  }
  if (sectors) *sectors = job->totalSectors;
  const int32_t mode = FileSystemRecordMode(flags, medium);
  if (speed == 0) speed = PickSpeed(context, kCurrentDrive, 0xFFFFFFFFu, true);
  // A buffer count outside 1 to 128 is replaced by 8, not cut to the nearest limit.
  if (job->buffers < 1 || job->buffers > 128) job->buffers = 8;
  if (!job->input || PzRecord(handle, job->input, speed * 10, mode) != PZ_OK ||
      PzInputStart(job->input, job->buffers) != PZ_OK) {
    DropFileSystem(*job);
    if (job->input) PzInputClose(job->input);
    job->input = 0;
    return kFailed;
  }
  job->recordDrive = handle;
  return kOk;
}

// Shared body of the two image exports. It takes no guard itself, so its callers must hold the API
// guard. A failure here closes the input but keeps the file system, so the caller can try another
// path.
int32_t DiscWriterObject::FileSystemImage(int32_t context, const char* imagePath, int32_t* sectors, bool checked) {
  if (!imagePath) return kNullPointer;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  if (std::strlen(imagePath) > kMaxPathLength) return kBadFile;
  ContextRecord& record = *FindContext(context);
  JobRecord* job = FileSystemJob(&record);
  if (!job || JobRuns(record)) return kFailed;
  const uint32_t options = EffectiveOptions(job->fileSystemOptions, false);
  // An input from an earlier call must be closed before its handle is overwritten below.
  if (job->input) {
    PzInputClose(job->input);
    job->input = 0;
  }
  if (PzFSCompute(job->fileSystem, 0, LayoutFlags(options, false, false)) != PZ_OK ||
      PzInputFSOpen(&job->input, nullptr, &job->totalSectors, job->fileSystem, ImageKind(options)) != PZ_OK) {
    job->input = 0;
    return kFailed;
  }
  if (sectors) *sectors = job->totalSectors;
  if (checked) {
    // The folder that will hold the image, not a drive letter, names the volume.
    const VolumeFacts volume = QueryVolume(FolderOf(imagePath));
    if (!volume.known) return kNullPointer;
    // The sector count is widened as unsigned, so that the product is made in 64 bits: 350000
    // sectors are 716800000 bytes. The refusals below leave the input open for the next call or
    // EndFileSystem to close.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(job->totalSectors)} * 2048;
    if (bytes > volume.freeBytes) return kNoSpace;
    // The limits are 2 GiB for FAT, reached at 1048576 sectors, and 4 GiB for FAT32, at 2097152.
    // An image of exactly that size is refused as well.
    if (volume.fileSystem == "FAT" && bytes >= (uint64_t{1} << 31)) return kTooLargeForFat;
    if (volume.fileSystem == "FAT32" && bytes >= (uint64_t{1} << 32)) return kTooLargeForFat;
  }
  if (PzDI(imagePath, &job->image, job->input, checked ? 32 : 0) != PZ_OK || PzInputStart(job->input, 8) != PZ_OK) {
    PzInputClose(job->input);
    job->input = 0;
    job->image = 0;
    return kFailed;
  }
  // The path and the kind tell EndFileSystem to look for the part file and move it into place.
  if (checked) std::snprintf(job->imagePath, sizeof job->imagePath, "%s", imagePath);
  job->kind = checked ? kJobFileSystemImageChecked : kJobFileSystemImage;
  return kOk;
}

int32_t DiscWriterObject::FileSystemToImage(int32_t context, const char* imagePath, int32_t* sectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  return FileSystemImage(context, imagePath, sectors, false);
}

int32_t DiscWriterObject::FileSystemToHardDiskImage(int32_t context, const char* imagePath, int32_t* sectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  return FileSystemImage(context, imagePath, sectors, true);
}

int32_t DiscWriterObject::DriveToImage(int32_t context, DriveId* drive, const char* imagePath, int32_t* sectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive || !imagePath) return kNullPointer;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  if (std::strlen(imagePath) > kMaxPathLength) return kBadFile;
  ContextRecord& record = *FindContext(context);
  if (JobRuns(record)) return kFailed;
  // The record is reset just below, which would lose these handles, so whatever an earlier job
  // left open is ended first. This comes after the check that no job is running.
  if (record.job.fileSystem) PzFSEnd(record.job.fileSystem);
  if (record.job.input) PzInputClose(record.job.input);
  record.job = JobRecord{};
  JobRecord& job = record.job;
  if (PzInputDriveOpen(&job.input, nullptr, &job.totalSectors, handle, 0x80000000u, 0) != PZ_OK) {
    job = JobRecord{};
    return kFailed;
  }
  if (sectors) *sectors = job.totalSectors;
  if (PzDI(imagePath, &job.image, job.input, 0) != PZ_OK || PzInputStart(job.input, 8) != PZ_OK) {
    PzInputClose(job.input);
    job = JobRecord{};
    return kFailed;
  }
  job.kind = kJobDriveToImage;
  return kOk;
}

int32_t DiscWriterObject::EndFileSystem(int32_t context) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  ContextRecord* record = FindContext(context);
  if (!record) return kUnknownContext;
  // The result is not tested: the input and the file system are ended even when the drive cannot
  // be resolved. The handle is tested before the disc is read again.
  ResolveDrive(context, &drive, &handle);
  JobRecord& job = record->job;
  if (job.kind == kJobFileSystemImageChecked && job.imagePath[0]) {
    // The finished image takes the path in one step; a failed one leaves what was there.
    const std::string part = std::string(job.imagePath) + "01a";
    int32_t position = 0, total = 0;
    struct stat info {};
    // Complete means that the kit reports no error and the part file has exactly the expected
    // size: 1000 sectors must give 2048000 bytes. This needs the image handle and the sector
    // count, so it comes before the job is cleared.
    const bool complete = job.image && PzComoVa(job.image, nullptr, &position, &total, nullptr, nullptr) == PZ_OK &&
                          ::stat(part.c_str(), &info) == 0 &&
                          static_cast<uint64_t>(info.st_size) == uint64_t{static_cast<uint32_t>(job.totalSectors)} * 2048;
    if (complete) {
      std::rename(part.c_str(), job.imagePath);
    } else {
      ::unlink(part.c_str());
    }
  }
  // The input reads from the file system, so it is closed first. Both handles are zeroed after
  // that, so a further call after the early return below ends nothing twice.
  if (job.input) PzInputClose(job.input);
  if (job.fileSystem) PzFSEnd(job.fileSystem);
  job.input = 0;
  job.fileSystem = 0;
  // Only a recording started with flag 0x10 has numbers to compare.
  if (job.discExamined && handle) {
    int32_t sessions = 0, tracks = 0, mask = -2, blank = 0, status = 0, free = 0;
    char text[kPzTextBytes];
    if (PzGetDiscBasicInfo(handle, &mask, &blank, &status, &free, text) != PZ_OK ||
        PzGetDiscAdvancedInfo(handle, &sessions, &tracks, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                              nullptr, nullptr, nullptr, nullptr) != PZ_OK) {
      return kDiscInfoFailed;
    }
    if (sessions != job.savedSessions || tracks != job.savedTracks) {
      // Cycling the tray makes the system read the new contents.
      PzEject(handle, 2);
      PzGetReadyStatus(handle);
      PzWait(500);
      PzEject(handle, 4);
    }
  }
  // Wipes the options, the path and the saved numbers, so that nothing carries over into the
  // context's next job.
  job = JobRecord{};
  return kOk;
}

}  // namespace discwriter
