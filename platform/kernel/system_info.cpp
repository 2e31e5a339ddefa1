/*
 * Answers version queries with fixed numbers, and derives two folders from where the machine hive
 * and the layer's own library lie. The folder functions build the path anew on each call, and the
 * exported functions pass it to CopyOut, which applies the buffer rule.
 */
#include "kernel/system_info.h"

#include <cstring>

#include "kernel/errors.h"
#include "kernel/module_table.h"
#include "kernel/paths.h"
#include "kernel/registry_locations.h"

namespace vs::kernel {

std::string WindowsFolder() {
  return AbsolutePath(FolderOf(registry::MachineHiveLocation().path));
}

std::string SystemFolder() {
  // The layer's own library lies in the program folder of an installation and in build/bin.
  const link_map* map = PlatformMap();
  // The dynamic linker gives the main program's own entry an empty l_name, so an empty name is
  // treated like a missing map and the program folder is used.
  std::string folder = map && map->l_name && *map->l_name ? FolderOf(map->l_name) : ProgramFolder();
  return JoinPath(AbsolutePath(folder), "system");
}

}  // namespace vs::kernel

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Clearing by the caller's size also zeroes the extra fields of the larger record and empties
  // szCSDVersion. It wipes the size field too, hence the assignment that follows.
  std::memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXA)) reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

BOOL GetVersionEx(LPOSVERSIONINFOA info) { return GetVersionExA(info); }

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return vs::kernel::CopyOut(vs::kernel::WindowsFolder(), buffer, size); }
UINT GetWindowsDirectory(LPSTR buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return vs::kernel::CopyOut(vs::kernel::SystemFolder(), buffer, size); }
UINT GetSystemDirectory(LPSTR buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }
