// The main frame's Recording Control: starts the configured recording-level program, the maker's
// mixer for a USB recording device whose "Rec" line offers no controllable source, else the
// desktop's sound mixer. Each is an absolute path in the settings, started without a shell.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "audio/mixer.h"
#include "audio/wave_in.h"
#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/main_frame.h"
#include "kernel/handles.h"
#include "kernel/process.h"
#include "kernel/registry.h"

namespace {

// Chooses and starts a recording-level program. The wave-in names and the recording device from
// the registry go into PreferMakerMixer, whose answer is zero for the maker's mixer and non-zero
// for the desktop's. StartRecordingControl reads the matching path setting, checks the file, and
// reports every failure with this one code.
constexpr HRESULT kVolumeControlFailed = static_cast<HRESULT>(0x83E8083A);

// A device whose capabilities can't be read still gets an empty entry, so that a name's position
// stays equal to its device number.
std::vector<std::string> WaveInNames() {
  std::vector<std::string> names;
  for (UINT i = 0, n = waveInGetNumDevs(); i < n; ++i) {
    WAVEINCAPSA caps{};
    names.emplace_back(waveInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR ? caps.szPname : "");
  }
  return names;
}

std::string RecordDevice() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Multimedia\\Sound Mapper", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  char value[32] = {};
  DWORD size = sizeof(value);
  DWORD type = 0;
  // A value longer than the buffer fails with ERROR_MORE_DATA and so counts as no device.
  const LSTATUS status = RegQueryValueExA(key, "Record", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  // Registry strings may be stored without their closing zero.
  value[sizeof(value) - 1] = 0;
  return value;
}

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return !path.empty() && path.front() == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string DefaultRecordingControlPath() {
  // Resolved once: the first desktop sound mixer found on PATH.
  static const std::string path = [] {
    const char* search = std::getenv("PATH");
    const std::string folders = search ? search : "/usr/bin:/bin";
    // Programs are the outer loop, so an earlier program in the last folder wins over a later one
    // in the first.
    for (const char* program : {"pavucontrol", "pavucontrol-qt", "qasmixer", "gnome-alsamixer", "alsamixergui"}) {
      size_t start = 0;
      while (start <= folders.size()) {
        // For "/usr/bin:/bin" the first colon is at 8, so the next search starts at 9; the missing
        // second colon is clipped to the length, 13, and a start of 14 ends the loop.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (IsExecutable(candidate)) return candidate;
        start = end + 1;
      }
    }
    return std::string();
  }();
  return path;
}

LONG CMainFrame::PreferMakerMixer() { return PreferMakerMixer(WaveInNames()); }

// Returns -1 when the recording device is not a USB one or is not listed, 0 when its mixer can't
// be read or offers no controllable source, and otherwise the number of such sources.
LONG CMainFrame::PreferMakerMixer(const std::vector<std::string>& waveInNames) {
  const std::string record = RecordDevice();
  if (record.empty() || strncasecmp(record.c_str(), "USB", 3) != 0) return -1;
  UINT device = 0;
  while (device < waveInNames.size() && waveInNames[device] != record) ++device;
  if (device == waveInNames.size()) return -1;
  MIXERCAPSA caps{};
  // The position in the name list serves as the mixer number here, which is why the list must keep
  // its gaps.
  if (mixerGetDevCapsA(device, &caps, sizeof(caps)) != MMSYSERR_NOERROR) return 0;
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, device, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return 0;
  auto object = reinterpret_cast<HMIXEROBJ>(mixer);
  LONG count = 0;
  for (DWORD d = 0; d < caps.cDestinations; ++d) {
    MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    line.dwDestination = d;
    if (mixerGetLineInfoA(object, &line, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) continue;
    // Compares the whole short name: "Rec" matches, "Record" does not.
    if (std::strncmp(line.szShortName, "Rec", sizeof(line.szShortName)) != 0) continue;
    if ((line.fdwLine & MIXERLINE_LINEF_ACTIVE) && line.cConnections > 0) {
      for (DWORD s = 0; s < line.cConnections; ++s) {
        MIXERLINEA source{};
        source.cbStruct = sizeof(source);
        source.dwDestination = d;
        source.dwSource = s;
        if (mixerGetLineInfoA(object, &source, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR &&
            source.cControls > 0)
          ++count;
      }
    }
    // The first "Rec" destination decides, even when it is inactive and leaves the count at 0.
    break;
  }
  mixerClose(mixer);
  return count;
}

void CMainFrame::OnRecordingControl() { StartRecordingControl(); }

BOOL CMainFrame::StartRecordingControl() {
  std::string program;
  // Both -1 and a positive count are true here, so just 0 leads to the maker's mixer.
  if (PreferMakerMixer()) {
    ReadSettingString(kSettingsSection, "RecordingControlPath", DefaultRecordingControlPath().c_str(), program);
  } else {
    ReadSettingString(kSettingsSection, "MakerMixerPath", "", program);
  }
  // A path that fails the check and a start that fails both leave a null handle and end in the
  // same message.
  HANDLE process = IsExecutable(program) ? vs::kernel::StartProcess({program}) : nullptr;
  if (!process) {
    ResourceText text;
    AfxMessageBox(text.FormatError(kVolumeControlFailed), MB_OK);
    return FALSE;
  }
  // Gives up the handle alone; the started program runs on.
  CloseHandle(process);
  return TRUE;
}
