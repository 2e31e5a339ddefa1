/*
 * Answers CD-ROM device controls on a shared handle by sending SCSI commands to the device behind
 * it. A static object installs Control as the handler; Control resolves the handle and dispatches
 * on the code. The helpers check the caller's buffers, build a command, send it through Run and
 * turn the Outcome into a result, an error code and a byte count. The table-of-contents and
 * readiness checks use the same Run but take a Device directly, without a handle.
 */
#include "cd/device_control.h"

#include <algorithm>
#include <cstring>

#include "cd/device_table.h"
#include "cd/pass_through.h"
#include "kernel/byte_reader.h"
#include "kernel/device_control.h"
#include "kernel/errors.h"
#include "kernel/handles.h"

namespace vs::cd {

namespace {

// Holds the device only while a handle names it; it does not exclude other openers.
class SharedDevice : public vs::kernel::KernelObject {
 public:
  explicit SharedDevice(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  vs::kernel::ObjectKind Kind() const override { return vs::kernel::ObjectKind::File; }
  Device& device() { return *device_; }

 private:
  // Shared ownership keeps the Device object alive while this object exists, even after
  // DeviceTable has dropped it.
  std::shared_ptr<Device> device_;
};

// While ok is false the status, count and sense length stay zero and say nothing about the drive,
// so test ok first.
struct Outcome {
  bool ok = false;  // the command reached the device and came back
  uint8_t status = 0;
  uint32_t transferred = 0;
  uint8_t sense[32] = {};
  uint8_t senseLength = 0;
};

constexpr unsigned kTimeoutMs = 300000;

// Sends the command on the calling thread, past the worker's queue, so it can overlap a request
// posted to the same device. The caller blocks until the command ends or times out.
Outcome Run(Device& device, const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, bool in) {
  Outcome result;
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = const_cast<uint8_t*>(cdb);
  io.cmd_len = cdbLength;
  io.dxferp = data;
  io.dxfer_len = length;
  io.dxfer_direction = length == 0 ? SG_DXFER_NONE : in ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  io.sbp = result.sense;
  io.mx_sb_len = sizeof result.sense;
  io.timeout = kTimeoutMs;
  if (DeviceIoctl(device, io) != 0 || io.host_status != 0 || (io.driver_status & 0x0F) == 0x03) return result;
  // A command that ended in CHECK CONDITION is also ok, because the drive did answer; callers have
  // to test status separately.
  result.ok = true;
  result.status = io.status;
  result.senseLength = io.sb_len_wr;
  // The clamp keeps the count between 0 and length: 36 bytes asked for with a resid of 4 gives 32,
  // while a negative resid counts as a full transfer.
  const int resid = std::clamp(io.resid, 0, static_cast<int>(length));
  result.transferred = length - static_cast<uint32_t>(resid);
  return result;
}

BOOL Done(LPDWORD returned, DWORD count) {
  if (returned) *returned = count;
  return TRUE;
}

// Stores n characters and a terminating zero at `at`, and records that position in offset. If the
// n + 1 bytes do not fit, nothing is written and offset becomes 0, which marks the string as
// absent.
void Text(uint8_t* record, DWORD& offset, DWORD at, const uint8_t* from, size_t n, DWORD outSize) {
  if (at + n + 1 > outSize) {
    offset = 0;
    return;
  }
  std::memcpy(record + at, from, n);
  record[at + n] = 0;
  offset = at;
}

BOOL QueryProperty(Device& device, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!in || inSize < sizeof(STORAGE_PROPERTY_QUERY)) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  STORAGE_PROPERTY_QUERY query;
  // Copied out first, so the caller's block needs no particular alignment and may be the same
  // memory as the output cleared below.
  std::memcpy(&query, in, sizeof query);
  if (query.PropertyId != 0 || query.QueryType != 0) return vs::kernel::Fail(ERROR_INVALID_FUNCTION, FALSE);
  if (!out || outSize < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return vs::kernel::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  uint8_t inquiry[36] = {};
  const uint8_t cdb[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
  const Outcome o = Run(device, cdb, 6, inquiry, sizeof inquiry, true);
  // The revision text ends at byte 35 of the inquiry data, so a shorter answer would leave part of
  // the strings unfilled.
  if (!o.ok || o.status != 0 || o.transferred < 36) return vs::kernel::Fail(ERROR_IO_DEVICE, FALSE);
  auto* record = static_cast<uint8_t*>(out);
  std::memset(record, 0, outSize);
  STORAGE_DEVICE_DESCRIPTOR d{};
  d.Version = sizeof d;
  // The full size, with room for strings of 8, 16 and 4 characters and their terminators, 31 bytes
  // in all. It is reported even when outSize is smaller, so a caller that passed just the
  // descriptor learns how much to allocate.
  d.Size = sizeof d + 9 + 17 + 5;
  d.DeviceType = inquiry[0] & 0x1F;
  d.RemovableMedia = (inquiry[1] & 0x80) ? 1 : 0;
  d.BusType = 1;  // SCSI
  Text(record, d.VendorIdOffset, sizeof d, inquiry + 8, 8, outSize);
  Text(record, d.ProductIdOffset, sizeof d + 9, inquiry + 16, 16, outSize);
  Text(record, d.ProductRevisionOffset, sizeof d + 26, inquiry + 32, 4, outSize);
  // Comes after the Text calls because they fill in the offsets held in d.
  std::memcpy(record, &d, sizeof d);
  return Done(returned, std::min<DWORD>(outSize, d.Size));
}

// READ TOC of `format` into out, bounded by the buffer: the drive's length beyond it is ERROR_MORE_DATA.
BOOL ReadToc(Device& device, uint8_t format, bool msf, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!out || outSize < 4) return vs::kernel::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // The command carries the length in 16 bits. A larger buffer is cleared in full, but the drive
  // is asked for no more than this.
  const uint32_t length = std::min<DWORD>(outSize, 0xFFFE);
  uint8_t cdb[10] = {0x43, static_cast<uint8_t>(msf ? 0x02 : 0), format, 0, 0, 0, 0, 0, 0, 0};
  vs::kernel::ByteWriter(cdb).U16BeAt(7, static_cast<uint16_t>(length));
  std::memset(out, 0, outSize);
  const Outcome o = Run(device, cdb, 10, out, length, true);
  if (!o.ok || o.status != 0 || o.transferred < 4) return vs::kernel::Fail(ERROR_IO_DEVICE, FALSE);
  // The TOC's length word does not count its own two bytes: a value of 18 means 20 bytes, a 4-byte
  // header and two 8-byte entries.
  const uint32_t whole = 2u + vs::kernel::ByteReader({static_cast<const uint8_t*>(out), o.transferred}).U16BeAt(0);
  // Set before the check below, so a caller that gets ERROR_MORE_DATA still knows how much
  // arrived. With 20 bytes requested and received out of 100, it reads 20.
  if (returned) *returned = std::min(o.transferred, whole);
  if (whole > o.transferred && whole > length) return vs::kernel::Fail(ERROR_MORE_DATA, FALSE);
  return TRUE;
}

BOOL ReadTocEx(Device& device, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!in || inSize < sizeof(CDROM_READ_TOC_EX)) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  CDROM_READ_TOC_EX request;
  std::memcpy(&request, in, sizeof request);
  // One byte holds two fields: the format in the low four bits and the MSF choice in the top bit.
  const uint8_t format = request.FormatMsf & 0x0F;
  if (format > CDROM_READ_TOC_EX_FORMAT_CDTEXT) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  return ReadToc(device, format, (request.FormatMsf & 0x80) != 0, out, outSize, returned);
}

BOOL RawRead(Device& device, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!in || inSize < sizeof(RAW_READ_INFO)) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  RAW_READ_INFO info;
  std::memcpy(&info, in, sizeof info);
  // The sector count goes into a single command byte, hence the limit of 255, which also keeps the
  // byte total at 599760 or less.
  if (info.TrackMode != CDDA || info.DiskOffset < 0 || info.SectorCount == 0 || info.SectorCount > 255)
    return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  const uint32_t bytes = info.SectorCount * 2352u;
  if (!out || outSize < bytes) return vs::kernel::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // DiskOffset counts 2048 bytes per sector although 2352 are returned for each: an offset of
  // 32768 is sector 16.
  const uint32_t lba = static_cast<uint32_t>(info.DiskOffset / 2048);
  uint8_t cdb[12] = {0xBE, 0x04, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(info.SectorCount), 0x10, 0, 0};
  vs::kernel::ByteWriter(cdb).U32BeAt(2, lba);
  const Outcome o = Run(device, cdb, 12, out, bytes, true);
  if (!o.ok) return vs::kernel::Fail(ERROR_DEVICE_NOT_CONNECTED, FALSE);
  // A partial read is an error too, so success means that the whole requested range is in the
  // buffer.
  if (o.status != 0 || o.transferred != bytes) return vs::kernel::Fail(ERROR_CRC, FALSE);
  return Done(returned, bytes);
}

BOOL MediaTypes(Device& device, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!out || outSize < sizeof(GET_MEDIA_TYPES)) return vs::kernel::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
  const Outcome o = Run(device, cdb, 6, nullptr, 0, false);
  if (!o.ok) return vs::kernel::Fail(ERROR_DEVICE_NOT_CONNECTED, FALSE);
  GET_MEDIA_TYPES types{};
  types.DeviceType = 2;  // CD-ROM
  types.MediaInfoCount = 1;
  types.MediaInfo[0].MediaType = 0x20;
  types.MediaInfo[0].BytesPerSector = 2048;
  types.MediaInfo[0].NumberMediaSides = 1;
  // A drive that answers but is not ready is no failure here; the mounted flag is simply left out.
  types.MediaInfo[0].MediaCharacteristics = 0x1 | (o.status == 0 ? MEDIA_CURRENTLY_MOUNTED : 0);
  std::memcpy(out, &types, sizeof types);
  return Done(returned, sizeof types);
}

