// The image drive's recording: session at once through the cue sheet, track at once per track,
// closing sessions, blanking and writing the CD-TEXT area.
#include <algorithm>
#include <cstring>

#include "cd/drives/drive_image.h"

using namespace drivelib::image;

namespace {

// 80 minutes of 75 blocks a second: 80 * 60 * 75 = 360000. A next session that would start beyond
// this is not opened, and the disc is completed instead.
constexpr uint32_t kMaxDiscBlocks = 360000;
// Blocks between the end of session 1's tracks and the start of session 2. Every later session is
// followed by the smaller gap below, so both places that compute a next start choose by session
// number.
constexpr uint32_t kFirstLeadInOut = 11400;
constexpr uint32_t kLaterLeadInOut = 6900;
constexpr int32_t kPreGap = 150;

// Derives the minute, second and frame fields from startAddress, which must already hold its final
// value. Block 0 lies 150 frames into the disc, so it becomes 0:02:00, and block 11400 gives 11550
// frames, or 2:34:00. The fields hold plain binary numbers, not BCD.
void SetMsf(CueSheet& sheet) {
  const uint32_t frames = sheet.startAddress + kPreGap;
  sheet.startMSF[0] = static_cast<uint8_t>(frames / (60 * 75));
  sheet.startMSF[1] = static_cast<uint8_t>(frames / 75 % 60);
  sheet.startMSF[2] = static_cast<uint8_t>(frames % 75);
}

}  // namespace

uint32_t CDriveImage::SetWriteParameterModePage(WriteParameter* parameter, CueSheet*) {
  // A null parameter keeps the earlier settings. SendCueSheet later reads multiSession from this
  // copy to decide whether the disc stays open.
  if (parameter) writeParameter_ = *parameter;
  return drivelib::kDone;
}

// The CD-TEXT area's size behind session 1, which its sector data follow.
uint32_t CDriveImage::CdTextSize(SessionHeader* first) {
  return first->hasCdText ? first->cdTextSize : 0;
}

