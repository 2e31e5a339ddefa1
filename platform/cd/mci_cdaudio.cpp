// The "cdaudio" MCI device over the disc's table of contents.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

#include "cd/device_control.h"
#include "cd/device_table.h"
#include "kernel/device_control.h"
#include "kernel/mci.h"

namespace vs::cd {

namespace {

struct OpenDevice {
  char letter;
  DWORD format = MCI_FORMAT_MSF;
};

// Guards g_open and g_next. It is held for table work and not while a drive is being asked, so a
// slow drive does not block calls on other ids.
std::mutex g_lock;
std::map<MCIDEVICEID, OpenDevice> g_open;
MCIDEVICEID g_next = 1;

// Address bytes 1 to 3 are minute, second and frame, with 75 frames to a second: 0:02:00 gives (0
// * 60 + 2) * 75 + 0 = 150.
unsigned Frames(const TRACK_DATA& t) { return (t.Address[1] * 60u + t.Address[2]) * 75u + t.Address[3]; }

// Any format but milliseconds is answered as MSF. 150 frames become 2000 ms or 0:02:00, and a
// single frame is cut down to 13 ms.
DWORD InFormat(unsigned frames, DWORD format) {
  if (format == MCI_FORMAT_MILLISECONDS) return static_cast<DWORD>(static_cast<uint64_t>(frames) * 1000 / 75);
  return MCI_MAKE_MSF(frames / 4500, (frames / 75) % 60, frames % 75);
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSA* p) {
  if (!(flags & MCI_OPEN_TYPE) || !p->lpstrDeviceType || strcasecmp(p->lpstrDeviceType, "cdaudio") != 0)
    return MCIERR_INVALID_DEVICE_NAME;
  char letter = 0;
  if (flags & MCI_OPEN_ELEMENT) {
    const char* e = p->lpstrElementName;
    // Takes "D:" or "D:\" and nothing longer. The tests run left to right, so no character is read
    // past the closing NUL.
    if (!e || !std::isalpha(static_cast<unsigned char>(e[0])) || e[1] != ':' || (e[2] && !(e[2] == '\\' && !e[3])))
      return MCIERR_INVALID_DEVICE_NAME;
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(e[0])));
  } else {
    auto devices = DeviceTable::Instance().Devices();
    // With no element named, the first device of this type that has a letter is used.
    auto cd = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d->Type() == 5 && d->Letter(); });
    if (cd == devices.end()) return MCIERR_INVALID_DEVICE_NAME;
    letter = (*cd)->Letter();
  }
  auto device = DeviceTable::Instance().ByLetter(letter);
  if (!device || device->Type() != 5) return MCIERR_INVALID_DEVICE_NAME;
  std::lock_guard<std::mutex> hold(g_lock);
  // Closing does not give an id back, and opening one drive twice yields two ids, each with its
  // own time format.
  p->wDeviceID = g_next++;
  g_open[p->wDeviceID] = OpenDevice{letter};
  return 0;
}

