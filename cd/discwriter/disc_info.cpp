// Speed lists, the disc's state and content, the loaded medium, images and tracks.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cd/discwriter/classify.h"
#include "cd/discwriter/medium.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"
#include "user/ui_forwarders.h"

namespace discwriter {

namespace {

using namespace disc_writer;

// Upper bound for the description file in GetImageInfoEx; a larger one is refused before PzDIInfo
// gets to parse it.
constexpr int64_t kMaxDescriptionBytes = 1 << 20;
// Entries per speed list, so list i of a caller's array starts at i * kList.
constexpr int kList = kSpeedListLength;

struct Basic {
  int32_t medium = -2, blank = 0, status = 0, free = 0;
};
// The medium field is passed in as well as out: -2 goes in for a re-read, 0 otherwise. It must
// therefore be set before the call.
bool ReadBasic(uint32_t handle, Basic* b, bool reRead = true) {
  char text[kPzTextBytes];
  b->medium = reRead ? -2 : 0;
  return PzGetDiscBasicInfo(handle, &b->medium, &b->blank, &b->status, &b->free, text) == PZ_OK;
}

// The speed arrays have one entry more than kPzMaxSpeeds and start zeroed, as a zero ends a kit
// list.
struct Advanced {
  int32_t sessions = 0, tracks = 0, capacity = -1, dvdKind = 0, discAtOnce = 0;
  int32_t read[kPzMaxSpeeds + 1] = {}, write[kPzMaxSpeeds + 1] = {};
};
bool ReadAdvanced(uint32_t handle, Advanced* a) {
  return PzGetDiscAdvancedInfo(handle, &a->sessions, &a->tracks, &a->capacity, a->read, a->write, nullptr, &a->dvdKind,
                               &a->discAtOnce, 0, nullptr, nullptr, nullptr, nullptr) == PZ_OK;
}

// A kit speed list in whole x, slowest first, -1 ended.
void SlowestFirst(const int32_t* kit, int32_t* out) {
  // The kit lists tenths of x, fastest first and ended by zero. So 480, 240, 40, 0 gives n = 3 and
  // comes out as 4, 24, 48, -1. `out` needs room for n + 1 entries.
  int n = 0;
  while (n < kPzMaxSpeeds && kit[n]) ++n;
  for (int i = 0; i < n; ++i) out[i] = kit[n - 1 - i] / 10;
  out[n] = -1;
}

// kB/s of the capabilities page in whole x, rounded.
int32_t SpeedX(uint32_t kbs) {
  // One x is 176400 bytes per second. 8467 kB/s makes 8467000 bytes, which is 47 x with 176200
  // left over; that is more than half, so the result is 48. An exact half rounds down.
  const uint64_t bytes = uint64_t{kbs} * 1000;
  return static_cast<int32_t>(bytes / 176400 + (bytes % 176400 > 88200 ? 1 : 0));
}

// The first volume descriptor of the disc's first track, read through the kit's sector reader.
void ReadSector16(uint32_t drive, int32_t trackFlags, uint8_t* out) {
  // The track type selects the form in which the kit delivers the sector, and with it the copy
  // below. When opening or reading fails, `out` keeps the zeros its caller put there, and no
  // signature will match.
  const bool audio = trackFlags & PZ_TRACK_AUDIO;
  uint32_t reader = 0;
  if (PzGetSectorsOpen(&reader, drive, audio ? 0x2000 : 0x4000, 0, 0) != PZ_OK) return;
  std::vector<uint8_t> block(2352);
  if (PzGetSectors(reader, 16, 1, block.data()) == PZ_OK) {
    if (audio) {
      // A whole 2352-byte sector has 16 bytes of sync and header before its data. Skipping 8 of
      // them puts byte 16 of the sector at out + 8, where the descriptor is expected.
      std::memcpy(out, block.data() + 8, 2352 - 8);
    } else {
      // Here the block is the 2048 data bytes alone. They go in behind the 8 subheader bytes,
      // which stay zero.
      std::memcpy(out + 8, block.data(), 2048);
    }
  }
  // Reached after a failed read too, so a reader that was opened is closed on both paths.
  PzGetSectorsClose(reader);
}

// The same from an image's first part file; a file error is shown to the user.
void ReadImageSector16(const char* path, int32_t blockSize, uint8_t* out) {
  const std::string part = std::string(path) + "01a";
  // The suffix is appended to the full path, extension included: "a.img" becomes "a.img01a".
  std::ifstream file(part, std::ios::binary);
  std::vector<char> block(static_cast<size_t>(blockSize));
  // Sector 16 begins at 16 times the block size, 37632 for 2352-byte blocks. A file too short for
  // the whole block fails here as well.
  if (!file || !file.seekg(int64_t{16} * blockSize) || !file.read(block.data(), blockSize)) {
    MessageBoxA(nullptr, ("The image part " + part + " cannot be read.").c_str(), "VsDiscWriter", 0x10);
    return;
  }
  if (blockSize == 2048) {
    std::memcpy(out + 8, block.data(), 2048);
  } else if (blockSize == 2336) {
    // A 2336-byte block begins with its own 8-byte subheader, so it already has the layout of
    // `out`.
    std::memcpy(out, block.data(), 2336);
  } else {
    std::memcpy(out, block.data() + 8, 2352 - 8);
  }
}

}  // namespace

// Fills three CD and three DVD lists: reading, write-once and rewritable, in that order. With a
// disc loaded the speeds come from the kit; without one they come from the drive's capabilities
// page. A list for a medium the drive does not handle stays empty, just its -1.
int32_t DiscWriterObject::GetSpeedLists(int32_t context, DriveId* drive, int32_t* cdLists, int32_t* dvdLists,
                                        int32_t* features) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive || !cdLists || !dvdLists || !features) return kNullPointer;
  // `features` is an input too, -2 asking for a re-read, so it has to be looked at before it is
  // cleared.
  const bool reRead = *features == -2;
  *features = 0;
  // Ends all six lists at once, so that an early return still leaves the caller with valid, empty
  // ones.
  for (int i = 0; i < 3; ++i) cdLists[i * kList] = dvdLists[i * kList] = -1;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  const DriveRecord& record = FindContext(context)->drive;
  const int32_t f = record.features, c = record.capabilities;
  *features = SpeedListFeatures(f, c, version_);

  const bool ready = PzGetReadyStatus(handle) == PZ_OK;
  const bool cdRead = c & 0x3F, cdR = c & 0x12, cdRw = c & 0x24;
  const bool dvdRead = c & 0x3FC0, dvdOnce = c & 0x3280;
  // The 0x1000 capability counts only while a disc is ready.
  const bool dvdRewritable = (c & 0x500) || (ready && (c & 0x1000));
  const bool present[6] = {cdRead, cdR, cdRw, dvdRead, dvdOnce, dvdRewritable};
  // Runs parallel to `present`: index i is the same kind of medium in both, and i + 3 is the DVD
  // counterpart of CD list i.
  int32_t* lists[6] = {cdLists, cdLists + kList, cdLists + 2 * kList, dvdLists, dvdLists + kList, dvdLists + 2 * kList};
  if (ready) {
    Basic basic;
    Advanced adv;
    if (!ReadBasic(handle, &basic, reRead) || !ReadAdvanced(handle, &adv)) return kDiscInfoFailed;
    // The kit's write speeds are the loaded medium's: a CD-R or CD-RW disc names the one list they
    // belong to, and the other medium's list stays empty rather than claim them.
    const int32_t medium = MediumCodeOf(basic.medium, version_);
    const bool onlyCdR = medium == kMediumCdR, onlyCdRw = medium == kMediumCdRw;
    for (int i = 0; i < 6; ++i) {
      if ((i == 1 && onlyCdRw) || (i == 2 && onlyCdR)) continue;
      // Lists 0 and 3 are the reading ones; the other four share the kit's write speeds.
      if (present[i]) SlowestFirst(i == 0 || i == 3 ? adv.read : adv.write, lists[i]);
    }
    return kOk;
  }
  // Without a disc the drive's capabilities page gives its fastest speeds.
  uint8_t page[255] = {};
  // MODE SENSE (10) for page 0x2A, with block descriptors switched off and room for 255 bytes.
  // Without descriptors the page follows the 8-byte header directly, which is what subspan(8)
  // below relies on.
  const uint8_t cdb[10] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 255, 0};
  const char name[3] = {record.letter, ':', 0};
  int32_t readX = 0, writeX = 0;
  if (PzCommand(name, cdb, 10, 1, page, sizeof page, 4000) == PZ_OK) {
    const vs::kernel::ByteReader p(std::span<const uint8_t>(page).subspan(8));
    // Bytes 8 and 18 of the page hold the highest read and write speeds, in kB/s and big-endian.
    readX = SpeedX(p.U16BeAt(8));
    writeX = SpeedX(p.U16BeAt(18));
  }
  // A speed of zero, also when the command failed, is given as 1, so a medium the drive handles
  // does not end up with an empty list. Both writable CD lists get the same write speed.
  const int32_t values[3] = {readX ? readX : 1, writeX ? writeX : 1, writeX ? writeX : 1};
  for (int i = 0; i < 3; ++i) {
    if (present[i]) {
      lists[i][0] = values[i];
      lists[i][1] = -1;
    }
    // The page speeds above are worked out in CD x, so the DVD lists just get 1 here.
    if (present[i + 3]) {
      lists[i + 3][0] = 1;
      lists[i + 3][1] = -1;
    }
  }
  return kOk;
}

