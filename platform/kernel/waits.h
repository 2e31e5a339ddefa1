// The wait functions on handles. All of them go through WaitForObjects (kernel/waitable.h); there are
// no asynchronous procedure calls, so an alertable wait is an ordinary one.
#pragma once

#include "kernel/waitable.h"

VS_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
VS_API DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
VS_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
VS_API DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                      BOOL alertable);
