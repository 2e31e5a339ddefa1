// The image drive: identity, fixed answers, disc and track information, reading and CD-TEXT reading.
#include "cd/drives/drive_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kernel/modules.h"
#include "kernel/paths.h"
#include "kernel/system_info.h"
#include "kernel/tempfiles.h"
#include "kernel/time.h"

using namespace drivelib::image;

namespace {

// Caps the free space reported by ReadTrackInformation and GetDiscSize, however large the volume
// is.
constexpr uint32_t kMaxDiscBlocks = 360000;
// Turns free bytes into blocks and sizes the read buffer in GetReadAbility, so a block size from
// GetBlockSize must not exceed it there.
constexpr uint32_t kRawBlock = 2352;

// The records of a session's table that its track numbers cover.
size_t UsedTracks(const SessionHeader& session) {
  // A first track of 0 marks a session without tracks. The result is also bounded by trackCount
  // and kMaxTracks, so callers may index session.tracks with anything below it. First 3, last 5
  // and a trackCount of 2 give 2.
  if (session.firstTrack == 0 || session.lastTrack < session.firstTrack) return 0;
  return std::min<size_t>({size_t{session.lastTrack} - session.firstTrack + 1, session.trackCount, kMaxTracks});
}

// A one-entry speed list for the caller to free; null, count untouched, when memory runs out.
uint8_t* OneSpeed(uint8_t speed, uint32_t* count) {
  uint8_t* speeds = static_cast<uint8_t*>(std::malloc(1));
  if (!speeds) return nullptr;
  speeds[0] = speed;
  if (count) *count = 1;
  return speeds;
}

}  // namespace

// The support table is filled here, so GetSupportFunction can answer before an image is open.
CDriveImage::CDriveImage() { SetSupportFunction(); }

CDriveImage::~CDriveImage() = default;

void CDriveImage::SetSupportFunction() {
  // Starting from a fresh structure puts the members not named below back to their defaults on a
  // repeated call.
  support_ = SupportFunction{};
  support_.SessionAtOnce = 1;
  support_.TrackAtOnce = 1;
  support_.MultisessionCopyTest = 1;
  support_.MultisessionSAO = 1;
  support_.TestWriteReset = 1;
  support_.ReadCommand = 1;
  support_.CdText = 1;
  support_.ReadMax = 100;
  support_.RWriteMax = 1;
  support_.RWWriteMax = 1;
}

// Keeps the four values until the next call; GetErrorData hands them out.
void CDriveImage::SetErrorData(uint8_t opcode, uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  errorOpcode_ = opcode;
  errorSenseKey_ = senseKey;
  errorAsc_ = asc;
  errorAscq_ = ascq;
}

// Writes just these five members; the rest of the caller's structure stays as it was.
void CDriveImage::GetErrorData(SENSE* sense) {
  if (!sense) return;
  sense->opcode = errorOpcode_;
  sense->responseCode = 0;
  sense->senseKey = errorSenseKey_;
  sense->asc = errorAsc_;
  sense->ascq = errorAscq_;
}

// This overload discards its argument, so the stored error remains what the four-value overload
// last set.
void CDriveImage::SetErrorData(SENSE) {}

// Ready means an open file together with a known name. Most reading methods ask this first and
// pass its result on.
uint32_t CDriveImage::TestUnitReady() {
  if (file_ && !fileName_.IsEmpty()) return drivelib::kDone;
  return Fail(drivelib::kNotReady);
}

// Yields an empty name while the drive is not ready, and that case goes through Fail like any
// other readiness check.
CString CDriveImage::GetImageDriveFileName() { return TestUnitReady() == drivelib::kDone ? fileName_ : CString(); }

// Answers without an open image, and a null pointer also counts as done.
uint32_t CDriveImage::Inquiry(SCSI_InquiryData* data) {
  if (!data) return drivelib::kDone;
  data->driveIndex = 0xFF;
  data->hostAdapter = 0;
  data->target = 0;
  data->deviceType = 0x80;
  // sizeof of a literal includes its terminating zero, so 7 bytes go to vendor and 11 to product;
  // both fields need at least that room.
  std::memcpy(data->vendor, "VELNOR", sizeof "VELNOR");
  std::memcpy(data->product, "IMAGE DISC", sizeof "IMAGE DISC");
  return drivelib::kDone;
}

