// INI files ("private profiles"): [section] lines and key=value lines.
//
// Sections and keys match without regard to (ASCII) case; the first of equal names counts. Lines
// end in LF or CRLF; a line whose first character other than blanks is ';' is a comment. Names and
// values lose their surrounding blanks, and a value one pair of matching quotes. The file is UTF-8
// (a leading byte-order mark is skipped). A file name without a folder ("VsDriveLib.ini") lies in
// the Windows folder (kernel/system_info.h).
#pragma once

#include "kernel/types.h"

// The value of `key` in `section` of `file`, else `defaultValue` (trailing blanks removed; null is
// empty). A null key gives the section's keys, a null section the file's sections, each ended by a
// NUL and the list by a second. Answers the characters copied without the final NUL: a value cut
// to fit answers size - 1, a cut list size - 2. Texts are cut on whole characters.
VS_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                                      LPCSTR file);
VS_API DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                                     LPCSTR file);

// The value of `key` read as a decimal integer (leading blanks and a sign allowed, reading stops at
// the first other character, so text without digits is 0); `defaultValue` when the key or the file
// is missing.
VS_API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);

// Sets `key` of `section` to `value`, adding the section and the key as needed; a null value
// removes the key, a null key the whole section. Every other line stays as it was. The new file is
// written beside the old one under a temporary name and renamed over it, so a reader sees the old
// or the new file, never a part. The file is not flushed to the disk; a caller that needs the
// value to last flushes it. A file that is a symbolic link is refused (ERROR_ACCESS_DENIED).
VS_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
