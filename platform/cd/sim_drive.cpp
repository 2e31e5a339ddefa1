/*
 * Answers SCSI commands passed as Linux SG_IO requests from a drive model and an in-memory disc.
 * Io is the entry point: it logs the command, lets a matching script step in, applies the size
 * limit, a pending unit attention and the busy check, then hands over to Dispatch, which picks a
 * handler by opcode. Handlers share one Answer record: they copy data into the host buffer and
 * count it in transferred, or fail through Sense. lock_ guards the state, and Io keeps it while a
 * handler runs, so handlers must not take it again.
 */
#include "cd/sim_drive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vs::cd::sim {

namespace {

constexpr uint8_t kNoSense = 0, kNotReady = 2, kMediumError = 3, kIllegalRequest = 5, kUnitAttention = 6;

// Block lengths a drive takes in its block descriptor (raw sectors with sub-channel data included).
bool KnownBlockLength(uint32_t length) { return length >= 512 && length <= 2448 && length % 4 == 0; }

// MODE SELECT accepts these codes, but ReadBlocks serves only 0x00, 0x81 and 0x82, each paired
// with one block length. With any other accepted combination, reads fail with 0x64.
bool KnownDensity(uint8_t density) {
  return density == 0x00 || density == 0x80 || density == 0x81 || density == 0x82 || density == 0xC1;
}

}  // namespace

// The base class takes target and type from the parameter before model_ is moved from it, as bases
// are built ahead of members.
SimDrive::SimDrive(int id, DriveModel model, std::unique_ptr<SimDisc> disc)
    : Device(model.target, model.type), id_(id), model_(std::move(model)), disc_(std::move(disc)) {
  currentRead_ = model_.readSpeed;
  currentWrite_ = FastestWrite();
}

SimDrive::~SimDrive() { Shut(); }

// Wakes a command waiting in a kHold script. Io clears the flag when a hold begins, so an
// interrupt has effect only while one is waiting.
void SimDrive::InterruptIo() {
  std::lock_guard guard(lock_);
  interrupted_ = true;
  held_.notify_all();
}

// Counts a user of the volume. It fails once the drive is gone, and then no matching ReleaseVolume
// is due.
bool SimDrive::HoldVolume() {
  std::lock_guard guard(lock_);
  if (gone_) return false;
  ++holds_;
  return true;
}

void SimDrive::ReleaseVolume() {
  std::lock_guard guard(lock_);
  if (holds_ > 0) --holds_;
}

int SimDrive::Holds() {
  std::lock_guard guard(lock_);
  return holds_;
}

// Swaps the medium; a null disc leaves the drive empty. The tray is emptied too, so that a later
// load command cannot bring back an older disc, and the next eligible command reports the change
// as a unit attention.
void SimDrive::SetDisc(std::unique_ptr<SimDisc> disc, const DiscSpec& spec) {
  std::lock_guard guard(lock_);
  disc_ = std::move(disc);
  tray_.reset();
  traySpec_ = spec;
  unitAttention_ = true;
}

// Sets gone_ together with interrupted_ before waking a held command, which then sees the drive
// gone and returns ENODEV instead of reporting an abort.
void SimDrive::Vanish() {
  std::lock_guard guard(lock_);
  gone_ = true;
  interrupted_ = true;
  held_.notify_all();
}

bool SimDrive::Gone() {
  std::lock_guard guard(lock_);
  return gone_;
}

// Order matters: Io uses the first script in the list whose opcode matches, so a later one for the
// same opcode waits until the earlier is used up.
void SimDrive::AddScript(Script script) {
  std::lock_guard guard(lock_);
  scripts_.push_back(std::move(script));
}

void SimDrive::SetTooBig(uint32_t blocks) {
  std::lock_guard guard(lock_);
  tooBig_ = blocks;
}

// The set sorts the addresses and drops duplicates, which the lower_bound search in ReadError
// relies on. A negative times makes the errors permanent, and zero turns them off.
void SimDrive::SetReadErrors(std::vector<uint32_t> addresses, int times) {
  std::lock_guard guard(lock_);
  readErrors_ = std::set<uint32_t>(addresses.begin(), addresses.end());
  readErrorTimes_ = times;
}

// Lets that many commands through and removes the drive on the next: with 2, the third command
// gets ENODEV. A negative count switches this off.
void SimDrive::SetDisappear(int commands) {
  std::lock_guard guard(lock_);
  disappearAfter_ = commands;
}

void SimDrive::SetBecomingReady(int commands) {
  std::lock_guard guard(lock_);
  becomingReady_ = commands;
}

// Returns the fault settings to idle. It does not bring back a drive that has gone, nor end a hold
// already waiting, which works on its own copy of the script.
void SimDrive::ClearScripts() {
  std::lock_guard guard(lock_);
  scripts_.clear();
  tooBig_ = 0;
  readErrors_.clear();
  disappearAfter_ = -1;
  becomingReady_ = 0;
}

std::vector<LoggedCommand> SimDrive::Log() {
  std::lock_guard guard(lock_);
  return log_;
}

void SimDrive::ClearLog() {
  std::lock_guard guard(lock_);
  log_.clear();
}

