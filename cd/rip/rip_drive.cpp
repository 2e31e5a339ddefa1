/*
 * Gives one view of a CD drive over two back ends. With a CDrive, the common calls are passed on
 * to it; without one, the drive letter is opened as a Windows device for each request and the
 * answers come from I/O controls, MCI or SCSI blocks that Send wraps. In the Windows path ReadToc
 * should run before audio is read: it records where the audio ends, which RawReadSectors uses to
 * tell silence from a read error. ReadCdTextNt calls ReadToc itself, to count the audio tracks.
 */
#include "cd/rip/rip_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive.h"
#include "cd/rip/rip_capabilities.h"
#include "cd/rip/rip_text.h"
#include "kernel/byte_reader.h"
#include "kernel/device_control.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/mci.h"
#include "kernel/text.h"

namespace cdrip {

namespace {

constexpr uint32_t kSector = 2352;
constexpr UINT kShiftJisCodePage = 932;
// Negative, so it can't be confused with 1 for success or with the small positive codes returned
// elsewhere.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
constexpr DWORD kTextBuffer = 0x7F00;

// Closes a device handle on every path.
struct DeviceHandle {
  HANDLE handle;
  explicit DeviceHandle(HANDLE h) : handle(h) {}
  ~DeviceHandle() {
    if (valid()) CloseHandle(handle);
  }
  // CreateFileA reports failure as INVALID_HANDLE_VALUE rather than null, so both are ruled out.
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
};

// Converts an address of minute, second and frame in bytes 1 to 3 into frames, 75 to the second.
// 00:02:00 gives 150.
unsigned Frames(const uint8_t* address) { return (address[1] * 60u + address[2]) * 75u + address[3]; }

}  // namespace

// Asks the drive for its capabilities at once. The result is ignored: if the request fails, the
// fields stay 0xFF and the object can still be used.
RipDrive::RipDrive(int letter, bool readTocEx) : readTocEx_(readTocEx), letter_(letter) {
  GetCapabilities(&capabilities_);
}

// Sends no command here. The capabilities are set to the same all-0xFF state that a failed request
// leaves.
RipDrive::RipDrive(CDrive* drive) : drive_(drive) { std::memset(&capabilities_, 0xFF, sizeof capabilities_); }

// Opens the drive as a device, for example \\.\D: for letter 3. The caller owns the handle and
// wraps it in DeviceHandle, which also takes the failure value.
HANDLE RipDrive::Open() const {
  char name[8];
  std::snprintf(name, sizeof name, "\\\\.\\%c:", 'A' + letter_);
  return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Fills the inquiry data from the storage descriptor of the device. The result is 0 only if the
// device can't be opened; if the query fails it is still 1, with the texts left empty.
uint32_t RipDrive::Inquiry(SCSI_InquiryData* data) {
  if (drive_) return drive_->Inquiry(data);
  std::memset(data, 0, sizeof *data);
  data->driveIndex = static_cast<uint8_t>(letter_);
  data->deviceType = 5;
  DeviceHandle device(Open());
  if (!device.valid()) return 0;
  // All zero selects the standard query for the device property, the one that carries the vendor
  // and product texts.
  STORAGE_PROPERTY_QUERY query{};
  std::vector<uint8_t> answer(2048, 0);
  DWORD returned = 0;
  if (!DeviceIoControl(device.handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer.data(),
                       static_cast<DWORD>(answer.size()), &returned, nullptr))
    return 1;
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  std::memcpy(&descriptor, answer.data(), sizeof descriptor);
  // Offsets come from the device layer; only those inside the answer are read.
  const auto copy = [&](DWORD offset, char* to, size_t n) {
    // An offset of 0 means that the device has no such text; the field then stays zeroed.
    if (offset == 0 || offset >= answer.size()) return;
    const size_t room = std::min(n, answer.size() - offset);
    const auto* from = reinterpret_cast<const char*>(answer.data() + offset);
    // Stops at the text's end, the field's size or the answer's end, whichever comes first.
    std::memcpy(to, from, strnlen(from, room));
  };
  copy(descriptor.VendorIdOffset, data->vendor, 8);
  copy(descriptor.ProductIdOffset, data->product, 16);
  copy(descriptor.ProductRevisionOffset, data->revision, 3);
  return 1;
}

// Builds one CueSheet per track from the table of contents. It returns 1 on success, 4 if the
// table lists no tracks and 0 on failure, and the output parameters are written only on success.
// The array comes from calloc, so the caller releases it with std::free.
uint32_t RipDrive::ReadToc(unsigned* trackCount, unsigned* second, int selector, CueSheet** sheets) {
  if (drive_) return drive_->GetTocInformation(trackCount, second, selector, sheets);
  int lastLength = 0, mciTracks = 0;
  // The result isn't checked: on failure the track count stays 0, and the end of the last track is
  // taken from the table instead.
  GetMciDiscLength(&lastLength, &mciTracks);
  CDROM_TOC toc{};
  DWORD returned = 0;
  {
    DeviceHandle device(Open());
    if (!device.valid()) return 0;
    if (!DeviceIoControl(device.handle, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &returned, nullptr))
      return 0;
  }
  audioStart_ = audioEnd_ = 0;
  // The table's own length, bounded by what came back and by the table.
  const size_t length = std::min<size_t>({size_t{vs::kernel::ByteReader(toc.Length).U16BeAt(0)} + 2, returned, sizeof toc});
  // After the 4-byte header each entry takes 8 bytes. A length of 28 gives 3 entries, for example
  // two tracks and the lead-out.
  const int entries = length >= 4 ? static_cast<int>((length - 4) / 8) : 0;
  std::vector<int> counted;
  for (int i = 0; i < entries; ++i) {
    const uint8_t number = toc.TrackData[i].TrackNumber;
    // Drops the lead-out, whose number lies above the last track. Its entry stays in the table,
    // where it still serves as the end of the track before it.
    if (number >= toc.FirstTrack && number <= toc.LastTrack) counted.push_back(i);
  }
  if (counted.empty()) return 4;
  auto* out = static_cast<CueSheet*>(std::calloc(counted.size(), sizeof(CueSheet)));
  if (!out) return 0;
  // Addresses are counted from the first entry, so a first track at 00:02:00, or 150 frames,
  // starts at 0.
  const unsigned base = Frames(toc.TrackData[0].Address);
  for (size_t k = 0; k < counted.size(); ++k) {
    const int i = counted[k];
    const TRACK_DATA& entry = toc.TrackData[i];
    const unsigned start = Frames(entry.Address);
    unsigned end = start;
    // MCI is asked for the length of the last track only, and its answer is preferred there. Other
    // tracks end where the next entry starts.
    if (mciTracks > 0 && entry.TrackNumber == mciTracks)
      end = start + static_cast<unsigned>(lastLength);
    else if (i + 1 < entries)
      end = Frames(toc.TrackData[i + 1].Address);
    // Entries out of order would make the unsigned length wrap round; this turns it into 0.
    end = std::max(end, start);
    // The low four bits are the control field: bit 2 marks a data track, bit 1 allows copying, bit
    // 3 means four channels and bit 0 pre-emphasis.
    const uint8_t control = entry.ControlAdr & 0x0F;
    CueSheet& sheet = out[k];
    sheet.session = 1;
    sheet.track = entry.TrackNumber;
    sheet.trackType = (control & 4) ? 3 : 1;
    sheet.copyPermitted = (control & 2) ? 1 : 0;
    sheet.fourChannel = (control & 8) ? 0 : 1;  // 1 for two-channel audio
    sheet.preEmphasis = (control & 1) ? 0 : 1;  // 1 without pre-emphasis
    std::memcpy(sheet.startMSF, entry.Address + 1, 3);
    sheet.startAddress = start - std::min(start, base);
    sheet.length = end - start;
    // Each audio track overwrites the values of the one before, so audioEnd_ finally holds the end
    // of the last audio track in the table.
    if (!(control & 4)) {
      audioStart_ = start - std::min(start, base);
      audioEnd_ = end - std::min(end, base);
    }
  }
  *trackCount = static_cast<unsigned>(counted.size());
  *second = 1;
  *sheets = out;
  return 1;
}

uint32_t RipDrive::GetTrackReadParameter(ReadParam* param, CueSheet track) {
  if (drive_) return drive_->GetTrackReadParameter(*param, track);
  // The Windows path needs no read parameters, so the caller gets zeros and a success.
  std::memset(param, 0, 15);
  return 1;
}

uint32_t RipDrive::SetBlockDescriptor(ReadParam* param) { return drive_ ? drive_->SetBlockDescriptor(*param) : 1; }

uint32_t RipDrive::GetBlockSize(uint8_t mode) { return drive_ ? drive_->GetBlockSize(mode) : kSector; }

int32_t RipDrive::SetReadSpeed(int speed) { return drive_ ? drive_->SetReadSpeed(speed) : 1; }

// Reads `count` sectors of 2352 bytes into `buffer`, which must have room for all of them. The
// Windows path ignores the mode and reads as CD audio.
int32_t RipDrive::ReadAudio(uint8_t mode, unsigned sector, uint8_t* buffer, int count) {
  if (drive_) return static_cast<int32_t>(drive_->ReadCD(mode, sector, buffer, count));
  DeviceHandle device(Open());
  if (!device.valid()) return 0;
  return RawReadSectors(device.handle, mode, sector, buffer, count) ? 1 : 0;
}

// Tries the whole range in one request, then goes sector by sector, so that one bad spot or the
// end of the audio doesn't lose the rest.
int32_t RipDrive::RawReadSectors(HANDLE device, uint8_t, unsigned sector, uint8_t* buffer, int count) {
  if (count <= 0) return 0;
  RAW_READ_INFO info{};
  // The raw read control takes its offset in units of 2048 bytes per sector, although each sector
  // delivers 2352. Sector 10 is at 20480.
  info.DiskOffset = static_cast<int64_t>(sector) * 2048;
  info.SectorCount = static_cast<DWORD>(count);
  info.TrackMode = CDDA;
  DWORD returned = 0;
  BOOL result = DeviceIoControl(device, IOCTL_CDROM_RAW_READ, &info, sizeof info, buffer,
                                static_cast<DWORD>(count) * kSector, &returned, nullptr);
  if (result) return result;
  for (int i = 0; i < count; ++i) {
    info.DiskOffset = static_cast<int64_t>(sector + static_cast<unsigned>(i)) * 2048;
    info.SectorCount = 1;
    result = DeviceIoControl(device, IOCTL_CDROM_RAW_READ, &info, sizeof info, buffer + static_cast<size_t>(i) * kSector,
                             kSector, &returned, nullptr);
    if (result) continue;
    // Past the audio area there is nothing to read: silence. Before its end a failure is a failure.
    if (sector + static_cast<unsigned>(i) >= audioEnd_) {
      std::memset(buffer + static_cast<size_t>(i) * kSector, 0, static_cast<size_t>(count - i) * kSector);
      return 1;
    }
    return 0;
  }
  return result;
}

// Sends one SCSI command through the filter driver. Request and data travel in a single block that
// serves as both input and output, with the data right after the request. `data` may be null when
// `length` is 0.
int32_t RipDrive::Send(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, unsigned length, bool in) {
  DeviceHandle device(Open());
  if (!device.valid()) return 0;
  std::vector<uint8_t> block(sizeof(PassThroughRequest) + length, 0);
  PassThroughRequest request{};
  request.cdbLength = cdbLength;
  request.senseLength = 32;
  request.dataIn = in ? 1 : 0;
  request.dataLength = length;
  request.timeOut = 300;
  request.dataOffset = length ? sizeof(PassThroughRequest) : 0;
  request.senseOffset = offsetof(PassThroughRequest, sense);
  std::memcpy(request.cdb, cdb, cdbLength);
  std::memcpy(block.data(), &request, sizeof request);
  // Only outgoing data is copied in before the call; for a read the area stays zeroed until the
  // driver fills it.
  if (!in && length) std::memcpy(block.data() + sizeof request, data, length);
  DWORD returned = 0;
  const BOOL result = DeviceIoControl(device.handle, IOCTL_CD_FILTER_PASS_THROUGH, block.data(),
                                      static_cast<DWORD>(block.size()), block.data(), static_cast<DWORD>(block.size()),
                                      &returned, nullptr);
  if (!result) return 0;
  std::memcpy(&request, block.data(), sizeof request);
  // A successful control call only means that the request was delivered. A short transfer or a
  // SCSI status other than 0 still counts as failure, and the caller's buffer is then left
  // untouched.
  if (request.dataLength != length || request.scsiStatus != 0) return 0;
  if (in && length) std::memcpy(data, block.data() + sizeof request, length);
  return result;
}

int32_t RipDrive::PassThroughReadCd(HANDLE, uint8_t, unsigned sector, uint8_t* buffer, int count) {
  // The block carries the count in a single byte here, so more than 255 sectors can't be asked for
  // at once.
  if (count <= 0 || count > 255) return 0;
  uint8_t cdb[12] = {0xBE, 0};
  vs::kernel::ByteWriter(cdb).U32BeAt(2, sector);
  cdb[8] = static_cast<uint8_t>(count);
  // Asks for the user data alone, which for an audio sector is all 2352 bytes and so matches the
  // length passed to Send.
  cdb[9] = 0x10;
  return Send(cdb, 12, buffer, static_cast<unsigned>(count) * kSector, true);
}

int32_t RipDrive::ModeSense10(uint8_t page, uint8_t* buffer, unsigned length) {
  uint8_t cdb[10] = {0x5A, 0, page, 0, 0, 0, 0, 0, 0, 0};
  vs::kernel::ByteWriter(cdb).U16BeAt(7, static_cast<uint16_t>(length));
  return Send(cdb, 10, buffer, length, true);
}

int32_t RipDrive::ModeSense6(uint8_t page, uint8_t* buffer, unsigned length) {
  const uint8_t cdb[6] = {0x1A, 0, page, 0, static_cast<uint8_t>(length), 0};
  // The length field is one byte, so the transfer is cut to the same low 8 bits; otherwise block
  // and buffer would disagree. 256 becomes 0.
  return Send(cdb, 6, buffer, length & 0xFF, true);
}

int32_t RipDrive::ModeSelect6(const uint8_t* data, unsigned length) {
  const uint8_t cdb[6] = {0x15, 0x10, 0, 0, static_cast<uint8_t>(length), 0};
  // Send takes a pointer to writable data, so the constant input is copied first.
  std::vector<uint8_t> copy(data, data + (length & 0xFF));
  return Send(cdb, 6, copy.data(), length & 0xFF, false);
}

// Both speeds are sent as 16-bit values with the high byte first: 1411 becomes 05 83. No data
// follows the command.
int32_t RipDrive::SetCdSpeed(int readSpeed, int writeSpeed, uint8_t byte1) {
  uint8_t cdb[12] = {0xBB, byte1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  vs::kernel::ByteWriter put(cdb);
  put.U16BeAt(2, static_cast<uint16_t>(readSpeed));
  put.U16BeAt(4, static_cast<uint16_t>(writeSpeed));
  return Send(cdb, 12, nullptr, 0, false);
}

// Tries MODE SENSE up to three times, but decodes only the first answer that arrives. If none
// does, it returns 25 with all fields at 0xFF.
int32_t RipDrive::GetCapabilities(DriveCapabilities* capabilities) {
  std::memset(capabilities, 0xFF, sizeof *capabilities);
  uint8_t buffer[50] = {};
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (ModeSense10(0x2A, buffer, sizeof buffer) == 1) {
      // The mode data length the drive reports, bounded by the buffer.
      const size_t size = std::min<size_t>(sizeof buffer, 2u + size_t{vs::kernel::ByteReader(buffer).U16BeAt(0)});
      return DecodeCapabilities(buffer, size, capabilities);
    }
  }
  return 25;
}

// Asks Windows for the media state instead of sending a SCSI command: 1 with a mounted medium, 7
// without one, 0 if the state can't be read.
uint32_t RipDrive::TestUnitReady() {
  if (drive_) return drive_->TestUnitReady();
  DeviceHandle device(Open());
  if (!device.valid()) return 0;
  std::vector<uint8_t> buffer(72, 0);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(device.handle, IOCTL_STORAGE_GET_MEDIA_TYPES_EX, nullptr, 0, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &returned, nullptr);
  // The first buffer may be too small for a drive with many media types. The call is repeated once
  // with the reported size, up to 64 KB.
  if (!ok && GetLastError() == ERROR_MORE_DATA && returned > buffer.size() && returned <= 0x10000) {
    buffer.assign(returned, 0);
    ok = DeviceIoControl(device.handle, IOCTL_STORAGE_GET_MEDIA_TYPES_EX, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr);
  }
  if (!ok) return 0;
  GET_MEDIA_TYPES header;
  std::memcpy(&header, buffer.data(), sizeof header);
  const size_t fits = (std::min<size_t>(returned, buffer.size()) - offsetof(GET_MEDIA_TYPES, MediaInfo)) / sizeof(DEVICE_MEDIA_INFO);
  // The driver's count is limited to the entries that fit in the returned bytes.
  const size_t count = std::min<size_t>(header.MediaInfoCount, fits);
  if (count == 0) return 0;
  DEVICE_MEDIA_INFO last;
  std::memcpy(&last, buffer.data() + offsetof(GET_MEDIA_TYPES, MediaInfo) + (count - 1) * sizeof last, sizeof last);
  // Only the last entry of the list decides.
  return (last.MediaCharacteristics & MEDIA_CURRENTLY_MOUNTED) ? 1 : 7;
}

// Asks MCI for the number of tracks and the length of the last one in frames. Both outputs stay 0
// unless every step up to the length succeeds, so a track count above 0 tells the caller that the
// length is valid.
int32_t RipDrive::GetMciDiscLength(int* lastTrackLength, int* trackCount) {
  *lastTrackLength = 0;
  *trackCount = 0;
  char element[3] = {static_cast<char>('A' + letter_), ':', 0};
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "cdaudio";
  open.lpstrElementName = element;
  MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE | MCI_WAIT,
                                   reinterpret_cast<DWORD_PTR>(&open));
  if (error) return static_cast<int32_t>(error);
  const MCIDEVICEID id = open.wDeviceID;
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
  error = mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&status));
  const int tracks = static_cast<int>(status.dwReturn);
  if (!error) {
    MCI_SET_PARMS set{};
    // Must come before the length is asked for, because the answer is taken apart as minute,
    // second and frame. 3:20:10 gives (180 + 20) * 75 + 10 = 15010 frames.
    set.dwTimeFormat = MCI_FORMAT_MSF;
    error = mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&set));
  }
  if (!error) {
    status = {};
    status.dwItem = MCI_STATUS_LENGTH;
    status.dwTrack = static_cast<DWORD>(tracks);
    error = mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&status));
    if (!error) {
      const DWORD msf = static_cast<DWORD>(status.dwReturn);
      *lastTrackLength = static_cast<int>((MCI_MSF_MINUTE(msf) * 60u + MCI_MSF_SECOND(msf)) * 75u + MCI_MSF_FRAME(msf));
      *trackCount = tracks;
    }
  }
  // Closed after a failed step too, as the open succeeded. An earlier error takes precedence over
  // one from closing.
  const MCIERROR closed = mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);
  return static_cast<int32_t>(error ? error : closed);
}