// Works out the session and track counts first, builds a layout from them, then derives the state
// and the content code. Each output may be null. They are reset before the drive is resolved, so a
// refused call leaves the unknown codes and zeros.
int32_t DiscWriterObject::GetDiscStatus(int32_t context, DriveId* drive, int32_t* state, int32_t* content,
                                        int32_t* erasable, int32_t* trackCount, int32_t* usedSectors,
                                        int32_t* freeSectors) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive) return kNullPointer;
  // Null outputs are pointed at these, which spares the rest of the method from testing them.
  int32_t dummy[6];
  if (!state) state = &dummy[0];
  if (!content) content = &dummy[1];
  if (!erasable) erasable = &dummy[2];
  if (!trackCount) trackCount = &dummy[3];
  if (!usedSectors) usedSectors = &dummy[4];
  if (!freeSectors) freeSectors = &dummy[5];
  *state = kDiscUnknown;
  *content = kContentUnknown;
  *erasable = *trackCount = *usedSectors = *freeSectors = 0;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  const DriveRecord& record = FindContext(context)->drive;
  if (PzGetReadyStatus(handle) != PZ_OK) return kNotReady;
  Basic basic;
  Advanced adv;
  if (!ReadBasic(handle, &basic) || !ReadAdvanced(handle, &adv)) return kDiscInfoFailed;
  const int32_t medium = MediumCodeOf(basic.medium, version_);
  const bool rewritableDvd = medium == kMediumDvdRw || medium == kMediumDvdPlusRw;
  // With status 1 the kit's final track is left out: 5 tracks give index 3 and a count of 4, where
  // otherwise they give index 4 and a count of 5. Rewritable DVDs keep their final track whatever
  // the status.
  const int32_t lastTrack = rewritableDvd || basic.status != 1 ? adv.tracks - 1 : adv.tracks - 2;
  int32_t sessions = adv.sessions;
  // Any status but 0 drops the last session from the layout, again except on rewritable DVDs.
  if (basic.status != 0 && !rewritableDvd) --sessions;
  int32_t lastFlags = 0, start = 0, length = 0, pregap = 0;
  // Uses the kit's own count, not the reduced one, so the flags may be those of a session that the
  // layout leaves out.
  if (adv.sessions > 0) PzGetDiscSessionInfo(handle, adv.sessions - 1, nullptr, nullptr, &lastFlags);
  if (lastTrack >= 0) PzGetDiscTrackInfo(handle, lastTrack, &start, &length, &pregap, nullptr, nullptr, 0);
  *usedSectors = basic.blank ? 0 : start + length;
  DiscLayout layout;
  for (int32_t s = 0; s < sessions; ++s) {
    SessionEntry entry{s, 0, 0, 0};
    // A session that cannot be read is left out together with its tracks.
    if (PzGetDiscSessionInfo(handle, s, &entry.firstTrack, &entry.count, &entry.flags) != PZ_OK) continue;
    layout.sessions.push_back(entry);
    for (int32_t t = entry.firstTrack; t < entry.firstTrack + entry.count; ++t) {
      TrackLayout track{t, 0};
      PzGetDiscTrackInfo(handle, t, nullptr, nullptr, nullptr, nullptr, &track.flags, 0);
      layout.tracks.push_back(track);
    }
  }
  *freeSectors = medium == kMediumDvdPlusRw && adv.capacity > 0 ? adv.capacity - *usedSectors : basic.free;
  // A disc with nothing free counts as closed even when its status is not 0.
  const bool open = basic.status != 0 && *freeSectors != 0;
  // Kept as a lambda because it may read the disc, which a blank one is spared.
  const auto classify = [&] {
    std::vector<uint8_t> sector(kSector16Bytes, 0);
    // The descriptor is read for closed CDs only. In other cases the buffer stays zero and the
    // signature tests in ClassifyContent fail.
    if (IsCdMedium(medium) && !open && !layout.tracks.empty()) ReadSector16(handle, layout.tracks[0].flags, sector.data());
    char info[32];
    std::snprintf(info, sizeof info, "%c:%s", record.letter, "\\VCD\\INFO.VCD");
    return ClassifyContent(medium, open, layout, sector.data(), PzFileCheck(info) == PZ_OK);
  };
  if (medium == kMediumCdRom || medium == kMediumDvdRom) {
    *state = kDiscClosed;
    *content = classify();
  } else if (medium == kMediumDvdRam) {
    *state = kDiscOpen;
    *content = classify();
  } else if (medium != kMediumNone) {
    // Blank is settled before the session flags are looked at, because a blank disc has a state
    // and content code of its own.
    if (basic.blank) {
      *state = kDiscBlank;
      *content = kContentBlank;
    } else {
      *state = (lastFlags & 0x6200) ? kDiscClosed : kDiscOpen;
      *content = classify();
    }
  }
  *erasable = (record.capabilities & basic.medium) && (basic.medium & kPzRewritableMedia) ? 1 : 0;
  *trackCount = basic.blank ? 0 : lastTrack + 1;
  return kOk;
}