// Block count a command asks for, compared by Io with the size limit. In the 6-byte commands a
// count of 0 means 256; in the longer ones 0 is really zero. Opcodes not listed count as 0 and so
// never exceed the limit.
uint32_t SimDrive::BlocksOf(const kernel::ByteReader& cdb) {
  switch (cdb.U8At(0)) {
    case 0x08:
    case 0x0A: {
      const uint32_t blocks = cdb.U8At(4);
      return blocks ? blocks : 256;
    }
    case 0x28:
    case 0x2A:
      return cdb.U16BeAt(7);
    case 0xBE:
      return cdb.U24BeAt(6);
    case 0xA8:
    case 0xAA:
    case 0xD8:
      return cdb.U32BeAt(6);
    default:
      return 0;
  }
}

// Returns an errno value when the request itself is refused, and 0 when it was carried out, even
// if the command failed; the failure is then in the status fields and sense data. The lock is
// given up only while a hold waits.
int SimDrive::Io(sg_io_hdr_t& io) {
  std::unique_lock guard(lock_);
  io.status = 0;
  io.masked_status = 0;
  io.host_status = 0;
  io.driver_status = 0;
  io.sb_len_wr = 0;
  // Starts with nothing transferred, so exits that set no count leave the full length as the
  // residue.
  io.resid = static_cast<int>(io.dxfer_len);
  io.info = 0;
  if (gone_ || io.cmd_len == 0 || !io.cmdp) return ENODEV;
  const uint8_t* cdb = io.cmdp;
  LoggedCommand logged;
  std::memcpy(logged.cdb, cdb, std::min<size_t>(io.cmd_len, 16));
  logged.cdbLength = io.cmd_len;
  // The same coding, 1 from the device, 2 to the device and 0 for neither, is passed to the
  // extensions in Dispatch.
  logged.direction = io.dxfer_direction == SG_DXFER_FROM_DEV ? 1 : io.dxfer_direction == SG_DXFER_TO_DEV ? 2 : 0;
  logged.length = io.dxfer_len;
  logged.timeoutMs = io.timeout;
  // Keeps parameter data sent to the drive, up to 64 KiB, but leaves out the payload of WRITE(10)
  // and WRITE(12), which would swell the log.
  if (logged.direction == 2 && io.dxferp && cdb[0] != 0x2A && cdb[0] != 0xAA) {
    const auto* bytes = static_cast<const uint8_t*>(io.dxferp);
    logged.data.assign(bytes, bytes + std::min<uint32_t>(io.dxfer_len, 0x10000));
  }
  // A long run keeps its latest half million commands.
  if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
  log_.push_back(logged);
  // Tested after logging, so the command that finds the drive gone still appears in the log.
  if (disappearAfter_ == 0) {
    gone_ = true;
    return ENODEV;
  }
  if (disappearAfter_ > 0) --disappearAfter_;

  // A missing buffer gives length 0, so the bounds checks in the handlers also keep them from
  // copying through a null pointer.
  Answer a{io, cdb, static_cast<uint8_t*>(io.dxferp), io.dxferp ? io.dxfer_len : 0};
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (it->opcode != cdb[0]) continue;
    // Copied because the entry may be erased on the next line, and because the list can change
    // while a hold has the lock released.
    Script script = *it;
    // Only a positive count runs down, and the script goes with its last use. With the default of
    // -1 it stays until cleared.
    if (it->times > 0 && --it->times == 0) scripts_.erase(it);
    switch (script.kind) {
      case Script::kHold: {
        // Drops an interrupt left from earlier, which would otherwise end this hold at once.
        interrupted_ = false;
        auto until = [this] { return interrupted_; };
        // A negative time waits until interrupted. Otherwise the hold may run out, and the command
        // then goes on to its normal answer.
        if (script.ms < 0) {
          held_.wait(guard, until);
        } else {
          held_.wait_for(guard, std::chrono::milliseconds(script.ms), until);
        }
        // Must come before the interrupt test, since Vanish sets both flags.
        if (gone_) return ENODEV;
        if (interrupted_) {
          io.host_status = 0x05;  // aborted
          return 0;
        }
        break;
      }
      case Script::kKernelTimeout:
        // The Linux host status for a command that timed out; no sense data goes with it.
        io.host_status = 0x03;
        return 0;
      case Script::kIllegalMode:
        return EOPNOTSUPP;
      case Script::kSense:
        Sense(a, script.key, script.asc, script.ascq, script.information);
        return 0;
      case Script::kAnswer:
        // A command that sends data takes it all; only an answer going to the host is copied.
        if (io.dxfer_direction == SG_DXFER_TO_DEV) {
          a.transferred = a.length;
        } else {
          Give(a, script.answer);
        }
        io.resid = static_cast<int>(io.dxfer_len - a.transferred);
        return 0;
    }
    // One script at most acts on a command. Leaving the loop is also needed after a hold, when the
    // iterator may no longer be valid.
    break;
  }
  // A count equal to the limit passes. Refusing here, before the next check, leaves a pending unit
  // attention for a later command.
  if (tooBig_ > 0 && BlocksOf(a.Command()) > tooBig_) return ENOMEM;
  // A medium change is reported once, to the first command that gets this far. INQUIRY and REQUEST
  // SENSE go through without using it up, and so do commands finished by a script above.
  if (unitAttention_ && cdb[0] != 0x12 && cdb[0] != 0x03) {
    unitAttention_ = false;
    Sense(a, kUnitAttention, 0x28, 0x00);
    return 0;
  }
  if (Busy(a)) return 0;
  Dispatch(a);
  // The count is capped because the subtraction is unsigned and an extension sets transferred
  // itself. On a check, Sense has already filled in the residue.
  if (!a.check) io.resid = static_cast<int>(io.dxfer_len - std::min(a.transferred, io.dxfer_len));
  return 0;
}

