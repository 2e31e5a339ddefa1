/*
 * Drives a CD unit through MCI commands and asks the storage stack or the ASPI scanner for its
 * name. Open obtains the MCI device id that the track, capability and table of contents calls
 * need; without it they return zero, false or E_FAIL. ReadToc fills tracks_, which GetTrack then
 * serves. Close gives up only the id, so the letter and the tracks read earlier remain usable.
 */
#include "editor/tools/cd/cd_audio_device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cd/volumes.h"
#include "kernel/device_control.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/mci.h"

namespace {

// The base has the top bit set, so every MCI error becomes a negative HRESULT: code 0x107 gives
// 0x83F20107.
HRESULT MciResult(MCIERROR error) {
  return error ? static_cast<HRESULT>(static_cast<uint32_t>(kCdMciResultBase) | (error & 0xFFFFu)) : S_OK;
}

// The text at `offset` of the descriptor's answer, bounded by what was returned.
std::string DescriptorText(const std::vector<uint8_t>& answer, DWORD returned, DWORD offset) {
  // Offset 0 marks an absent string. For the rest, strnlen stops at the end of the answer if no
  // terminator comes first: with 60 bytes returned and offset 52, at most 8 are read.
  if (offset == 0 || offset >= returned) return {};
  const auto* from = reinterpret_cast<const char*>(answer.data() + offset);
  return std::string(from, strnlen(from, returned - offset));
}

}  // namespace

CdAudioDevice::~CdAudioDevice() { Close(); }

HRESULT CdAudioDevice::Close() {
  if (!mciDevice_) return S_OK;
  MCI_GENERIC_PARMS parameters{};
  // The id is cleared below even when this command fails, so the object then counts as closed and
  // a second Close returns S_OK.
  const MCIERROR error = mciSendCommandA(mciDevice_, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parameters));
  // The letter stays: the dialogs name the tracks of the drive last read after closing it.
  mciDevice_ = 0;
  return MciResult(error);
}

HRESULT CdAudioDevice::Open(char letter) {
  // The old device is given up before the new one is tried: if the open fails, nothing is open and
  // driveLetter_ still names the earlier drive.
  if (mciDevice_) Close();
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  char element[3] = {upper, ':', 0};
  MCI_OPEN_PARMSA parameters{};
  parameters.lpstrDeviceType = "cdaudio";
  DWORD flags = MCI_OPEN_TYPE | MCI_OPEN_SHAREABLE | MCI_WAIT;
  // With letter 0 no element is named and MCI picks the drive. driveLetter_ then becomes 0, so
  // IsCdRomDrive returns false and GetDriveDescription an empty text.
  if (upper) {
    flags |= MCI_OPEN_ELEMENT;
    parameters.lpstrElementName = element;
  }
  const MCIERROR error = mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&parameters));
  if (error) return MciResult(error);
  mciDevice_ = static_cast<uint16_t>(parameters.wDeviceID);
  driveLetter_ = upper;
  return S_OK;
}

int CdAudioDevice::GetTrackCount() {
  if (!mciDevice_) return 0;
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
  if (mciSendCommandA(mciDevice_, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&status)))
    return 0;
  return static_cast<int>(status.dwReturn);
}