// Lays out a whole session before any sector arrives: it checks the request, stores the session
// header, optionally the CD-TEXT, then the file header and an empty header for the following
// session, and last sets the write base that WriteCD uses. The caller's cue sheet records are
// changed in place, since each one is completed here before it is copied into the session.
uint32_t CDriveImage::SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return ready;
  FileHeader header;
  uint32_t result = GetFileHeader(&header);
  if (result != drivelib::kDone) return result;
  DiscInfomation disc;
  if ((result = ReadDiscInformation(&disc)) != drivelib::kDone) return result;
  const uint32_t s0 = disc.sessionCount;
  // In an open, empty session this is already the number its first track will get, because closing
  // the previous session stored lastTrack + 1 here.
  const uint32_t t0 = disc.lastTrackInLastSession;
  // State 1 means WriteEndTrackTAO has already put tracks into this session, and state 3 means the
  // disc is complete. Neither leaves an empty session for a cue sheet to fill.
  if (disc.lastSessionState == 1 || disc.lastSessionState == 3) return Fail(drivelib::kCueSheetRefused);
  // A session header has room for 99 records.
  if (count < 1 || count > kMaxTracks || !sheets) return Fail(drivelib::kNoTrack);
  // A session is laid out in one block size; other tracks would not read back as written.
  for (int32_t i = 1; i < count; ++i) {
    if (GetBlockSize(sheets[i].trackType) != GetBlockSize(sheets[0].trackType)) return Fail(drivelib::kNotSupported);
  }
  // The CD-TEXT area lies behind session 1's header, before its sector data.
  if (text && (s0 != 1 || fileEndPosition_ != 0)) return Fail(drivelib::kCueSheetRefused);

  SessionHeader session;
  if ((result = GetSessionHeader(s0, &session)) != drivelib::kDone) return result;
  // Summed in 64 bits so that the range check below sees the true totals before they are narrowed
  // to the 32-bit header fields.
  uint64_t bytes = 0, blocks = 0;
  for (int32_t i = 0; i < count; ++i) {
    bytes += uint64_t{GetBlockSize(sheets[i].trackType)} * sheets[i].length;
    blocks += sheets[i].length;
  }
  const uint64_t next = uint64_t{session.headerPosition} + kSessionHeaderSize + (s0 == 1 ? CdTextSize(&session) : 0) + bytes;
  const uint64_t nextStart = uint64_t{session.startAddress} + blocks + (s0 == 1 ? kFirstLeadInOut : kLaterLeadInOut);
  // Offsets are 32-bit in the file.
  if (next > UINT32_MAX || nextStart > UINT32_MAX) return Fail(drivelib::kCueSheetRefused);
  session.trackCount = static_cast<uint32_t>(count);
  session.nextHeaderPosition = static_cast<uint32_t>(next);
  session.nextStartAddress = static_cast<uint32_t>(nextStart);
  // With no room for another session the disc is finished by clearing multiSession, which selects
  // the completed branch further down. For example, 350000 blocks from address 0 give 361400,
  // which is stored as 354500. The cleared setting stays in writeParameter_ after this call.
  if (session.nextStartAddress > kMaxDiscBlocks) {
    session.nextStartAddress -= kLaterLeadInOut;
    writeParameter_.multiSession = 0;
  }
  session.firstTrack = static_cast<uint8_t>(t0);
  session.lastTrack = static_cast<uint8_t>(t0 + count - 1);
  session.tracks.fill(CueSheet{});
  for (int32_t i = 0; i < count; ++i) {
    CueSheet& sheet = sheets[i];
    // A negative start means that the record counts the pre-gap as part of the track. The start
    // moves up by 150 and length and preGap shrink by 150, so a track of 1150 blocks from -150
    // becomes 1000 blocks from 0.
    if (static_cast<int32_t>(sheet.startAddress) < 0) {
      sheet.startAddress += kPreGap;
      sheet.length -= kPreGap;
      sheet.preGap -= kPreGap;
      sheet.reserved2 = 0;
      sheet.tail = 0;
      sheet.index = 1;
    }
    sheet.session = static_cast<uint8_t>(s0);
    // Track numbers continue over the whole disc. header.trackCount is raised only after this
    // loop, so it still counts just the earlier sessions.
    sheet.track = static_cast<uint8_t>(header.trackCount + 1 + i);
    SetMsf(sheet);
    session.tracks[i] = sheet;
  }
  // The session header has to be stored before WriteCdText, which reads it back from the file,
  // adds the text fields and moves nextHeaderPosition. It is then loaded again, because the local
  // copy no longer matches. The file header must wait until after that, since WriteCdText refuses
  // a disc whose status is no longer 0.
  if ((result = SetSessionHeader(s0, session)) != drivelib::kDone) return result;
  // A failing CD-TEXT write leaves the session without CD-TEXT but recorded.
  if (text && WriteCdText(text) == drivelib::kDone) {
    if ((result = GetSessionHeader(1, &session)) != drivelib::kDone) return result;
  }

  header.trackCount += static_cast<uint32_t>(count);
  std::memset(header.mediaCatalogNumber, 0, sizeof header.mediaCatalogNumber);
  if (catalogNumber) {
    // Takes at most 13 characters and stops early at a zero. The memset above removes what a
    // longer, earlier number would leave behind.
    for (int i = 0; i < 13 && catalogNumber[i]; ++i) header.mediaCatalogNumber[i] = catalogNumber[i];
  }
  DiscInfomation& d = header.discInformation;
  // Without multisession the disc is marked complete and keeps its session count. Otherwise the
  // count already includes the next, still empty session, whose first and last track both hold the
  // next free number: after tracks 1 to 3 both are 4.
  if (writeParameter_.multiSession == 0) {
    d.discStatus = 2;
    d.lastSessionState = 3;
    d.firstTrackInLastSession = session.firstTrack;
    d.lastTrackInLastSession = session.lastTrack;
  } else {
    d.discStatus = 1;
    d.lastSessionState = 0;
    d.sessionCount = static_cast<uint8_t>(d.sessionCount + 1);
    d.firstTrackInLastSession = d.lastTrackInLastSession = static_cast<uint8_t>(session.lastTrack + 1);
  }
  d.firstTrack = 1;
  d.leadInStart = 0;
  d.lastLeadOutStart = 0;
  if ((result = SetFileHeader(header)) != drivelib::kDone) return result;

  SessionHeader open{};
  open.headerPosition = session.nextHeaderPosition;
  open.startAddress = session.nextStartAddress;
  if ((result = SetSessionHeader(s0 + 1, open)) != drivelib::kDone) return result;

  // The base belongs to the session just laid out, s0, although the file header may already count
  // the next one. It uses the reloaded header, so a CD-TEXT area written above pushes the sector
  // data back by its size.
  if (s0 == 1) {
    writeBaseAddress_ = 0;
    writeBaseOffset_ = uint64_t{kFirstDataPosition} + CdTextSize(&session);
  } else {
    writeBaseAddress_ = static_cast<int32_t>(session.startAddress);
    writeBaseOffset_ = uint64_t{session.headerPosition} + kSessionHeaderSize;
  }
  return drivelib::kDone;
}