// Ends the command with CHECK CONDITION and fixed-format sense data. A nonzero information value,
// such as the failing address, also sets the valid bit, giving 0xF0 in place of 0x70. The caller
// must return afterwards.
void SimDrive::Sense(Answer& a, uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information) {
  uint8_t sense[18] = {};
  sense[0] = information ? 0xF0 : 0x70;
  sense[2] = key;
  kernel::ByteWriter(sense).U32BeAt(3, information);
  // Additional length: 18 bytes in all less the 8 up to and including this one.
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  const size_t n = std::min<size_t>(sizeof sense, a.io.mx_sb_len);
  if (a.io.sbp && n) std::memcpy(a.io.sbp, sense, n);
  a.io.sb_len_wr = static_cast<unsigned char>(n);
  a.io.status = 0x02;
  a.io.masked_status = 0x01;
  a.io.driver_status = 0x08;  // sense data valid
  a.io.info |= SG_INFO_CHECK;
  // Counts what was copied before the failure, so a read that breaks off midway still reports its
  // good sectors.
  a.io.resid = static_cast<int>(a.io.dxfer_len - std::min(a.transferred, a.io.dxfer_len));
  a.check = true;
}

// On false the not-ready sense (medium not present) is already set and the handler must just
// return.
bool SimDrive::NeedDisc(Answer& a) {
  if (disc_) return true;
  Sense(a, kNotReady, 0x3A, 0x00);
  return false;
}

// Cuts the answer to the host's buffer without an error. It sets transferred rather than adding to
// it, so it suits handlers that answer in one piece.
void SimDrive::Give(Answer& a, const std::vector<uint8_t>& bytes) {
  const uint32_t n = std::min<uint32_t>(a.length, static_cast<uint32_t>(bytes.size()));
  if (n && a.data) std::memcpy(a.data, bytes.data(), n);
  a.transferred = n;
}

