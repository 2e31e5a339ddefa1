// One registry value per call, by key path and value name: each call opens and closes its own
// RegistryKey. Writes go to the user's key, creating it as needed; reads take the user's value and
// fall back to the machine's, and never fail: they give the default instead.
#pragma once

#include "kernel/types.h"

// 1 on success, 0 on failure. With a name and a text: writes the REG_SZ value. A name and a null
// text: deletes the value. A null name and a text: sets the key's default value. Both null: deletes
// the key path itself (a key with subkeys is not deleted).
BOOL RegWriteString(const char* path, const char* name, const char* text);
// The same four cases with a REG_BINARY value, null data in place of a null text.
BOOL RegWriteBinary(const char* path, const char* name, const void* data, DWORD size);
BOOL RegWriteDword(const char* path, const char* name, DWORD value);

// The length of the text placed in `buffer` (`size` bytes, terminator included). A string value
// that is missing, not a string or too long for the buffer gives the default, cut to fit, or an
// empty text without one. The text is always terminated.
DWORD RegReadString(const char* path, const char* name, const char* defaultText, char* buffer, DWORD size);
// The value when it is stored in exactly four bytes, else the default.
DWORD RegReadDword(const char* path, const char* name, DWORD defaultValue);
// The number of bytes read into `buffer` (*size bytes of room; *size becomes the count on success),
// or 0 when the value is missing or larger than the buffer.
DWORD RegReadBinary(const char* path, const char* name, void* buffer, DWORD* size);