void CDriveImage::GetSupportFunction(SupportFunction* support) {
  if (support) *support = support_;
}

// The value matches ReadMax in the support table, so the two have to be changed together.
uint8_t* CDriveImage::GetReadSupportSpeed(uint32_t* count) { return OneSpeed(100, count); }

uint8_t* CDriveImage::GetWriteSupportSpeed(uint32_t* count) { return OneSpeed(1, count); }

// Fixed figures, with no measurement. The speed is in tenths, so 1000 means 100.0 and agrees with
// GetReadSupportSpeed. GetReadAbility is the method that times real reads.
uint32_t CDriveImage::GetReadAbilityEachTrack(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t, CueSheet*, int32_t,
                                              int32_t, int32_t) {
  if (kbPerSecond) *kbPerSecond = 1000000;
  if (speedTenths) *speedTenths = 1000;
  return drivelib::kDone;
}

// Adds the drive index from Inquiry to the sum over the track list. When no track list can be read
// MakeSerialNo gives 0, so the serial is the index alone and the call still reports done.
int32_t CDriveImage::GetVolumeSerialNo(uint32_t* serial) {
  SCSI_InquiryData identity{};
  Inquiry(&identity);
  if (serial) *serial = MakeSerialNo() + identity.driveIndex;
  return drivelib::kDone;
}

// Reports readiness and leaves the position structure untouched.
int32_t CDriveImage::GetCurrentPosition(CurrentPosition*) { return static_cast<int32_t>(TestUnitReady()); }
uint32_t CDriveImage::SynchronizeCache(int32_t) { return TestUnitReady(); }

uint32_t CDriveImage::GetBlankDiscTime(int32_t* seconds, uint8_t) {
  if (seconds) *seconds = 1;
  return drivelib::kDone;
}

uint32_t CDriveImage::GetLeadInLeadOutSize() { return 11400; }

// Nothing to do for a file: done.
uint32_t CDriveImage::LockUnlockDrive(int32_t) { return 1; }
int32_t CDriveImage::SetReadSpeed(int32_t) { return 1; }
int32_t CDriveImage::SetWriteSpeed(int32_t) { return 1; }
int32_t CDriveImage::PreventAllowMedium(uint8_t) { return 1; }
int32_t CDriveImage::LoadUnload(uint8_t) { return 1; }
int32_t CDriveImage::StartStopUnit(uint8_t) { return 1; }
int32_t CDriveImage::Seek(uint32_t) { return 1; }
uint32_t CDriveImage::ReserveRelease(int32_t) { return 1; }
uint32_t CDriveImage::SetBlockDescriptor(ReadParam&) { return 1; }
uint32_t CDriveImage::SetDensityCode(uint8_t) { return 1; }
int32_t CDriveImage::Rezero() { return 1; }
int32_t CDriveImage::IsBarCode() { return 1; }
int32_t CDriveImage::IsISRC() { return 1; }
int32_t CDriveImage::IsUPC() { return 1; }
uint32_t CDriveImage::ResetTestWriteFlag() { return 1; }
uint32_t CDriveImage::CheckSupportCommand() { return 1; }
uint32_t CDriveImage::ReadIndex(CueSheet*) { return 1; }
uint32_t CDriveImage::SetReadBlockSize(uint32_t) { return 1; }

// What a file cannot do.
uint32_t CDriveImage::RepareCD() { return 0; }
uint32_t CDriveImage::GetDriveTypeA() { return 0; }
int32_t CDriveImage::AudioPlay(uint32_t) { return 0; }
int32_t CDriveImage::AudioStop() { return 0; }
uint32_t CDriveImage::SerchGap(CueSheet*) { return 0; }
uint32_t CDriveImage::WaitBlankEnd() { return 0; }
int32_t CDriveImage::GetBurnProofFlagState() { return 0; }
uint32_t CDriveImage::GetAllTocInformationA(int32_t*, int32_t*, AllTocInformation**) { return 0; }
uint32_t CDriveImage::CdTextWriteTest(CCdTextInfo&) { return 0; }
void CDriveImage::CopySupportFunction(SupportFunction&) {}
void CDriveImage::SetBurnProofFlagState(int32_t) {}
uint32_t CDriveImage::WriteAudioFile(HWND, CString, int32_t, HANDLE) { return drivelib::kNotSupported; }
uint32_t CDriveImage::WriteAudioFileLR(HWND, CString, CString, int32_t, HANDLE) { return drivelib::kNotSupported; }

