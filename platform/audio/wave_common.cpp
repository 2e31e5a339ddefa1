/*
 * Holds argument checks and conversions for the wave calls, which report through an MMRESULT or,
 * for the plain name look-up, a bool. A device number is a position in the list that ListDevices
 * returns at that moment, and both the name copy and the capability fill go through the same step
 * from number to name. The header functions guard the WHDR flags that tell whether a buffer is
 * prepared or held by a device queue. The rest turns error codes into text and frame counts into
 * the caller's unit.
 */
#include "audio/wave_common.h"

#include <cstring>

namespace vs::audio {

bool DeviceName(PcmDirection direction, UINT deviceId, std::string* name) {
  std::vector<std::string> devices = ListDevices(direction);
  // Replaced before the range check, which WAVE_MAPPER would fail as the largest UINT. With an
  // empty list device 0 fails as well.
  if (deviceId == WAVE_MAPPER) deviceId = 0;
  if (deviceId >= devices.size()) return false;
  *name = devices[deviceId];
  return true;
}

MMRESULT CopyDeviceName(PcmDirection direction, UINT deviceId, LPSTR text, UINT size) {
  std::string name;
  if (!DeviceName(direction, deviceId, &name)) return MMSYSERR_BADDEVICEID;
  // Equality fails too, because the terminator needs a byte: a name of 7 characters needs a size
  // of at least 8.
  if (!text || size <= name.size()) return MMSYSERR_INVALPARAM;
  std::memcpy(text, name.c_str(), name.size() + 1);
  return MMSYSERR_NOERROR;
}

MMRESULT FillCaps(PcmDirection direction, UINT_PTR deviceId, CHAR* name, DWORD* formats, WORD* channels) {
  std::string device;
  // Tested before the cast, since a 64-bit 0x100000000 would narrow to 0 and pass for the first
  // device.
  if (deviceId > 0xFFFFFFFFu || !DeviceName(direction, static_cast<UINT>(deviceId), &device)) {
    return MMSYSERR_BADDEVICEID;
  }
  // Clearing the whole field and copying at most MAXPNAMELEN - 1 bytes leaves a terminator even
  // when the name is cut.
  std::memset(name, 0, MAXPNAMELEN);
  std::memcpy(name, device.c_str(), std::min<size_t>(device.size(), MAXPNAMELEN - 1));
  DeviceCaps caps = ProbeDevice(device, direction);
  *formats = caps.formats;
  *channels = caps.channels;
  return MMSYSERR_NOERROR;
}

MMRESULT CheckHeader(const WAVEHDR* header, UINT size) {
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!header->lpData && header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

MMRESULT PrepareHeader(WAVEHDR* header, UINT size) {
  if (MMRESULT result = CheckHeader(header, size)) return result;
  // A header still in a device queue keeps its flags. Preparing one twice succeeds and sets the
  // same bit again.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(WAVEHDR* header, UINT size) {
  if (MMRESULT result = CheckHeader(header, size)) return result;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Only this bit goes, so WHDR_DONE stays readable; a header that was never prepared also
  // succeeds.
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT ErrorText(MMRESULT error, LPSTR text, UINT size) {
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  const char* message = nullptr;
  switch (error) {
    case MMSYSERR_NOERROR: message = "The command completed successfully."; break;
    case MMSYSERR_ERROR: message = "An unspecified error occurred in the sound device."; break;
    case MMSYSERR_BADDEVICEID: message = "The sound device does not exist."; break;
    case MMSYSERR_NOTENABLED: message = "The sound driver is not enabled."; break;
    case MMSYSERR_ALLOCATED: message = "The sound device is already in use by another program."; break;
    case MMSYSERR_INVALHANDLE: message = "The sound device handle is not valid."; break;
    case MMSYSERR_NODRIVER: message = "The sound device is not available or has been removed."; break;
    case MMSYSERR_NOMEM: message = "There is not enough memory for the sound device."; break;
    case MMSYSERR_NOTSUPPORTED: message = "The sound device does not support this function."; break;
    case MMSYSERR_BADERRNUM: message = "The error number is not known."; break;
    case MMSYSERR_INVALFLAG: message = "A flag passed to the sound device is not valid."; break;
    case MMSYSERR_INVALPARAM: message = "A parameter passed to the sound device is not valid."; break;
    case MMSYSERR_HANDLEBUSY: message = "The sound device handle is in use by another thread."; break;
    case MMSYSERR_NODRIVERCB: message = "The sound driver gave no callback."; break;
    case WAVERR_BADFORMAT: message = "The sound device cannot play or record this wave format."; break;
    case WAVERR_STILLPLAYING: message = "The buffer is still queued on the sound device."; break;
    case WAVERR_UNPREPARED: message = "The buffer has not been prepared."; break;
    case WAVERR_SYNC: message = "The sound device is synchronous."; break;
    default: break;
  }
  if (!message) {
    // The caller gets an empty string rather than stale text along with the error.
    text[0] = '\0';
    return MMSYSERR_BADERRNUM;
  }
  // Cut to the buffer, as the platform does.
  size_t length = std::min<size_t>(std::strlen(message), size - 1);
  // With size 5, length is 4: "The " and the terminator fill the buffer. The check for size 0
  // above keeps size - 1 from wrapping.
  std::memcpy(text, message, length);
  text[length] = '\0';
  return MMSYSERR_NOERROR;
}

MMRESULT FillPosition(const PcmFormat& format, ULONGLONG frames, LPMMTIME time, UINT size) {
  if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  switch (time->wType) {
    case TIME_SAMPLES:
      // The cast keeps the low 32 bits, so the reported count starts again from 0 after 4294967296
      // frames.
      time->u.sample = static_cast<DWORD>(frames);
      break;
    case TIME_MS:
      // Multiplying first keeps the part of a second: 66150 frames at a rate of 44100 give 1500
      // ms, where dividing first would give 1000.
      time->u.ms = static_cast<DWORD>(frames * 1000 / format.rate);
      break;
    default:
      // The type is written back so that the caller can see which unit it got. A request for
      // TIME_BYTES lands here too.
      time->wType = TIME_BYTES;
      time->u.cb = static_cast<DWORD>(format.FramesToBytes(frames));
      break;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace vs::audio
