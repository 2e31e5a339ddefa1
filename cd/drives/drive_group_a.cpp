// CDriveModelGroupA: recorders driven through a vendor command set. Their disc state comes from the
// PMA and the table of contents, and a recording is laid out with write limits and sub-code
// parameters instead of the write parameters page and a cue sheet.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cd/drives/bcd.h"
#include "cd/drives/drive_models.h"
#include "kernel/byte_reader.h"

namespace {

// The code for a command that ended in CScsiBusException. GetPmaInformation compares against it to
// pass a time-out on while turning other read failures into 0.
constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr uint32_t kSyncLimit = 600000;

// The buffers in this file come from calloc or are passed on as raw pointers that get released
// with free, so the usual delete would not match.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T, FreeDeleter>;

using drivelib::FromBcd;
uint8_t Bcd(int32_t v) { return drivelib::ToBcd(v); }
// Minute, second and frame in BCD to blocks, at 75 blocks a second. The 150 blocks before address
// 0 are still included, and callers subtract them: 00:02:00 gives 150, which is block 0.
int32_t BcdTime(const uint8_t* msf) { return (FromBcd(msf[0]) * 60 + FromBcd(msf[1])) * 75 + FromBcd(msf[2]); }
void PutBcdTime(uint8_t* at, int32_t blocks) { drivelib::PutBcdMsf(at, blocks); }
// Keeps the three bytes side by side instead of counting blocks, so an absent time reads 0 and one
// of all FF bytes reads 0xFFFFFF.
uint32_t Packed(uint8_t m, uint8_t s, uint8_t f) { return uint32_t{m} << 16 | uint32_t{s} << 8 | f; }

// What the full TOC says of one session.
struct SessionPoints {
  int32_t first = 0, last = 0, leadOut = 0;
  uint32_t nextArea = 0, maxLeadOut = 0;
};

// The result has at least one element even for 0 sessions, so callers may use back() without a
// test. Entries of sessions outside the range are skipped.
std::vector<SessionPoints> PointsBySession(const AllTocInformation* entries, int32_t count, int32_t sessions) {
  std::vector<SessionPoints> points(static_cast<size_t>(std::max(sessions, 1)));
  for (int32_t i = 0; i < count; ++i) {
    const AllTocInformation& e = entries[i];
    if (e.session < 1 || e.session > points.size()) continue;
    SessionPoints& p = points[e.session - 1];
    if (e.adr == 1 && e.point == 0xA0) p.first = e.pmin;
    if (e.adr == 1 && e.point == 0xA1) p.last = e.pmin;
    // These times are binary, not BCD. A lead-out at 10:00:00 gives 45000 - 150 = 44850.
    if (e.adr == 1 && e.point == 0xA2) p.leadOut = (e.pmin * 60 + e.psec) * 75 + e.pframe - 150;
    // This point carries two times: the start of the next possible program area in the plain
    // fields, and the latest possible lead-out in the p fields.
    if (e.adr == 5 && e.point == 0xB0) {
      p.nextArea = Packed(e.min, e.sec, e.frame);
      p.maxLeadOut = Packed(e.pmin, e.psec, e.pframe);
    }
  }
  return points;
}

}  // namespace

CDriveModelGroupA::CDriveModelGroupA() = default;

// The qualified calls show what holds in a constructor anyway: overrides of a derived model do not
// run yet.
CDriveModelGroupA::CDriveModelGroupA(int32_t hostAdapter, int32_t target) {
  hostAdapter_ = hostAdapter;
  target_ = target;
  transport_.Bind(hostAdapter, target, 0);
  CDriveModelGroupA::GetMechanicalState();
  CDriveModelGroupA::SetSupportFunction();
  // 4 is the state to which WriteEndTrackTAO and SynchronizeCache return; WritePrepareTAO sets 1
  // and SendCueSheet sets 2.
  writeState_ = 4;
}

void CDriveModelGroupA::SetSupportFunction() {
  // The base goes first so that the two values cleared below have the last word.
  CDriveMMC::SetSupportFunction();
  capabilities_[kWritesCdRw] = 0;
  capabilities_[kWritesCdR] = 0;
}

uint32_t CDriveModelGroupA::GetMechanicalState() {
  SetCapabilitiesUnknown();
  return 1;
}

// Each row holds the code sent to the drive, the read speed and the write speed. The loops that
// use the table stop one row short, so the last row is not offered as a speed.
void CDriveModelGroupA::SetSpeedTable(const uint8_t (*rows)[3], int32_t count) {
  speedCount_ = std::clamp(count, 0, kSpeedRows);
  for (int32_t i = 0; i < speedCount_; ++i) std::memcpy(speedTable_[i], rows[i], 3);
}