// A pass-through request: the block is both input and output; the data follows the request.
BOOL PassThrough(Device& device, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!in || in != out || inSize < sizeof(CD_PASS_THROUGH_REQUEST) || outSize < inSize)
    return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* block = static_cast<uint8_t*>(in);
  CD_PASS_THROUGH_REQUEST request;
  std::memcpy(&request, block, sizeof request);
  if (request.cdbLength == 0 || request.cdbLength > sizeof request.cdb)
    return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The offset is checked against inSize before the subtraction, which therefore cannot wrap: with
  // 10 bytes left after dataOffset, a dataLength of 11 is refused. The lower bound keeps the data
  // clear of the request header, which is written back at the end.
  if (request.dataLength &&
      (request.dataOffset < sizeof request || request.dataOffset > inSize || request.dataLength > inSize - request.dataOffset))
    return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Taken now because senseLength is overwritten below with the number of bytes produced.
  const uint8_t senseRoom = std::min<uint8_t>(request.senseLength, sizeof request.sense);
  std::memset(request.sense, 0, sizeof request.sense);
  // A refused command never reaches the device. The call still returns TRUE, and the refusal
  // appears as CHECK CONDITION with sense data, just as a drive would report it.
  if (!PassThroughAllowed(request.cdb[0])) {
    request.scsiStatus = 2;  // CHECK CONDITION
    request.dataLength = 0;
    request.senseLength = static_cast<uint8_t>(PassThroughRefusal(request.sense, senseRoom));
  } else {
    uint8_t* data = request.dataLength ? block + request.dataOffset : nullptr;
    // Any dataIn value other than 1 sends the data to the device. The transfer works directly in
    // the caller's block, so just the header needs copying back.
    const Outcome o = Run(device, request.cdb, request.cdbLength, data, request.dataLength, request.dataIn == 1);
    if (!o.ok) return vs::kernel::Fail(ERROR_DEVICE_NOT_CONNECTED, FALSE);
    request.scsiStatus = o.status;
    request.dataLength = o.transferred;
    const uint8_t n = std::min<uint8_t>(o.senseLength, senseRoom);
    std::memcpy(request.sense, o.sense, n);
    request.senseLength = n;
  }
  std::memcpy(block, &request, sizeof request);
  return Done(returned, inSize);
}