// Points the write base at the last session's data, and so has to run before the WriteCD calls of
// a track. The base is the session's start rather than the track's, because WriteCD works out the
// offset from the absolute block address.
uint32_t CDriveImage::WritePrepareTAO(CueSheet) {
  DiscInfomation disc;
  uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  if (disc.discStatus == 2) return Fail(drivelib::kDiscComplete);
  SessionHeader last;
  if ((result = GetSessionHeader(disc.sessionCount, &last)) != drivelib::kDone) return result;
  if (disc.sessionCount == 1) {
    writeBaseAddress_ = 0;
    writeBaseOffset_ = uint64_t{kFirstDataPosition} + CdTextSize(&last);
  } else {
    writeBaseAddress_ = static_cast<int32_t>(last.startAddress);
    writeBaseOffset_ = uint64_t{last.headerPosition} + kSessionHeaderSize;
  }
  return drivelib::kDone;
}

// Stores blocks at the place their address gives them, relative to the base set by SendCueSheet or
// WritePrepareTAO. The address is read as signed, so pre-gap blocks arrive as negative numbers.
uint32_t CDriveImage::WriteCD(uint8_t, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t) {
  const uint32_t ready = TestUnitReady();
  if (ready != drivelib::kDone) return ready;
  const uint64_t size = GetBlockSize(dataType);
  int64_t block = static_cast<int32_t>(address);
  int64_t blocks = count;
  // The pre-gap before block 0 is not stored; the blocks from 0 on are.
  if (block < 0) {
    // Skips the data of the blocks before 0, but no more than the call supplies. From -150 with
    // 160 blocks, 150 are skipped and 10 are stored from block 0. With 100 blocks all are skipped,
    // the count becomes -50 and the call succeeds without writing. The pointer has to move before
    // blocks is reduced.
    data += size * static_cast<uint64_t>(std::min(-block, std::max<int64_t>(blocks, 0)));
    blocks += block;
    block = 0;
  }
  if (blocks <= 0) return drivelib::kDone;
  // Before the write base lies the previous session.
  if (block < writeBaseAddress_) return Fail(drivelib::kAddressInNoSession);
  // With base address 11400 and 2352-byte blocks, block 11410 lands 10 * 2352 = 23520 bytes behind
  // writeBaseOffset_. The block size comes from this call's dataType, so it must match that of the
  // session's tracks.
  const uint64_t start = writeBaseOffset_ + size * static_cast<uint64_t>(block - writeBaseAddress_);
  const uint64_t end = start + size * static_cast<uint64_t>(blocks);
  if (end > UINT32_MAX) return Fail(drivelib::kSeekFailed);
  uint32_t result = WriteAt(start, data, static_cast<size_t>(end - start));
  if (result != drivelib::kDone) return result;
  if ((result = Flush()) != drivelib::kDone) return result;
  // The file ends after the furthest block written, whatever the order of the writes.
  if (end > fileEndPosition_) SetFileEndPosision(static_cast<uint32_t>(end));
  return drivelib::kDone;
}

