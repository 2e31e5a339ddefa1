// The process environment through the platform's calls. Names compare exactly, as the system's do.
#pragma once

#include "kernel/types.h"

// The length without the terminator when the value fits in `size`, else the size needed with it;
// 0 with ERROR_ENVVAR_NOT_FOUND when unset.
VS_API DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
VS_API DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable.
VS_API BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
VS_API BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value);
// Replaces each %NAME% of a set variable by its value; an unknown %NAME% and a lone '%' stay as they
// are.
// Returns the size needed with the terminator; the text is written only when it fits.
VS_API DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size);
VS_API DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR buffer, DWORD size);