int32_t RipDrive::FindCdTextLanguages(const uint8_t* packs, int packCount, int* codes) {
  return cdrip::FindCdTextLanguages(packs, packCount, codes);
}

// The output is null first, so a caller that gets anything but 1 holds no stale pointer.
int32_t RipDrive::ReadCdText(CdRipText** out) {
  *out = nullptr;
  return drive_ ? ReadCdTextLibrary(out) : ReadCdTextNt(out);
}

// Reads the CD-TEXT packs through Windows and parses them. 34 means that the device didn't open,
// no whole pack came or the number of language blocks is out of range; a failed control call gives
// kFail, and 0 means that the table of contents could not be read.
int32_t RipDrive::ReadCdTextNt(CdRipText** out) {
  std::vector<uint8_t> buffer(kTextBuffer, 0);
  DWORD returned = 0;
  {
    DeviceHandle device(Open());
    if (!device.valid()) return 34;
    CDROM_READ_TOC_EX request{};
    request.FormatMsf = CDROM_READ_TOC_EX_FORMAT_CDTEXT;
    // The two controls take the same request and answer in the same layout, so only the code
    // differs.
    const DWORD code = readTocEx_ ? IOCTL_CDROM_READ_TOC_EX : IOCTL_CD_FILTER_READ_CD_TEXT;
    if (!DeviceIoControl(device.handle, code, &request, sizeof request, buffer.data(), kTextBuffer, &returned, nullptr))
      return kFail;
  }
  // Packs the header claims, bounded by what was transferred and by the buffer.
  const size_t claimed = vs::kernel::ByteReader(buffer).U16BeAt(0);
  // The claimed length includes two reserved bytes after the length field, which are taken off;
  // the other two limits leave out the 4-byte header. A claim of 56 with 58 bytes returned gives
  // 54, or three packs of 18 bytes.
  const size_t bytes = std::min({claimed >= 2 ? claimed - 2 : 0, static_cast<size_t>(returned > 4 ? returned - 4 : 0),
                                 buffer.size() - 4});
  const int packCount = static_cast<int>(bytes / kPackSize);
  if (packCount == 0) return 34;
  int codes[8];
  const int blocks = cdrip::FindCdTextLanguages(buffer.data() + 4, packCount, codes);
  // `codes` has room for 8 languages.
  if (blocks < 1 || blocks > 8) return 34;
  unsigned count = 0, second = 0;
  CueSheet* sheets = nullptr;
  if (ReadToc(&count, &second, 0, &sheets) != 1) return 0;
  int audio = 0;
  while (static_cast<unsigned>(audio) < count && sheets[audio].session == 1 && sheets[audio].trackType == 1) ++audio;
  std::free(sheets);
  RipText* text = nullptr;
  const int result = ParseCdTextPacks(buffer.data() + 4, packCount, audio, &text);
  if (result == 1) *out = text;
  return result;
}