// Each output may be null, and those given are reset before the drive is resolved. The medium code
// is written to two places, and the last parameter is not used.
int32_t DiscWriterObject::GetMediumInfo(int32_t context, DriveId* drive, int32_t* medium, int32_t* kitFlag,
                                        int32_t* lastTrackFlag, int32_t* mediumAgain, int32_t*) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive) return kNullPointer;
  if (medium) *medium = kMediumNone;
  if (kitFlag) *kitFlag = 0;
  if (lastTrackFlag) *lastTrackFlag = 0;
  if (mediumAgain) *mediumAgain = kMediumNone;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  if (PzGetReadyStatus(handle) != PZ_OK) return kNotReady;
  Basic basic;
  Advanced adv;
  if (!ReadBasic(handle, &basic) || !ReadAdvanced(handle, &adv)) return kDiscInfoFailed;
  const int32_t code = MediumCodeOf(basic.medium, version_);
  if (medium) *medium = code;
  if (mediumAgain) *mediumAgain = code;
  // The kit's eighth advanced value: the last session written in one piece.
  if (kitFlag) *kitFlag = adv.discAtOnce == 1 ? 1 : 0;
  // The flag is taken from the first track of the last session, so that session is asked for its
  // first track index beforehand. If either call fails, the output stays 0.
  if (lastTrackFlag && adv.sessions > 0) {
    int32_t first = 0, flags = 0;
    if (PzGetDiscSessionInfo(handle, adv.sessions - 1, &first, nullptr, nullptr) == PZ_OK &&
        PzGetDiscTrackInfo(handle, first, nullptr, nullptr, nullptr, nullptr, &flags, 0) == PZ_OK) {
      *lastTrackFlag = flags & 0x10000 ? 1 : 0;
    }
  }
  return kOk;
}