// Copies the disc information stored in the file header; info must not be null. On failure it is
// left unchanged.
uint32_t CDriveImage::ReadDiscInformation(DiscInfomation* info) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return ready;
  FileHeader header;
  const uint32_t result = GetFileHeader(&header);
  if (result != drivelib::kDone) return result;
  *info = header.discInformation;
  // Overrides whatever the file header holds, so an image is reported as erasable in each case.
  info->erasable = 1;
  return drivelib::kDone;
}

// Sessions are numbered from 1, so the session count is also the number of the last session.
uint32_t CDriveImage::LastSessionHeader(const DiscInfomation& disc, SessionHeader* header) {
  return GetSessionHeader(disc.sessionCount, header);
}

// Joins the tables of all sessions into one list in track order, which lets callers find track n
// at index n - 1. On success the list has at least one record. After a failure it may be partly
// filled and must not be used.
uint32_t CDriveImage::ReadTocRecords(std::vector<CueSheet>& records, uint32_t* sessionCount) {
  return Guarded([&]() -> uint32_t {
    const uint32_t ready = TestUnitReady();
    if (ready != drivelib::kDone) return ready;
    DiscInfomation disc;
    uint32_t result = ReadDiscInformation(&disc);
    if (result != drivelib::kDone) return result;
    FileHeader header;
    if ((result = GetFileHeader(&header)) != drivelib::kDone) return result;
    // Callers rely on this check: they allocate by the list size and may use the first record
    // without testing for an empty list.
    if (header.trackCount == 0) return Fail(drivelib::kNoTrack);
    records.clear();
    for (uint32_t s = 1; s <= disc.sessionCount; ++s) {
      SessionHeader session;
      if ((result = GetSessionHeader(s, &session)) != drivelib::kDone) return result;
      // The first session without tracks ends the walk; sessions after it are not read.
      if (session.firstTrack == 0) break;
      const size_t used = UsedTracks(session);
      for (size_t i = 0; i < used && records.size() < header.trackCount; ++i) records.push_back(session.tracks[i]);
    }
    // The file header's track count decides the final size. With a count of 5 and two sessions of
    // 2 tracks each, the fifth record is an empty one.
    records.resize(header.trackCount);
    if (sessionCount) *sessionCount = disc.sessionCount;
    return drivelib::kDone;
  });
}

// Gives the caller a C array it must release with free. Null is accepted for each of the three
// outputs.
uint32_t CDriveImage::GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t, CueSheet** sheets) {
  DiscInfomation disc;
  const uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  // The counts are cleared once the disc information has been read, so a later failure leaves
  // zeros; an earlier one leaves them untouched.
  if (trackCount) *trackCount = 0;
  if (sessionCount) *sessionCount = 0;
  std::vector<CueSheet> records;
  uint32_t sessions = 0;
  const uint32_t read = ReadTocRecords(records, &sessions);
  if (read != drivelib::kDone) return read;
  CueSheet* out = static_cast<CueSheet*>(std::calloc(records.size(), sizeof(CueSheet)));
  if (!out) return Fail(drivelib::kOutOfMemory);
  // A raw byte copy, which requires CueSheet to stay trivially copyable.
  std::memcpy(out, records.data(), records.size() * sizeof(CueSheet));
  // Without a place to put the array the caller wants just the counts, so the copy is released
  // here.
  if (sheets) {
    *sheets = out;
  } else {
    std::free(out);
  }
  if (trackCount) *trackCount = static_cast<uint32_t>(records.size());
  if (sessionCount) *sessionCount = sessions;
  return drivelib::kDone;
}