// Records a finished track in the last session's header. Positions of the following session are
// not touched here; CloseSession derives them from the track records collected by these calls.
uint32_t CDriveImage::WriteEndTrackTAO(CueSheet sheet) {
  DiscInfomation disc;
  uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  SessionHeader last;
  if ((result = GetSessionHeader(disc.sessionCount, &last)) != drivelib::kDone) return result;
  FileHeader header;
  if ((result = GetFileHeader(&header)) != drivelib::kDone) return result;
  if (last.trackCount >= static_cast<uint32_t>(kMaxTracks)) return Fail(drivelib::kNoTrack);
  if (last.trackCount > 0 && GetBlockSize(sheet.trackType) != GetBlockSize(last.tracks[0].trackType)) {
    return Fail(drivelib::kNotSupported);
  }
  const uint32_t k = header.trackCount;
  DiscInfomation& d = header.discInformation;
  // State 0 is an empty session, so this track is both its first and its last. In state 1 the
  // session already has tracks and only the last number moves on.
  if (d.lastSessionState == 0) {
    last.firstTrack = last.lastTrack = static_cast<uint8_t>(k + 1);
    d.firstTrackInLastSession = d.lastTrackInLastSession = static_cast<uint8_t>(k + 1);
  } else if (d.lastSessionState == 1) {
    last.lastTrack = static_cast<uint8_t>(last.lastTrack + 1);
    d.lastTrackInLastSession = static_cast<uint8_t>(d.lastTrackInLastSession + 1);
  }
  sheet.reserved2 = 0;
  sheet.tail = 0;
  SetMsf(sheet);
  sheet.index = 1;
  sheet.session = d.sessionCount;
  sheet.track = static_cast<uint8_t>(k + 1);
  last.tracks[last.trackCount++] = sheet;
  if ((result = SetSessionHeader(disc.sessionCount, last)) != drivelib::kDone) return result;
  header.trackCount += 1;
  // State 1 keeps SendCueSheet from laying out a session over these tracks, and status 1 makes
  // WriteCdText refuse from now on.
  d.lastSessionState = 1;
  d.discStatus = 1;
  return SetFileHeader(header);
}

// Fixes where the next session would begin from the recorded track lengths, then either opens that
// session or completes the disc. Only the middle argument counts: zero completes the disc.
uint32_t CDriveImage::CloseSession(int32_t, int32_t nextSession, int32_t) {
  DiscInfomation disc;
  uint32_t result = ReadDiscInformation(&disc);
  if (result != drivelib::kDone) return result;
  const uint32_t s = disc.sessionCount;
  SessionHeader last;
  if ((result = GetSessionHeader(s, &last)) != drivelib::kDone) return result;
  FileHeader header;
  if ((result = GetFileHeader(&header)) != drivelib::kDone) return result;
  uint64_t bytes = 0, blocks = 0;
  for (uint32_t i = 0; i < last.trackCount; ++i) {
    bytes += uint64_t{GetBlockSize(last.tracks[i].trackType)} * last.tracks[i].length;
    blocks += last.tracks[i].length;
  }
  const uint64_t next = uint64_t{last.headerPosition} + kSessionHeaderSize + (s == 1 ? CdTextSize(&last) : 0) + bytes;
  uint64_t nextStart = uint64_t{last.startAddress} + blocks + (s == 1 ? kFirstLeadInOut : kLaterLeadInOut);
  if (next > UINT32_MAX || nextStart > UINT32_MAX) return Fail(drivelib::kSeekFailed);
  bool open = nextSession != 0;
  // A next session beyond the limit is never opened, even if the caller asked for one. A later
  // session from 300000 with 55000 blocks gives 361900, which is stored as 355000, and the disc is
  // completed.
  if (nextStart > kMaxDiscBlocks) {
    nextStart -= kLaterLeadInOut;
    open = false;
  }
  last.nextHeaderPosition = static_cast<uint32_t>(next);
  last.nextStartAddress = static_cast<uint32_t>(nextStart);
  if ((result = SetSessionHeader(s, last)) != drivelib::kDone) return result;
  DiscInfomation& d = header.discInformation;
  if (open) {
    d.discStatus = 1;
    d.sessionCount = static_cast<uint8_t>(s + 1);
    d.lastSessionState = 0;
    d.firstTrackInLastSession = d.lastTrackInLastSession = static_cast<uint8_t>(last.lastTrack + 1);
    if ((result = SetFileHeader(header)) != drivelib::kDone) return result;
    SessionHeader empty{};
    empty.headerPosition = last.nextHeaderPosition;
    empty.startAddress = last.nextStartAddress;
    return SetSessionHeader(s + 1, empty);
  }
  d.discStatus = 2;
  d.lastSessionState = 3;
  return SetFileHeader(header);
}