// 1 with the raw answer, 0 when there was none, or the time-out code; `pma` is empty in the last
// two cases.
uint32_t CDriveModelGroupA::ReadPma(std::vector<uint8_t>& pma) {
  pma.clear();
  int32_t length = 0;
  uint8_t* raw = nullptr;
  try {
    raw = transport_.VendorCmdC4(&length);
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  Buffer<uint8_t> answer(raw);
  if (!answer) return 0;
  pma.assign(answer.get(), answer.get() + length);
  return 1;
}

// Sorts the medium into 0 blank, 1 recorded with no use for the PMA, 2 recorded with a table of
// contents and perhaps newer tracks in the PMA, 3 known from the PMA alone, and 4 when the drive
// did not answer.
uint32_t CDriveModelGroupA::CheckMediaType(int32_t* media) {
  uint8_t header[4] = {};
  int32_t sensed = 0;
  try {
    sensed = transport_.ModeSense6(0x00, header, 4);
  } catch (const CScsiBusException&) {
    sensed = 0;
  }
  if (sensed != 1) {
    if (media) *media = 4;
    return 0;
  }
  int32_t kind = 3;
  // The second byte of the mode parameter header is the medium type. 1 to 3 give kind 1 and other
  // non-zero values kind 2; for zero the PMA has to decide.
  if (header[1] >= 1 && header[1] <= 3) {
    kind = 1;
  } else if (header[1] != 0) {
    kind = 2;
  } else {
    std::vector<uint8_t> pma;
    if (ReadPma(pma) != 1) {
      SENSE e{};
      transport_.GetErrorData(&e);
      // Only these three sense codes mark the disc as blank. Any other failure to read the PMA
      // leaves kind 3.
      if (e.asc == 0x8F || e.asc == 0x90 || e.asc == 0xB5) kind = 0;
    }
  }
  if (media) *media = kind;
  return 1;
}

// Builds one cue sheet per recorded track from the PMA. On failure the counts are 0 and the sheet
// pointer null; on success the caller owns the array.
uint32_t CDriveModelGroupA::GetPmaInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t, CueSheet** sheets) {
  if (trackCount) *trackCount = 0;
  if (sessionCount) *sessionCount = 0;
  if (sheets) *sheets = nullptr;
  int32_t media = 0;
  CheckMediaType(&media);
  if (media == 1) return Record(3);
  std::vector<uint8_t> pma;
  const uint32_t read = ReadPma(pma);
  if (read != 1) return read == kBusException ? read : 0;
  // A 4-byte header is followed by 10-byte descriptors, so 24 bytes hold two.
  const int32_t descriptors = pma.size() >= 4 ? static_cast<int32_t>(pma.size() - 4) / 10 : 0;
  if (descriptors <= 0) return Record(4);
  const uint8_t* d0 = pma.data() + 4;
  uint8_t discType = 0;
  // The disc type is found before the main loop because it decides the type of every data track,
  // whatever the order of the descriptors.
  for (int32_t i = 0; i < descriptors; ++i) {
    if (d0[10 * i] == 0x20) {
      discType = d0[10 * i + 8];
      break;
    }
  }
  // Room for every descriptor, though those naming no track are skipped below; `filled` counts the
  // ones really used.
  Buffer<CueSheet> out(static_cast<CueSheet*>(std::calloc(static_cast<size_t>(descriptors), sizeof(CueSheet))));
  if (!out) return Record(drivelib::kOutOfMemory);
  int32_t filled = 0;
  uint8_t session = 1;
  for (int32_t i = 0; i < descriptors; ++i) {
    const uint8_t* d = d0 + 10 * i;
    if (d[2] == 0) continue;
    CueSheet& s = out.get()[filled];
    // Control bits: 0 pre-emphasis, 1 copy permitted, 2 data track, 3 four channels.
    const uint8_t control = d[0] & 0x0F;
    s.preEmphasis = control & 1;
    s.copyPermitted = (control >> 1) & 1;
    s.fourChannel = (control >> 3) & 1;
    s.index = 1;
    s.track = FromBcd(d[2]);
    // Bytes 7-9 are the start and bytes 3-5 the end of the track, both in BCD and both counted
    // from 150 blocks before address 0.
    const int32_t start = BcdTime(d + 7) - 150;
    s.startAddress = static_cast<uint32_t>(start);
    s.startMSF[0] = FromBcd(d[7]);
    s.startMSF[1] = FromBcd(d[8]);
    s.startMSF[2] = FromBcd(d[9]);
    s.length = static_cast<uint32_t>(BcdTime(d + 3) - 150 - start);
    s.trackType = !(control & 4) ? 1 : discType ? 3 : 2;
    if (filled > 0) {
      const CueSheet& previous = out.get()[filled - 1];
      // The PMA names no sessions, so a gap of more than 4500 blocks (one minute) counts as a
      // session change. After a track ending at 10000, a start at 14500 stays in the session and
      // 14501 opens the next.
      if (start > static_cast<int32_t>(previous.startAddress + previous.length) + 4500) ++session;
    }
    s.session = session;
    ++filled;
  }
  // The header's last track, never more than the descriptors that name tracks.
  if (trackCount) *trackCount = std::min<uint32_t>(FromBcd(pma[3]), static_cast<uint32_t>(filled));
  if (sessionCount) *sessionCount = session;
  if (sheets) *sheets = out.release();
  return 1;
}

