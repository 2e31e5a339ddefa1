// Shared memory: sections backed by memory (named ones shared between processes through the
// shared-memory folder) and views of them.
#pragma once

#include "kernel/handles.h"

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

namespace vs::kernel {

// View offsets are multiples of this, as on the platform.
constexpr uint64_t kAllocationGranularity = 0x10000;

}  // namespace vs::kernel

// Only memory-backed sections (`file` INVALID_HANDLE_VALUE). A named section that already existed is
// returned with the last error ERROR_ALREADY_EXISTS; a name held by another kind of object fails with
// ERROR_INVALID_HANDLE. "Global\" sections are readable by every user, writable by their creator.
VS_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, LPCSTR name);
VS_API HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
VS_API LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T bytesToMap);
VS_API LPVOID MapViewOfFileEx(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                              SIZE_T bytesToMap, LPVOID baseAddress);
// Fails with ERROR_INVALID_ADDRESS for an address that is not the start of a view.
VS_API BOOL UnmapViewOfFile(LPCVOID baseAddress);
VS_API BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytesToFlush);