BOOL Control(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  auto shared = vs::kernel::HandleTable::Instance().Get<SharedDevice>(handle);
  if (!shared) return vs::kernel::Fail(ERROR_INVALID_HANDLE, FALSE);
  Device& device = shared->device();
  switch (code) {
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return QueryProperty(device, in, inSize, out, outSize, returned);
    case IOCTL_CDROM_READ_TOC:
      // Capped at the size of CDROM_TOC, so a larger caller buffer is neither cleared nor filled
      // past the structure.
      return ReadToc(device, 0, true, out, std::min<DWORD>(outSize, sizeof(CDROM_TOC)), returned);
    case IOCTL_CDROM_READ_TOC_EX:
      return ReadTocEx(device, in, inSize, out, outSize, returned);
    case IOCTL_CD_FILTER_READ_CD_TEXT:
      return ReadToc(device, CDROM_READ_TOC_EX_FORMAT_CDTEXT, false, out, outSize, returned);
    case IOCTL_CDROM_RAW_READ:
      return RawRead(device, in, inSize, out, outSize, returned);
    case IOCTL_STORAGE_GET_MEDIA_TYPES_EX:
      return MediaTypes(device, out, outSize, returned);
    case FSCTL_DISMOUNT_VOLUME:
      // Reports success without sending anything to the drive.
      return Done(returned, 0);
    case IOCTL_CD_FILTER_PASS_THROUGH:
      return PassThrough(device, in, inSize, out, outSize, returned);
    default:
      return vs::kernel::Fail(ERROR_INVALID_FUNCTION, FALSE);
  }
}