// Combines two sources: the table of contents knows the closed sessions, the PMA also the tracks
// of a session still open. The one with more tracks supplies the list, the PMA on a tie.
uint32_t CDriveModelGroupA::GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc,
                                              CueSheet** sheets) {
  if (trackCount) *trackCount = 0;
  if (sessionCount) *sessionCount = 0;
  if (sheets) *sheets = nullptr;
  int32_t media = 0;
  if (CheckMediaType(&media) != 1) return 0;
  if (media == 0) return Record(4);
  uint32_t pmaTracks = 0, pmaSessions = 0;
  CueSheet* pmaRaw = nullptr;
  // Without a readable PMA the table of contents alone gives the answer, including its error code.
  if (GetPmaInformation(&pmaTracks, &pmaSessions, readIsrc, &pmaRaw) != 1) {
    std::free(pmaRaw);
    return GetTocInformationA(trackCount, sessionCount, readIsrc, sheets);
  }
  Buffer<CueSheet> pma(pmaRaw);
  uint32_t tocTracks = 0, tocSessions = 0;
  CueSheet* tocRaw = nullptr;
  // A failure here is no error: the PMA list is then returned with the sessions it worked out from
  // the gaps.
  const bool toc = GetTocInformationA(&tocTracks, &tocSessions, readIsrc, &tocRaw) == 1;
  Buffer<CueSheet> tocSheets(tocRaw);
  if (toc && tocTracks > pmaTracks) {
    for (uint32_t i = 0; i < tocTracks; ++i) tocSheets.get()[i].tail = 0;
    if (trackCount) *trackCount = tocTracks;
    if (sessionCount) *sessionCount = tocSessions;
    if (sheets) *sheets = tocSheets.release();
    return 1;
  }
  if (toc) {
    for (uint32_t i = 0; i < pmaTracks; ++i) {
      CueSheet& s = pma.get()[i];
      // A track missing from the table of contents belongs to the session after the last closed
      // one. With 3 tracks in one closed session and 5 in the PMA, tracks 4 and 5 get session 2.
      s.session = static_cast<uint8_t>(tocSessions + 1);
      for (uint32_t j = 0; j < tocTracks; ++j) {
        if (tocSheets.get()[j].track == s.track) s.session = tocSheets.get()[j].session;
      }
    }
    pmaSessions = tocSessions + 1;
  }
  for (uint32_t i = 0; i < pmaTracks; ++i) pma.get()[i].tail = 0;
  if (trackCount) *trackCount = pmaTracks;
  if (sessionCount) *sessionCount = pmaSessions;
  if (sheets) *sheets = pma.release();
  return 1;
}