// Copies the texts the drive library has read into a new RipText, which passes to the caller.
int32_t RipDrive::ReadCdTextLibrary(CdRipText** out) {
  CCdTextInfo info;
  const int32_t result = static_cast<int32_t>(drive_->ReadCdText(&info));
  if (result != 1) return result;
  std::vector<int32_t> codes;
  // Collected in the library's order, so that index i means the same language in `codes` and in
  // the Set calls below.
  for (int i = 0; i < info.GetLangCount(); ++i) codes.push_back(info.GetLangCode(i));
  auto* text = new RipText(codes, info.GetTrackCount());
  for (int i = 0; i < info.GetLangCount(); ++i) {
    // The library keeps single-byte texts as UTF-8 and double-byte ones as MS-JIS: both reach the
    // reader as UTF-8, as the packs read here do.
    const bool doubleByte = text->GetCharacterWidth(info.GetLangCode(i)) == 2;
    auto utf8 = [doubleByte](const CString& bytes) {
      return doubleByte ? vs::kernel::CodePageToUtf8(bytes.GetString(), kShiftJisCodePage) : std::string(bytes.GetString());
    };
    for (int j = 0; j < info.GetTrackCount(); ++j) {
      text->Set(i, j, TextKind::kTitle, utf8(info.GetTitle(i, j)));
      text->Set(i, j, TextKind::kPerformer, utf8(info.GetPerformer(i, j)));
      text->Set(i, j, TextKind::kWriter, utf8(info.GetWriter(i, j)));
      text->Set(i, j, TextKind::kComposer, utf8(info.GetComposer(i, j)));
      text->Set(i, j, TextKind::kArranger, utf8(info.GetArranger(i, j)));
    }
  }
  *out = text;
  return result;
}

}  // namespace cdrip