// Any failure to read the track list shows up as 0 tracks, not as an error code.
int32_t CDriveImage::GetTrackCount() {
  std::vector<CueSheet> records;
  return ReadTocRecords(records, nullptr) == drivelib::kDone ? static_cast<int32_t>(records.size()) : 0;
}

// Builds the control bits of a track: bit 0 pre-emphasis, bit 1 copy permitted, bit 2 data, bit 3
// four channels. Each flag is masked to one bit so that it cannot spill into its neighbour.
uint8_t CDriveImage::MakeControlByte(const CueSheet& sheet) {
  const int copy = sheet.copyPermitted & 1;
  switch (sheet.trackType) {
    case 1:
      // Copy permitted with pre-emphasis gives 2 + 1 = 3; four channels alone give 8.
      return static_cast<uint8_t>(((copy | (sheet.fourChannel & 1) << 2) << 1) | (sheet.preEmphasis & 1));
    case 2:
      // Gives 4, or 6 when copying is permitted; the two audio flags are ignored.
      return static_cast<uint8_t>((copy | 2) << 1);
    default:
      return static_cast<uint8_t>(copy << 1);
  }
}

// Returns the free bytes of the volume that holds the path, or 0 when they cannot be found. The
// handler covers the whole body, so running out of memory also gives 0.
uint64_t CDriveImage::GetDiskFreeSpaceMacro(CString path) try {
  if (path.GetLength() >= 260) return 0;
  // The volume that holds the image: its folder, or the first parent that exists.
  std::filesystem::path folder = std::filesystem::path(vs::kernel::AbsolutePath(path.Str())).parent_path();
  // Selects the non-throwing form of is_directory; an unreadable folder counts as absent and the
  // search moves up.
  std::error_code error;
  // For /a/b/c.img with just /a present, the search goes from /a/b to /a. The root test is needed
  // because the parent of a root is the root itself, and the loop would never end.
  while (!folder.empty() && !std::filesystem::is_directory(folder, error) && folder != folder.root_path()) {
    folder = folder.parent_path();
  }
  OSVERSIONINFOA version{};
  // GetVersionExA requires the structure size to be set before the call.
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT ||
      (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && (version.dwBuildNumber & 0xFFFF) > 1000)) {
    using FreeSpaceEx = BOOL (*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    // The function is looked up at run time, so a system without it yields 0 here instead of
    // failing to load the program.
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    if (!kernel) return 0;
    auto query = reinterpret_cast<FreeSpaceEx>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
    ULARGE_INTEGER free{}, total{}, totalFree{};
    // The first result is the space available to the calling user, which may be below the volume's
    // total free space under a quota. The call must come before FreeLibrary.
    const bool ok = query && query(folder.string().c_str(), &free, &total, &totalFree);
    FreeLibrary(kernel);
    return ok ? free.QuadPart : 0;
  }
  return 0;  // the layer is of the NT family: the cluster query of older systems is never needed
} catch (const std::bad_alloc&) {
  return 0;
}