// The answer starts at 1, which also stands for a blank disc and for kinds not in the mapping
// below. The last parameter is not used.
int32_t DiscWriterObject::GetDvdContent(int32_t context, DriveId* drive, int32_t* code, int32_t*) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!drive || !code) return kNullPointer;
  *code = 1;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, drive, &handle)) return r;
  if (PzGetReadyStatus(handle) != PZ_OK) return kNotReady;
  Basic basic;
  Advanced adv;
  if (!ReadBasic(handle, &basic) || !ReadAdvanced(handle, &adv)) return kDiscInfoFailed;
  if (basic.blank) return kOk;
  *code = adv.dvdKind == 2 ? 16 : adv.dvdKind == 8 ? 4 : adv.dvdKind == 16 ? 2 : 1;
  return kOk;
}

// Takes no mutex itself; GetImageInfoEx does that.
int32_t DiscWriterObject::GetImageInfo(int32_t context, const char* path, int32_t* content, int32_t* tracks,
                                       int32_t* sectors) {
  return GetImageInfoEx(context, path, content, tracks, sectors, nullptr, nullptr);
}

// Reads the image's description through the kit, builds the same kind of layout as for a loaded
// disc and classifies it. A drive must resolve first although the data comes from files. Outputs
// may be null and are reset before the first check that can refuse the call, apart from the mutex.
int32_t DiscWriterObject::GetImageInfoEx(int32_t context, const char* path, int32_t* content, int32_t* tracks,
                                         int32_t* sectors, int32_t* medium, int32_t* mediumAgain) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (content) *content = kContentUnknown;
  if (tracks) *tracks = 0;
  if (sectors) *sectors = 0;
  if (medium) *medium = kMediumNone;
  if (mediumAgain) *mediumAgain = kMediumNone;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  if (!path) return kNullPointer;
  if (PzFileCheck(path) != PZ_OK) return kBadFile;
  if (std::strlen(path) > 255) return kPathTooLong;
  struct stat info {};
  if (::stat(path, &info) != 0 || info.st_size > kMaxDescriptionBytes) return kBadFile;
  int32_t mask = 0, sessionCount = 0, trackCount = 0;
  if (PzDIInfo(path, &mask, &sessionCount, &trackCount, nullptr, 0, nullptr) != PZ_OK) return kFailed;
  DiscLayout layout;
  for (int32_t s = 0; s < sessionCount; ++s) {
    SessionEntry entry{s, 0, 0, 0};
    if (PzGetDISessionInfo(path, s, &entry.firstTrack, &entry.count, &entry.flags) == PZ_OK) layout.sessions.push_back(entry);
  }
  // The image counts as open when its last readable session lacks the closed flag.
  const bool lastOpen = !layout.sessions.empty() && !(layout.sessions.back().flags & PZ_SESSION_CLOSED);
  // An open last session is taken out of the layout, so its tracks do not affect the content code.
  // A sole session stays, or there would be nothing to classify.
  if (lastOpen && layout.sessions.size() > 1) layout.sessions.pop_back();
  int32_t firstBlock = 2048;
  int32_t total = 0;
  for (int32_t t = 0; t < trackCount; ++t) {
    int32_t start = 0, length = 0, flags = 0, block = 0;
    if (PzGetDITrackInfo(path, t, &start, &length, nullptr, nullptr, &flags, 0, &block) != PZ_OK) continue;
    // The first track's mode gives the block size with which sector 16 is located later. Mode 1 is
    // tested first, and 2048 also serves for a track with no known mode.
    if (t == 0) firstBlock = flags & PZ_TRACK_MODE1 ? 2048 : flags & PZ_TRACK_MODE2 ? 2336 : flags & PZ_TRACK_AUDIO ? 2352 : 2048;
    // An end position, not a sum: a last track at 15000 with length 3000 gives 18000. Tracks whose
    // start or length is -1 do not change it.
    if (start != -1 && length != -1) total = start + length;
    // Tracks of a session removed above fail this test, though they still count towards `total`.
    const bool inLayout = std::any_of(layout.sessions.begin(), layout.sessions.end(), [t](const SessionEntry& s) {
      return t >= s.firstTrack && t < s.firstTrack + s.count;
    });
    if (inLayout) layout.tracks.push_back({t, flags});
  }
  const int32_t code = MediumCodeOf(mask, version_);
  if (sectors) *sectors = total;
  // With an open last session one track is taken off, so 3 becomes 2, but a single track is still
  // reported.
  if (tracks) *tracks = lastOpen && trackCount > 1 ? trackCount - 1 : trackCount;
  if (medium) *medium = code;
  if (mediumAgain) *mediumAgain = code;
  // The part file is opened only if the content is wanted, so without that output no message box
  // can appear.
  if (content) {
    std::vector<uint8_t> sector(kSector16Bytes, 0);
    if (IsCdMedium(code) && !lastOpen && !layout.tracks.empty()) ReadImageSector16(path, firstBlock, sector.data());
    *content = ClassifyContent(code, lastOpen, layout, sector.data(), false);
  }
  return kOk;
}

