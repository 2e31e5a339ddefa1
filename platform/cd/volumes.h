// Drive letters of the CD devices: every device gets one in scan order from D, real devices first.
#pragma once

#include "kernel/types.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// The kind of drive a path's root names: DRIVE_CDROM for a CD letter ("E:", "E:\\..."), DRIVE_FIXED
// for a native absolute path, else DRIVE_NO_ROOT_DIR.
extern "C" __attribute__((visibility("default"))) UINT GetDriveTypeA(LPCSTR root);
extern "C" __attribute__((visibility("default"))) UINT GetDriveType(LPCSTR root);
// Bit n set: drive letter A + n exists.
extern "C" __attribute__((visibility("default"))) DWORD GetLogicalDrives();
