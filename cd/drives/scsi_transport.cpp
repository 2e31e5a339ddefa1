/*
 * Sends SCSI commands to a drive through the ASPI layer. LoadAspi or SetAspiEntries must first
 * install the entry points, which all transports share; without them commands simply give 0. A
 * command method fills a command block with MakeBlock and passes it to Run, which submits it and
 * leaves the waiting to ExecuteAndWait. The result is 1 for success and 0 for failure, with the
 * sense data then kept in error_, while a timeout or a bus failure throws CScsiBusException.
 * ScanDevices probes all addresses with short-lived transports of its own.
 */
#include "cd/drives/scsi_transport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cd/drives/drive_clock.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/modules.h"
#include "kernel/sync.h"
#include "kernel/system_info.h"
#include "kernel/waits.h"
#include "user/messages.h"

namespace drivelib {

namespace {

// Each pointer is atomic by itself, but the three are not exchanged as one set, so they should be
// installed before other threads send commands.
std::atomic<DWORD (*)()> g_getSupportInfo{nullptr};
std::atomic<DWORD (*)(void*)> g_sendCommand{nullptr};
std::atomic<DWORD (*)(BYTE, BYTE, BYTE)> g_getDriveNameBit{nullptr};
// 0 waits while dispatching window messages; any other value blocks on the event alone.
std::atomic<int32_t> g_waitMode{0};
// When nonzero, Inquiry drops known virtual drives and addresses the layer reports as empty.
std::atomic<int32_t> g_virtualCd{0};

}  // namespace

void SetAspiEntries(const AspiEntries& entries) {
  g_getSupportInfo = entries.getSupportInfo;
  g_sendCommand = entries.sendCommand;
  g_getDriveNameBit = entries.getDriveNameBit;
}

AspiEntries GetAspiEntries() { return AspiEntries{g_getSupportInfo.load(), g_sendCommand.load(), g_getDriveNameBit.load()}; }
void SetWaitMode(int32_t mode) { g_waitMode = mode; }
int32_t WaitMode() { return g_waitMode; }
void SetVirtualCdFlag(int32_t flag) { g_virtualCd = flag; }
int32_t VirtualCdFlag() { return g_virtualCd; }

}  // namespace drivelib