// A return means the command is answered; success needs nothing more, as Io has preset a good
// status. A break leads to the extensions, and if none takes the command it fails as an invalid
// opcode.
void SimDrive::Dispatch(Answer& a) {
  const uint8_t* c = a.cdb;
  const kernel::ByteReader field = a.Command();
  switch (c[0]) {
    case 0x00:  // TEST UNIT READY
      if (!NeedDisc(a)) return;
      if (becomingReady_ > 0) {
        --becomingReady_;
        Sense(a, kNotReady, 0x04, 0x01);
      }
      return;
    case 0x01:  // REZERO UNIT
    case 0x16:  // RESERVE(6)
    case 0x17:  // RELEASE(6)
      return;
    // Reports no sense, because each failure has already delivered its sense data along with the
    // failing command.
    case 0x03: {  // REQUEST SENSE
      std::vector<uint8_t> sense(18, 0);
      sense[0] = 0x70;
      sense[7] = 10;
      sense[2] = kNoSense;
      Give(a, sense);
      return;
    }
    case 0x12:
      Inquiry(a);
      return;
    case 0x15:
      ModeSelect(a, false);
      return;
    case 0x55:
      ModeSelect(a, true);
      return;
    case 0x1A:
      ModeSense(a, false);
      return;
    case 0x5A:
      ModeSense(a, true);
      return;
    case 0x1B: {  // START STOP UNIT
      // Bit 1 asks for a tray movement and bit 0 gives its direction: 2 ejects and 3 loads. The
      // values 0 and 1 change nothing here.
      const uint8_t loej = c[4] & 0x03;
      if (loej == 2) {
        if (prevent_) {
          Sense(a, kIllegalRequest, 0x53, 0x02);
          return;
        }
        if (disc_) {
          // The disc is kept so that a load can put it back. With the attention cleared, the next
          // command that needs a disc reports the missing medium instead of a change.
          tray_ = std::move(disc_);
          unitAttention_ = false;
        }
      } else if (loej == 3 && !disc_ && tray_) {
        disc_ = std::move(tray_);
        unitAttention_ = true;
      }
      return;
    }
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
      prevent_ = c[4] & 0x01;
      return;
    case 0x25: {  // READ CAPACITY
      if (!NeedDisc(a)) return;
      std::vector<uint8_t> answer(8, 0);
      kernel::ByteWriter put(answer);
      // Gives the last address, not the count: a lead-out at 1000 gives 999. The block size below
      // is 2048 whatever MODE SELECT has set.
      put.U32BeAt(0, disc_->IsBlank() ? 0 : static_cast<uint32_t>(disc_->LeadOut() - 1));
      put.U32BeAt(4, 2048);
      Give(a, answer);
      return;
    }
    case 0x08:  // READ(6)
      // The address has 21 bits, so the mask removes the top three bits of byte 1.
      ReadBlocks(a, static_cast<int32_t>(field.U24BeAt(1) & 0x1FFFFF), c[4] ? c[4] : 256);
      return;
    case 0x28:  // READ(10)
      ReadBlocks(a, static_cast<int32_t>(field.U32BeAt(2)), field.U16BeAt(7));
      return;
    case 0xBE:  // READ CD
      ReadCd(a, static_cast<int32_t>(field.U32BeAt(2)), field.U24BeAt(6), (c[1] >> 2) & 0x07, c[9], c[10] & 0x07);
      return;
    case 0xD8:
      // Without the vendor read the opcode still goes to the extensions before it is refused.
      if (!model_.vendorRead) break;
      ReadVendor(a, static_cast<int32_t>(field.U32BeAt(2)), field.U32BeAt(6));
      return;
    case 0x2B: {  // SEEK(10)
      if (!NeedDisc(a)) return;
      const int32_t lba = static_cast<int32_t>(field.U32BeAt(2));
      // Address 0 is accepted even when the lead-out is at 0.
      if (lba < 0 || lba >= std::max(disc_->LeadOut(), 1)) Sense(a, kIllegalRequest, 0x21, 0x00);
      return;
    }
    case 0xA5: {  // PLAY AUDIO(12)
      if (!NeedDisc(a)) return;
      const int32_t lba = static_cast<int32_t>(field.U32BeAt(2));
      const uint32_t length = field.U32BeAt(6);
      const SimTrack* track = disc_->TrackAt(lba);
      // Widened to 64 bits so that a huge length cannot wrap round and pass the check.
      if (!track || lba + static_cast<int64_t>(length) > disc_->LeadOut()) {
        Sense(a, kIllegalRequest, 0x21, 0x00);
      } else if (track->mode != 1) {
        Sense(a, kIllegalRequest, 0x64, 0x00);
      }
      return;
    }
    case 0xBB: {  // SET CD SPEED
      const uint32_t read = field.U16BeAt(2);
      const uint32_t write = field.U16BeAt(4);
      // 0xFFFF asks for the maximum and anything above the model's speed is lowered to it: with
      // 7056, a request for 10000 gives 7056.
      currentRead_ = static_cast<uint16_t>(read == 0xFFFF ? model_.readSpeed : std::min<uint32_t>(read, model_.readSpeed));
      SetWriteSpeed(write == 0xFFFF ? 0xFFFFu : write);
      streamingRead_ = streamingWrite_ = 0;
      return;
    }
    case 0x2A:  // WRITE(10)
      Write(a, static_cast<int32_t>(field.U32BeAt(2)), field.U16BeAt(7));
      return;
    case 0xAA:  // WRITE(12)
      Write(a, static_cast<int32_t>(field.U32BeAt(2)), field.U32BeAt(6));
      return;
    case 0x35:
      SynchronizeCache(a);
      return;
    case 0x5B:
      CloseTrackSession(a);
      return;
    case 0x5D:
      SendCueSheet(a);
      return;
    case 0xA1:
      Blank(a);
      return;
    case 0xAC:
      GetPerformance(a);
      return;
    case 0xB6:
      SetStreaming(a);
      return;
    case 0x42:
      ReadSubChannel(a);
      return;
    case 0x43:
      ReadToc(a);
      return;
    case 0x46: {  // GET CONFIGURATION: the header and its current profile
      std::vector<uint8_t> answer(8, 0);
      kernel::ByteWriter put(answer);
      put.U32BeAt(0, 4);
      uint16_t profile = 0;
      // Profiles are 0x0008 for CD-ROM, 0x0009 for CD-R and 0x000A for CD-RW; 0 means no disc.
      if (disc_) profile = disc_->Recordable() ? (disc_->Rewritable() ? 0x000A : 0x0009) : 0x0008;
      put.U16BeAt(6, profile);
      Give(a, answer);
      return;
    }
    case 0x51:
      ReadDiscInformation(a);
      return;
    case 0x52:
      ReadTrackInformation(a);
      return;
    default:
      break;
  }
  uint8_t sense[18] = {};
  bool check = false;
  const int direction = a.io.dxfer_direction == SG_DXFER_FROM_DEV ? 1 : a.io.dxfer_direction == SG_DXFER_TO_DEV ? 2 : 0;
  if (AnswerByExtensions(id_, c, a.data, a.length, direction, sense, &a.transferred, &check)) {
    // Goes through Sense so that the status fields are set as for built-in failures. Only the key
    // and the two additional codes are taken over.
    if (check) Sense(a, sense[2] & 0x0F, sense[12], sense[13]);
    return;
  }
  Sense(a, kIllegalRequest, 0x20, 0x00);
}

