// The recorder side of a simulated drive: the write parameters page, the write commands, closing and
// blanking with their busy times, and the write-speed commands.
#include <algorithm>
#include <cstring>

#include "cd/sim_drive.h"

namespace vs::cd::sim {

namespace {

constexpr uint8_t kNotReady = 2, kIllegalRequest = 5;

// Lead-in addresses count back from 100 minutes.
void AbsoluteMsf(int32_t lba, uint8_t* msf) {
  // With 450150 = 100 * 60 * 75 + 150, a lead-in address wraps below zero: -150 takes the second
  // branch and gives 00:00:00, while -151 gives 449999, which is 99:59:74.
  const int32_t a = lba < -150 ? lba + 450150 : lba + 150;
  msf[0] = static_cast<uint8_t>(a / 4500);
  msf[1] = static_cast<uint8_t>((a / 75) % 60);
  msf[2] = static_cast<uint8_t>(a % 75);
}

// Write gets the block size by dividing the transfer length by the block count, so this list is
// what refuses a length that divides evenly but fits no sector layout.
bool KnownWriteBlock(uint32_t size) {
  static const uint32_t kSizes[] = {96, 2048, 2056, 2324, 2332, 2336, 2352, 2368, 2448};
  return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

}  // namespace

// Returns true when it has answered the command itself, so the caller must go no further. There is
// no timer: the busy state ends when the first command after the deadline comes through here.
bool SimDrive::Busy(Answer& a) {
  if (!busy_) return false;
  // The signed difference keeps the test right when the 32-bit millisecond clock wraps. With a
  // deadline of 0x10 and a clock of 0xFFFFFFF0 the difference is -32, so the drive is still busy.
  // It holds for waits below 2^31 ms.
  if (static_cast<int32_t>(ClockNow() - busyUntil_) >= 0) {
    busy_ = false;
    return false;
  }
  // INQUIRY is handled as usual even while the drive is busy.
  if (a.cdb[0] == 0x12) return false;
  // REQUEST SENSE succeeds and carries the busy state as its data, where other commands fail with
  // the same codes. The additional length of 10 is the 18 bytes less the first 8.
  if (a.cdb[0] == 0x03) {
    std::vector<uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = kNotReady;
    sense[7] = 10;
    sense[12] = 0x04;
    sense[13] = 0x08;
    Give(a, sense);
    return true;
  }
  Sense(a, kNotReady, 0x04, 0x08);
  return true;
}

// A command sent without the immediate bit starts no busy time at all. The caller has already done
// its work on the disc; the deadline only holds off the commands that follow.
void SimDrive::StartBusy(bool immediate, uint32_t ms) {
  if (!immediate || ms == 0) return;
  busy_ = true;
  busyUntil_ = ClockNow() + ms;
}

// Fills in the sense and returns false at the first check that fails. The order matters: disc_ is
// used only after NeedDisc has passed. A drive that cannot write reports an unknown opcode,
// whatever disc is in it.
bool SimDrive::NeedRecorder(Answer& a) {
  if (!model_.writes) {
    Sense(a, kIllegalRequest, 0x20, 0x00);
    return false;
  }
  if (!NeedDisc(a)) return false;
  if (!disc_->Recordable()) {
    Sense(a, 0x07, 0x27, 0x00);  // write protected
    return false;
  }
  // writes is 1 for a drive that takes write-once discs only and 2 for one that also takes
  // rewritable ones.
  if (disc_->Rewritable() && model_.writes < 2) {
    Sense(a, kIllegalRequest, 0x30, 0x05);  // cannot write this medium
    return false;
  }
  return true;
}

// Byte 0 of writePage_ doubles as the "has been set" mark. While it is 0 the defaults are filled
// into the returned copy and the stored page stays untouched.
std::vector<uint8_t> SimDrive::WriteParametersPage() const {
  std::vector<uint8_t> page(writePage_, writePage_ + sizeof writePage_);
  if (page[0] == 0) {
    page[0] = 0x05;
    page[1] = 0x32;
    page[2] = 0x01;  // track at once
    page[3] = 0x04;  // data track
    page[4] = 0x08;  // Mode 1
    page[8] = 0x00;
    kernel::ByteWriter(page).U16BeAt(14, 150);
  }
  return page;
}

// A page may be shorter than the stored one. It is laid over the present settings, so a 16-byte
// page changes bytes 0 to 15 and keeps the catalog number at 16 and the ISRC at 32. Nothing is
// stored when a check fails.
bool SimDrive::TakeWriteParametersPage(Answer& a, const uint8_t* page, size_t size) {
  if (size < 16 || size > sizeof writePage_) {
    Sense(a, kIllegalRequest, 0x1A, 0x00);
    return false;
  }
  const uint8_t writeType = page[2] & 0x0F;
  const uint8_t blockType = page[4] & 0x0F;
  // Block types 4 to 7, 14 and 15 are reserved, as are write types above 3.
  if (writeType > 3 || (blockType > 3 && blockType < 8) || blockType == 14 || blockType == 15) {
    Sense(a, kIllegalRequest, 0x26, 0x00);
    return false;
  }
  std::vector<uint8_t> stored = WriteParametersPage();
  std::memcpy(stored.data(), page, size);
  // The page code is forced rather than taken from the caller, because a zero in byte 0 would make
  // WriteParametersPage fall back to the defaults.
  stored[0] = 0x05;
  stored[1] = 0x32;
  if (!model_.burnProof) stored[2] &= static_cast<uint8_t>(~0x40);  // a drive without it ignores the bit
  std::memcpy(writePage_, stored.data(), sizeof writePage_);
  return true;
}

// Decodes the page afresh on each call, so a new page takes effect with the next write, flush or
// close. Without a stored page it yields the defaults.
WriteMode SimDrive::Mode() const {
  const std::vector<uint8_t> page = WriteParametersPage();
  WriteMode mode;
  mode.writeType = page[2] & 0x0F;
  mode.testWrite = page[2] & 0x10;
  mode.multiSession = page[3] >> 6;
  mode.trackMode = page[3] & 0x0F;
  mode.dataBlockType = page[4] & 0x0F;
  // The top bit of bytes 16 and 32 says whether the 13 catalog digits and the 12 ISRC characters
  // after them are valid; otherwise the strings stay empty.
  if (page[16] & 0x80) mode.catalog.assign(reinterpret_cast<const char*>(&page[17]), 13);
  if (page[32] & 0x80) mode.isrc.assign(reinterpret_cast<const char*>(&page[33]), 12);
  return mode;
}

// The list depends on the disc now in the drive, so a speed picked for one disc may not be listed
// for the next. With no disc the CD-R list is used, and a rewritable disc falls back to it when
// the drive has no list of its own.
const std::vector<uint16_t>& SimDrive::WriteSpeeds() const {
  if (disc_ && disc_->IsDvd()) return model_.dvdSpeeds;
  if (disc_ && disc_->Rewritable() && !model_.cdrwSpeeds.empty()) return model_.cdrwSpeeds;
  return model_.cdrSpeeds;
}

// Relies on the list being sorted slowest first, as Speeds in simulation.cpp leaves it.
uint16_t SimDrive::FastestWrite() const {
  const auto& speeds = WriteSpeeds();
  return speeds.empty() ? model_.writeSpeed : speeds.back();
}

void SimDrive::SetWriteSpeed(uint32_t asked) {
  if (!model_.writes) return;
  const auto& speeds = WriteSpeeds();
  if (speeds.empty()) {
    currentWrite_ = static_cast<uint16_t>(std::min<uint32_t>(asked, model_.writeSpeed));
    return;
  }
  // The fastest listed speed not above the one asked; the slowest when all are.
  uint16_t chosen = speeds.front();
  // With 706, 1411 and 2822 listed, asking for 2000 ends on 1411 and asking for 500 keeps 706. The
  // loop keeps the last match, so it needs the list in ascending order.
  for (uint16_t speed : speeds) {
    if (speed <= asked) chosen = speed;
  }
  currentWrite_ = chosen;
}

void SimDrive::Write(Answer& a, int32_t lba, uint32_t blocks) {
  if (!NeedRecorder(a)) return;
  // A write of no blocks succeeds with nothing transferred. The test must come before the
  // divisions by blocks below.
  if (blocks == 0) return;
  if (!a.data || a.length % blocks != 0 || !KnownWriteBlock(a.length / blocks)) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  uint8_t ascq = 0;
  // The disc answers 0 for success or the additional sense code of its refusal, with the qualifier
  // in ascq. For example, 65536 bytes for 32 blocks arrive there as blocks of 2048.
  if (uint8_t asc = disc_->Write(lba, a.data, blocks, a.length / blocks, Mode(), ascq)) {
    Sense(a, kIllegalRequest, asc, ascq);
    return;
  }
  a.transferred = a.length;
}

void SimDrive::SendCueSheet(Answer& a) {
  if (!NeedRecorder(a)) return;
  const uint32_t length = a.Command().U24BeAt(6);
  if (!a.data || length > a.length) {
    Sense(a, kIllegalRequest, 0x1A, 0x00);
    return;
  }
  // A cue sheet is accepted only after a write parameters page has chosen session at once, write
  // type 2; otherwise it is a command sequence error.
  if (Mode().writeType != 2) {
    Sense(a, kIllegalRequest, 0x2C, 0x00);
    return;
  }
  uint8_t ascq = 0;
  if (uint8_t asc = disc_->SendCueSheet(a.data, length, ascq)) {
    Sense(a, kIllegalRequest, asc, ascq);
    return;
  }
  a.transferred = length;
}

void SimDrive::SynchronizeCache(Answer& a) {
  // Asks only for a disc, not a recorder, so flushing a disc that cannot be recorded succeeds
  // without doing anything to it.
  if (!NeedDisc(a)) return;
  if (disc_->Recordable()) disc_->Flush(Mode());
  StartBusy(a.cdb[1] & 0x02, model_.syncBusyMs);
}

void SimDrive::CloseTrackSession(Answer& a) {
  if (!NeedRecorder(a)) return;
  const uint8_t function = a.cdb[2] & 0x07;
  if (function == 1) {
    disc_->CloseTrack();
  } else if (function == 2) {
    disc_->CloseSession(Mode());
  } else {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  StartBusy(a.cdb[1] & 0x01, model_.closeBusyMs);
}

void SimDrive::Blank(Answer& a) {
  if (!NeedRecorder(a)) return;
  const uint8_t type = a.cdb[1] & 0x07;
  // Types 0 and 1, full and minimal blanking, both end in the same Erase.
  if (type > 1) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  if (!disc_->Erase()) {
    Sense(a, kIllegalRequest, 0x30, 0x05);
    return;
  }
  StartBusy(a.cdb[1] & 0x10, model_.blankBusyMs);
}

// The answer is an 8-byte header followed by 16-byte descriptors, at most as many as bytes 8 and 9
// of the command allow. The header is completed last, once the size is known.
void SimDrive::GetPerformance(Answer& a) {
  if (!NeedDisc(a)) return;
  const uint8_t type = a.cdb[10];
  const uint32_t most = a.Command().U16BeAt(8);
  std::vector<uint8_t> answer(8, 0);
  if (type == 3) {
    const auto& speeds = WriteSpeeds();
    // A drive without a speed list still reports one entry, its single write speed.
    const std::vector<uint16_t> listed = speeds.empty() ? std::vector<uint16_t>{FastestWrite()} : speeds;
    // Fastest first, as drives list them; each for the whole medium.
    const uint32_t end = disc_->Capacity() ? disc_->Capacity() - 1 : 0;
    for (auto it = listed.rbegin(); it != listed.rend() && (answer.size() - 8) / 16 < most; ++it) {
      uint8_t d[16] = {};
      kernel::ByteWriter put(d);
      put.U32BeAt(4, end);
      put.U32BeAt(8, model_.readSpeed);
      put.U32BeAt(12, *it);
      answer.insert(answer.end(), d, d + 16);
    }
  } else if (type == 0) {
    const bool write = a.cdb[1] & 0x04;
    answer[4] = write ? 0x02 : 0x00;
    if (most > 0) {
      // A rate set by SetStreaming takes precedence over the plain speed setting; 0 means none was
      // set. Start and end speed are reported equal, as a constant rate over the disc.
      const uint32_t speed = write ? (streamingWrite_ ? streamingWrite_ : currentWrite_)
                                   : (streamingRead_ ? streamingRead_ : currentRead_);
      const uint32_t end = disc_->IsBlank() ? disc_->Capacity() : static_cast<uint32_t>(disc_->LeadOut());
      uint8_t d[16] = {};
      kernel::ByteWriter put(d);
      put.U32BeAt(4, speed);
      put.U32BeAt(8, end ? end - 1 : 0);
      put.U32BeAt(12, speed);
      answer.insert(answer.end(), d, d + 16);
    }
  } else {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  // The length field does not count its own 4 bytes: two descriptors make 40 bytes and a length of
  // 36.
  kernel::ByteWriter(answer).U32BeAt(0, static_cast<uint32_t>(answer.size() - 4));
  Give(a, answer);
}

void SimDrive::SetStreaming(Answer& a) {
  const uint32_t length = a.Command().U16BeAt(9);
  if (a.cdb[8] != 0 || length < 28 || !a.data || a.length < 28) {
    Sense(a, kIllegalRequest, a.cdb[8] != 0 ? 0x24 : 0x1A, 0x00);
    return;
  }
  const kernel::ByteReader d({a.data, a.length});
  // Turns a size and a time into KB/s: 2822 KB in 2000 ms is 1411. The 64-bit product is needed
  // because sizes above 4294967 KB would overflow 32 bits. A zero time gives 0, which below means
  // "leave this rate alone".
  auto rate = [](uint32_t kb, uint32_t ms) { return ms ? static_cast<uint32_t>(uint64_t{kb} * 1000 / ms) : 0u; };
  const uint32_t read = rate(d.U32BeAt(12), d.U32BeAt(16));
  const uint32_t write = rate(d.U32BeAt(20), d.U32BeAt(24));
  if (read == 0 && write == 0) {
    Sense(a, kIllegalRequest, 0x26, 0x00);
    return;
  }
  if (read) streamingRead_ = std::min<uint32_t>(read, model_.readSpeed);
  // Capped to the fastest speed for the present disc, but not rounded to a listed one as
  // SetWriteSpeed does.
  if (write && model_.writes) streamingWrite_ = std::min<uint32_t>(write, FastestWrite());
  a.transferred = 28;
}

// Uses disc_ without testing it, so the caller must have made sure that a disc is in the drive.
void SimDrive::RecordableDiscInformation(Answer& a) {
  std::vector<uint8_t> answer(34, 0);
  kernel::ByteWriter(answer).U16BeAt(0, 32);
  const SimDisc& disc = *disc_;
  // Bit 4 marks a rewritable disc, bits 2 and 3 hold the state of the last session and bits 0 and
  // 1 the disc status.
  answer[2] = static_cast<uint8_t>((disc.Rewritable() ? 0x10 : 0) | (disc.LastSessionState() << 2) | disc.DiscStatus());
  answer[3] = 1;
  answer[4] = static_cast<uint8_t>(disc.Sessions());
  const int last = static_cast<int>(disc.Tracks().size()) + (disc.OpenTrack() ? 1 : 0);
  answer[5] = static_cast<uint8_t>(disc.FirstTrackOfLastSession());
  // Unless the disc is complete, the track still to be written counts too: three recorded tracks
  // give 4, whether or not a fourth is open, and a blank disc gives 1.
  answer[6] = static_cast<uint8_t>(disc.DiscStatus() == 2 ? last : std::max(last + (disc.OpenTrack() ? 0 : 1), 1));
  answer[7] = 0x20;  // unrestricted use
  answer[8] = disc.Xa() ? 0x20 : 0x00;
  uint8_t msf[3];
  if (disc.DiscStatus() != 2) {
    AbsoluteMsf(disc.NextLeadIn(), msf);
    answer[17] = msf[0];
    answer[18] = msf[1];
    answer[19] = msf[2];
    LbaToMsf(static_cast<int32_t>(disc.Capacity()), msf);
    answer[21] = msf[0];
    answer[22] = msf[1];
    answer[23] = msf[2];
  } else {
    // A complete disc has no next lead-in and no last possible lead-out, which is reported as all
    // ones.
    std::memset(&answer[16], 0xFF, 8);
  }
  Give(a, answer);
}

// Finds a track by address (type 0) or by number (type 1); other types match nothing and are
// refused. Like the disc information, it needs a disc in the drive.
void SimDrive::RecordableTrackInformation(Answer& a) {
  const uint8_t type = a.cdb[1] & 0x03;
  const uint32_t value = a.Command().U32BeAt(2);
  const SimDisc& disc = *disc_;
  const int recorded = static_cast<int>(disc.Tracks().size());
  const int32_t next = disc.NextWritable();
  std::vector<uint8_t> answer(28, 0);
  kernel::ByteWriter put(answer);
  put.U16BeAt(0, 26);
  const SimTrack* track = nullptr;
  for (const auto& t : disc.Tracks()) {
    // The range starts at the pregap, so an address in the pregap belongs to the track that
    // follows it.
    if ((type == 1 && static_cast<uint32_t>(t.number) == value) ||
        (type == 0 && static_cast<int32_t>(value) >= t.pregapStart && static_cast<int32_t>(value) < t.end)) {
      track = &t;
    }
  }
  // The track not yet closed answers to 0xFF, to the number after the last recorded track, or to
  // an address from the next writable one on. A negative next address means nothing more can be
  // written, so it does not exist then.
  const bool invisible = !track && next >= 0 &&
                         ((type == 1 && (value == 0xFF || value == static_cast<uint32_t>(recorded + 1))) ||
                          (type == 0 && static_cast<int32_t>(value) >= next));
  if (!track && !invisible) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  if (track) {
    answer[2] = static_cast<uint8_t>(track->number);
    answer[3] = static_cast<uint8_t>(disc.Sessions());
    answer[5] = static_cast<uint8_t>(track->control & 0x0F);
    answer[6] = track->mode == 1 ? 0x0F : (track->mode == 2 ? 0x01 : 0x02);
    put.U32BeAt(8, static_cast<uint32_t>(track->start));
    put.U32BeAt(24, static_cast<uint32_t>(track->end - track->start));
  } else {
    const SimTrack* open = disc.OpenTrack();
    answer[2] = static_cast<uint8_t>(recorded + 1);
    answer[3] = static_cast<uint8_t>(disc.Sessions());
    answer[5] = open ? static_cast<uint8_t>(open->control & 0x0F) : 0x04;
    answer[6] = static_cast<uint8_t>((open ? 0x00 : 0x40) | 0x0F);  // blank until written, data mode unknown
    answer[7] = 0x01;                                                // the next writable address is valid
    const int32_t start = open ? open->start : next;
    put.U32BeAt(8, static_cast<uint32_t>(start));
    put.U32BeAt(12, static_cast<uint32_t>(next));
    // Free blocks run from the next writable address, the track size from its start. With a start
    // of 0, a next address of 1000 and a capacity of 360000, they are 359000 and 360000.
    put.U32BeAt(16, disc.Capacity() - static_cast<uint32_t>(next));
    put.U32BeAt(24, disc.Capacity() - static_cast<uint32_t>(start));
  }
  Give(a, answer);
}

bool SimDrive::RecordedQ(int32_t lba, uint8_t* q16) {
  // Reached from outside the command path, so it takes the lock itself and holds it over both the
  // test of disc_ and its use. Export does the same.
  std::lock_guard guard(lock_);
  return disc_ && disc_->RecordedQ(lba, q16);
}

bool SimDrive::Export(const std::string& cuePath, const std::string& packPath, std::string& error) {
  std::lock_guard guard(lock_);
  if (!disc_) {
    error = "no disc";
    return false;
  }
  return disc_->Export(cuePath, packPath, error);
}

}  // namespace vs::cd::sim