// Works on a copy of the open entry and finds the device again by letter for each query, so a
// drive that has left the table gives MCIERR_HARDWARE.
MCIERROR Status(const OpenDevice& open, DWORD_PTR flags, MCI_STATUS_PARMS* p) {
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  auto device = DeviceTable::Instance().ByLetter(open.letter);
  if (!device) return MCIERR_HARDWARE;
  // This item and the time format are answered before the table of contents is read, so they also
  // work with no disc in the drive.
  if (p->dwItem == MCI_STATUS_MEDIA_PRESENT) {
    p->dwReturn = MediumReady(*device) ? 1 : 0;
    return 0;
  }
  if (p->dwItem == MCI_STATUS_TIME_FORMAT) {
    p->dwReturn = open.format;
    return 0;
  }
  CDROM_TOC toc;
  int entries = 0;
  if (!ReadTocMsf(*device, toc, entries) || entries < 2 || toc.LastTrack < toc.FirstTrack)
    return MCIERR_DEVICE_NOT_READY;
  // TrackData has room for 100 entries: 99 tracks and the lead-out.
  entries = std::min(entries, 100);
  const int tracks = toc.LastTrack - toc.FirstTrack + 1;
  // The entry of a track number, and the one after it (the next track or the lead-out).
  auto at = [&](DWORD track) -> int {
    // Stops before the last entry, so the lead-out is not found as a track and index + 1 stays
    // valid for the length.
    for (int i = 0; i + 1 < entries; ++i)
      if (toc.TrackData[i].TrackNumber == track) return i;
    return -1;
  };
  const bool track = (flags & MCI_TRACK) != 0;
  const int index = track ? at(p->dwTrack) : -1;
  if (track && index < 0 && p->dwItem != MCI_STATUS_NUMBER_OF_TRACKS) return MCIERR_OUTOFRANGE;
  switch (p->dwItem) {
    case MCI_STATUS_NUMBER_OF_TRACKS:
      p->dwReturn = static_cast<DWORD>(tracks);
      return 0;
    case MCI_STATUS_LENGTH: {
      // A length is the next start less the own start; the min turns a backward table into 0
      // instead of an unsigned wrap. Starts at 150 and 15150 give 15000 frames, which is 3:20:00
      // or 200000 ms.
      const unsigned length = track ? Frames(toc.TrackData[index + 1]) - std::min(Frames(toc.TrackData[index + 1]), Frames(toc.TrackData[index]))
                                    : Frames(toc.TrackData[entries - 1]) - std::min(Frames(toc.TrackData[entries - 1]), Frames(toc.TrackData[0]));
      p->dwReturn = InFormat(length, open.format);
      return 0;
    }
    case MCI_STATUS_POSITION:
      p->dwReturn = InFormat(Frames(toc.TrackData[track ? index : 0]), open.format);
      return 0;
    case MCI_CDA_STATUS_TYPE_TRACK:
      if (!track) return MCIERR_MISSING_PARAMETER;
      // Bit 0x04 of the control field marks a data track.
      p->dwReturn = (toc.TrackData[index].ControlAdr & 0x04) ? MCI_CDA_TRACK_OTHER : MCI_CDA_TRACK_AUDIO;
      return 0;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
}

MCIERROR Handle(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  // Opening comes before the id lookup, as the caller has no id yet.
  if (message == MCI_OPEN) {
    if (!parameters) return MCIERR_NULL_PARAMETER_BLOCK;
    return Open(flags, reinterpret_cast<MCI_OPEN_PARMSA*>(parameters));
  }
  std::unique_lock<std::mutex> hold(g_lock);
  auto found = g_open.find(id);
  if (found == g_open.end()) return MCIERR_INVALID_DEVICE_ID;
  if (message == MCI_CLOSE) {
    g_open.erase(found);
    return 0;
  }
  // The entry is copied so that the lock can be dropped before the drive is asked; another thread
  // may close the id from here on.
  OpenDevice open = found->second;
  hold.unlock();
  if (!parameters) return MCIERR_NULL_PARAMETER_BLOCK;
  switch (message) {
    case MCI_SET: {
      auto* p = reinterpret_cast<MCI_SET_PARMS*>(parameters);
      if (!(flags & MCI_SET_TIME_FORMAT)) return MCIERR_MISSING_PARAMETER;
      if (p->dwTimeFormat != MCI_FORMAT_MSF && p->dwTimeFormat != MCI_FORMAT_MILLISECONDS) return MCIERR_BAD_TIME_FORMAT;
      std::lock_guard<std::mutex> again(g_lock);
      // Looked up afresh because the id may have been closed while the lock was free, which would
      // leave `found` dangling.
      auto still = g_open.find(id);
      if (still == g_open.end()) return MCIERR_INVALID_DEVICE_ID;
      still->second.format = p->dwTimeFormat;
      return 0;
    }
    case MCI_STATUS:
      return Status(open, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters));
    case MCI_GETDEVCAPS: {
      auto* p = reinterpret_cast<MCI_GETDEVCAPS_PARMS*>(parameters);
      if (!(flags & MCI_GETDEVCAPS_ITEM)) return MCIERR_MISSING_PARAMETER;
      if (p->dwItem != MCI_GETDEVCAPS_CAN_EJECT && p->dwItem != MCI_GETDEVCAPS_CAN_PLAY) return MCIERR_UNSUPPORTED_FUNCTION;
      p->dwReturn = 1;
      return 0;
    }
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
}

// Registers the handler during static initialisation. It stands below the lock and the table, so
// both are constructed before Handle can be reached.
struct RegisterMci {
  RegisterMci() { vs::kernel::SetMciHandler(&Handle); }
} const registerMci;

}  // namespace

}  // namespace vs::cd