struct RegisterHandler {
  // Runs during static initialization, so no explicit setup call is needed.
  RegisterHandler() { vs::kernel::SetDeviceControlHandler(&Control); }
} const registerHandler;

}  // namespace

bool ReadTocMsf(Device& device, CDROM_TOC& toc, int& entries) {
  std::memset(&toc, 0, sizeof toc);
  entries = 0;
  uint8_t cdb[10] = {0x43, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  vs::kernel::ByteWriter(cdb).U16BeAt(7, sizeof toc);
  Outcome o = Run(device, cdb, 10, &toc, sizeof toc, true);
  // A disc that just arrived answers the first command with "medium changed"; the system's CD
  // driver asks again, as MCI's callers expect.
  const auto unitAttention = [](const Outcome& outcome) {
    // In fixed-format sense data the key is the low half of byte 2, so at least three bytes must
    // have come back before it is read.
    return outcome.ok && outcome.status == 0x02 && outcome.senseLength >= 3 && (outcome.sense[2] & 0x0F) == 0x06;
  };
  // Repeated once only; if the second attempt also fails, the check below returns false.
  if (unitAttention(o)) o = Run(device, cdb, 10, &toc, sizeof toc, true);
  if (!o.ok || o.status != 0 || o.transferred < 4) return false;
  const size_t length = std::min<size_t>(2u + vs::kernel::ByteReader(toc.Length).U16BeAt(0), o.transferred);
  entries = static_cast<int>((length - 4) / sizeof(TRACK_DATA));
  return true;
}

bool MediumReady(Device& device) {
  const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
  const Outcome o = Run(device, cdb, 6, nullptr, 0, false);
  // There is no retry here: a pending "medium changed" answer counts as not ready.
  return o.ok && o.status == 0;
}

HANDLE OpenSharedDevice(char letter) {
  auto device = DeviceTable::Instance().ByLetter(letter);
  // Letters are assigned in upper case and compared exactly, so a lower-case letter ends here.
  if (!device) return vs::kernel::Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  return vs::kernel::HandleTable::Instance().Insert(std::make_shared<SharedDevice>(std::move(device)));
}

}  // namespace vs::cd
