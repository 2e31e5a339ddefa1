// Time: sleeping, tick counts, the performance counter and the multimedia time. Every clock here is
// monotonic; the millisecond ones count from an arbitrary start and wrap as the platform's do.
#pragma once

#include "kernel/types.h"

using MMRESULT = UINT;

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

// Sleeping is a wait: a suspended thread stops here until resumed. Sleep(0) yields.
VS_API void Sleep(DWORD milliseconds);
// No asynchronous procedure calls exist, so an alertable sleep always returns 0.
VS_API DWORD SleepEx(DWORD milliseconds, BOOL alertable);
VS_API BOOL SwitchToThread();

VS_API DWORD GetTickCount();
VS_API ULONGLONG GetTickCount64();
VS_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
VS_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

VS_API DWORD timeGetTime();
VS_API MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// Timer resolution is always fine on Linux: these only check the period.
VS_API MMRESULT timeBeginPeriod(UINT period);
VS_API MMRESULT timeEndPeriod(UINT period);