void SimDrive::Inquiry(Answer& a) {
  // Filled with spaces because the text fields are space-padded: a vendor of "VSIM" is followed by
  // four spaces, and longer text is cut to its field.
  std::vector<uint8_t> answer(36, ' ');
  answer[0] = model_.type;
  answer[1] = 0x80;
  answer[2] = 0x00;
  answer[3] = 0x32;
  answer[4] = 31;
  answer[5] = answer[6] = answer[7] = 0;
  auto put = [&](size_t at, size_t size, const std::string& text) {
    std::memcpy(answer.data() + at, text.data(), std::min(size, text.size()));
  };
  put(8, 8, model_.vendor);
  put(16, 16, model_.product);
  put(32, 4, model_.revision);
  Give(a, answer);
}

// Builds one mode page. An empty result is a valid answer with no page, while a single byte marks
// an unsupported code, which ModeSense turns into an error.
std::vector<uint8_t> SimDrive::Page(uint8_t code) {
  if (code == 0x2A) {
    const auto& speeds = WriteSpeeds();
    // Each write speed adds a 4-byte descriptor: three speeds make 44 bytes, and the length byte
    // then holds 42.
    std::vector<uint8_t> page(32 + 4 * speeds.size(), 0);
    kernel::ByteWriter put(page);
    page[0] = 0x2A;
    page[1] = static_cast<uint8_t>(page.size() - 2);
    page[2] = 0x07;  // reads CD-R, CD-RW, method 2
    page[3] = static_cast<uint8_t>(model_.writes >= 1 ? 0x05 : 0) | (model_.writes >= 2 ? 0x02 : 0);
    page[4] = static_cast<uint8_t>(0x71 | (model_.burnProof ? 0x80 : 0));  // multi-session, Mode 2, audio play
    page[5] = 0x73;  // UPC, ISRC, C2 pointers, CD-DA stream accurate, CD-DA commands
    page[6] = 0x29;  // tray, eject, lock
    page[7] = 0x03;
    put.U16BeAt(8, model_.readSpeed);
    put.U16BeAt(10, 256);
    put.U16BeAt(12, model_.bufferKb);
    put.U16BeAt(14, currentRead_);
    // SetDisc leaves currentWrite_ alone, so the value is capped by the fastest speed available
    // now.
    const uint16_t current = model_.writes ? std::min(currentWrite_, FastestWrite()) : 0;
    put.U16BeAt(18, model_.writes ? FastestWrite() : 0);
    put.U16BeAt(20, current);
    put.U16BeAt(28, current);
    put.U16BeAt(30, static_cast<uint32_t>(speeds.size()));
    // The list runs from slowest to fastest and is reported in reverse, with each speed in the
    // last two bytes of its descriptor.
    for (size_t i = 0; i < speeds.size(); ++i) put.U16BeAt(32 + 4 * i + 2, speeds[speeds.size() - 1 - i]);
    return page;
  }
  if (code == 0x31) return {0x31, 2, speedCode_, 0};
  if (code == 0x05 && model_.writes) return WriteParametersPage();
  if (code == 0x00) return {};
  return {0xFF};
}

void SimDrive::ModeSense(Answer& a, bool ten) {
  const uint8_t code = a.cdb[2] & 0x3F;
  std::vector<uint8_t> page = Page(code);
  if (page.size() == 1) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  const size_t header = ten ? 8 : 4;
  // The bit in byte 1 lets the host leave out the block descriptor; the descriptor length in the
  // header then stays 0.
  const bool descriptorWanted = !(a.cdb[1] & 0x08);
  std::vector<uint8_t> answer(header + (descriptorWanted ? 8 : 0), 0);
  if (descriptorWanted) {
    if (ten) {
      kernel::ByteWriter(answer).U16BeAt(6, 8);
    } else {
      answer[3] = 8;
    }
    answer[header] = density_;
    kernel::ByteWriter(answer).U24BeAt(header + 5, blockLength_);
  }
  answer.insert(answer.end(), page.begin(), page.end());
  if (ten) {
    // The length field does not count itself: 2 bytes here, 1 in the short form. A short answer
    // with descriptor and page 0x31 has 4 + 8 + 4 = 16 bytes and says 15.
    kernel::ByteWriter(answer).U16BeAt(0, static_cast<uint16_t>(answer.size() - 2));
  } else {
    answer[0] = static_cast<uint8_t>(answer.size() - 1);
  }
  Give(a, answer);
}

