// Finding files: a folder listed through a pattern of the last path component, matched without
// regard to case with the platform's wildcard rules.
#pragma once

#include <string_view>

#include "kernel/types.h"

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];  // UTF-8
  CHAR cAlternateFileName[14];  // always empty: the system has no short names
};
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAA*;

namespace vs::kernel {

// Whether `name` matches `pattern`: '*' is any run of characters, '?' one character; as on the
// platform, a '*' before a '.' stops before the name's last dot, a '.' before a wildcard or at the
// end may match the end of a name without extension ("*.*" matches every name), and '?' also
// matches nothing at a dot or at the end. Letters compare without regard to case.
VS_PLATFORM_API bool MatchFindPattern(std::string_view pattern, std::string_view name);

}  // namespace vs::kernel

// The folder must exist (else ERROR_PATH_NOT_FOUND); no matching name gives ERROR_FILE_NOT_FOUND.
VS_API HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
VS_API HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// FALSE with ERROR_NO_MORE_FILES after the last name.
VS_API BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
VS_API BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data);
VS_API BOOL FindClose(HANDLE find);