// Fills the status from the kind of medium: blank, an open session known from the PMA, or the
// points of the last closed session. Here discStatus is 0 for blank, 1 for appendable and 2 for
// closed; ReadTrackInformation and GetNextWritableAdrTAO branch on it.
uint32_t CDriveModelGroupA::ReadDiscInformation(DiscInfomation* info) {
  if (!info) return 0;
  *info = DiscInfomation{};
  info->firstTrack = 1;
  int32_t media = 0;
  if (CheckMediaType(&media) != 1) return 0;
  // Shared by the two cases in which the PMA lists tracks of a session that has not been closed.
  auto pmaCase = [&](uint32_t pmaTracks) -> uint32_t {
    uint32_t tracks = 0, sessions = 0;
    CueSheet* raw = nullptr;
    const uint32_t r = GetTocInformationA(&tracks, &sessions, 0, &raw);
    std::free(raw);
    info->lastSessionState = 1;
    info->discStatus = 1;
    // No table of contents means that nothing was closed yet, so all PMA tracks belong to session
    // 1. Running out of memory must not be mistaken for that.
    if (r != 1) {
      if (r == drivelib::kOutOfMemory) return r;
      info->sessionCount = 1;
      info->firstTrackInLastSession = 1;
      info->lastTrackInLastSession = static_cast<uint8_t>(pmaTracks);
      return 1;
    }
    int32_t count = 0, last = 0;
    AllTocInformation* entries = nullptr;
    if (GetAllTocInformation(&count, &last, &entries) != 1) {
      std::free(entries);
      return 0;
    }
    Buffer<AllTocInformation> all(entries);
    const auto points = PointsBySession(all.get(), count, static_cast<int32_t>(sessions));
    // The open session comes after the closed ones, and its first track follows the last one they
    // hold: with one closed session of 3 tracks it is session 2, starting at track 4.
    info->sessionCount = static_cast<uint8_t>(sessions + 1);
    info->firstTrackInLastSession = static_cast<uint8_t>(points.back().last + 1);
    info->lastTrackInLastSession = static_cast<uint8_t>(pmaTracks + 1);
    info->lastLeadOutStart = points.back().leadOut;
    return 1;
  };
  // discStatus stays 0 from the reset above, and the value -1 marks addresses that do not exist.
  if (media == 0) {
    info->firstTrackInLastSession = 1;
    info->leadInStart = -1;
    info->lastLeadOutStart = -1;
    return 1;
  }
  uint32_t pmaTracks = 0, pmaSessions = 0;
  CueSheet* pmaRaw = nullptr;
  if (media == 3) {
    const uint32_t r = GetPmaInformation(&pmaTracks, &pmaSessions, 0, &pmaRaw);
    std::free(pmaRaw);
    if (r != 1) return r;
    return pmaCase(pmaTracks);
  }
  uint32_t tracks = 0, sessions = 0;
  CueSheet* raw = nullptr;
  uint32_t r = GetTocInformationA(&tracks, &sessions, 0, &raw);
  std::free(raw);
  if (r != 1) return r;
  int32_t count = 0, last = 0;
  AllTocInformation* entries = nullptr;
  r = GetAllTocInformation(&count, &last, &entries);
  Buffer<AllTocInformation> all(entries);
  if (r != 1) return r;
  if (media == 2) {
    const bool pma = GetPmaInformation(&pmaTracks, &pmaSessions, 0, &pmaRaw) == 1;
    std::free(pmaRaw);
    // More tracks in the PMA than in the table of contents show that a session is still open.
    if (pma && pmaTracks > tracks) return pmaCase(pmaTracks);
  }
  const auto points = PointsBySession(all.get(), count, static_cast<int32_t>(sessions));
  const SessionPoints& p = points.back();
  // 0 means that no point named a next program area, and 0xFFFFFF that the field was all ones.
  // Either way nothing can be appended and the disc counts as closed.
  if (p.nextArea == 0 || p.nextArea == 0xFFFFFF) {
    info->lastSessionState = 3;
    info->discStatus = 2;
    info->sessionCount = static_cast<uint8_t>(sessions);
    info->firstTrackInLastSession = static_cast<uint8_t>(p.first);
    info->lastTrackInLastSession = static_cast<uint8_t>(p.last);
    info->leadInStart = -1;
    info->lastLeadOutStart = -1;
  } else {
    info->lastSessionState = 0;
    info->discStatus = 1;
    info->sessionCount = static_cast<uint8_t>(sessions + 1);
    info->firstTrackInLastSession = info->lastTrackInLastSession = static_cast<uint8_t>(p.last + 1);
    info->leadInStart = static_cast<int32_t>(p.nextArea);
    info->lastLeadOutStart = static_cast<int32_t>(p.maxLeadOut);
  }
  return 1;
}

// Starts from the disc status, takes the track from GetTocInformation and asks the drive for the
// next writable address.
uint32_t CDriveModelGroupA::ReadTrackInformation(TrackInformation* info, int32_t track) {
  if (!info) return 0;
  *info = TrackInformation{};
  DiscInfomation disc{};
  uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  // A refused or timed-out command counts as 0 free blocks and does not fail the whole call.
  auto capacity = [&]() -> uint32_t {
    uint32_t blocks = 0;
    try {
      if (transport_.ReadCapacity(1, &blocks) != 1) blocks = 0;
    } catch (const CScsiBusException&) {
      blocks = 0;
    }
    return blocks;
  };
  if (disc.discStatus == 0) {
    info->session = 1;
    info->blank = 1;
    info->nextWritableValid = 1;
    info->dataMode = 0x0F;
    info->freeBlocks = info->trackSize = capacity();
    return 1;
  }
  uint32_t tracks = 0, sessions = 0;
  CueSheet* raw = nullptr;
  r = GetTocInformation(&tracks, &sessions, 0, &raw);
  Buffer<CueSheet> sheets(raw);
  if (r != 1) return r;
  const CueSheet* s = nullptr;
  for (uint32_t i = 0; i < tracks; ++i) {
    if (sheets.get()[i].track == track) s = &sheets.get()[i];
  }
  // When no sheet has this track number, the argument is taken as a position in the list; failing
  // that, the track fields come from an empty sheet.
  if (!s && track >= 1 && static_cast<uint32_t>(track) <= tracks) s = &sheets.get()[track - 1];
  CueSheet none{};
  if (!s) s = &none;
  info->session = s->session;
  info->copy = s->copyPermitted ? 1 : 0;
  info->trackMode = drivelib::TrackControl(*s);
  // Track type 2 is data mode 1 and type 3 is data mode 2; 0x0F stands for the rest, audio
  // included.
  info->dataMode = s->trackType == 2 ? 1 : s->trackType == 3 ? 2 : 0x0F;
  info->trackStart = s->startAddress;
  r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (disc.discStatus == 0) {
    info->nextWritable = static_cast<uint32_t>(-150);
  } else {
    uint32_t v = 0;
    int32_t got = 0;
    try {
      got = transport_.VendorCmdE6(&v);
    } catch (const CScsiBusException&) {
      return Record(kBusException);
    }
    if (got == 1) {
      // In a new, still empty session the drive's value is moved on by 4500 blocks: 20000 becomes
      // 24500. In a started session it is used as it is, or 5 blocks later after a data track.
      if (disc.discStatus == 1 && disc.lastSessionState == 0) {
        info->nextWritable = v + 4500;
      } else {
        info->nextWritable = info->dataMode == 0x0F ? v : v + 5;
      }
      info->nextWritableValid = 1;
    } else {
      // Falls back to the end of the track. nextWritableValid stays 0, which also makes freeBlocks
      // 0 below.
      info->nextWritable = s->startAddress + s->length;
    }
  }
  info->freeBlocks = info->nextWritableValid ? capacity() : 0;
  info->trackSize = s->length;
  return 1;
}