// Combines two sources: the track's own record gives its place and type, while the last session
// gives the next writable address and the free space.
uint32_t CDriveImage::ReadTrackInformation(TrackInformation* info, int32_t track) {
  DiscInfomation disc;
  uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  if (track > disc.lastTrackInLastSession) return Fail(drivelib::kTrackBeyondLast);

  // The record comes from the session whose table holds the track; the next track to be written
  // lies in none and reads as an empty record.
  CueSheet record{};
  for (uint32_t s = 1; s <= disc.sessionCount; ++s) {
    SessionHeader session;
    if ((result = GetSessionHeader(s, &session)) != drivelib::kDone) return result;
    const size_t used = UsedTracks(session);
    // The lower bound is tested before the difference is cast, so it cannot wrap. A session
    // starting at track 4 with 3 used records covers tracks 4 to 6 at indexes 0 to 2.
    if (used && track >= session.firstTrack && static_cast<size_t>(track - session.firstTrack) < used) {
      record = session.tracks[track - session.firstTrack];
      break;
    }
  }
  // The answer is collected in a local, so the caller's structure stays unchanged if a later step
  // fails.
  TrackInformation out{};
  out.session = record.session;
  out.copy = record.copyPermitted;
  out.trackMode = MakeControlByte(record);
  // Type 2 gives 1, type 3 gives 2, and everything else gives 15, including the empty record of a
  // track not yet written.
  out.dataMode = record.trackType == 2 ? 1 : (record.trackType == 3 ? 2 : 15);
  out.nextWritableValid = 1;
  out.trackStart = record.startAddress;
  out.trackSize = record.length;

  SessionHeader last;
  if ((result = LastSessionHeader(disc, &last)) != drivelib::kDone) return result;
  // Status 2 is a complete disc: the next address is the end of its last track and no space is
  // left.
  if (disc.discStatus == 2) {
    const size_t used = UsedTracks(last);
    // With no used tracks the first record serves, which keeps the index from going below 0.
    const CueSheet& final = last.tracks[used ? used - 1 : 0];
    out.nextWritable = final.startAddress + final.length;
    out.freeBlocks = 0;
  } else {
    // A volume with fewer free blocks than a session header's room has none.
    const uint64_t blocks = GetDiskFreeSpaceMacro(fileName_) / kRawBlock;
    // Testing before subtracting keeps the unsigned difference from wrapping. 10000 blocks give
    // 3992, 5000 give 0, and 500000 give the cap of 360000.
    out.freeBlocks = static_cast<uint32_t>(blocks > 6008 ? std::min<uint64_t>(blocks - 6008, kMaxDiscBlocks) : 0);
    // Nothing has been written in the last session yet, so writing begins at its start.
    if (disc.lastSessionState == 0) {
      out.nextWritable = last.startAddress;
    } else if (disc.lastSessionState == 1) {
      // In an unfinished session the next address follows the tracks already there: a start of
      // 1000 with lengths 300 and 200 gives 1500.
      uint32_t sum = 0;
      const int span = disc.lastTrackInLastSession - disc.firstTrackInLastSession + 1;
      for (int i = 0; i < span && i < static_cast<int>(last.trackCount); ++i) sum += last.tracks[i].length;
      out.nextWritable = last.startAddress + sum;
    } else {
      out.nextWritable = 65535;
    }
  }
  *info = out;
  return drivelib::kDone;
}

// A blank disc starts at 0, a complete one is refused, and anything between takes the address that
// ReadTrackInformation works out from the last session. The address must not be null.
uint32_t CDriveImage::GetNextWritableAdrTAO(uint32_t* address) {
  DiscInfomation disc;
  uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  if (disc.discStatus == 0) {
    *address = 0;
    return drivelib::kDone;
  }
  if (disc.discStatus == 2) return Fail(drivelib::kDiscComplete);
  TrackInformation info;
  if ((result = ReadTrackInformation(&info, disc.lastTrackInLastSession)) != drivelib::kDone) return result;
  *address = info.nextWritable;
  return drivelib::kDone;
}

// Differs from the track-at-once answer for a blank disc alone, where writing begins with the
// 150-block pregap ahead of address 0. The value travels as unsigned 0xFFFFFF6A and has to be read
// back as signed.
uint32_t CDriveImage::GetNextWritableAdrSAO(uint32_t* address) {
  DiscInfomation disc;
  const uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  if (disc.discStatus == 0) {
    *address = static_cast<uint32_t>(-150);
    return drivelib::kDone;
  }
  return GetNextWritableAdrTAO(address);
}

// Both outputs are required. They are set to 0 once the drive is ready, so a later failure leaves
// zeros.
uint32_t CDriveImage::GetDiscSize(int32_t* used, int32_t* free) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return ready;
  *used = 0;
  *free = 0;
  DiscInfomation disc;
  uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  TrackInformation info;
  if ((result = ReadTrackInformation(&info, disc.lastTrackInLastSession)) != drivelib::kDone) return result;
  // Signed 64-bit arithmetic lets the remainder below go negative and be clamped, not wrap. With
  // 350000 used and 50000 blocks free on the volume, 10000 are reported.
  const int64_t next = disc.discStatus != 0 ? info.nextWritable : 0;
  // What the volume holds, up to what the disc has left.
  const int64_t left = std::max<int64_t>(0, int64_t{kMaxDiscBlocks} - next);
  *used = static_cast<int32_t>(next);
  *free = static_cast<int32_t>(std::min<int64_t>(info.freeBlocks, left));
  return drivelib::kDone;
}

