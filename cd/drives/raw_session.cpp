/*
 * Computes the P-Q sub-channel for a session written raw, block by block, from a kept copy of the
 * cue sheet's track records. Set must come first; the lead-in, program area and lead-out methods
 * then only read the records and fill 16 bytes at the caller's pointer. Entry lays down the common
 * part, and each method adds its own address or number in bytes 7 to 9. Addresses are block
 * numbers, and 150 is added before they become minutes, seconds and frames, so block 0 reads
 * 00:02:00.
 */
#include "cd/drives/raw_session.h"

#include <cstring>
#include <new>

#include "cd/drives/bcd.h"

namespace drivelib {

namespace {

uint8_t Bcd(int32_t v) { return ToBcd(v); }
void PutMsf(uint8_t* at, int32_t blocks) { PutBcdMsf(at, blocks); }

// Clears all 16 bytes first, so the CRC bytes and whatever a method does not set stay 0.
void Entry(uint8_t* q, uint8_t controlAdr, uint8_t tno, uint8_t point, int32_t running, bool p) {
  std::memset(q, 0, 16);
  q[0] = controlAdr;
  q[1] = tno;
  q[2] = point;
  PutMsf(q + 3, running);
  if (p) q[15] = 0x80;
}

}  // namespace

uint8_t TrackControl(const CueSheet& sheet) {
  const uint8_t copy = sheet.copyPermitted ? 1 : 0;
  // A data track gives 4, or 6 when copying is permitted. Audio with pre-emphasis and copying
  // permitted gives 1 + 2 = 3, and four channels add 8.
  if (sheet.trackType != 1) return static_cast<uint8_t>(4 | copy << 1);
  return static_cast<uint8_t>((sheet.preEmphasis ? 1 : 0) | copy << 1 | (sheet.fourChannel ? 1 : 0) << 3);
}

void MakeHeaderAddress(int32_t address, uint8_t* header) {
  uint8_t msf[3];
  PutMsf(msf, address + 150);
  // The scrambler's sequence over bytes 12 to 15 of a sector.
  header[0] = static_cast<uint8_t>(msf[0] ^ 0x01);
  // Block 0 is 00:02:00, so the header becomes 01 82 00 and then 62, which is mode 2 XOR 0x60. The
  // third byte stays as it is because the sequence has a zero there.
  header[1] = static_cast<uint8_t>(msf[1] ^ 0x80);
  header[2] = msf[2];
  header[3] = 0x02 ^ 0x60;
}

bool RawSession::Set(const CueSheet* sheets, int32_t count) {
  try {
    // A null pointer or a count of zero or less leaves an empty session and still counts as
    // success.
    sheets_.assign(sheets, sheets + (sheets && count > 0 ? count : 0));
  } catch (const std::bad_alloc&) {
    sheets_.clear();
    return false;
  }
  return true;
}

// The swap gives the memory back, which clear() alone need not do.
void RawSession::Clear() { std::vector<CueSheet>().swap(sheets_); }

int32_t RawSession::LeadOutStart() const {
  if (sheets_.empty()) return 0;
  // The length counts from startAddress and so includes the pre-gap.
  return static_cast<int32_t>(sheets_.back().startAddress + sheets_.back().length);
}

void RawSession::MakeA0QData(uint32_t position, uint8_t* q) const {
  Entry(q, 0x01, 0x00, 0xA0, static_cast<int32_t>(position) + 150, false);
  q[7] = 0x01;
}

void RawSession::MakeA1QData(uint32_t position, uint8_t* q) const {
  Entry(q, 0x01, 0x00, 0xA1, static_cast<int32_t>(position) + 150, false);
  q[7] = Bcd(Count());
}

void RawSession::MakeA2QData(uint32_t position, uint8_t* q) const {
  Entry(q, 0x01, 0x00, 0xA2, static_cast<int32_t>(position) + 150, false);
  PutMsf(q + 7, LeadOutStart() + 150);
}

void RawSession::MakeTrackQDataLeadIn(uint32_t position, int32_t track, uint8_t* q) const {
  // The track number runs from 1 to Count() and is not checked here.
  const CueSheet& s = sheets_[static_cast<size_t>(track - 1)];
  Entry(q, static_cast<uint8_t>(TrackControl(s) << 4 | 1), 0x00, Bcd(track), static_cast<int32_t>(position) + 150, false);
  // The table of contents points at index 1, behind the pre-gap. The unsigned sum wraps correctly
  // for a first track starting at -150: with a pre-gap of 150 it gives 0.
  PutMsf(q + 7, static_cast<int32_t>(s.startAddress + s.preGap) + 150);
}

void RawSession::MakeLeadInQData(int32_t address, uint32_t k, uint8_t* q) const {
  // 450000 blocks are 100 minutes, so the lead-in's negative addresses become times that run up to
  // the end of that range: -151 gives 449849, plus 150 is 449999, or 99:59:74.
  const uint32_t position = static_cast<uint32_t>(address + 450000);
  // With two tracks the cycle is five long: k = 7 gives A2 and k = 8 gives track 1. Without tracks
  // it is three long and never reaches a track record.
  const uint32_t c = k % static_cast<uint32_t>(Count() + 3);
  switch (c) {
    case 0:
      return MakeA0QData(position, q);
    case 1:
      return MakeA1QData(position, q);
    case 2:
      return MakeA2QData(position, q);
    default:
      return MakeTrackQDataLeadIn(position, static_cast<int32_t>(c) - 2, q);
  }
}

void RawSession::MakeTrackQData(int32_t a, uint8_t* q) const {
  auto at = [](const CueSheet& s) { return static_cast<int32_t>(s.startAddress); };
  const CueSheet* first = sheets_.empty() ? nullptr : &sheets_.front();
  if (first && a < at(*first) + static_cast<int32_t>(first->preGap)) {
    // Counts down to index 1 for a first track starting at -150: with a pre-gap of 150, address
    // -150 gives 150 and address -1 gives 1.
    Entry(q, 0x01, 0x01, 0x00, static_cast<int32_t>(first->preGap) - 150 - a, true);
  } else {
    bool found = false;
    for (size_t i = 0; i < sheets_.size() && !found; ++i) {
      const CueSheet& s = sheets_[i];
      const int32_t index1 = at(s) + static_cast<int32_t>(s.preGap);
      const uint8_t controlAdr = static_cast<uint8_t>(TrackControl(s) << 4 | 1);
      const uint8_t tno = Bcd(static_cast<int32_t>(i) + 1);
      if (a >= at(s) && a < index1) {
        // Inside a pre-gap the time runs backwards and P is set. For a start of 1000 and a pre-gap
        // of 150, address 1000 gives 150, 1149 gives 1, and index 1 begins at 1150 with 0.
        Entry(q, controlAdr, tno, 0x00, index1 - a, true);
        found = true;
      } else if (a >= index1 && a < at(s) + static_cast<int32_t>(s.length)) {
        Entry(q, controlAdr, tno, 0x01, a - index1, false);
        found = true;
      }
    }
    if (!found) Entry(q, 0x01, 0x01, 0x00, 0, false);
  }
  PutMsf(q + 7, a + 150);
}

void RawSession::MakeAAQData(uint32_t address, uint8_t* q) const {
  const int32_t a = static_cast<int32_t>(address);
  // The running time restarts at 0 on the first lead-out block, while bytes 7 to 9 go on with the
  // absolute time.
  Entry(q, 0x01, 0xAA, 0x01, a - LeadOutStart(), false);
  PutMsf(q + 7, a + 150);
}

}  // namespace drivelib