// Needs a ready drive. A blank disc starts at -150, a closed one is refused, and otherwise the
// last track of the last session gives the address.
uint32_t CDriveModelGroupA::GetNextWritableAdrTAO(uint32_t* address) {
  if (address) *address = 0;
  if (TestUnitReady() != 1) return Record(2);
  DiscInfomation disc{};
  uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (disc.discStatus == 0) {
    if (address) *address = static_cast<uint32_t>(-150);
    return 1;
  }
  if (disc.discStatus == 2) return Record(3);
  TrackInformation track{};
  r = ReadTrackInformation(&track, disc.lastTrackInLastSession);
  if (r != 1) return r;
  if (address) *address = track.nextWritable;
  return 1;
}

uint8_t* CDriveModelGroupA::SetReadSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  if (speedCount_ < 1) {
    Record(33);
    return nullptr;
  }
  // Sized for all rows though one fewer is filled, so the size is never 0. The caller frees the
  // list.
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(speedCount_), 1));
  if (!speeds) return nullptr;
  for (int32_t i = 0; i + 1 < speedCount_; ++i) speeds[i] = speedTable_[i][1];
  if (count) *count = static_cast<uint32_t>(speedCount_ - 1);
  return speeds;
}

// Offers only those write speeds of the table whose code the drive itself lists, in the order of
// the table.
uint8_t* CDriveModelGroupA::SetWriteSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  int32_t length = 0;
  uint8_t* raw = nullptr;
  try {
    raw = transport_.VendorCmdEB(&length);
  } catch (const CScsiBusException&) {
    Record(kBusException);
    return nullptr;
  }
  Buffer<uint8_t> list(raw);
  // Two header bytes, then two bytes per entry: a length of 8 gives 3 entries.
  const int32_t entries = list && length > 2 ? (length - 2) / 2 : 0;
  if (entries < 1 || speedCount_ < 1) {
    Record(33);
    return nullptr;
  }
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(speedCount_), 1));
  if (!speeds) return nullptr;
  uint32_t kept = 0;
  for (int32_t i = 0; i + 1 < speedCount_; ++i) {
    for (int32_t e = 0; e < entries; ++e) {
      const uint8_t* entry = list.get() + 2 + 2 * e;
      // The first byte must match the code of the row and the second must be 0. Leaving the loop
      // at a match keeps an entry listed twice from adding the speed twice.
      if (entry[0] == speedTable_[i][0] && entry[1] == 0) {
        speeds[kept++] = speedTable_[i][2];
        break;
      }
    }
  }
  return KeptSpeeds(speeds, kept, count);
}

// Looks the speed up in the list now offered, then sends the code of the first table row that has
// it.
int32_t CDriveModelGroupA::SetSpeed(bool write, int32_t n) {
  uint32_t count = 0;
  Buffer<uint8_t> list(write ? SetWriteSuportSpeed(&count) : SetReadSuportSpeed(&count));
  if (!list || count == 0) return 0;
  const uint8_t wanted = n == 0 ? list.get()[count - 1] : static_cast<uint8_t>(n);
  // The range test on `n` is needed beside the search, because the cast to a byte would turn 260
  // into 4 and find a valid speed.
  if (!std::count(list.get(), list.get() + count, wanted) || n < 0 || n > 255) {
    Record(33);
    return 0;
  }
  for (int32_t i = 0; i + 1 < speedCount_; ++i) {
    if (speedTable_[i][write ? 2 : 1] == wanted) return SetSpeedCommand(speedTable_[i][0]) == 1 ? 1 : 0;
  }
  Record(33);
  return 0;
}

int32_t CDriveModelGroupA::SetReadSpeed(int32_t speed) { return SetSpeed(false, speed); }

int32_t CDriveModelGroupA::SetWriteSpeed(int32_t speed) { return SetSpeed(true, speed); }

