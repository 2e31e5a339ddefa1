// CDriveMMC: the table of contents, sessions, sub-channel codes, CD-TEXT and the disc's size.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/drive_settings.h"
#include "kernel/byte_reader.h"
#include "kernel/text.h"

namespace {

constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr int kMaxTrack = 99;
constexpr UINT kLatin1CodePage = 28591;

// Converts minute, second and frame to a logical block at 75 frames a second. Block 0 lies at
// 0:02:00, hence the 150: 1:00:00 gives 4500 - 150 = 4350, and times before 0:02:00 come out
// negative.
int32_t MsfToLba(uint8_t m, uint8_t s, uint8_t f) { return (m * 60 + s) * 75 + f - 150; }
// Reads each hex digit as a decimal one, so 0x45 becomes 45.
uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

// A buffer from the transport, freed on every path.
struct Answer {
  // The struct owns this malloc-family block and frees it when it leaves scope. Don't copy an
  // Answer, as both destructors would free the same block.
  uint8_t* bytes = nullptr;
  int32_t usable = 0;
  ~Answer() { std::free(bytes); }
  // The answer's usable bytes; its numbers are big-endian.
  vs::kernel::ByteReader Reader() const { return vs::kernel::ByteReader({bytes, static_cast<size_t>(std::max(usable, 0))}); }
};

// The track descriptors of a format-0 answer that came whole, at most `announced` of them.
int32_t Descriptors(const Answer& toc, int32_t announced) {
  // A 4-byte header comes before the 8-byte descriptors, so 28 usable bytes hold 3 of them. A
  // partly received descriptor is dropped by the division.
  const int32_t present = toc.usable >= 4 ? (toc.usable - 4) / 8 : 0;
  return std::max(0, std::min(announced, present));
}

}  // namespace

