// The module-wide lists of WaveOut, WaveIn and DirectSound devices by display name: the settings
// page offers the names, the devices look the stored name up when they open. Each list is rebuilt
// from the system by Refresh (which Count and Find call); GetName reads it as last rebuilt. A lock
// makes a refresh on a device's thread safe against a settings page reading names.
#pragma once

#include "com/guid.h"
#include "kernel/types.h"

// Find's answer for a name no device has; the callers open the default device then.
inline constexpr LONG kDeviceNotFound = -2;
inline constexpr LONG kWaveMapperId = -1;

namespace wave_out_devices {
void Refresh();
LONG Count();
// 0 for an index outside the list; else copies the name (always terminated within `length`) and
// returns 1.
LONG GetName(LONG index, char* text, LONG length);
// The device identifier: WAVE_MAPPER (-1) for a missing or empty name, kDeviceNotFound when no
// device has the name. A name matches a device's full name, or its capability name cut to the
// record's field.
LONG Find(const char* name);
}  // namespace wave_out_devices

namespace wave_in_devices {
void Refresh();
LONG Count();
LONG GetName(LONG index, char* text, LONG length);
// As for WaveOut, but an empty name is looked up like any other.
LONG Find(const char* name);
}  // namespace wave_in_devices

namespace direct_sound_devices {
// Devices with a GUID only: the primary driver is left out.
void Refresh();
LONG Count();
LONG GetName(LONG index, char* text, LONG length);
// Refreshes, then the first device whose description equals the name; false when there is none.
bool Find(const char* name, GUID* guid);
}  // namespace direct_sound_devices
