// Temporary folders and names, and free disk space.
//
// The system's temporary folder is a per-user folder of mode 0700, "vs-<uid>" under $TMPDIR (or
// /tmp). When that name is taken by a symbolic link, by something that is not a folder or by a folder
// of another user, the process uses a fresh private folder "vs-<uid>-XXXXXX" beside it instead, for
// the rest of its life: a planted name never redirects the files, and the program keeps working.
#pragma once

#include <string>

#include "kernel/types.h"

namespace vs::kernel {

// Creates the last component of `path` with mode 0700 when it is missing, and accepts an existing
// one only when it is a real folder (not a link) of this user. Refusals fail with
// ERROR_ACCESS_DENIED (a link or another user's folder) or ERROR_DIRECTORY (not a folder); missing
// parents are not created (ERROR_PATH_NOT_FOUND).
VS_PLATFORM_API BOOL EnsurePrivateFolder(const char* path);

// The private temporary folder, without a trailing separator; empty with the last error set when
// none can be made.
VS_PLATFORM_API std::string PrivateTempFolder();

}  // namespace vs::kernel

// The private temporary folder with a trailing '/'.
VS_API DWORD GetTempPathA(DWORD size, LPSTR buffer);
VS_API DWORD GetTempPath(DWORD size, LPSTR buffer);
// "<path>/<up to 3 bytes of prefix><hex number>.TMP" into a buffer of MAX_PATH. With `unique` 0 a
// free number is found and the file is created empty, mode 0600, never through an existing name or
// link; otherwise the name is only made, from the low 16 bits of `unique`. Returns the number used
// (`unique` itself when given), 0 on failure.
VS_API UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer);
VS_API UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer);
// Null `folder` asks about the current folder.
VS_API BOOL GetDiskFreeSpaceExA(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree);
VS_API BOOL GetDiskFreeSpaceEx(LPCSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                               PULARGE_INTEGER totalFree);
// The volume that holds `root`: its file-system name comes from the mount that holds the path
// ("FAT" for vfat and msdos, "exFAT", "NTFS" for ntfs and ntfs3, otherwise the kernel's name in upper
// case). The volume name is empty, the serial number 0. FALSE for a path that does not exist.
VS_API BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                  LPDWORD maxComponentLength, LPDWORD flags, LPSTR fileSystemName,
                                  DWORD fileSystemNameSize);
namespace vs::kernel {
// The file-system name shown for a kernel's file-system type name.
VS_PLATFORM_API std::string FileSystemDisplayName(const std::string& kernelName);
}  // namespace vs::kernel
