// Global memory handles: blocks that older interfaces (clipboard-style transfers, streams on memory,
// lists handed to a caller) pass around as HGLOBAL.
//
// A fixed block's handle is the block's address itself, so callers may use it directly; a movable
// block's handle names it in the handle table and GlobalLock gives its address. Either way an unknown
// or freed handle fails with ERROR_INVALID_HANDLE.
#pragma once

#include "kernel/types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Null on failure (ERROR_INVALID_PARAMETER for unknown flags, ERROR_NOT_ENOUGH_MEMORY).
VS_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Resizes a block. It may move only when it is unlocked movable or GMEM_MOVEABLE is passed; otherwise
// it must fit in place. Growth is zero-filled with GMEM_ZEROINIT. Returns the (possibly new) handle,
// or null with the last error set; the block is untouched on failure. GMEM_MODIFY is not supported.
VS_API HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
// Null on success; the handle itself on failure.
VS_API HGLOBAL GlobalFree(HGLOBAL memory);
// The block's address; a movable block's lock count goes up by one.
VS_API LPVOID GlobalLock(HGLOBAL memory);
// TRUE while a movable block stays locked; FALSE with NO_ERROR when the count reaches zero,
// FALSE with ERROR_NOT_LOCKED when it was not locked. Fixed blocks are never locked: TRUE.
VS_API BOOL GlobalUnlock(HGLOBAL memory);
// Bytes asked for; 0 with the last error set for a bad handle.
VS_API SIZE_T GlobalSize(HGLOBAL memory);
// The handle of the block whose address is `address` (what GlobalLock returned).
VS_API HGLOBAL GlobalHandle(LPCVOID address);