int32_t CDriveModelGroupA::SetSpeedCommand(uint32_t code) { return CDriveMMC::SetSpeedCommand(code); }

// A vendor mode page: MODE SENSE(6) of `length` bytes, `edit`, then MODE SELECT(6); 1, 0, 38 or 44.
template <typename Edit>
static uint32_t VendorPage(ScsiTransport& transport, uint8_t code, uint8_t length, Edit edit) {
  Buffer<uint8_t> page(static_cast<uint8_t*>(std::calloc(length, 1)));
  if (!page) return drivelib::kOutOfMemory;
  if (transport.ModeSense6(code, page.get(), length) != 1) return 0;
  // The first header byte is the data length in the answer but reserved in MODE SELECT, so it goes
  // back as 0.
  page.get()[0] = 0;
  edit(std::span<uint8_t>(page.get(), length));
  return transport.ModeSelect6(page.get(), length) == 1 ? 1 : 0;
}

uint32_t CDriveModelGroupA::PreviewWritePage(int32_t test) {
  try {
    const uint32_t r = VendorPage(transport_, 0x21, 15, [&](std::span<uint8_t> p) {
      // Offsets count from the start of the whole block: a 4-byte header and an 8-byte block
      // descriptor come first, so the page begins at 12.
      p[12] = 0x21;
      p[13] = 1;
      // Bit 0 turns test writing on and bit 1 is set in both cases: 3 for a test, 2 for a real
      // recording.
      p[14] = static_cast<uint8_t>((test & 1) | 2);
    });
    // Only running out of memory is recorded here; a refused command passes up as a plain 0.
    return r == drivelib::kOutOfMemory ? Record(r) : r;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveModelGroupA::WriteMethodPage(uint8_t method, uint16_t value) {
  try {
    const uint32_t r = VendorPage(transport_, 0x22, 21, [&](std::span<uint8_t> p) {
      p[12] = 0x22;
      p[13] = 7;
      p[16] = method;
      vs::kernel::ByteWriter(p).U16BeAt(19, value);
    });
    return r == drivelib::kOutOfMemory ? Record(r) : r;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Sets the test mode first and the method second, so a failure of the first leaves the method page
// untouched. Write type 1 gives method 0, type 2 gives 0x04 for multi-session or 0x84 without, and
// the others 1.
uint32_t CDriveModelGroupA::SetWriteParameterModePage(WriteParameter* parameter, CueSheet*) {
  if (!parameter) return 0;
  const uint32_t r = PreviewWritePage(parameter->testWrite);
  if (r != 1) return r;
  uint8_t method = 1;
  if (parameter->writeType == 1) method = 0;
  if (parameter->writeType == 2) method = parameter->multiSession ? 0x04 : 0x84;
  return WriteMethodPage(method, 0);
}

uint32_t CDriveModelGroupA::SetDensityCode(uint8_t trackType) {
  static const uint8_t kDensity[] = {0x00, 0x04, 0x01, 0xC1, 0x81, 0x82};
  // Byte 3 announces one 8-byte block descriptor. Its density goes into byte 4 and its block
  // length big-endian into bytes 9-11, so 2048 is stored as 00 08 00.
  uint8_t list[12] = {0, 0, 0, 8};
  list[4] = trackType < sizeof kDensity ? kDensity[trackType] : 0x00;
  const uint32_t length = GetBlockSize(trackType);
  vs::kernel::ByteWriter(list).U24BeAt(9, length);
  return static_cast<uint32_t>(Guarded([&] { return transport_.ModeSelect6(list, 12) == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::SetLimit(uint32_t start, uint32_t blocks) {
  return static_cast<uint32_t>(Guarded([&] { return transport_.SetLimit(start, blocks) == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::OpcExecution(int32_t flag) {
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdEC(static_cast<uint8_t>(flag & 1)) == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::ClearSubCode() {
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdE4() == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::SubCode(uint8_t track, uint8_t* block, uint16_t length) {
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdC2(track, block, length) == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::MakeProgramAreaParam(uint8_t control, uint8_t value) {
  // The control bits go into the high nibble and the kind of entry into the low one: 1 position, 2
  // catalogue number, 3 ISRC. Control 4 gives 0x41.
  uint8_t block[4] = {0, static_cast<uint8_t>(control << 4 | 1), 0, value};
  return SubCode(0, block, 4);
}

uint32_t CDriveModelGroupA::IndexParam(CueSheet* track, uint8_t index) {
  uint8_t block[4] = {0, static_cast<uint8_t>(MakeControlByte(*track) << 4 | 1), Bcd(track->track), index};
  return SubCode(0, block, 4);
}

// Returns 0 without a command for a track that is not audio or has fewer than 12 characters.
// SendCueSheet ignores that result, so an ISRC remains optional.
uint32_t CDriveModelGroupA::MakeISRCParam(CueSheet* track) {
  if (!track || track->trackType != 1 || strnlen(reinterpret_cast<const char*>(track->isrc), 13) < 12) return 0;
  uint8_t block[15] = {0, static_cast<uint8_t>(MakeControlByte(*track) << 4 | 3)};
  std::memcpy(block + 2, track->isrc, 12);
  return SubCode(track->track, block, 15);
}

uint32_t CDriveModelGroupA::MakeMediaCatalogParam(CueSheet* first, uint8_t* catalog) {
  // strnlen stops after 13 bytes, so the number needs no terminator; a shorter one sends nothing.
  if (!first || !catalog || strnlen(reinterpret_cast<const char*>(catalog), 13) < 13) return 0;
  uint8_t block[15] = {0, static_cast<uint8_t>(MakeControlByte(*first) << 4 | 2)};
  std::memcpy(block + 2, catalog, 13);
  return SubCode(0, block, 15);
}

uint8_t* CDriveModelGroupA::MakeLeadInParam(CueSheet* first, int32_t count, int32_t* length) {
  if (length) *length = 0;
  if (!first || count < 1) return nullptr;
  // 3 leading bytes, 5 per track and 15 for the points A0, A1 and A2; two tracks need 28.
  const int32_t size = count * 5 + 18;
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (!block) return nullptr;
  uint8_t* at = block + 3;
  for (int32_t i = 0; i < count; ++i, at += 5) {
    CueSheet& t = first[i];
    at[0] = static_cast<uint8_t>(MakeControlByte(t) << 4 | 1);
    at[1] = Bcd(t.track);
    // The table names the start of the music or data behind the pre-gap, counted with the 150
    // blocks before address 0. Start -150 with a pre-gap of 150 gives 00:02:00.
    PutBcdTime(at + 2, static_cast<int32_t>(t.startAddress + t.preGap) + 150);
  }
  CueSheet& last = first[count - 1];
  const uint8_t firstControl = static_cast<uint8_t>(MakeControlByte(*first) << 4 | 1);
  // Point A0 holds the first track and the disc type, A1 the last track, A2 the start of the
  // lead-out. Bytes not set here stay 0 from calloc.
  at[0] = firstControl;
  at[1] = 0xA0;
  at[2] = Bcd(first->track);
  at[3] = first->trackType == 3 ? 0x20 : 0x00;
  at += 5;
  at[0] = firstControl;
  at[1] = 0xA1;
  at[2] = Bcd(last.track);
  at += 5;
  at[0] = static_cast<uint8_t>(MakeControlByte(last) << 4 | 1);
  at[1] = 0xA2;
  PutBcdTime(at + 2, static_cast<int32_t>(last.startAddress + last.length) + 150);
  if (length) *length = size;
  return block;
}

uint32_t CDriveModelGroupA::LeadInParam(CueSheet* first, int32_t count) {
  int32_t size = 0;
  Buffer<uint8_t> table(MakeLeadInParam(first, count, &size));
  // Both callers pass at least one track, so a null table means that the allocation failed.
  if (!table) return Record(drivelib::kOutOfMemory);
  return SubCode(0, table.get(), static_cast<uint16_t>(size));
}

// A track's limits and index blocks: the pre-gap first when it has one.
uint32_t CDriveModelGroupA::TrackLimits(CueSheet* track) {
  uint32_t r = 0;
  if (track->preGap) {
    r = SetLimit(track->startAddress, track->preGap);
    if (r != 1) return r;
    if (IndexParam(track, 0) != 1) return 0;
  }
  // `length` includes the pre-gap, which is therefore taken off here. Start 1000, length 5150 and
  // pre-gap 150 give the limits 1000 with 150 blocks and 1150 with 5000.
  r = SetLimit(track->startAddress + track->preGap, track->length - track->preGap);
  if (r != 1) return r;
  return IndexParam(track, 1) == 1 ? 1 : 0;
}

uint32_t CDriveModelGroupA::WritePrepareTAO(CueSheet sheet) {
  // The order matters, and the chain stops at the first failure: old sub-code entries must be gone
  // before TrackLimits adds the new ones.
  if (OpcExecution(0) != 1 || ClearSubCode() != 1 || SetDensityCode(sheet.trackType) != 1) return 0;
  const uint32_t r = TrackLimits(&sheet);
  if (r != 1) return r;
  writeState_ = 1;
  // WriteCD compares against this end, so it has to be set before the first write.
  endAddress_ = static_cast<int32_t>(sheet.startAddress + sheet.length);
  return 1;
}

uint32_t CDriveModelGroupA::WriteCD(uint8_t, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t) {
  DriveLock();
  // The write that reaches the end of the prepared range tells the drive so.
  const int32_t last = static_cast<int32_t>(address) + count >= endAddress_ ? 1 : 0;
  try {
    // The count is narrowed to 16 bits, so one call must stay below 65536 blocks. After a plain
    // refusal the drive remains locked; only a time-out unlocks it here.
    return transport_.Write10(address, data, static_cast<uint16_t>(count), GetBlockSize(dataType), last) == 1 ? 1 : 0;
  } catch (const CScsiBusException&) {
    Record(kBusException);
    DriveUnlock();
    return kBusException;
  }
}

uint32_t CDriveModelGroupA::WriteEndTrackTAO(CueSheet sheet) {
  // Reset before the commands, so that the state is back to idle even when one of them fails. The
  // limits are then given again for the finished track and the closing command follows.
  writeState_ = 4;
  endAddress_ = 0;
  if (ClearSubCode() != 1) return 0;
  const uint32_t r = TrackLimits(&sheet);
  if (r != 1) return r;
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdE1() == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::SendCueSheet(uint8_t* catalog, CueSheet* sheets, int32_t count, CCdTextInfo*) {
  DriveUnlock();
  if (!sheets || count < 1 || count > 99) return Record(drivelib::kCueSheetRefused);
  if (OpcExecution(0) != 1 || ClearSubCode() != 1) return 0;
  // The result is ignored because a disc may have no catalogue number.
  MakeMediaCatalogParam(sheets, catalog);
  for (int32_t i = 0; i < count; ++i) {
    CueSheet& t = sheets[i];
    if (t.preGap) {
      const uint32_t r = SetLimit(t.startAddress, t.preGap);
      if (r != 1) return r;
      if (IndexParam(&t, 0) != 1) return 0;
    }
    // Sent between the two limits, so it follows the pre-gap entry and precedes the entry for
    // index 1.
    MakeISRCParam(&t);
    const uint32_t r = SetLimit(t.startAddress + t.preGap, t.length - t.preGap);
    if (r != 1) return r;
    if (IndexParam(&t, 1) != 1) return 0;
  }
  // The table of contents comes after all tracks have been described; on failure writeState_ and
  // endAddress_ keep their old values.
  const uint32_t table = LeadInParam(sheets, count);
  if (table != 1) return table;
  SetDensityCode(sheets[0].trackType);
  writeState_ = 2;
  // The end of the last track, so that WriteCD marks only the final write of the whole disc and
  // not one at each track end.
  endAddress_ = static_cast<int32_t>(sheets[count - 1].startAddress + sheets[count - 1].length);
  return 1;
}

uint32_t CDriveModelGroupA::SynchronizeCache(int32_t) {
  writeState_ = 4;
  endAddress_ = 0;
  const uint32_t r = Poll([&] { return TestUnitReady(); }, 0, kSyncLimit);
  // Runs whatever the polling gave, since the writes locked the drive.
  DriveUnlock();
  return r;
}

// Prepares the lead-in table for closing the last session. In test mode it only sets the preview
// page and returns 1.
uint32_t CDriveModelGroupA::SetCloseSessionPMA(int32_t test) {
  if (PreviewWritePage(test) != 1) return 0;
  if (test) return 1;
  OpcExecution(0);
  ClearSubCode();
  uint32_t tracks = 0, sessions = 0;
  CueSheet* raw = nullptr;
  const uint32_t r = GetTocInformation(&tracks, &sessions, 0, &raw);
  Buffer<CueSheet> sheets(raw);
  if (r != 1 || tracks == 0) return 0;
  // The table covers the tracks of the last session only. For five tracks in the sessions 1 1 1 2
  // 2 `from` becomes 3 and two tracks are passed on.
  uint32_t from = 0;
  for (uint32_t i = 0; i < tracks; ++i) {
    if (sheets.get()[i].session == sessions) {
      from = i;
      break;
    }
  }
  return LeadInParam(sheets.get() + from, static_cast<int32_t>(tracks - from)) == 1 ? 1 : 0;
}

uint32_t CDriveModelGroupA::CloseSession(int32_t skip, int32_t multiSession, int32_t) {
  if (skip) return 1;
  // 0 selects the last speed of the list. A failure is ignored, and closing goes on at the current
  // speed.
  SetWriteSpeed(0);
  if (SetCloseSessionPMA(0) != 1) return 0;
  // The argument is 0 when further sessions shall be possible and 1 when they shall not.
  return static_cast<uint32_t>(Guarded([&] { return transport_.VendorCmdE3(multiSession ? 0 : 1) == 1 ? 1 : 0; }));
}

uint32_t CDriveModelGroupA::ResetTestWriteFlag() { return 1; }

// Model 02: the write speeds of the table as they are.
uint8_t* CDriveModel02::SetWriteSuportSpeed(uint32_t* count) {
  if (count) *count = 0;
  // The last row is left out as in the other lists. At least one byte is allocated, so an empty
  // table gives a valid pointer with a count of 0.
  const int32_t n = std::max(speedCount_ - 1, 0);
  auto* speeds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(std::max(n, 1)), 1));
  if (!speeds) {
    Record(33);
    return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) speeds[i] = speedTable_[i][2];
  if (count) *count = static_cast<uint32_t>(n);
  return speeds;
}
