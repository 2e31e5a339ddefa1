// The CD-TEXT file: a CCdTextInfo stored in the library's own format.
//
// A 72-byte header (the text "CD-TEXT FILE(VELNOR)", the block count, the entries per block and the
// 8 language codes), then for each block and entry the five texts, each followed by a zero byte.
#pragma once

#include <cstdint>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_lib.h"
#include "kernel/cstring.h"

// 1; 18 when the file cannot be created, 19 for a short write, 41 for a failed seek.
VS_DRIVELIB_API uint32_t CdTextSaveFile(CString path, CCdTextInfo* info);
// 1; 18 when the file cannot be opened, 42 when its header is cut, 45 when it is no CD-TEXT file or
// holds more than 8 blocks (the object then unchanged). A file cut inside the texts still fills the
// object, the cut text and those after it reading "*", and gives 42.
VS_DRIVELIB_API uint32_t CdTextReadFile(CString path, CCdTextInfo& info);