namespace {

// Time limits in milliseconds: 2 minutes for ordinary commands, 10 for writes, 100 for blanking
// and 20 for closing or flushing. The last one, two hours, stands in for a missing limit in
// blocking mode.
constexpr uint32_t kNormal = 120000;
constexpr uint32_t kLong = 600000;
constexpr uint32_t kBlankTime = 6000000;
constexpr uint32_t kCloseTime = 1200000;
constexpr uint32_t kBlockingWithoutLimit = 7200000;
// How long one wait may last before the library clock is read again.
constexpr DWORD kSliceMs = 50;

// Command blocks carry their numbers big-endian.
using vs::kernel::ByteWriter;

bool IsWindows9x() {
  OSVERSIONINFOA info{};
  // GetVersionEx fails unless the size is set beforehand. A failure is taken as not Windows 9x.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return false;
  return info.dwPlatformId == 1;  // VER_PLATFORM_WIN32_WINDOWS
}

void PumpMessages() {
  MSG msg;
  // Window procedures run from here, in the middle of a command, so a handler can call back into
  // the program before that command has finished.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Whether a finished request says the bus rather than the drive failed.
bool BusFailed(const SRB_ExecSCSICmd& request) {
  // These host statuses become an exception. An SS_ERR with any other host status is an ordinary
  // failure that leaves sense data.
  return request.SRB_Status == SS_ERR && (request.SRB_HaStat == HASTAT_TIMEOUT || request.SRB_HaStat == HASTAT_COMMAND_TIMEOUT ||
                                          request.SRB_HaStat == HASTAT_SEL_TO);
}

}  // namespace

ScsiTransport::ScsiTransport() : isWindows9x_(IsWindows9x() ? 1 : 0) {}

ScsiTransport::ScsiTransport(int32_t hostAdapter, int32_t target) : ScsiTransport() {
  hostAdapter_ = hostAdapter;
  target_ = target;
}

void ScsiTransport::Bind(int32_t hostAdapter, int32_t target, uint8_t twelveByteCommands) {
  hostAdapter_ = hostAdapter;
  target_ = target;
  // A nonzero value makes MakeBlock lengthen the marked short commands to 12 bytes.
  twelveByteCommands_ = twelveByteCommands;
}

void ScsiTransport::GetErrorData(SENSE* sense) const {
  // error_ begins in the layout of SENSE, which takes its first eight bytes. The fourth
  // information byte lies behind them and is reached only through GetErrorInformation.
  if (sense) std::memcpy(sense, error_, sizeof(SENSE));
}

void ScsiTransport::SetErrorData(uint8_t opcode, uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  // The response code and the information bytes keep what the last failed command left there.
  error_[0] = opcode;
  error_[2] = senseKey;
  error_[3] = asc;
  error_[4] = ascq;
}

void ScsiTransport::GetErrorInformation(uint32_t* information) const {
  // The bytes are copied in the order the drive sent them, most significant first, with no
  // conversion to the machine's order.
  if (information) std::memcpy(information, error_ + 5, 4);
}

// Waits for a submitted request and turns its outcome into 1, 0 or an exception. It takes over the
// event and closes it on every way out, including both throws, so the caller must not use the
// handle afterwards.
int32_t ScsiTransport::ExecuteAndWait(HANDLE event, SRB_ExecSCSICmd* request, uint32_t timeoutMs) {
  const uint32_t start = drivelib::Now();
  const bool polling = drivelib::WaitMode() == 0;
  // A timeout of 0 means no limit while polling, but two hours when blocking.
  const uint32_t limit = polling ? timeoutMs : (timeoutMs ? timeoutMs : kBlockingWithoutLimit);
  bool timedOut = false;
  for (;;) {
    // The queue is emptied before each wait, because MsgWaitForMultipleObjects wakes for new input
    // and not for messages already seen there.
    if (polling) PumpMessages();
    if (limit && drivelib::Now() - start > limit) {
      timedOut = true;
      break;
    }
    const DWORD waited = polling ? MsgWaitForMultipleObjects(1, &event, FALSE, kSliceMs, QS_ALLINPUT)
                                 : WaitForSingleObject(event, kSliceMs);
    if (waited == WAIT_OBJECT_0) break;
    // Index 1 is one past the single handle and means that messages arrived. Like an elapsed
    // slice, it just starts the next round.
    if (waited == WAIT_TIMEOUT || (polling && waited == WAIT_OBJECT_0 + 1)) continue;
    // The wait itself failed or was abandoned.
    ResetEvent(event);
    CloseHandle(event);
    return 0;
  }
  if (timedOut) {
    // The device may still write into the buffer: abort and wait until the layer is done with it.
    SRB_Abort abort{};
    // The abort is only a request to the layer. Its effect shows in the original request's status,
    // which is why the loop below watches that one.
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = static_cast<BYTE>(hostAdapter_);
    abort.SRB_ToAbort = request;
    if (auto send = drivelib::GetAspiEntries().sendCommand) send(&abort);
    while (request->SRB_Status == SS_PENDING) WaitForSingleObject(event, kSliceMs);
    ResetEvent(event);
    CloseHandle(event);
    throw CScsiBusException();
  }
  ResetEvent(event);
  CloseHandle(event);
  // Thrown before error_ is touched, so after a bus failure the error data still belongs to an
  // earlier command.
  if (BusFailed(*request)) throw CScsiBusException();
  const BYTE status = request->SRB_Status;
  // Success leaves error_ alone too, so old error data says nothing about a command that returned
  // 1.
  if (status == SS_COMP) return 1;
  const uint8_t* sense = request->SenseArea;
  error_[0] = request->CDBByte[0];
  error_[1] = sense[0];
  // With these two statuses the layer refused the request itself and there is no sense data from
  // the drive. The status takes the sense key's place and the codes are cleared.
  if (status == SS_ILLEGAL_MODE || status == SS_BUFFER_TO_BIG) {
    error_[2] = status;
    error_[3] = 0;
    error_[4] = 0;
  } else {
    // Byte 2 is kept whole; the sense key is its lower four bits.
    error_[2] = sense[2];
    error_[3] = sense[12];
    error_[4] = sense[13];
  }
  std::memcpy(error_ + 5, sense + 3, 4);
  return 0;
}

// Starts a command block. With twelveMark set, a drive bound for 12-byte commands gets the command
// at that length, so a 6-byte one is sent with six more bytes behind it. The command methods fill
// in just the bytes they need and rely on the others being zero.
ScsiTransport::Block ScsiTransport::MakeBlock(uint8_t opcode, uint8_t length, bool twelveMark) const {
  Block block;
  block.bytes[0] = opcode;
  block.length = (twelveMark && twelveByteCommands_) ? 12 : length;
  return block;
}

// Submits one command and waits for it. A missing entry point or event gives 0 without touching
// error_, so a 0 alone does not prove that fresh error data exists. The request lives on this
// stack frame and the layer writes into it until the command is over.
int32_t ScsiTransport::Run(const Block& block, Direction direction, uint8_t* buffer, uint32_t length, uint32_t timeoutMs,
                           uint32_t* transferred, DWORD* sendResult) {
  // Cleared first, so an early return or an exception leaves 0 rather than an old count.
  if (transferred) *transferred = 0;
  auto send = drivelib::GetAspiEntries().sendCommand;
  if (!send) return 0;
  SRB_ExecSCSICmd request{};
  request.SRB_HaId = static_cast<BYTE>(hostAdapter_);
  request.SRB_Target = static_cast<BYTE>(target_);
  request.SRB_Lun = 0;
  request.SRB_SenseLen = SENSE_LEN;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!event) return 0;
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_Flags = direction;
  request.SRB_CDBLen = block.length;
  // Without a buffer the length is forced to 0, whatever the caller passed.
  request.SRB_BufLen = buffer ? length : 0;
  request.SRB_BufPointer = buffer;
  request.SRB_PostProc = event;
  std::memcpy(request.SRB_Rsvd2, &timeoutMs, sizeof timeoutMs);
  std::memcpy(request.CDBByte, block.bytes, block.length);
  const DWORD result = send(&request);
  // Stored before the wait, so the caller has the layer's immediate answer even if the wait
  // throws.
  if (sendResult) *sendResult = result;
  const int32_t done = ExecuteAndWait(event, &request, timeoutMs);
  // Takes the length the layer left in the request, but never more than was asked for, so callers
  // can use it as a bound on their buffer.
  if (transferred) *transferred = std::min(request.SRB_BufLen, buffer ? length : 0u);
  return done;
}