void SimDrive::ModeSelect(Answer& a, bool ten) {
  const size_t header = ten ? 8 : 4;
  if (!a.data || a.length < header) {
    if (a.length != 0) Sense(a, kIllegalRequest, 0x1A, 0x00);
    return;
  }
  const uint8_t* p = a.data;
  const kernel::ByteReader list({a.data, a.length});
  const size_t descriptors = ten ? list.U16BeAt(6) : p[3];
  // Either no block descriptor or exactly one.
  if (descriptors != 0 && descriptors != 8) {
    Sense(a, kIllegalRequest, 0x26, 0x00);
    return;
  }
  // Must precede the reads of the descriptor below, which rely on it lying inside the buffer.
  if (header + descriptors > a.length) {
    Sense(a, kIllegalRequest, 0x1A, 0x00);
    return;
  }
  if (descriptors == 8) {
    const uint8_t density = p[header];
    const uint32_t length = list.U24BeAt(header + 5);
    if (!KnownDensity(density) || !KnownBlockLength(length)) {
      Sense(a, kIllegalRequest, 0x26, 0x00);
      return;
    }
    // Density and block length together decide which tracks ReadBlocks can read and how much of
    // each sector it returns.
    density_ = density;
    blockLength_ = length;
  }
  size_t at = header + descriptors;
  while (at + 2 <= a.length) {
    const uint8_t code = p[at] & 0x3F;
    // The length byte leaves out the two bytes before the page body, so size is at least 2 and the
    // loop moves on each time.
    const size_t size = p[at + 1] + 2u;
    if (at + size > a.length) {
      Sense(a, kIllegalRequest, 0x1A, 0x00);
      return;
    }
    // A page 0x31 with no body fails this test and is refused below, as is page 0x05 on a model
    // that does not write.
    if (code == 0x31 && size >= 3) {
      speedCode_ = p[at + 2];
    } else if (code == 0x05 && model_.writes) {
      if (!TakeWriteParametersPage(a, p + at, size)) return;
    } else if (code != 0x2A && code != 0x00) {
      Sense(a, kIllegalRequest, 0x26, 0x00);
      return;
    }
    at += size;
  }
  // Reached only when the whole list was accepted; a refused list reports nothing as taken.
  a.transferred = a.length;
}

void SimDrive::ReadToc(Answer& a) {
  if (!NeedDisc(a)) return;
  const uint8_t* c = a.cdb;
  uint8_t format = c[2] & 0x0F;
  // The top two bits hold the format: 0x80 gives 2, the full TOC.
  if (format == 0 && (c[9] & 0xC0)) format = c[9] >> 6;  // the older form: the format in the control byte
  const bool msf = c[1] & 0x02;
  std::vector<uint8_t> answer;
  switch (format) {
    case 0:
      answer = disc_->Toc(msf, c[6]);
      break;
    case 1:
      answer = disc_->SessionInfo();
      break;
    case 2:
      // The full TOC is given only from session 0 or 1. For a higher one the answer stays empty
      // and is refused below, like an unknown format.
      if (c[6] <= 1) answer = disc_->FullToc();
      break;
    case 4:
      answer = disc_->Atip();
      break;
    case 5:
      answer = disc_->CdTextAnswer();
      break;
    default:
      break;
  }
  if (answer.empty()) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  Give(a, answer);
}

void SimDrive::ReadSubChannel(Answer& a) {
  if (!NeedDisc(a)) return;
  const uint8_t format = a.cdb[3];
  std::vector<uint8_t> answer(24, 0);
  kernel::ByteWriter put(answer);
  answer[4] = format;
  if (format == 1) {
    // Position data takes 16 bytes and the other two formats 24; the length field leaves out the
    // 4-byte header, hence 12 and 20. No play position is kept, so the first track is reported
    // with zero addresses.
    answer.resize(16);
    put.U16BeAt(2, 12);
    answer[5] = 0x10 | (disc_->Tracks().empty() ? 0 : disc_->Tracks().front().control);
    answer[6] = disc_->Tracks().empty() ? 0 : static_cast<uint8_t>(disc_->Tracks().front().number);
    answer[7] = 1;
  } else if (format == 2) {
    put.U16BeAt(2, 20);
    if (!disc_->Catalog().empty()) {
      // The top bit marks the number as present; without a catalog number it stays clear. A stored
      // catalog must have at least 13 characters and an ISRC 12, as the copies have fixed sizes.
      answer[8] = 0x80;
      std::memcpy(&answer[9], disc_->Catalog().data(), 13);
    }
  } else if (format == 3) {
    put.U16BeAt(2, 20);
    const auto& tracks = disc_->Tracks();
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const SimTrack& t) { return t.number == a.cdb[6]; });
    if (it == tracks.end()) {
      Sense(a, kIllegalRequest, 0x24, 0x00);
      return;
    }
    answer[5] = static_cast<uint8_t>(0x10 | it->control);
    answer[6] = static_cast<uint8_t>(it->number);
    if (!it->isrc.empty()) {
      answer[8] = 0x80;
      std::memcpy(&answer[9], it->isrc.data(), 12);
    }
  } else {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  Give(a, answer);
}

void SimDrive::ReadDiscInformation(Answer& a) {
  if (!NeedDisc(a)) return;
  if (disc_->Recordable()) {
    RecordableDiscInformation(a);
    return;
  }
  std::vector<uint8_t> answer(34, 0);
  kernel::ByteWriter put(answer);
  put.U16BeAt(0, 32);
  const bool blank = disc_->IsBlank();
  // A disc with content reports a complete last session (3 << 2) on a finished disc (2), 0x0E
  // together; a rewritable one adds 0x10.
  answer[2] = static_cast<uint8_t>((disc_->Rewritable() ? 0x10 : 0) | (blank ? 0x00 : (3 << 2) | 2));
  answer[3] = 1;
  answer[4] = 1;
  // The track list is read only when the disc is not blank, as front and back need at least one
  // track.
  answer[5] = blank ? 1 : static_cast<uint8_t>(disc_->Tracks().front().number);
  answer[6] = blank ? 1 : static_cast<uint8_t>(disc_->Tracks().back().number);
  answer[7] = 0x20;  // unrestricted use
  answer[8] = disc_->Xa() ? 0x20 : 0x00;
  uint8_t msf[3];
  if (blank) {
    answer[17] = 97;
    answer[18] = 26;
    answer[19] = 66;
    LbaToMsf(static_cast<int32_t>(disc_->Capacity()), msf);
  } else {
    // All 0xFF marks the addresses as not available, since nothing more can be added to this disc.
    std::memset(&answer[16], 0xFF, 4);
    std::memset(&answer[20], 0xFF, 4);
    msf[0] = msf[1] = msf[2] = 0xFF;
  }
  answer[21] = msf[0];
  answer[22] = msf[1];
  answer[23] = msf[2];
  Give(a, answer);
}