HRESULT CdAudioDevice::ReadToc() {
  if (!mciDevice_) return E_FAIL;
  tracks_.clear();
  // The format has to be set before any position is read: the lengths below come from subtracting
  // starts, which needs plain milliseconds rather than packed minute, second and frame fields.
  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
  if (const MCIERROR error = mciSendCommandA(mciDevice_, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT,
                                             reinterpret_cast<DWORD_PTR>(&set)))
    return MciResult(error);
  const int count = GetTrackCount();
  auto status = [this](DWORD item, int track, DWORD_PTR* value) {
    MCI_STATUS_PARMS parameters{};
    parameters.dwItem = item;
    parameters.dwTrack = static_cast<DWORD>(track);
    const MCIERROR error = mciSendCommandA(mciDevice_, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK | MCI_WAIT,
                                           reinterpret_cast<DWORD_PTR>(&parameters));
    if (!error) *value = parameters.dwReturn;
    return error;
  };
  for (int i = 1; i <= count; ++i) {
    DWORD_PTR type = 0, start = 0;
    // A track that fails either query is left out, so an index in tracks_ need not be the track
    // number less one.
    if (status(MCI_CDA_STATUS_TYPE_TRACK, i, &type) || status(MCI_STATUS_POSITION, i, &start)) continue;
    tracks_.emplace_back(i, static_cast<int32_t>(type), static_cast<int32_t>(start), 0);
  }
  if (tracks_.empty()) return S_OK;
  DWORD_PTR last = 0;
  if (const MCIERROR error = status(MCI_STATUS_LENGTH, count, &last)) return MciResult(error);
  tracks_.back().SetLength(static_cast<int32_t>(last));
  // Each earlier track runs up to the next stored start: starts 2000 and 182000 give 180000 ms.
  // The test runs before the decrement, so the unsigned index ends at 0 without wrapping, and a
  // single track skips the loop.
  for (size_t i = tracks_.size() - 1; i-- > 0;) tracks_[i].SetLength(tracks_[i + 1].GetStart() - tracks_[i].GetStart());
  return S_OK;
}

// The pointer refers into tracks_, so the next ReadToc invalidates it.
const CdTrack* CdAudioDevice::GetTrack(int index) const {
  return index >= 0 && static_cast<size_t>(index) < tracks_.size() ? &tracks_[static_cast<size_t>(index)] : nullptr;
}

// Needs only the letter, so it also answers after Close.
bool CdAudioDevice::IsCdRomDrive() const {
  if (!driveLetter_) return false;
  const char root[4] = {driveLetter_, ':', '\\', 0};
  return GetDriveTypeA(root) == DRIVE_CDROM;
}

// A failed query and a missing capability both give false.
bool CdAudioDevice::Capability(DWORD item) {
  if (!mciDevice_) return false;
  MCI_GETDEVCAPS_PARMS caps{};
  caps.dwItem = item;
  if (mciSendCommandA(mciDevice_, MCI_GETDEVCAPS, MCI_GETDEVCAPS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&caps)))
    return false;
  return caps.dwReturn != 0;
}

bool CdAudioDevice::CanEject() { return Capability(MCI_GETDEVCAPS_CAN_EJECT); }
bool CdAudioDevice::CanPlay() { return Capability(MCI_GETDEVCAPS_CAN_PLAY); }

std::string CdAudioDevice::GetDriveDescription() {
  if (!mciDevice_ || !driveLetter_) return {};
  if (!scanner_.IsNt()) {
    char text[261] = {};
    return scanner_.GetDriveDescription(driveLetter_, text, sizeof text) >= 0 ? std::string(text) : std::string();
  }
  const char path[7] = {'\\', '\\', '.', '\\', driveLetter_, ':', 0};
  // Access 0 is enough to query device properties and asks for no right to read the disc.
  HANDLE device = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE || !device) return {};
  // The zeroed query already means StorageDeviceProperty with PropertyStandardQuery, as both
  // constants are 0.
  STORAGE_PROPERTY_QUERY query{};
  std::vector<uint8_t> answer(2048, 0);
  DWORD returned = 0;
  const BOOL asked = DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer.data(),
                                     static_cast<DWORD>(answer.size()), &returned, nullptr);
  CloseHandle(device);
  // The fixed part must have arrived whole, since the string offsets are read from it.
  if (!asked || returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return {};
  returned = std::min<DWORD>(returned, static_cast<DWORD>(answer.size()));
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  std::memcpy(&descriptor, answer.data(), sizeof descriptor);
  std::string text;
  bool first = true;
  // A part with offset 0 adds neither text nor a space, so a drive without a vendor string yields
  // "product revision" with no leading blank.
  for (DWORD offset : {descriptor.VendorIdOffset, descriptor.ProductIdOffset, descriptor.ProductRevisionOffset}) {
    if (offset == 0) continue;
    if (!first) text += ' ';
    text += DescriptorText(answer, returned, offset);
    first = false;
  }
  return text;
}
