// File times (100-ns intervals since 1601-01-01 UTC) and calendar times, and the platform's calls
// that convert between them.
#pragma once

#include <ctime>

#include "kernel/types.h"

namespace vs::kernel {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL;

inline ULONGLONG FileTimeValue(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME MakeFileTime(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}
// Times before 1601 clamp to 0.
VS_PLATFORM_API FILETIME FileTimeFromTimespec(const timespec& ts);
VS_PLATFORM_API timespec TimespecFromFileTime(const FILETIME& ft);

}  // namespace vs::kernel

VS_API void GetSystemTime(LPSYSTEMTIME time);
VS_API void GetLocalTime(LPSYSTEMTIME time);
VS_API void GetSystemTimeAsFileTime(LPFILETIME time);
VS_API BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
VS_API BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Local file times shift by the offset of the local zone at that instant.
VS_API BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
VS_API BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
VS_API LONG CompareFileTime(const FILETIME* first, const FILETIME* second);