// Derives a repeatable number from the track list, so the same tracks give the same serial. Two
// tracks of 1000 and 2000 blocks in session 1 give 1000 + (2000 + 1) + 2 - 1 = 3002. Overflow
// simply wraps.
uint32_t CDriveImage::MakeSerialNo() {
  std::vector<CueSheet> records;
  if (ReadTocRecords(records, nullptr) != drivelib::kDone) return 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < records.size(); ++i) sum += records[i].length * records[i].session + static_cast<uint32_t>(i);
  return sum + static_cast<uint32_t>(records.size()) - 1;
}

// Returns 1 on success. The text buffer needs 13 bytes, enough for the 12 characters of an ISRC
// and one more.
int32_t CDriveImage::GetISRC(uint8_t* text, int32_t track) {
  if (TestUnitReady() != drivelib::kDone) return 0;
  std::vector<CueSheet> records;
  if (ReadTocRecords(records, nullptr) != drivelib::kDone) {
    // An unreadable track list clears the text, whereas a drive that is not ready leaves it alone.
    std::memset(text, 0, 13);
    return 0;
  }
  // Must come before the cast below, which would turn a negative track into a huge number and
  // report the wrong error.
  if (track < 1) return static_cast<int32_t>(Fail(drivelib::kNoTrack));
  if (static_cast<size_t>(track) > records.size()) return static_cast<int32_t>(Fail(drivelib::kTrackBeyondLast));
  std::memcpy(text, records[track - 1].isrc, 13);
  return 1;
}

int32_t CDriveImage::GetMediaCatalogNumber(uint8_t* text) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return static_cast<int32_t>(ready);
  FileHeader header;
  const uint32_t result = GetFileHeader(&header);
  if (result != drivelib::kDone) return static_cast<int32_t>(result);
  // Copies 14 bytes: the 13 digits of a catalogue number and one more.
  std::memcpy(text, header.mediaCatalogNumber, 14);
  return 1;
}

// Besides returning one zeroed entry per track, this builds the session map that ReadCD uses to
// find blocks in the file. It must succeed before the first ReadCD, even if the caller has no use
// for the entries.
uint32_t CDriveImage::GetReadParameter(ReadParam** parameters, int32_t* count, int32_t) {
  return Guarded([&]() -> uint32_t {
    const uint32_t ready = TestUnitReady();
    if (ready != drivelib::kDone) return ready;
    DiscInfomation disc;
    uint32_t result = ReadDiscInformation(&disc);
    if (result != drivelib::kDone) return result;
    if (disc.discStatus == 0) return Fail(drivelib::kBlankDisc);
    // The old map is dropped first, so after a failure further down ReadCD refuses to read instead
    // of using stale positions.
    sessionMap_.clear();
    hasSessionMap_ = false;
    std::vector<SessionStart> map;
    for (uint32_t s = 1; s <= disc.sessionCount; ++s) {
      SessionHeader session;
      if ((result = GetSessionHeader(s, &session)) != drivelib::kDone) return result;
      // A session's blocks follow its header and its CD-TEXT. The sum is widened to 64 bits
      // because an image can be larger than 32 bits can address.
      map.push_back({static_cast<int32_t>(session.startAddress),
                     uint64_t{session.headerPosition} + kSessionHeaderSize + session.cdTextSize});
    }
    std::vector<CueSheet> records;
    if ((result = ReadTocRecords(records, nullptr)) != drivelib::kDone) return result;
    ReadParam* out = static_cast<ReadParam*>(std::calloc(records.size(), sizeof(ReadParam)));
    if (!out) return Fail(drivelib::kOutOfMemory);
    // The map is installed after the last step that can fail, so a partial one is never visible.
    sessionMap_ = std::move(map);
    hasSessionMap_ = true;
    if (parameters) {
      *parameters = out;
    } else {
      std::free(out);
    }
    if (count) *count = static_cast<int32_t>(records.size());
    return drivelib::kDone;
  });
}

