// Device-change broadcasts: WM_DEVICECHANGE posted to every top-level window when devices come and
// go (DBT_DEVNODES_CHANGED) or a disc arrives in or leaves a drive (a volume record with
// DBTF_MEDIA). The sources are the layer's device parts: the simulated drives and the system's
// device events.
#pragma once

#include "kernel/types.h"
#include "user/messages.h"

#define WM_DEVICECHANGE 0x0219u
#define DBT_DEVNODES_CHANGED 0x0007u
#define DBT_DEVICEARRIVAL 0x8000u
#define DBT_DEVICEREMOVECOMPLETE 0x8004u
#define DBT_DEVTYP_VOLUME 0x00000002u
#define DBTF_MEDIA 0x0001u
#define DBTF_NET 0x0002u

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};
static_assert(sizeof(DEV_BROADCAST_HDR) == 12);

struct DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;  // bit n: drive letter A + n
  WORD dbcv_flags;
};
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20);

namespace vs::user {

// Posts WM_DEVICECHANGE(event, record) to every top-level window, from any thread. The record is
// copied: a window procedure gets a pointer to the copy, valid while it handles the message. A
// posted WM_DEVICECHANGE that did not come from here reaches no window procedure.
VS_PLATFORM_API void BroadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record);
// A volume record of one drive letter.
VS_PLATFORM_API void BroadcastVolumeChange(WPARAM event, char letter, WORD flags);

// DispatchMessage's part: true when `msg` was a device-change broadcast (delivered or dropped).
bool DispatchDeviceChange(const MSG& msg, LRESULT* result);

}  // namespace vs::user