int32_t ScsiTransport::TestUnitReady() { return Run(MakeBlock(0x00, 6, true), kIn, nullptr, 0, kNormal); }
int32_t ScsiTransport::RezeroUnit() { return Run(MakeBlock(0x01, 6, true), kOut, nullptr, 0, kNormal); }

int32_t ScsiTransport::ResetTestWrite() {
  Block b = MakeBlock(0x01, 6, false);
  // Differs from RezeroUnit in this control byte and in staying at six bytes on every drive.
  b.bytes[5] = 0x40;
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::RequestSense(uint8_t* buffer) {
  Block b = MakeBlock(0x03, 12, false);
  // The buffer must hold 20 bytes. The answer goes there and not into error_.
  b.bytes[4] = 20;
  return Run(b, kIn, buffer, 20, kNormal);
}

int32_t ScsiTransport::Read6(uint32_t address, uint8_t* buffer, uint8_t count, uint32_t blockLength) {
  Block b = MakeBlock(0x08, 6, false);
  // The command has room for 21 address bits: 0x123456 becomes 12 in byte 1 and 34 56 behind it.
  // Addresses above 0x1FFFFF do not fit, and count should be 1 to 255.
  b.bytes[1] = static_cast<uint8_t>((address >> 16) & 0x1F);
  ByteWriter(b.bytes).U16BeAt(2, address);
  b.bytes[4] = count;
  return Run(b, kIn, buffer, blockLength * count, kNormal);
}

int32_t ScsiTransport::ModeSelect6(uint8_t* data, uint8_t length) {
  Block b = MakeBlock(0x15, 6, true);
  // The page format bit: the data is laid out in standard mode pages. ModeSelect10 sets the same
  // bit.
  b.bytes[1] = 0x10;
  b.bytes[4] = length;
  return Run(b, kOut, data, length, kNormal);
}

int32_t ScsiTransport::ReserveRelease(int32_t reserve) {
  // Only the low byte of the argument decides, so 0x100 releases.
  return Run(MakeBlock((reserve & 0xFF) ? 0x16 : 0x17, 6, true), kOut, nullptr, 0, kBlankTime);
}

int32_t ScsiTransport::ModeSense6(uint8_t page, uint8_t* buffer, uint8_t length) {
  Block b = MakeBlock(0x1A, 6, true);
  b.bytes[2] = page;
  b.bytes[4] = length;
  return Run(b, kIn, buffer, length, kNormal);
}

int32_t ScsiTransport::LoadUnload(uint8_t load) {
  Block b = MakeBlock(0x1B, 6, true);
  // Bit 1 moves the tray and bit 0 starts the disc: 3 loads and starts, 2 ejects.
  b.bytes[4] = load ? 3 : 2;
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::StartStopUnit(uint8_t start) {
  Block b = MakeBlock(0x1B, 6, true);
  // The immediate bit: the drive answers at once and goes on spinning up or down, so success does
  // not mean that the disc is ready.
  b.bytes[1] = 1;
  b.bytes[4] = start ? 1 : 0;
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::PreventAllowMedium(uint8_t prevent) {
  Block b = MakeBlock(0x1E, 6, true);
  b.bytes[4] = prevent;
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::ReadCapacity(uint8_t flag, uint32_t* lastBlock) {
  Block b = MakeBlock(0x25, 10, true);
  // The product is cut to a byte, so 1 sets bit 7 while an even value gives 0.
  b.bytes[9] = static_cast<uint8_t>(flag * 0x80);
  auto* answer = static_cast<uint8_t*>(std::calloc(8, 1));
  if (!answer) return 0;
  int32_t result = 0;
  // Run can throw, and the answer is a plain heap block, so it is freed here before the exception
  // goes on. The other methods with calloc buffers follow the same pattern.
  try {
    result = Run(b, kIn, answer, 8, kNormal);
  } catch (...) {
    std::free(answer);
    throw;
  }
  // The number is that of the last block and not a count of blocks. The output stays untouched on
  // failure.
  if (result == 1 && lastBlock) {
    *lastBlock = vs::kernel::ByteReader({answer, 8}).U32BeAt(0);
  }
  std::free(answer);
  return result;
}

int32_t ScsiTransport::Read10(uint32_t address, uint8_t* buffer, uint16_t count, uint32_t blockLength) {
  Block b = MakeBlock(0x28, 10, true);
  ByteWriter(b.bytes).U32BeAt(2, address);
  ByteWriter(b.bytes).U16BeAt(7, count);
  return Run(b, kIn, buffer, blockLength * count, kNormal);
}

int32_t ScsiTransport::Write10(uint32_t address, uint8_t* buffer, uint16_t count, uint32_t blockLength, int32_t flag) {
  Block b = MakeBlock(0x2A, 10, false);
  ByteWriter(b.bytes).U32BeAt(2, address);
  ByteWriter(b.bytes).U16BeAt(7, count);
  // The test is inverted: 0 sets the bit and any other flag leaves the control byte 0.
  if (flag == 0) b.bytes[9] = 0x80;
  return Run(b, kOut, buffer, blockLength * count, kLong);
}

int32_t ScsiTransport::Seek10(uint32_t address) {
  Block b = MakeBlock(0x2B, 10, true);
  ByteWriter(b.bytes).U32BeAt(2, address);
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::SynchronizeCache(int32_t immediate) {
  Block b = MakeBlock(0x35, 10, true);
  // With the immediate bit the drive answers before its cache is on the disc. Without it the call
  // lasts until the flush is done, hence the 20-minute limit.
  if (immediate) b.bytes[1] = 2;
  return Run(b, kOut, nullptr, 0, kCloseTime);
}

int32_t ScsiTransport::ReadSubChannel(uint8_t format, uint8_t track, uint8_t* buffer, uint16_t length) {
  // The result is ignored, so a refused rezero does not stop the read, but it may replace the
  // error data. A bus failure still throws out of here.
  RezeroUnit();
  Block b = MakeBlock(0x42, 10, true);
  b.bytes[2] = 0x40;
  b.bytes[3] = format;
  b.bytes[6] = track;
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kIn, buffer, length, kNormal);
}

// Reads a table of contents into a heap block that the caller releases with free(), or gives null.
// usable receives the number of bytes that hold the header and descriptors; the block itself may
// be larger. Two ways exist: ask for the length first and then for exactly that much, or ask once
// with a large buffer.
uint8_t* ScsiTransport::ReadToc(uint8_t format, uint8_t msf, uint8_t track, int32_t* usable, uint8_t control) {
  if (usable) *usable = 0;
  auto command = [&](uint8_t fmt, uint8_t ctl, uint8_t* buffer, uint32_t length, uint32_t* got) {
    Block b = MakeBlock(0x43, 10, true);
    if (msf) b.bytes[1] = 2;
    b.bytes[2] = fmt;
    b.bytes[6] = track;
    ByteWriter(b.bytes).U16BeAt(7, length);
    b.bytes[9] = ctl;
    return Run(b, kIn, buffer, length, kNormal, got);
  };
  auto release = [](uint8_t* buffer) {
    std::free(buffer);
    return nullptr;
  };
  // Applies to format 2 and to control values from 0x80 to 0x8F. Windows 9x always takes the
  // single large request.
  const bool twoStep = !isWindows9x_ && ((control & 0xF0) == 0x80 || format == 2);
  if (twoStep) {
    uint32_t first = 4;
    uint8_t fmt = format;
    uint8_t ctl = control;
    // Control 0x81 makes the first request 255 bytes long, with format 0 and control 0x80. The
    // second request uses the same changed values.
    if (control & 0x01) {
      first = 255;
      fmt = 0;
      ctl = static_cast<uint8_t>(control & 0xF0);
    }
    auto* head = static_cast<uint8_t*>(std::calloc(first, 1));
    if (!head) return nullptr;
    uint32_t got = 0;
    try {
      // Fewer than two bytes would not even hold the length field read next.
      if (command(fmt, ctl, head, first, &got) != 1 || got < 2) return release(head);
    } catch (...) {
      std::free(head);
      throw;
    }
    const uint32_t announced = vs::kernel::ByteReader({head, got}).U16BeAt(0);
    std::free(head);
    // Four header bytes plus whole 11-byte descriptors, rounded up to an even size. An announced
    // length of 57 holds five descriptors: 4 + 55 = 59 becomes 60, and 58 bytes are requested. The
    // largest possible size is 65532, so the request fits the command's 16-bit length field.
    uint32_t n = 4 + 11 * (announced / 11);
    if (n % 2) ++n;
    auto* answer = static_cast<uint8_t*>(std::calloc(n, 1));
    if (!answer) return nullptr;
    try {
      // The transfer count is overwritten here and from now on describes the second request.
      if (command(fmt, ctl, answer, n - 2, &got) != 1) return release(answer);
    } catch (...) {
      std::free(answer);
      throw;
    }
    // Only descriptors the drive began to give count; the second request leaves the last one two
    // bytes short, which stay zero.
    if (usable) *usable = got >= 4 ? static_cast<int32_t>(std::min<uint32_t>(n, 4 + 11 * ((got - 4 + 10) / 11))) : 0;
    return answer;
  }
  const uint32_t size = format == 5 ? 0x7F00 : 4000;
  if (format == 5) RezeroUnit();
  auto* answer = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!answer) return nullptr;
  uint32_t got = 0;
  try {
    if (command(format, control, answer, size, &got) != 1) return release(answer);
  } catch (...) {
    std::free(answer);
    throw;
  }
  const uint32_t announced = vs::kernel::ByteReader({answer, size}).U16BeAt(0);
  // The descriptor size follows from what was asked for: 11 bytes for a full TOC, 18 for a CD-TEXT
  // pack, 8 for an ordinary track entry.
  const uint32_t unit = (control == 0x80 || format == 2) ? 11 : format == 5 ? 18 : 8;
  // The drive's length field is bounded by what it transferred and by the buffer.
  const uint32_t body = std::min(announced, got >= 4 ? got - 4 : 0u);
  // The announced length also counts the two header bytes behind the length field, and the
  // division drops them: 26 announced with 28 received gives a body of 24, three entries and 28
  // usable bytes.
  if (usable) *usable = static_cast<int32_t>(std::min(size, 4 + unit * (body / unit)));
  // Without a complete header nothing counts, not even the four bytes computed above.
  if (got < 4 && usable) *usable = 0;
  return answer;
}

int32_t ScsiTransport::ReadDiscInformation(uint8_t* buffer, uint16_t length) {
  Block b = MakeBlock(0x51, 10, true);
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kIn, buffer, length, kNormal);
}

int32_t ScsiTransport::ReadTrackInformation(uint8_t addressType, uint32_t value, uint8_t* buffer, uint16_t length) {
  Block b = MakeBlock(0x52, 10, true);
  b.bytes[1] = addressType;
  ByteWriter(b.bytes).U32BeAt(2, value);
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kIn, buffer, length, kNormal);
}

int32_t ScsiTransport::ModeSelect10(uint8_t* data, uint16_t length) {
  Block b = MakeBlock(0x55, 10, true);
  b.bytes[1] = 0x10;
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kOut, data, length, kNormal);
}