// Goes through GetReadParameter, so each call that gets past the track check also rebuilds the
// session map.
uint32_t CDriveImage::GetTrackReadParameter(ReadParam& parameter, CueSheet sheet) {
  if (sheet.track == 0) return Fail(drivelib::kNoTrack);
  ReadParam* parameters = nullptr;
  int32_t count = 0;
  const uint32_t result = GetReadParameter(&parameters, &count, -1);
  if (result != drivelib::kDone) return result;
  const bool inside = sheet.track <= count;
  // Tracks count from 1. The entry is copied out before the array is released.
  if (inside) parameter = parameters[sheet.track - 1];
  std::free(parameters);
  return inside ? drivelib::kDone : Fail(drivelib::kTrackBeyondLast);
}

// Translates a disc address into a file position through the session map, then reads count blocks.
// The buffer must hold count times the block size of trackType.
uint32_t CDriveImage::ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return ready;
  if (!hasSessionMap_ || sessionMap_.empty()) return drivelib::kNoSessionMap;
  // Addresses are compared as signed values, since those ahead of the first track may be negative.
  const int32_t block = static_cast<int32_t>(address);
  if (block < sessionMap_.front().address) return Fail(drivelib::kAddressInNoSession);
  const uint64_t size = GetBlockSize(trackType);
  // Searching from the back finds the last session that starts at or before the block, which
  // depends on the map being in ascending address order. With sessions at 0 and 20000, block 25000
  // lies 5000 blocks into the second.
  auto entry = std::find_if(sessionMap_.rbegin(), sessionMap_.rend(),
                            [&](const SessionStart& s) { return s.address <= block; });
  if (entry == sessionMap_.rend()) return Fail(drivelib::kAddressInNoSession);
  if (count < 0) return drivelib::kSeekFailed;
  // The distance is counted in blocks of the requested type's size from the session's start, so
  // that size must hold for the blocks in between.
  const uint64_t start = entry->offset + size * static_cast<uint64_t>(block - entry->address);
  const uint64_t end = start + size * static_cast<uint64_t>(count);
  // A read that would pass the end of the image is refused as a whole; no shortened read takes
  // place.
  if (end > fileEndPosition_) return drivelib::kSeekFailed;
  return ReadAt(start, buffer, static_cast<size_t>(end - start));
}

// Measures speed by reading part of the first track in two stretches and timing just the second.
// Both output pointers are required.
uint32_t CDriveImage::GetReadAbility(uint32_t* kbPerSecond, uint32_t* speedTenths, uint32_t blocksPerRead) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return ready;
  SetReadSpeed(0);
  CueSheet* toc = nullptr;
  uint32_t tracks = 0, sessions = 0;
  uint32_t result = GetTocInformation(&tracks, &sessions, 0, &toc);
  if (result != drivelib::kDone) return result;
  // From here the track list is released on each return path.
  std::unique_ptr<CueSheet, decltype(&std::free)> tocOwner(toc, &std::free);
  ReadParam* parameters = nullptr;
  int32_t count = 0;
  // Needed for its side effect: without the session map each ReadCD below would fail.
  if ((result = GetReadParameter(&parameters, &count, -1)) != drivelib::kDone) return result;
  SetBlockDescriptor(parameters[0]);
  std::free(parameters);

  // Pieces of at least one block, so that the walk always moves on.
  const uint32_t piece = std::max<uint32_t>(blocksPerRead, 1);
  std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
      static_cast<uint8_t*>(std::malloc(size_t{piece} * kRawBlock)), &std::free);
  if (!buffer) return Fail(drivelib::kOutOfMemory);
  const CueSheet& first = toc[0];
  const uint32_t size = GetBlockSize(first.trackType);
  const uint32_t start = first.startAddress;
  // Long tracks are limited to 3000 blocks. A shorter one stops ahead of its tail: start 0, length
  // 2000 and tail 150 end at 1850.
  const uint32_t end = first.length >= 3000 ? start + 3000 : start + first.length - first.tail;
  const uint32_t mid = end / 2;
  StartStopUnit(1);
  Seek(start);
  const auto readRange = [&](uint32_t from, uint32_t to) -> uint32_t {
    for (uint32_t at = from; at < to;) {
      // The last piece is cut to fit: 1500 blocks in pieces of 26 make 57 full reads and one of
      // 18.
      const uint32_t n = std::min(piece, to - at);
      const uint32_t read = ReadCD(first.trackType, at, buffer.get(), static_cast<int32_t>(n));
      if (read != drivelib::kDone) return read;
      at += n;
    }
    return drivelib::kDone;
  };
  if ((result = readRange(start, mid)) != drivelib::kDone) return result;
  const DWORD t0 = GetTickCount();
  if ((result = readRange(mid, end)) != drivelib::kDone) return result;
  const DWORD t1 = GetTickCount();
  // No elapsed time would mean dividing by zero below, and a tick counter that wrapped in between
  // is rejected as well.
  if (t1 <= t0) return Fail(drivelib::kNoMeasurableTime);
  const double blocks = static_cast<double>(end - mid);
  // 1500 blocks of 2352 bytes in 1000 ms give 3445 KB per second. At 75 blocks per second for
  // single speed, that is 200 tenths, or 20.0 times.
  const double ms = static_cast<double>(t1 - t0);
  *kbPerSecond = static_cast<uint32_t>(blocks * size * 1000.0 / (ms * 1024.0));
  *speedTenths = static_cast<uint32_t>(blocks * 10000.0 / (ms * 75.0));
  return drivelib::kDone;
}