void SimDrive::ReadTrackInformation(Answer& a) {
  if (!NeedDisc(a)) return;
  if (disc_->Recordable()) {
    RecordableTrackInformation(a);
    return;
  }
  const uint8_t type = a.cdb[1] & 0x03;
  const uint32_t value = a.Command().U32BeAt(2);
  std::vector<uint8_t> answer(28, 0);
  kernel::ByteWriter put(answer);
  put.U16BeAt(0, 26);
  if (disc_->IsBlank()) {
    // A blank disc has a single track to ask for: by number as 1 or 0xFF, or by address as 0.
    if (!((type == 1 && (value == 1 || value == 0xFF)) || (type == 0 && value == 0))) {
      Sense(a, kIllegalRequest, 0x24, 0x00);
      return;
    }
    answer[2] = 1;
    answer[3] = 1;
    answer[5] = 0x04;
    answer[6] = 0x40 | 0x0F;  // blank, data mode unknown
    answer[7] = 0x01;
    put.U32BeAt(16, disc_->Capacity());
    put.U32BeAt(24, disc_->Capacity());
    Give(a, answer);
    return;
  }
  const SimTrack* track = nullptr;
  for (const auto& t : disc_->Tracks()) {
    // Type 1 looks up a track number and type 0 an address; other types match nothing and are
    // refused. The pregap belongs to the track that follows it, and end is exclusive.
    if ((type == 1 && static_cast<uint32_t>(t.number) == value) ||
        (type == 0 && static_cast<int32_t>(value) >= t.pregapStart && static_cast<int32_t>(value) < t.end)) {
      track = &t;
    }
  }
  if (!track) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  answer[2] = static_cast<uint8_t>(track->number);
  answer[3] = 1;
  // The copy bit moves from 0x02 to 0x10 and the other control bits stay: 0x06 becomes 0x14.
  answer[5] = static_cast<uint8_t>((track->control & 0x0D) | ((track->control & 0x02) ? 0x10 : 0));
  answer[6] = track->mode == 1 ? 0x0F : (track->mode == 2 ? 0x01 : 0x02);
  put.U32BeAt(8, static_cast<uint32_t>(track->start));
  put.U32BeAt(24, static_cast<uint32_t>(track->end - track->start));
  Give(a, answer);
}

// Fails a read that touches a planned bad address, naming the lowest one. With 105 and 200
// planned, a read of 10 blocks from 100 stops at 105. Callers rule out negative addresses first
// and call this before copying, so a planned error transfers no data.
bool SimDrive::ReadError(Answer& a, int32_t lba, uint32_t count) {
  if (readErrors_.empty() || readErrorTimes_ == 0) return false;
  auto it = readErrors_.lower_bound(static_cast<uint32_t>(lba));
  if (it == readErrors_.end() || *it >= static_cast<uint32_t>(lba) + count) return false;
  if (readErrorTimes_ > 0) --readErrorTimes_;
  Sense(a, kMediumError, 0x11, 0x00, *it);
  return true;
}

void SimDrive::ReadBlocks(Answer& a, int32_t lba, uint32_t count) {
  if (!NeedDisc(a)) return;
  if (count == 0) return;
  if (lba < 0 || static_cast<int64_t>(lba) + count > disc_->LeadOut()) {
    Sense(a, kIllegalRequest, 0x21, 0x00);
    return;
  }
  if (ReadError(a, lba, count)) return;
  uint8_t sector[2352];
  for (uint32_t i = 0; i < count; ++i) {
    const SimTrack* track = disc_->TrackAt(lba + static_cast<int32_t>(i));
    const uint8_t* from = nullptr;
    // The selected density and block length must fit the track: audio gives all 2352 bytes, while
    // the two data kinds skip 16 bytes of sync and header and give 2048 or 2336. This is checked
    // for each sector, so a read running into another kind of track stops there, with the earlier
    // sectors delivered.
    if (track && track->mode == 1 && density_ == 0x82 && blockLength_ == 2352) {
      from = sector;
    } else if (track && track->mode == 2 && density_ == 0x00 && blockLength_ == 2048) {
      from = sector + 16;
    } else if (track && track->mode == 3 && density_ == 0x81 && blockLength_ == 2336) {
      from = sector + 16;
    }
    if (!from) {
      Sense(a, kIllegalRequest, 0x64, 0x00, static_cast<uint32_t>(lba) + i);
      return;
    }
    if (!disc_->ReadRaw(lba + static_cast<int32_t>(i), sector)) {
      Sense(a, kMediumError, 0x11, 0x00, static_cast<uint32_t>(lba) + i);
      return;
    }
    // A full buffer ends the read without an error, and only whole blocks are copied.
    if (a.transferred + blockLength_ > a.length) break;
    std::memcpy(a.data + a.transferred, from, blockLength_);
    a.transferred += blockLength_;
  }
}