// Returns 1 on success, 0 for a null argument or a refused command, and the recorded code after a
// bus exception. The caller's struct is written only once the command has succeeded.
uint32_t CDriveMMC::ReadDiscInformation(DiscInfomation* info) {
  if (!info) return 0;
  uint8_t a[34] = {};
  try {
    if (transport_.ReadDiscInformation(a, 34) != 1) return 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  *info = DiscInfomation{};
  // Byte 2 packs three fields: 0x1E gives erasable 1, last session state 3 and disc status 2.
  info->erasable = (a[2] >> 4) & 1;
  info->lastSessionState = (a[2] >> 2) & 3;
  info->discStatus = a[2] & 3;
  info->firstTrack = a[3];
  info->sessionCount = a[4];
  info->firstTrackInLastSession = a[5];
  info->lastTrackInLastSession = a[6];
  info->discIdValid = (a[7] >> 7) & 1;
  info->discId = vs::kernel::ByteReader(a).U32BeAt(12);
  info->leadInStart = MsfToLba(a[17], a[18], a[19]);
  info->lastLeadOutStart = MsfToLba(a[21], a[22], a[23]);
  std::memcpy(info->barCode, a + 24, 8);
  return 1;
}

// Follows the same return convention as ReadDiscInformation. The first transport argument, 1,
// makes the second one a track number.
uint32_t CDriveMMC::ReadTrackInformation(TrackInformation* info, int32_t track) {
  if (!info) return 0;
  uint8_t a[28] = {};
  try {
    if (transport_.ReadTrackInformation(1, static_cast<uint32_t>(track), a, 28) != 1) return 0;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  *info = TrackInformation{};
  info->session = a[3];
  info->damage = (a[5] >> 5) & 1;
  info->copy = (a[5] >> 4) & 1;
  info->trackMode = a[5] & 0x0F;
  info->rt = (a[6] >> 7) & 1;
  info->blank = (a[6] >> 6) & 1;
  info->packet = (a[6] >> 5) & 1;
  info->fp = (a[6] >> 4) & 1;
  info->dataMode = a[6] & 0x0F;
  // This bit tells whether nextWritable means anything; GetTocInformation checks it before using
  // that address.
  info->nextWritableValid = a[7] & 1;
  const vs::kernel::ByteReader in(a);
  info->trackStart = in.U32BeAt(8);
  info->nextWritable = in.U32BeAt(12);
  info->freeBlocks = in.U32BeAt(16);
  info->fixedPacketSize = in.U32BeAt(20);
  info->trackSize = in.U32BeAt(24);
  return 1;
}

// Builds one zero-based entry per track. Finished discs go to GetTocInformationA, which reads the
// table of contents; a disc still being written is assembled here from one ReadTrackInformation
// call per track. The outputs are cleared first, so a failure leaves zeros and null. On success
// the caller owns *sheets and must release it with std::free.
uint32_t CDriveMMC::GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets) {
  if (trackCount) *trackCount = 0;
  if (sessionCount) *sessionCount = 0;
  if (sheets) *sheets = nullptr;
  if (GetDriveTypeA() == 2) return GetTocInformationA(trackCount, sessionCount, readIsrc, sheets);
  DiscInfomation disc{};
  const uint32_t info = ReadDiscInformation(&disc);
  if (info != 1) return info;
  if (disc.discStatus == 0) return Record(drivelib::kNoTrack);
  // Disc status 2 is a finalized disc and session state 0 an empty last session. In both cases the
  // recorded tracks already stand in the table of contents.
  if (disc.discStatus == 2 || disc.lastSessionState == 0) return GetTocInformationA(trackCount, sessionCount, readIsrc, sheets);
  const bool openTrack = disc.lastSessionState == 1;
  // In an incomplete session the last track is the one still open, so it is left out: last track 5
  // gives a count of 4. If nothing remains, the disc counts as having no track.
  const int32_t count = std::min<int32_t>(disc.lastTrackInLastSession - (openTrack ? 1 : 0), kMaxTrack);
  if (count <= 0) return Record(drivelib::kNoTrack);
  // Zeroed memory matters here, since tracks that skip the ISRC read below must still show an
  // empty code.
  auto* list = static_cast<CueSheet*>(std::calloc(static_cast<size_t>(count), sizeof(CueSheet)));
  if (!list) return Record(drivelib::kOutOfMemory);
  for (int32_t t = 1; t <= count; ++t) {
    TrackInformation track{};
    const uint32_t got = ReadTrackInformation(&track, t);
    if (got != 1) {
      std::free(list);
      return got;
    }
    CueSheet& s = list[t - 1];
    s.session = track.session;
    s.track = static_cast<uint8_t>(t);
    s.index = 1;
    // Track types are 1 for audio, 2 for mode 1 data and 3 for mode 2 data. Other data modes fall
    // to audio.
    s.trackType = track.dataMode == 1 ? 2 : track.dataMode == 2 ? 3 : 1;
    s.copyPermitted = track.copy;
    s.preEmphasis = track.trackMode & 1;
    s.fourChannel = (track.trackMode >> 3) & 1;
    s.startAddress = track.trackStart;
    s.length = track.trackSize;
    // The gap between the track's end and the next writable block: start 1000, size 500 and next
    // writable 1650 give 150.
    s.tail = track.nextWritableValid ? track.nextWritable - track.trackSize - track.trackStart : 0;
    // The inverse of MsfToLba, with 4500 frames to a minute. Start 10000 becomes 10150, which
    // splits into 2:15:25.
    const uint32_t a = s.startAddress + 150;
    s.startMSF[0] = static_cast<uint8_t>(a / 4500);
    s.startMSF[1] = static_cast<uint8_t>((a / 75) % 60);
    s.startMSF[2] = static_cast<uint8_t>(a % 75);
    // GetISRC can copy bytes into the buffer and still report failure, so the field is wiped
    // whenever the result isn't 1.
    if (readIsrc && s.trackType == 1 && !openTrack && GetISRC(s.isrc, t) != 1) std::memset(s.isrc, 0, sizeof s.isrc);
  }
  if (trackCount) *trackCount = static_cast<uint32_t>(count);
  if (sessionCount) *sessionCount = disc.sessionCount;
  if (sheets) {
    *sheets = list;
  } else {
    std::free(list);
  }
  return 1;
}

// Joins several reads: track starts as blocks, the disc's lead-out, the starts as times, and the
// full table for the session limits. The full table must be read before lengths and types can be
// worked out, and the types must be set before the ISRC pass. Ownership of *sheets is as in
// GetTocInformation.
uint32_t CDriveMMC::GetTocInformationA(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets) {
  if (trackCount) *trackCount = 0;
  if (sessionCount) *sessionCount = 0;
  if (sheets) *sheets = nullptr;
  // Records real error codes; 0, a refused command, passes through unrecorded.
  auto fail = [&](uint32_t code) { return code > 1 ? Record(code) : code; };
  try {
    Answer toc;
    toc.bytes = transport_.ReadToc(0, 0, 0, &toc.usable, 0);
    if (!toc.bytes) return 0;
    const int32_t last = toc.bytes[3];
    if (last == 0 || last > kMaxTrack) return fail(drivelib::kNoTrack);
    // A short answer lowers the count below the last track number, which keeps the loops within
    // the bytes received.
    const int32_t count = Descriptors(toc, last);
    if (count == 0) return fail(drivelib::kNoTrack);
    std::unique_ptr<CueSheet, decltype(&std::free)> list(static_cast<CueSheet*>(std::calloc(static_cast<size_t>(count), sizeof(CueSheet))),
                                                         &std::free);
    if (!list) return fail(drivelib::kOutOfMemory);
    CueSheet* s = list.get();
    // The data bit is held aside because a data track's type also depends on its session's disc
    // type, which isn't known until the full table has been read.
    std::vector<bool> data(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* d = toc.bytes + 4 + 8 * i;
      const uint8_t control = d[1] & 0x0F;
      s[i].preEmphasis = control & 1;
      s[i].copyPermitted = (control >> 1) & 1;
      data[static_cast<size_t>(i)] = (control >> 2) & 1;
      s[i].fourChannel = (control >> 3) & 1;
      s[i].index = 1;
      s[i].track = d[2];
      s[i].startAddress = toc.Reader().U32BeAt(4 + 8 * i + 4);
    }
    // Stays 0 if the lead-out can't be read; the last track then ends at its session's own
    // lead-out.
    uint32_t leadOut = 0;
    {
      Answer tail;
      tail.bytes = transport_.ReadToc(0, 0, 0xAA, &tail.usable, 0);
      // Twelve bytes are the header plus one descriptor, whose address begins at offset 8.
      if (tail.bytes && tail.usable >= 12) leadOut = tail.Reader().U32BeAt(8);
    }
    {
      Answer msf;
      // The second argument, 1, asks for times instead of blocks. A descriptor then holds minute,
      // second and frame in bytes 5 to 7. If fewer descriptors arrive, the remaining times stay
      // zero.
      msf.bytes = transport_.ReadToc(0, 1, 0, &msf.usable, 0);
      const int32_t times = msf.bytes ? Descriptors(msf, count) : 0;
      for (int32_t i = 0; i < times; ++i) std::memcpy(s[i].startMSF, msf.bytes + 4 + 8 * i + 5, 3);
    }
    int32_t entries = 0, sessions = 0;
    AllTocInformation* all = nullptr;
    const uint32_t full = GetAllTocInformation(&entries, &sessions, &all);
    std::unique_ptr<AllTocInformation, decltype(&std::free)> fullToc(all, &std::free);
    if (full != 1) return fail(full);
    if (entries < 1 || sessions < 1) return fail(drivelib::kNoTrack);
    // One slot more than there are sessions lets the session number serve directly as the index;
    // slot 0 is unused.
    std::vector<uint8_t> discType(static_cast<size_t>(sessions) + 1, 0), lastTrack(static_cast<size_t>(sessions) + 1, 0);
    std::vector<int32_t> sessionLeadOut(static_cast<size_t>(sessions) + 1, 0);
    for (int32_t e = 0; e < entries; ++e) {
      const AllTocInformation& t = all[e];
      // Entries with another adr value don't carry these pointers. The range test also keeps the
      // session number inside the vectors.
      if (t.adr != 1 || t.session < 1 || t.session > sessions) continue;
      // A0 carries the disc type in its seconds field, A1 the last track number in its minutes
      // field, and A2 the session's lead-out time.
      if (t.point == 0xA0) discType[t.session] = t.psec;
      if (t.point == 0xA1) lastTrack[t.session] = t.pmin;
      if (t.point == 0xA2) sessionLeadOut[t.session] = MsfToLba(t.pmin, t.psec, t.pframe);
    }
    for (int32_t e = 0; e < entries; ++e) {
      const AllTocInformation& t = all[e];
      const int32_t p = t.point;
      // This drops the A0 to A2 pointers, which lie above 99, and tracks that have no entry in the
      // list.
      if (p < 1 || p > kMaxTrack || p > count || t.session < 1 || t.session > sessions) continue;
      CueSheet& track = s[p - 1];
      track.session = t.session;
      // A session with a non-zero disc type makes its data tracks mode 2 (3); with disc type 0
      // they are mode 1 (2).
      track.trackType = !data[static_cast<size_t>(p - 1)] ? 1 : (discType[t.session] ? 3 : 2);
      track.tail = 0;
      // Signed and 64 bits wide so that a negative lead-out stays negative: a lead-out time of
      // 0:00:00 gives -150, and thus a zero length.
      int64_t end;
      if (p < lastTrack[t.session] && p < count) {
        // Index p is the following track, as the list is zero-based. Within a session a track runs
        // to the next one's start: starts 0 and 16000 give track 1 a length of 16000.
        end = s[p].startAddress;
      } else if (t.session == sessions) {
        end = static_cast<int64_t>(leadOut) > track.startAddress ? leadOut : sessionLeadOut[t.session];
      } else {
        // The last track of an earlier session ends at that session's lead-out. Using the next
        // track's start would count the lead-out and lead-in between the sessions as track data.
        end = sessionLeadOut[t.session];
      }
      // A drive's numbers out of order give an empty track, not a wrapped length.
      track.length = end > track.startAddress ? static_cast<uint32_t>(end - track.startAddress) : 0;
    }
    // Runs last because it depends on trackType. A track that the full table didn't mention still
    // has type 0 and so gets no ISRC.
    for (int32_t i = 0; i < count; ++i) {
      if (!readIsrc || s[i].trackType != 1) {
        std::memset(s[i].isrc, 0, sizeof s[i].isrc);
      } else if (GetISRC(s[i].isrc, s[i].track) != 1) {
        std::memset(s[i].isrc, 0, sizeof s[i].isrc);
      }
    }
    if (trackCount) *trackCount = static_cast<uint32_t>(count);
    if (sessionCount) *sessionCount = static_cast<uint32_t>(sessions);
    // Ownership passes to the caller here; without sheets, the smart pointer frees the list.
    if (sheets) *sheets = list.release();
    return 1;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Asks for format 2 and copies its 11-byte entries as they come. Unlike ReadFullToc, it neither
// converts BCD nor adds an entry. The caller frees *entries with std::free.
uint32_t CDriveMMC::GetAllTocInformationA(int32_t* count, int32_t* lastSession, AllTocInformation** entries) {
  if (count) *count = 0;
  if (lastSession) *lastSession = 0;
  if (entries) *entries = nullptr;
  try {
    Answer toc;
    toc.bytes = transport_.ReadToc(2, 0, 0, &toc.usable, 0);
    if (!toc.bytes) return 0;
    const int32_t n = toc.usable >= 4 ? (toc.usable - 4) / 11 : 0;
    const int32_t session = toc.bytes[3];
    if (n < 1 || session == 0) return Record(drivelib::kNoTrack);
    auto* list = static_cast<AllTocInformation*>(std::calloc(static_cast<size_t>(n), sizeof(AllTocInformation)));
    if (!list) return Record(drivelib::kOutOfMemory);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* d = toc.bytes + 4 + 11 * i;
      AllTocInformation& r = list[i];
      r.point = r.point2 = d[3];
      r.session = d[0];
      r.adr = d[1] >> 4;
      r.control = d[1] & 0x0F;
      r.min = d[4];
      r.sec = d[5];
      r.frame = d[6];
      r.zero = d[7];
      r.pmin = d[8];
      r.psec = d[9];
      r.pframe = d[10];
    }
    if (count) *count = n;
    if (lastSession) *lastSession = session;
    if (entries) {
      *entries = list;
    } else {
      std::free(list);
    }
    return 1;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

uint32_t CDriveMMC::GetAllTocInformation(int32_t* count, int32_t* lastSession, AllTocInformation** entries) {
  return ReadFullToc(count, lastSession, entries, false);
}

// Reads the raw table of contents and settles whether the drive reports it in BCD or in binary.
// The plain table's block addresses, read first, are the reference: where raw times taken as
// binary don't match them, the times are BCD. ownBcdRules selects the order in which the drive
// table, remembered settings and this comparison are consulted. The caller frees *entries with
// std::free.
uint32_t CDriveMMC::ReadFullToc(int32_t* count, int32_t* lastSession, AllTocInformation** entries, bool ownBcdRules) {
  if (count) *count = 0;
  if (lastSession) *lastSession = 0;
  if (entries) *entries = nullptr;
  try {
    Answer starts;
    starts.bytes = transport_.ReadToc(0, 0, 0, &starts.usable, 0);
    if (!starts.bytes) return 0;
    const int32_t tracks = Descriptors(starts, starts.bytes[3]);
    if (tracks == 0) return Record(drivelib::kNoTrack);
    std::vector<int32_t> startList(static_cast<size_t>(tracks));
    for (int32_t i = 0; i < tracks; ++i) startList[static_cast<size_t>(i)] = static_cast<int32_t>(starts.Reader().U32BeAt(4 + 8 * i + 4));

    // The raw table is requested through this last argument while the format argument stays 0. A
    // product named in the DriveList setting gets 0x81 instead.
    uint8_t control = 0x80;
    CString list;
    if (!ownBcdRules) drivelib::ReadSettingString("KMEControl", "DriveList", nullptr, list);
    const std::string names = list.GetString();
    size_t from = 0;
    // Splits the list at commas and needs a whole-name match. Blanks aren't trimmed, so "A, B"
    // doesn't match product "B". After the last name, from becomes size + 1, which ends the loop.
    while (!names.empty() && from <= names.size()) {
      size_t comma = names.find(',', from);
      if (comma == std::string::npos) comma = names.size();
      if (!product_.IsEmpty() && names.compare(from, comma - from, product_.GetString()) == 0 &&
          comma - from == std::strlen(product_.GetString())) {
        control = 0x81;
      }
      from = comma + 1;
    }
    Answer toc;
    toc.bytes = transport_.ReadToc(0, 1, 0, &toc.usable, control);
    if (!toc.bytes) return 0;
    int32_t n = toc.usable >= 4 ? (toc.usable - 4) / 11 : 0;
    const int32_t session = toc.bytes[3];
    if (n < 1) return Record(drivelib::kNoTrack);
    // Three entries are taken to be A0, A1 and A2 with no track pointer, so one for track 1 is
    // added below.
    const bool addFourth = n == 3;

    const int32_t row = GetReadConstParameterIndex(vendor_, product_);
    int32_t bcd;
    if (ownBcdRules) {
      if (row >= 1) {
        support_.TocBCD = GetReadConstParameterBcdBin(row);
      } else if (tracks > 1) {
        support_.TocBCD = 0;
      } else if (GetDriveInformation() != 0) {
        support_.TocBCD = 1;
      }
      bcd = support_.TocBCD == 1 ? 1 : 0;
      // Track 1 at 0:02:00 reads the same either way, so later tracks decide. Raw bytes 12 34 56
      // hex mean block 56456 as BCD but 84836 as binary; if the plain table says 56456, the binary
      // reading fails and bcd becomes 1.
      if (bcd != 1) {
        size_t next = 0;
        for (int32_t i = 0; i < n && next < startList.size(); ++i) {
          const uint8_t* d = toc.bytes + 4 + 11 * i;
          // Skips A0 and higher pointers without advancing next, so that track entries and plain
          // starts stay paired.
          if (d[3] >= 0x99) continue;
          if (MsfToLba(d[8], d[9], d[10]) != startList[next++]) {
            bcd = 1;
            break;
          }
        }
      }
      SetDriveInformation(support_.TocBCD);
    } else if (row >= 1) {
      bcd = GetReadConstParameterBcdBin(row);
      support_.TocBCD = bcd;
    } else if (support_.TocBCD >= 10) {
      // Values from 10 up force the choice by their last digit: 11 means BCD, 10 binary. They also
      // switch off the comparison below.
      bcd = support_.TocBCD % 10;
    } else {
      bcd = GetDriveInformation();
    }
    // The last track pointer in its raw form, used below to tell whether the track numbers
    // themselves are BCD.
    uint8_t lastPoint = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t point = toc.bytes[4 + 11 * i + 3];
      if (point < 0x99) lastPoint = point;
    }
    // Runs for drives without a table row or forced value, on discs with several tracks. A
    // mismatch can switch bcd on, but a match doesn't switch it off.
    if (!ownBcdRules && row == -1 && support_.TocBCD < 10 && tracks > 1) {
      size_t next = 0;
      for (int32_t i = 0; i < n && next < startList.size(); ++i) {
        const uint8_t* d = toc.bytes + 4 + 11 * i;
        if (d[3] >= 0x99 || d[3] == lastPoint) continue;
        if (MsfToLba(d[8], d[9], d[10]) != startList[next++]) {
          bcd = 1;
          break;
        }
      }
      SetDriveInformation(bcd);
    }
    auto* records = static_cast<AllTocInformation*>(std::calloc(static_cast<size_t>(n + (addFourth ? 1 : 0)), sizeof(AllTocInformation)));
    if (!records) return Record(drivelib::kOutOfMemory);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* d = toc.bytes + 4 + 11 * i;
      AllTocInformation& r = records[i];
      r.point = d[3];
      r.session = d[0];
      r.adr = d[1] >> 4;
      r.control = d[1] & 0x0F;
      r.min = d[4];
      r.sec = d[5];
      r.frame = d[6];
      r.zero = d[7];
      r.pmin = d[8];
      r.psec = d[9];
      r.pframe = d[10];
      if (bcd == 1) {
        // If the raw last pointer equals the track count, the numbers are already binary. With 12
        // tracks a binary drive gives 12, while a BCD one gives 0x12, which is 18, and gets
        // converted.
        if (r.point < 0x99 && (ownBcdRules || lastPoint != tracks)) r.point = FromBcd(r.point);
        r.min = FromBcd(r.min);
        r.sec = FromBcd(r.sec);
        r.frame = FromBcd(r.frame);
        // These drives give the first and last track numbers of A0 and A1 in binary.
        if (!ownBcdRules || (d[3] != 0xA0 && d[3] != 0xA1)) {
          r.pmin = FromBcd(r.pmin);
          r.psec = FromBcd(r.psec);
          r.pframe = FromBcd(r.pframe);
        }
      }
      // Brings the frame into 0 to 74 without carrying into the seconds, so 80 becomes 5.
      if (!ownBcdRules) r.pframe = static_cast<uint8_t>(r.pframe % 75);
      r.point2 = r.point;
    }
    // The new entry is a data track 1 starting at 0:02:00, block 0, and A1 is set to name track 1
    // as the last. The extra record allocated above makes room for it. Its adr stays 0, which the
    // track pass in GetTocInformationA doesn't test.
    if (addFourth) {
      for (int32_t i = 0; i < n; ++i) {
        if (records[i].point == 0xA1) records[i].pmin = 1;
      }
      AllTocInformation& added = records[n];
      added = AllTocInformation{};
      added.point = 1;
      added.session = 1;
      added.control = 4;
      added.psec = 2;
      n = 4;
    }
    if (count) *count = n;
    if (lastSession) *lastSession = session;
    if (entries) {
      *entries = records;
    } else {
      std::free(records);
    }
    return 1;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Builds the whole track list just to count it, and returns -1 when that fails.
int32_t CDriveMMC::GetTrackCount() {
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  if (GetTocInformation(&tracks, &sessions, 0, &sheets) != 1) return -1;
  std::free(sheets);
  return static_cast<int32_t>(tracks);
}

// text must hold 13 bytes. A bus exception yields 0 without being recorded, so one unreadable code
// doesn't fail the table of contents being built.
int32_t CDriveMMC::GetISRC(uint8_t* text, int32_t track) {
  if (!text || IsISRC() == 0) return 0;
  uint8_t a[24] = {};
  try {
    if (transport_.ReadSubChannel(3, static_cast<uint8_t>(track), a, 24) != 1) return 0;
  } catch (const CScsiBusException&) {
    return 0;
  }
  // The top bit of byte 8 says whether the drive found a code at all.
  if (!(a[8] & 0x80)) {
    Record(31);
    return 0;
  }
  std::memcpy(text, a + 9, 13);
  // An ISRC starts with a country letter, so anything else is rejected. The bytes have been copied
  // by then, so callers must clear the buffer on 0.
  return text[0] >= 'A' && text[0] <= 'Z' ? 1 : 0;
}

// text must hold 14 bytes and starts as an empty string. Compare the result with 1, since a bus
// exception returns its recorded code.
int32_t CDriveMMC::GetMediaCatalogNumber(uint8_t* text) {
  if (!text) return 0;
  text[0] = 0;
  if (IsUPC() == 0) return 0;
  uint8_t a[24] = {};
  try {
    if (transport_.ReadSubChannel(2, 0, a, 24) != 1) return 0;
  } catch (const CScsiBusException&) {
    return static_cast<int32_t>(Record(kBusException));
  }
  if (!(a[8] & 0x80)) {
    Record(32);
    return 0;
  }
  std::memcpy(text, a + 9, 14);
  return 1;
}

// Sizes are in blocks. A finished disc is measured from its track list and has no free space; a
// writable one from its last track's next writable address and free blocks.
uint32_t CDriveMMC::GetDiscSize(int32_t* used, int32_t* free) {
  if (used) *used = 0;
  if (free) *free = 0;
  DiscInfomation disc{};
  const bool readOnly = GetDriveTypeA() == 2;
  const uint32_t info = readOnly ? 0 : ReadDiscInformation(&disc);
  if (readOnly || (info == 1 && disc.discStatus == 2)) {
    uint32_t tracks = 0, sessions = 0;
    CueSheet* sheets = nullptr;
    const uint32_t toc = GetTocInformation(&tracks, &sessions, 0, &sheets);
    if (toc != 1) return toc;
    if (tracks == 0) {
      std::free(sheets);
      return Record(drivelib::kNoTrack);
    }
    // The last track's end is the used size: start 200000 and length 50000 give 250000.
    if (used) *used = static_cast<int32_t>(sheets[tracks - 1].startAddress + sheets[tracks - 1].length);
    std::free(sheets);
    return 1;
  }
  if (info != 1) return info;
  TrackInformation track{};
  const uint32_t got = ReadTrackInformation(&track, disc.lastTrackInLastSession);
  if (got != 1) return got;
  if (used) *used = disc.discStatus != 0 ? static_cast<int32_t>(track.nextWritable) : 0;
  if (free) *free = static_cast<int32_t>(track.freeBlocks);
  return 1;
}

// Format 4 returns the ATIP; bits 5 to 3 of byte 6 are the type, so 0x58 gives 3.
uint32_t CDriveMMC::GetMediaType(uint8_t* type) {
  try {
    Answer atip;
    atip.bytes = transport_.ReadToc(4, 0, 0, &atip.usable, 0);
    if (!atip.bytes) return 0;
    if (type) *type = (atip.bytes[6] >> 3) & 0x07;
    return 1;
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
}

// Derives a number from each track's length, session and position, wrapping at 32 bits. Two
// session 1 tracks of 1000 and 2000 blocks give 1000 + 2001 + 1 = 3002, the final 1 coming from
// the complements. Changing the formula changes the number for known discs. Returns 0 if the
// tracks can't be read.
uint32_t CDriveMMC::MakeSerialNo() {
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  if (GetTocInformation(&tracks, &sessions, 0, &sheets) != 1) return 0;
  uint32_t v = 0;
  for (uint32_t i = 0; i < tracks; ++i) v += ~(sheets[i].length * sheets[i].session + i);
  std::free(sheets);
  return ~v;
}

int32_t CDriveMMC::GetVolumeSerialNo(uint32_t* serial) {
  SCSI_InquiryData data{};
  Inquiry(&data);
  // Adding the drive index makes the same disc give different serials in drives with different
  // indexes.
  if (serial) *serial = MakeSerialNo() + data.driveIndex;
  return 1;
}

int32_t CDriveMMC::GetLangIndex(uint8_t* languages, int32_t code) {
  if (!languages) return -1;
  for (int32_t i = 0; i < 8; ++i) {
    if (languages[i] == code) return i;
  }
  return -1;
}

// Takes the language codes from the first size pack with number 2, bytes 8 to 15, and returns how
// many are non-zero. languages must have room for 8; the codes found are stored without gaps.
int32_t CDriveMMC::GetCdTextInformation(uint8_t* packs, int32_t packCount, int32_t* languages) {
  if (!packs || !languages) return 0;
  for (int32_t i = 0; i < packCount; ++i) {
    const uint8_t* pack = packs + 18 * i;
    if (pack[0] != 0x8F || pack[1] != 2) continue;
    int32_t n = 0;
    for (int b = 8; b < 16; ++b) {
      if (pack[b] != 0) languages[n++] = pack[b];
    }
    return n;
  }
  return 0;
}

// Sizes the text object from the language and track counts, then walks the 18-byte packs and
// stores each finished text. Code 34 means there is no usable CD-TEXT. Code 35 means a text lies
// beyond the last track; texts stored before that point remain in the object.
uint32_t CDriveMMC::ReadCdText(CCdTextInfo* text) {
  if (!text) return 0;
  Answer answer;
  try {
    answer.bytes = transport_.ReadToc(5, 0, 0, &answer.usable, 0);
  } catch (const CScsiBusException&) {
    return Record(kBusException);
  }
  if (!answer.bytes) return 0;
  const int32_t packs = answer.usable >= 4 ? (answer.usable - 4) / 18 : 0;
  uint8_t* first = answer.bytes + 4;
  int32_t languages[8] = {};
  const int32_t n = GetCdTextInformation(first, packs, languages);
  if (n < 1 || n > 8) return Record(34);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  if (GetTocInformation(&tracks, &sessions, 0, &sheets) != 1) return 0;
  // Counts the audio tracks at the start of session 1, the ones whose texts are accepted: audio,
  // audio, data gives 2.
  int32_t k = 0;
  while (static_cast<uint32_t>(k) < tracks && sheets[k].trackType == 1 && sheets[k].session == 1) ++k;
  std::free(sheets);
  if (k == 0) return Record(34);
  text->CreateCdTextInfo(n, k, languages);
  // Each block's character code, from its first size pack: double-byte texts end in two zero bytes.
  std::vector<bool> doubleByte;
  for (int32_t i = 0; i < packs; ++i) {
    const uint8_t* pack = first + 18 * i;
    if (pack[0] == 0x8F && pack[1] == 0) doubleByte.push_back(pack[4] == 0x80);
  }
  int32_t block = 0;
  // Collects one text across packs. Track 1 bytes AB, zero, CDEF, zero, GHIJ store "AB" for track
  // 1 and "CDEF" for track 2, while "GHIJ" waits for the next pack.
  std::string running;
  for (int32_t i = 0; i < packs; ++i) {
    const uint8_t* pack = first + 18 * i;
    const uint8_t type = pack[0];
    if (type >= 0x80 && type <= 0x84) {
      // The pack names the track its first character belongs to, with 0 standing for the disc as a
      // whole. Taking it afresh from each pack keeps a continued text with its own track.
      int32_t track = pack[1];
      if (track > k) return 35;
      const bool wide = static_cast<size_t>(block) < doubleByte.size() && doubleByte[static_cast<size_t>(block)];
      const int width = wide ? 2 : 1;
      for (int b = 4; b + width <= 16; b += width) {
        // A double-byte text ends at two zero bytes, so a character with one zero byte is kept.
        // The 12 text bytes end at offset 15; the checksum after them isn't read.
        if (pack[b] != 0 || (wide && pack[b + 1] != 0)) {
          running.append(reinterpret_cast<const char*>(pack + b), static_cast<size_t>(width));
          continue;
        }
        // Every terminator ends a track's text, an empty one too, so the next text is the next
        // track's; past the last track there is only the padding of the run's last pack.
        if (track > k && !running.empty()) return 35;
        if (track <= k) {
          // Single-byte texts are ISO 8859-1 or its ASCII part, kept as UTF-8.
          CString value(wide ? running.c_str() : vs::kernel::CodePageToUtf8(running, kLatin1CodePage).c_str());
          switch (type) {
            case 0x80:
              text->SetTitle(block, track, value);
              break;
            case 0x81:
              // A lone blank, single-byte or the Shift-JIS full-width one, is stored as no
              // performer.
              if (running == " " || running == "\x81\x40") value = CString();
              text->SetPerformer(block, track, value);
              break;
            case 0x82:
              text->SetWriter(block, track, value);
              break;
            case 0x83:
              text->SetComposer(block, track, value);
              break;
            default:
              text->SetArranger(block, track, value);
              break;
          }
        }
        running.clear();
        ++track;
      }
    } else {
      // Other pack types end the run, so an unterminated text can't leak into the next one.
      running.clear();
    }
    // Size pack 2 is the last of a block's three, so the texts after it belong to the next
    // language block.
    if (type == 0x8F && pack[1] == 2) ++block;
  }
  Record(1);
  return 1;
}