// Lists the block numbers present in raw CD-TEXT packs and returns how many were stored. The
// output needs room for kMaxBlocks entries.
int32_t CDriveImage::GetCdTextInformation(const uint8_t* packs, int32_t count, int32_t* blocks) {
  int32_t stored = 0;
  for (int32_t p = 0; p < count && stored < CCdTextInfo::kMaxBlocks; ++p) {
    const uint8_t* pack = packs + p * CCdTextInfo::kPackSize;
    // Sequence number 0 marks the first pack of a block, so each block is listed once. Its number
    // sits in bits 4 to 6 of the next byte: 0x21 gives 2.
    if (pack[2] == 0) blocks[stored++] = (pack[3] >> 4) & 7;
  }
  return stored;
}

// Returns the first matching position, or -1 when the code is absent. The array must have
// kMaxBlocks entries.
int32_t CDriveImage::GetLangIndex(const int32_t* codes, int32_t code) {
  for (int32_t i = 0; i < CCdTextInfo::kMaxBlocks; ++i) {
    if (codes[i] == code) return i;
  }
  return -1;
}

uint32_t CDriveImage::ReadCdText(CCdTextInfo* info) {
  return Guarded([&]() -> uint32_t {
    SessionHeader first;
    uint32_t result = GetSessionHeader(1, &first);
    if (result != drivelib::kDone) return result;
    // An image without CD-TEXT returns 0 without going through Fail.
    if (!first.hasCdText) return 0;
    int32_t codes[kMaxCdTextBlocks];
    for (int b = 0; b < kMaxCdTextBlocks; ++b) codes[b] = static_cast<int32_t>(first.cdTextLanguages[b]);
    // The structure is created with one less than the entry count, while the loops below fill
    // entries from 0 up to that number.
    if (info->CreateCdTextInfo(first.cdTextBlockCount, first.cdTextEntryCount - 1, codes) != 0) {
      return Fail(drivelib::kBadFile);
    }
    // The strings are read one after another from this position, so nothing may move the file
    // position before the loops finish.
    if ((result = SeekCdTextDataHeadPos()) != drivelib::kDone) return result;
    for (int32_t b = 0; b < first.cdTextBlockCount; ++b) {
      for (int32_t e = 0; e < first.cdTextEntryCount; ++e) {
        // The order of these five calls is the order of the strings in the file; swapping two
        // would put texts in the wrong fields. With 12 entries per block, entry 2 of block 1 comes
        // after (12 + 2) * 5 = 70 strings.
        info->SetTitle(b, e, ReadCdTextString());
        info->SetPerformer(b, e, ReadCdTextString());
        info->SetWriter(b, e, ReadCdTextString());
        info->SetComposer(b, e, ReadCdTextString());
        info->SetArranger(b, e, ReadCdTextString());
      }
    }
    return drivelib::kDone;
  });
}