int32_t ScsiTransport::ModeSense10(uint8_t page, uint8_t* buffer, uint16_t length) {
  Block b = MakeBlock(0x5A, 10, true);
  b.bytes[2] = page;
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kIn, buffer, length, kNormal);
}

int32_t ScsiTransport::CloseTrackSession(uint8_t immediate, uint8_t function, uint8_t track) {
  Block b = MakeBlock(0x5B, 10, true);
  // Passed on as given. When it is 0 the call lasts until the track or session is closed.
  b.bytes[1] = immediate;
  b.bytes[2] = function;
  b.bytes[5] = track;
  return Run(b, kOut, nullptr, 0, kCloseTime);
}

int32_t ScsiTransport::SendCueSheet(uint8_t* entries, int32_t count) {
  Block b = MakeBlock(0x5D, 10, true);
  // An entry has 8 bytes, and the command carries the length in bytes, not entries: five entries
  // give 40 in bytes 6 to 8.
  ByteWriter(b.bytes).U24BeAt(6, static_cast<uint32_t>(8 * count));
  return Run(b, kOut, entries, static_cast<uint32_t>(8 * count), kNormal);
}

int32_t ScsiTransport::Blank(uint8_t type) {
  Block b = MakeBlock(0xA1, 12, false);
  b.bytes[1] = type;
  // Blanking a whole disc can take very long, so this gets the longest of the ordinary limits.
  return Run(b, kOut, nullptr, 0, kBlankTime);
}

