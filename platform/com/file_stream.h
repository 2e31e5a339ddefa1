// A stream over a file.
#pragma once

#include "com/stream.h"

namespace vs::com {

// Opens `path` (UTF-8) as a stream. `mode` holds STGM_READ, STGM_WRITE or STGM_READWRITE, one
// STGM_SHARE_* flag (none: deny nothing) and STGM_CREATE to create or truncate the file; without it
// the file must exist. Failures of the file system come back as HRESULT_FROM_WIN32 of their error;
// STG_E_INVALIDFLAG for a mode outside that set, STG_E_INVALIDPOINTER for null arguments.
// The stream cannot be cloned (E_NOTIMPL); Stat names the path unless asked not to.
VS_PLATFORM_API HRESULT CreateStreamOnFile(const char* path, DWORD mode, IStream** stream);

}  // namespace vs::com
