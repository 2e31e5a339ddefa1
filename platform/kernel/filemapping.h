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

// Memory-backed sections (`file` INVALID_HANDLE_VALUE) and unnamed read-only sections over a file
// opened for reading (size 0: the file's size; an empty file fails with ERROR_FILE_INVALID, a size
// past its end with ERROR_NOT_ENOUGH_MEMORY). A view of a file reads what the file holds now; a
// file cut short under a view faults where the view reaches past its end, so a caller whose file
// may shrink checks its size first. A named section that already existed is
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