int32_t ScsiTransport::PlayAudio12(uint32_t address, uint32_t length) {
  Block b = MakeBlock(0xA5, 12, false);
  ByteWriter(b.bytes).U32BeAt(2, address);
  ByteWriter(b.bytes).U32BeAt(6, length);
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::Write12(uint32_t address, uint8_t* buffer, uint32_t count, uint32_t blockLength) {
  Block b = MakeBlock(0xAA, 12, false);
  ByteWriter(b.bytes).U32BeAt(2, address);
  // The count has 32 bits here, against 16 in Write10.
  ByteWriter(b.bytes).U32BeAt(6, count);
  return Run(b, kOut, buffer, blockLength * count, kLong);
}

int32_t ScsiTransport::SetLimit(uint32_t first, uint32_t second) {
  Block b = MakeBlock(0xB3, 12, false);
  ByteWriter(b.bytes).U32BeAt(2, first);
  ByteWriter(b.bytes).U32BeAt(6, second);
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::SetCdSpeed(uint8_t control, uint16_t readKBps, uint16_t writeKBps) {
  Block b = MakeBlock(0xBB, 12, false);
  b.bytes[1] = control;
  ByteWriter(b.bytes).U16BeAt(2, readKBps);
  ByteWriter(b.bytes).U16BeAt(4, writeKBps);
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::ReadCd(uint8_t type, uint32_t address, uint8_t* buffer, uint32_t count, uint32_t bytesPerBlock,
                              uint8_t flags, uint8_t subChannel) {
  Block b = MakeBlock(0xBE, 12, false);
  // The expected sector type lies in bits 2 to 4, so type 1 becomes 4 and asks for audio sectors
  // only; anything else accepts every type.
  b.bytes[1] = type == 1 ? 4 : 0;
  ByteWriter(b.bytes).U32BeAt(2, address);
  ByteWriter(b.bytes).U24BeAt(6, count);
  b.bytes[9] = flags;
  b.bytes[10] = subChannel;
  // bytesPerBlock must match what flags and subChannel select, since the buffer length given to
  // the layer is computed from it. The count has 24 bits in the command.
  return Run(b, kIn, buffer, bytesPerBlock * count, kNormal);
}

int32_t ScsiTransport::VendorCmdC2(uint8_t argument, uint8_t* data, uint16_t length) {
  Block b = MakeBlock(0xC2, 10, false);
  b.bytes[6] = argument;
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kOut, data, length, kNormal);
}

// First reads a short head for the answer's length, then the whole answer into a heap block that
// the caller frees. Null means that a command or the allocation failed. firstLength must not
// exceed the four bytes of head.
uint8_t* ScsiTransport::TwoStepVendorRead(uint8_t opcode, uint32_t firstLength, int32_t* length) {
  if (length) *length = 0;
  uint32_t transferred = 0;
  auto command = [&](uint8_t* buffer, uint32_t size) {
    Block b = MakeBlock(opcode, opcode == 0xC4 ? 10 : 12, false);
    // The opcodes differ in layout: 0xC4 is a 10-byte command with its length at bytes 7 and 8,
    // the other has 12 bytes with the length at 3 and 4.
    if (opcode == 0xC4) {
      ByteWriter(b.bytes).U16BeAt(7, size);
    } else {
      ByteWriter(b.bytes).U16BeAt(3, size);
    }
    return Run(b, kIn, buffer, size, kNormal, &transferred);
  };
  uint8_t head[4] = {};
  if (command(head, firstLength) != 1) return nullptr;
  // The length field does not count its own two bytes: 0x0010 means 18 bytes in all.
  const uint32_t n = vs::kernel::ByteReader(head).U16BeAt(0) + 2u;
  auto* answer = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!answer) return nullptr;
  try {
    if (command(answer, n) != 1) {
      std::free(answer);
      return nullptr;
    }
  } catch (...) {
    std::free(answer);
    throw;
  }
  // A drive that announces more than it then sends is taken at what it sent.
  if (length) *length = static_cast<int32_t>(std::min(n, transferred));
  return answer;
}

uint8_t* ScsiTransport::VendorCmdC4(int32_t* length) { return TwoStepVendorRead(0xC4, 4, length); }
uint8_t* ScsiTransport::VendorCmdEB(int32_t* length) { return TwoStepVendorRead(0xEB, 2, length); }

int32_t ScsiTransport::ReadCdda(uint32_t address, uint8_t* buffer, uint32_t count, uint32_t blockLength) {
  Block b = MakeBlock(0xD8, 12, false);
  ByteWriter(b.bytes).U32BeAt(2, address);
  ByteWriter(b.bytes).U32BeAt(6, count);
  return Run(b, kIn, buffer, blockLength * count, kNormal);
}

int32_t ScsiTransport::VendorCmdE0(uint8_t* data, uint32_t length) {
  Block b = MakeBlock(0xE0, 10, false);
  // The length has 20 bits, the upper four in byte 1: 0x12345 is sent as 01 23 45.
  // VendorCmdE1Write uses the same form.
  b.bytes[1] = static_cast<uint8_t>((length >> 16) & 0x0F);
  ByteWriter(b.bytes).U16BeAt(2, length);
  return Run(b, kOut, data, length, kNormal);
}

int32_t ScsiTransport::VendorCmdE1() { return Run(MakeBlock(0xE1, 12, false), kOut, nullptr, 0, kNormal); }

int32_t ScsiTransport::VendorCmdE1Write(uint8_t* data, uint32_t length) {
  // Shares its opcode with VendorCmdE1, but that one is 12 bytes long and carries no data.
  Block b = MakeBlock(0xE1, 10, false);
  b.bytes[1] = static_cast<uint8_t>((length >> 16) & 0x0F);
  ByteWriter(b.bytes).U16BeAt(2, length);
  return Run(b, kOut, data, length, kLong);
}

int32_t ScsiTransport::VendorCmdE3(uint8_t argument) {
  Block b = MakeBlock(0xE3, 12, false);
  // 1 becomes 0x80 and 0 stays 0; the product is cut to a byte.
  b.bytes[5] = static_cast<uint8_t>(argument * 0x80);
  return Run(b, kOut, nullptr, 0, 100000);
}

int32_t ScsiTransport::VendorCmdE4() {
  Block b = MakeBlock(0xE4, 12, false);
  b.bytes[5] = 0x80;
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::VendorCmdE6(uint32_t* value) {
  Block b = MakeBlock(0xE6, 12, false);
  std::memset(b.bytes + 2, 0xFF, 8);
  auto* answer = static_cast<uint8_t*>(std::calloc(4, 1));
  if (!answer) return 0;
  int32_t result = 0;
  try {
    result = Run(b, kIn, answer, 4, kNormal);
  } catch (...) {
    std::free(answer);
    throw;
  }
  // Most significant byte first, and stored only after success.
  if (result == 1 && value) *value = vs::kernel::ByteReader({answer, 4}).U32BeAt(0);
  std::free(answer);
  return result;
}

int32_t ScsiTransport::VendorCmdEC(uint8_t argument) {
  Block b = MakeBlock(0xEC, 12, false);
  b.bytes[1] = argument & 0x01;
  return Run(b, kOut, nullptr, 0, kNormal);
}

int32_t ScsiTransport::VendorCmdED(uint8_t* data, uint16_t length) {
  Block b = MakeBlock(0xED, 10, false);
  ByteWriter(b.bytes).U16BeAt(7, length);
  return Run(b, kOut, data, length, kNormal);
}

// Gives a 4-byte heap block that the caller must free, or null on failure.
uint8_t* ScsiTransport::VendorCmdEE() {
  Block b = MakeBlock(0xEE, 10, false);
  b.bytes[8] = 4;
  auto* answer = static_cast<uint8_t*>(std::calloc(4, 1));
  if (!answer) return nullptr;
  try {
    if (Run(b, kIn, answer, 4, kNormal) != 1) {
      std::free(answer);
      return nullptr;
    }
  } catch (...) {
    std::free(answer);
    throw;
  }
  return answer;
}

int32_t ScsiTransport::VendorCmdF0(uint8_t first, uint8_t second) {
  Block b = MakeBlock(0xF0, 10, false);
  // The arguments go in crosswise: second into byte 2, first into byte 5.
  b.bytes[2] = second;
  b.bytes[5] = first;
  return Run(b, kOut, nullptr, 0, kLong);
}

int32_t ScsiTransport::VendorCmdF1(uint8_t second, int32_t flag) {
  Block b = MakeBlock(0xF1, 10, false);
  b.bytes[2] = second;
  if (flag) b.bytes[8] = 1;
  return Run(b, kOut, nullptr, 0, kLong);
}

int32_t ScsiTransport::VendorCmdF5(uint8_t argument) {
  Block b = MakeBlock(0xF5, 10, false);
  b.bytes[5] = argument;
  return Run(b, kOut, nullptr, 0, kLong);
}

int32_t ScsiTransport::VendorCmdF8(uint8_t* data) {
  Block b = MakeBlock(0xF8, 10, false);
  // The size is fixed, so data must point to 52 bytes. VendorCmdF9 reads a block of the same size.
  ByteWriter(b.bytes).U16BeAt(7, 52);
  return Run(b, kOut, data, 52, kNormal);
}

int32_t ScsiTransport::VendorCmdF9(uint8_t* data) {
  Block b = MakeBlock(0xF9, 10, false);
  ByteWriter(b.bytes).U16BeAt(7, 52);
  return Run(b, kIn, data, 52, kNormal);
}

// Loads the ASPI library and installs its entry points for all transports. 0 means it was not
// loaded, 1 that it is ready, and 2 that it is loaded but lacks a needed function or reports no
// success. With 1 and 2 the caller gets the module and must keep it loaded while the entry points
// are in use.
int32_t ScsiTransport::LoadAspi(HMODULE* module) {
  if (module) *module = nullptr;
  // Only by the program folder's path: a library of that name found anywhere else is not loaded.
  char path[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A result as large as the buffer means the path was cut off, so it cannot be used to find the
  // folder.
  if (length == 0 || length >= sizeof path) return 0;
  std::string file(path, length);
  const size_t slash = file.find_last_of("/\\");
  file = (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + "WNASPI32.DLL";
  HMODULE loaded = LoadLibraryA(file.c_str());
  if (!loaded) return 0;
  if (module) *module = loaded;
  drivelib::AspiEntries entries;
  entries.getSupportInfo = reinterpret_cast<DWORD (*)()>(reinterpret_cast<void*>(GetProcAddress(loaded, "GetASPI32SupportInfo")));
  entries.sendCommand = reinterpret_cast<DWORD (*)(void*)>(reinterpret_cast<void*>(GetProcAddress(loaded, "SendASPI32Command")));
  entries.getDriveNameBit = reinterpret_cast<DWORD (*)(BYTE, BYTE, BYTE)>(reinterpret_cast<void*>(GetProcAddress(loaded, "GetASPI32DriveNameBit")));
  // Installed before the checks, so with result 2 the shared pointers have changed as well,
  // possibly to null.
  drivelib::SetAspiEntries(entries);
  if (!entries.getSupportInfo || !entries.sendCommand) return 2;
  return ((entries.getSupportInfo() >> 8) & 0xFF) == SS_COMP ? 1 : 2;
}

int32_t ScsiTransport::GetHostAdapterCount() {
  auto info = drivelib::GetAspiEntries().getSupportInfo;
  if (!info) return -1;
  const DWORD answer = info();
  // The answer packs the status into bits 8 to 15 and the number of adapters into the low byte:
  // 0x0102 is status 1 with two adapters. -1 means that the layer is missing or reports a failure,
  // while 0 is a valid count.
  return ((answer >> 8) & 0xFF) == SS_COMP ? static_cast<int32_t>(answer & 0xFF) : -1;
}

// Asks the layer about the adapter itself, so it sends its own request and does not go through
// Run. The wait polls the status, since no event is attached, and gives up after 10 seconds with a
// device reset and -1. A result of 0 is passed on, and ScanDevices takes it as 8.
int32_t ScsiTransport::GetMaxTargets() {
  auto send = drivelib::GetAspiEntries().sendCommand;
  if (!send) return -1;
  SRB_HAInquiry inquiry{};
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_HaId = static_cast<BYTE>(hostAdapter_);
  send(&inquiry);
  const uint32_t start = drivelib::Now();
  while (inquiry.SRB_Status == SS_PENDING) {
    if (drivelib::Now() - start > 10000) {
      ResetDevice();
      return -1;
    }
    // Waits on the message queue only, dispatching, instead of spinning.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT) == WAIT_OBJECT_0) PumpMessages();
  }
  return inquiry.SRB_Status == SS_COMP ? inquiry.HA_Unique[3] : -1;
}

int32_t ScsiTransport::ResetDevice() {
  auto send = drivelib::GetAspiEntries().sendCommand;
  if (!send) return 0;
  SRB_BusDeviceReset reset{};
  reset.SRB_Cmd = SC_RESET_DEV;
  reset.SRB_HaId = static_cast<BYTE>(hostAdapter_);
  reset.SRB_Target = static_cast<BYTE>(target_);
  // 1 only when the layer reports completion at once; any other answer, pending included, gives 0.
  return send(&reset) == SS_COMP ? 1 : 0;
}

int32_t ScsiTransport::Inquiry(SCSI_InquiryData* data) {
  Block b = MakeBlock(0x12, 6, true);
  b.bytes[4] = 36;
  auto* answer = static_cast<uint8_t*>(std::calloc(36, 1));
  if (!answer) return 0;
  int32_t result = 0;
  DWORD sent = 0;
  try {
    result = Run(b, kIn, answer, 36, kNormal, nullptr, &sent);
    // A virtual-CD scan drops addresses the layer says hold nothing without waiting on them.
    if (drivelib::VirtualCdFlag() && (sent == SS_INVALID_HA || sent == SS_NO_DEVICE)) result = 0;
  } catch (...) {
    std::free(answer);
    throw;
  }
  // Without a place for the data the result is 0 even if the device answered.
  if (result != 1 || !data) {
    std::free(answer);
    return 0;
  }
  std::memset(data, 0, sizeof *data);
  data->hostAdapter = hostAdapter_;
  data->target = target_;
  // The low five bits are the device type; the upper three are a separate field.
  data->deviceType = answer[0] & 0x1F;
  // The standard inquiry answer has fixed-width texts: 8 bytes of vendor, 16 of product and 4 of
  // revision, which together end at byte 36, the length requested.
  std::memcpy(data->vendor, answer + 8, 8);
  std::memcpy(data->product, answer + 16, 16);
  std::memcpy(data->revision, answer + 32, 4);
  std::free(answer);
  data->driveIndex = FindDriveLetter(hostAdapter_, target_, data->product, GetHostAdapterCount());
  if (drivelib::VirtualCdFlag()) {
    auto starts = [](const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; };
    if (starts(data->product, "ImgCD") || starts(data->product, "Virtual CD") || starts(data->vendor, "FS_SCSI7") ||
        starts(data->product, "FS_CDAWDM_2000CD")) {
      // A recognized virtual drive is reported like an empty address, with a cleared record, so a
      // scan passes over it.
      std::memset(data, 0, sizeof *data);
      return 0;
    }
  }
  return 1;
}

// Gives the drive letter as an index, 0 for A, or 0xFF when none is known. Windows 9x asks the
// layer with a disk information request; other systems use the layer's drive name function if it
// exists.
uint8_t ScsiTransport::FindDriveLetter(int32_t hostAdapter, int32_t target, const char*, int32_t) {
  if (isWindows9x_) {
    auto send = drivelib::GetAspiEntries().sendCommand;
    if (!send) return 0xFF;
    SRB_GetDiskInfo info{};
    info.SRB_Cmd = SC_GET_DISK_INFO;
    info.SRB_HaId = static_cast<BYTE>(hostAdapter);
    info.SRB_Target = static_cast<BYTE>(target);
    send(&info);
    const uint32_t start = drivelib::Now();
    while (info.SRB_Status == SS_PENDING && drivelib::Now() - start <= 10000) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return info.SRB_Status == SS_COMP ? info.SRB_Int13HDriveInfo : 0xFF;
  }
  if (auto nameBit = drivelib::GetAspiEntries().getDriveNameBit) {
    const DWORD bits = nameBit(static_cast<BYTE>(hostAdapter), static_cast<BYTE>(target), 0);
    for (uint8_t i = 0; i <= 24; ++i) {
      // The lowest set bit wins: 0x08 gives 3, the letter D.
      if (bits & (DWORD{1} << i)) return i;
    }
  }
  // The storage devices of each letter: this platform has no SCSI port devices to ask for an
  // address, so a letter that opens cannot be matched.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char name[] = {'\\', '\\', '.', '\\', letter, ':', 0};
    HANDLE device = CreateFileA(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  }
  return 0xFF;
}

// Finds the CD drives on all adapters in two passes: the first counts them, the second fills an
// array of that size. The caller frees the array. Null with a count of 0 means no drive, no ASPI
// layer, an adapter that did not answer or no memory.
SCSI_InquiryData* ScsiTransport::ScanDevices(int32_t* count) {
  if (count) *count = 0;
  const int32_t adapters = GetHostAdapterCount();
  if (adapters < 0) return nullptr;
  auto targetsOf = [](int32_t adapter) {
    ScsiTransport probe(adapter, 0);
    int32_t targets = probe.GetMaxTargets();
    if (targets < 0) return -1;
    // An adapter that names no maximum is scanned for 8 targets, and none for more than 16.
    if (targets == 0) targets = 8;
    return std::min(targets, 16);
  };
  int32_t found = 0;
  for (int32_t h = 0; h < adapters; ++h) {
    const int32_t targets = targetsOf(h);
    if (targets < 0) return nullptr;
    for (int32_t t = 0; t < targets; ++t) {
      ScsiTransport probe(h, t);
      SCSI_InquiryData data;
      // Device type 5 is a CD or DVD drive.
      if (probe.Inquiry(&data) == 1 && data.deviceType == 5) ++found;
    }
  }
  if (found == 0) return nullptr;
  auto* records = static_cast<SCSI_InquiryData*>(std::calloc(static_cast<size_t>(found), sizeof(SCSI_InquiryData)));
  if (!records) return nullptr;
  int32_t filled = 0;
  try {
    // The bound on filled keeps the second pass inside the array if another drive appears after
    // the counting.
    for (int32_t h = 0; h < adapters && filled < found; ++h) {
      const int32_t targets = targetsOf(h);
      if (targets < 0) {
        std::free(records);
        return nullptr;
      }
      for (int32_t t = 0; t < targets && filled < found; ++t) {
        ScsiTransport probe(h, t);
        SCSI_InquiryData data;
        if (probe.Inquiry(&data) == 1 && data.deviceType == 5) records[filled++] = data;
      }
    }
  } catch (...) {
    std::free(records);
    throw;
  }
  // The number really stored, which can be smaller than the first pass counted if a drive stopped
  // answering.
  if (count) *count = filled;
  return records;
}
