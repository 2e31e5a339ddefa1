// Reading INI files ("private profiles"): [section] lines and key=value lines.
//
// Sections and keys match without regard to (ASCII) case; the first of equal names counts. Lines
// end in LF or CRLF; a line whose first character other than blanks is ';' is a comment. Names and
// values lose their surrounding blanks, and a value one pair of matching quotes. The file is UTF-8
// (a leading byte-order mark is skipped).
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
