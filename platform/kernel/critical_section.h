// Critical sections: recursive locks that callers embed in their own records.
#pragma once

#include "kernel/types.h"

// Holds the lock itself (a recursive mutex), so initialising one never allocates and deleting it
// frees everything. Sized for 64 bits.
struct CRITICAL_SECTION {
  alignas(8) BYTE opaque[40];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

VS_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
VS_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
VS_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
VS_API void EnterCriticalSection(LPCRITICAL_SECTION section);
VS_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
VS_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