void SimDrive::ReadCd(Answer& a, int32_t lba, uint32_t count, uint8_t expected, uint8_t fields, uint8_t sub) {
  if (!NeedDisc(a)) return;
  if (count == 0) return;
  if (lba < 0 || static_cast<int64_t>(lba) + count > disc_->LeadOut()) {
    Sense(a, kIllegalRequest, 0x21, 0x00);
    return;
  }
  if (sub == 3 || sub > 4) {
    Sense(a, kIllegalRequest, 0x24, 0x00);
    return;
  }
  if (ReadError(a, lba, count)) return;
  uint8_t sector[2352];
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t at = lba + static_cast<int32_t>(i);
    const SimTrack* track = disc_->TrackAt(at);
    const bool audio = track && track->mode == 1;
    // An expected type of 0 takes any track; 3 and above all stand for tracks of mode 3.
    const bool typeOk = expected == 0 || (expected == 1 && audio) || (expected == 2 && track && track->mode == 2) ||
                        (expected >= 3 && track && track->mode == 3);
    if (!track || !typeOk) {
      Sense(a, kIllegalRequest, 0x64, 0x00, static_cast<uint32_t>(at));
      return;
    }
    if (!disc_->ReadRaw(at, sector)) {
      Sense(a, kMediumError, 0x11, 0x00, static_cast<uint32_t>(at));
      return;
    }
    // Room for the largest case, a full raw sector with 96 bytes of sub-channel data.
    uint8_t out[2352 + 96];
    size_t n = 0;
    auto take = [&](size_t from, size_t size) {
      std::memcpy(out + n, sector + from, size);
      n += size;
    };
    if (audio) {
      // Audio has no inner parts, so any main-channel bit selects the whole sector.
      if (fields & 0xF8) take(0, 2352);
    } else {
      // Parts are packed in disc order with no gaps: sync 12, header 4, user data 2048 and the
      // remaining 288, which add up to 2352. With only 0x10 set, the host gets 2048 bytes.
      if (fields & 0x80) take(0, 12);
      if ((fields >> 5) & 0x01) take(12, 4);
      if (track->mode == 2) {
        if (fields & 0x10) take(16, 2048);
        if (fields & 0x08) take(2064, 288);
      } else if (fields & 0x58) {
        take(16, 2336);
      }
    }
    if (sub == 2) {
      uint8_t q[16] = {};
      // Control goes in the high half and 1, for position data, in the low half: control 4 gives
      // 0x41.
      q[0] = static_cast<uint8_t>((track->control << 4) | 0x01);
      q[1] = static_cast<uint8_t>(track->number);
      // Index 0 marks the pregap, which comes before the track's start.
      q[2] = at < track->start ? 0 : 1;
      uint8_t msf[3];
      // Disc time runs 150 frames ahead of the block address; taking them off makes the relative
      // time zero at the track's start.
      LbaToMsf(at - track->start - 150, msf);
      std::memcpy(q + 3, msf, 3);
      LbaToMsf(at, msf);
      std::memcpy(q + 7, msf, 3);
      std::memcpy(out + n, q, 16);
      n += 16;
    } else if (sub == 1 || sub == 4) {
      // These forms are answered with zeros only, which keeps the size of each sector as the host
      // expects.
      std::memset(out + n, 0, 96);
      n += 96;
    }
    if (a.transferred + n > a.length) break;
    std::memcpy(a.data + a.transferred, out, n);
    a.transferred += static_cast<uint32_t>(n);
  }
}

void SimDrive::ReadVendor(Answer& a, int32_t lba, uint32_t count) {
  if (!NeedDisc(a)) return;
  if (count == 0) return;
  if (lba < 0 || static_cast<int64_t>(lba) + count > disc_->LeadOut()) {
    Sense(a, kIllegalRequest, 0x21, 0x00);
    return;
  }
  if (ReadError(a, lba, count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const SimTrack* track = disc_->TrackAt(lba + static_cast<int32_t>(i));
    if (!track || track->mode != 1) {
      Sense(a, kIllegalRequest, 0x64, 0x00, static_cast<uint32_t>(lba) + i);
      return;
    }
    // Must come before the read, because this handler has no sector buffer of its own and reads
    // straight into the host's memory.
    if (a.transferred + 2352 > a.length) break;
    if (!disc_->ReadRaw(lba + static_cast<int32_t>(i), a.data + a.transferred)) {
      Sense(a, kMediumError, 0x11, 0x00, static_cast<uint32_t>(lba) + i);
      return;
    }
    a.transferred += 2352;
  }
}

}  // namespace vs::cd::sim