// `track` counts from 1, while the kit counts from 0, hence the track - 1 below. A number of 0 or
// less is refused with the null pointer code.
int32_t DiscWriterObject::GetTrackInfo(int32_t context, int32_t track, int32_t* session, int32_t* kind,
                                       int32_t* pregap, int32_t* start, int32_t* length) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return kFailed;
  if (!session || !kind || !pregap || !start || !length || track <= 0) return kNullPointer;
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  if (PzGetReadyStatus(handle) != PZ_OK) return kNotReady;
  Advanced adv;
  if (!ReadAdvanced(handle, &adv)) return kDiscInfoFailed;
  // The kit's gap may come with a minus sign; the caller gets its size, so -150 becomes 150.
  int32_t flags = 0, gap = 0;
  if (PzGetDiscTrackInfo(handle, track - 1, start, length, &gap, nullptr, &flags, 0) != PZ_OK) return kFailed;
  *pregap = gap < 0 ? -gap : gap;
  if (flags & PZ_TRACK_AUDIO) {
    *kind = 0;
  } else if (flags & PZ_TRACK_MODE1) {
    *kind = 1;
  } else if (flags & PZ_TRACK_MODE2) {
    *kind = 2;
  }
  // Looks for the session whose range holds the track. If session index 1 has first 5 and count 3,
  // it holds the caller's tracks 6 to 8, and 2 is returned.
  for (int32_t s = 0; s < adv.sessions; ++s) {
    int32_t first = 0, count = 0;
    if (PzGetDiscSessionInfo(handle, s, &first, &count, nullptr) == PZ_OK && track - 1 >= first &&
        track - 1 < first + count) {
      *session = s + 1;
      break;
    }
  }
  return kOk;
}

}  // namespace discwriter
