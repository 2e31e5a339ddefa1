/*
 * Builds each device list in a local vector and swaps it in under the list's lock, so a slow
 * system query does not hold up a reader. Counting and finding refresh first, while fetching a
 * name reads the last snapshot; an index is therefore good only until the next refresh, which may
 * come from another thread. WaveOut and WaveIn share their code through function pointers and
 * differ in the Windows calls and in how they treat an empty name.
 */
#include "engine/devices/device_lists.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/direct_sound.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"

namespace {

struct WaveDeviceEntry {
  UINT id;
  std::string name;     // the full name, what the settings store
  char product[MAXPNAMELEN];  // the capability record's name
};

struct DirectSoundDeviceEntry {
  GUID guid;
  std::string description;
};

struct WaveList {
  std::mutex lock;
  std::vector<WaveDeviceEntry> entries;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
WaveList& OutList() {
  static WaveList list;
  return list;
}
WaveList& InList() {
  static WaveList list;
  return list;
}

struct DirectSoundList {
  std::mutex lock;
  std::vector<DirectSoundDeviceEntry> entries;
};
DirectSoundList& SoundList() {
  static DirectSoundList list;
  return list;
}

// Cuts a long name to fit: with length 5, "Speakers" arrives as "Spea". strncpy writes no
// terminator when the name fills the field, hence the explicit one.
LONG CopyName(const std::string& name, char* text, LONG length) {
  if (!text || length <= 0) return 0;
  std::strncpy(text, name.c_str(), static_cast<size_t>(length));
  text[length - 1] = '\0';
  return 1;
}

template <typename Caps>
void RefreshWave(WaveList& list, UINT (*count)(), MMRESULT (*caps)(UINT_PTR, Caps*, UINT),
                 MMRESULT (*fullName)(UINT, LPSTR, UINT)) {
  std::vector<WaveDeviceEntry> entries;
  const UINT n = count();
  for (UINT id = 0; id < n; ++id) {
    // Zeroed, so a failed capability query leaves an empty product name; the device still gets its
    // entry, which keeps index and id equal.
    Caps record{};
    caps(id, &record, sizeof(record));
    WaveDeviceEntry entry{id, {}, {}};
    std::memcpy(entry.product, record.szPname, MAXPNAMELEN);
    entry.product[MAXPNAMELEN - 1] = '\0';
    char name[1024] = {};
    entry.name = fullName(id, name, sizeof(name)) == MMSYSERR_NOERROR ? name : entry.product;
    entries.push_back(std::move(entry));
  }
  // The lock covers the swap alone. The guard is destroyed before `entries`, so the old list is
  // freed after the lock is released.
  std::lock_guard<std::mutex> guard(list.lock);
  list.entries.swap(entries);
}

// Compares the full names of all devices before trying a capability name, so an exact match
// further down the list beats a cut name near its start. Among equal names the first device wins.
LONG FindWave(WaveList& list, const char* name) {
  std::lock_guard<std::mutex> guard(list.lock);
  for (const WaveDeviceEntry& entry : list.entries) {
    if (entry.name == name) return static_cast<LONG>(entry.id);
  }
  // A setting stored from the capability name (cut to its field) still finds its device.
  for (const WaveDeviceEntry& entry : list.entries) {
    // The comparison takes in the terminator: a product name cut to 31 characters does not match a
    // stored name of 40 characters that begins with it.
    if (std::strncmp(entry.product, name, MAXPNAMELEN) == 0) return static_cast<LONG>(entry.id);
  }
  return kDeviceNotFound;
}

LONG NameOf(WaveList& list, LONG index, char* text, LONG length) {
  std::lock_guard<std::mutex> guard(list.lock);
  if (index < 0 || static_cast<size_t>(index) >= list.entries.size()) return 0;
  return CopyName(list.entries[static_cast<size_t>(index)].name, text, length);
}

LONG CountOf(WaveList& list) {
  std::lock_guard<std::mutex> guard(list.lock);
  return static_cast<LONG>(list.entries.size());
}

BOOL CALLBACK AddSoundDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  // The enumeration passes a null GUID for the primary driver.
  if (guid) {
    static_cast<std::vector<DirectSoundDeviceEntry>*>(context)->push_back({*guid, description ? description : ""});
  }
  return TRUE;
}

}  // namespace

namespace wave_out_devices {
void Refresh() { RefreshWave<WAVEOUTCAPSA>(OutList(), waveOutGetNumDevs, waveOutGetDevCapsA, VsWaveOutGetDeviceName); }
LONG Count() {
  Refresh();
  return CountOf(OutList());
}
LONG GetName(LONG index, char* text, LONG length) { return NameOf(OutList(), index, text, length); }
LONG Find(const char* name) {
  // The mapper needs no list, so this path skips the refresh.
  if (!name || !*name) return kWaveMapperId;
  Refresh();
  return FindWave(OutList(), name);
}
}  // namespace wave_out_devices

namespace wave_in_devices {
void Refresh() { RefreshWave<WAVEINCAPSA>(InList(), waveInGetNumDevs, waveInGetDevCapsA, VsWaveInGetDeviceName); }
LONG Count() {
  Refresh();
  return CountOf(InList());
}
LONG GetName(LONG index, char* text, LONG length) { return NameOf(InList(), index, text, length); }
LONG Find(const char* name) {
  Refresh();
  // A null name becomes an empty one, because comparing a std::string with a null pointer is
  // undefined.
  return FindWave(InList(), name ? name : "");
}
}  // namespace wave_in_devices

namespace direct_sound_devices {
void Refresh() {
  std::vector<DirectSoundDeviceEntry> entries;
  DirectSoundEnumerateA(AddSoundDevice, &entries);
  std::lock_guard<std::mutex> guard(SoundList().lock);
  SoundList().entries.swap(entries);
}
LONG Count() {
  Refresh();
  std::lock_guard<std::mutex> guard(SoundList().lock);
  return static_cast<LONG>(SoundList().entries.size());
}
LONG GetName(LONG index, char* text, LONG length) {
  std::lock_guard<std::mutex> guard(SoundList().lock);
  if (index < 0 || static_cast<size_t>(index) >= SoundList().entries.size()) return 0;
  return CopyName(SoundList().entries[static_cast<size_t>(index)].description, text, length);
}
bool Find(const char* name, GUID* guid) {
  Refresh();
  std::lock_guard<std::mutex> guard(SoundList().lock);
  for (const DirectSoundDeviceEntry& entry : SoundList().entries) {
    if (name && entry.description == name) {
      if (guid) *guid = entry.guid;
      return true;
    }
  }
  return false;
}
}  // namespace direct_sound_devices
