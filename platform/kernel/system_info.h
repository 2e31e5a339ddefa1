// What the system says of itself: its version and its Windows and system folders.
//
// The layer presents itself as Windows XP (NT 5.1, build 2600), so callers take their NT-family
// branches. The Windows folder is the folder of the machine hive (build/etc in a build, /etc/velnor
// installed, $VS_REGISTRY_DIR when that is set); the system folder is "system" in the folder of the
// layer's libraries (build/bin/system in a build).
#pragma once

#include <string>

#include "kernel/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

using OSVERSIONINFO = OSVERSIONINFOA;
using OSVERSIONINFOEX = OSVERSIONINFOEXA;
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// Fills either record, chosen by its dwOSVersionInfoSize; any other size fails with
// ERROR_INSUFFICIENT_BUFFER and the record untouched.
VS_API BOOL GetVersionExA(LPOSVERSIONINFOA info);
VS_API BOOL GetVersionEx(LPOSVERSIONINFOA info);

// The folder without a trailing separator, with the platform's copy rule: the length without the
// terminator when it fits, else the size needed with it (buffer untouched).
VS_API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
VS_API UINT GetWindowsDirectory(LPSTR buffer, UINT size);
VS_API UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
VS_API UINT GetSystemDirectory(LPSTR buffer, UINT size);

namespace vs::kernel {

VS_PLATFORM_API std::string WindowsFolder();
VS_PLATFORM_API std::string SystemFolder();

}  // namespace vs::kernel
