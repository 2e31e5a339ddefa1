// The rest of the editor's settings functions, beside the integer and string ones of the
// registry's settings store: caller buffers, binary records and the AIFF channel assignment.
#pragma once

#include "common/registry/settings_store.h"
#include "kernel/types.h"

// The stored string into `buffer` (always terminated), or the default when the section or the
// value is missing, the value is no string or it doesn't fit. Returns the text's length; 0 for a
// null buffer or a size of 0.
LONG ReadSettingBuffer(const char* section, const char* name, const char* defaultText, char* buffer, DWORD size);
// The stored bytes (up to *size) into `buffer`; their count is returned and left at *size. When the
// section or value is missing, or it doesn't fit, *size bytes of the default are copied and *size
// returned; without a default 0 is returned and the buffer is left untouched.
LONG ReadSettingBinary(const char* section, const char* name, const void* defaultBytes, void* buffer, DWORD* size);
// Creates the section and writes a REG_BINARY; a null record deletes the value. 1 on success.
BOOL WriteSettingBinary(const char* section, const char* name, const void* record, DWORD size);

// Byte i is the program channel (0 to 5) of AIFF channel position i.
inline constexpr BYTE kBuiltInChannelAssign[6] = {0, 1, 2, 3, 4, 5};
// Six bytes, each 0 to 5, no repeats.
bool IsChannelPermutation(const BYTE* assign);
// "AiffChannelAssign" of "Settings", or the built-in assignment when it isn't a permutation.
void ReadAiffChannelAssign(BYTE assign[6]);