// Blanks by opening the same file again in mode 1, where AddImageDrive opens with 0. The duration
// is set to 0 before the readiness check, so it is defined on failure too.
uint32_t CDriveImage::BlankDisk(int32_t, uint8_t, uint32_t* duration) {
  return Guarded([&]() -> uint32_t {
    if (duration) *duration = 0;
    const uint32_t ready = TestUnitReady();
    if (ready != drivelib::kDone) return ready;
    const CString name = fileName_;
    return OpenFile(name, 1);
  });
}

// Writes the texts behind session 1's header and then records their size there. The header is
// stored last, so a string that fails to write leaves the stored header as it was.
uint32_t CDriveImage::WriteCdText(CCdTextInfo* info) {
  return Guarded([&]() -> uint32_t {
    if (!file_) return Fail(drivelib::kNotReady);
    if (!info) return Fail(drivelib::kCueSheetRefused);
    FileHeader header;
    uint32_t result = GetFileHeader(&header);
    if (result != drivelib::kDone) return result;
    // Once sector data or a second session follow session 1's header, a new area would overwrite them.
    const DiscInfomation& d = header.discInformation;
    if (fileEndPosition_ != 0 || d.sessionCount != 1 || d.discStatus != 0) return Fail(drivelib::kCueSheetRefused);
    // Languages beyond kMaxCdTextBlocks are dropped silently, while more than 255 entries are
    // refused, because the entry count is kept in one byte.
    const int32_t blocks = std::min(info->GetLangCount(), static_cast<int32_t>(kMaxCdTextBlocks));
    const int32_t entries = info->GetTrackCount();
    if (entries > 255) return Fail(drivelib::kCueSheetRefused);
    SessionHeader first;
    if ((result = GetSessionHeader(1, &first)) != drivelib::kDone) return result;
    // The strings are written without a position of their own and run on from this seek, ordered
    // by language, then entry, then the five kinds of text.
    if ((result = SeekCdTextDataHeadPos()) != drivelib::kDone) return result;
    uint32_t size = 0;
    std::fill(std::begin(first.cdTextLanguages), std::end(first.cdTextLanguages), 0u);
    for (int32_t b = 0; b < blocks; ++b) {
      first.cdTextLanguages[b] = static_cast<uint32_t>(info->GetLangCode(b));
      for (int32_t e = 0; e < entries; ++e) {
        for (const CString& text : {info->GetTitle(b, e), info->GetPerformer(b, e), info->GetWriter(b, e),
                                    info->GetComposer(b, e), info->GetArranger(b, e)}) {
          if ((result = WriteCdTextString(text)) != drivelib::kDone) return result;
          // Each string counts one byte more than its length, so an empty one still takes a byte.
          // A title of 3 characters with four empty texts adds 4 + 4 = 8.
          size += static_cast<uint32_t>(text.GetLength()) + 1;
        }
      }
    }
    // A new area replaces an earlier one.
    const uint32_t previous = CdTextSize(&first);
    first.cdTextBlockCount = static_cast<uint8_t>(blocks);
    first.cdTextEntryCount = static_cast<uint8_t>(entries);
    first.cdTextSize = size;
    // If the session is already laid out, the next header moves by the change in size: replacing
    // 100 bytes with 60 moves it 40 bytes forward in the file's order, towards the start. Zero
    // means that no layout exists yet and must stay zero.
    if (first.nextHeaderPosition != 0) first.nextHeaderPosition = first.nextHeaderPosition - previous + size;
    first.hasCdText = 1;
    return SetSessionHeader(1, first);
  });
}
