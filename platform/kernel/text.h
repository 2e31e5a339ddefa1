// Text conversions between UTF-8, UTF-16 and the system's legacy code page.
//
// The system code page (CP_ACP) is Windows-1252 unless VS_CODEPAGE names another by number. 1252,
// 28591 (ISO-8859-1), 20127 (ASCII) and 65001 (UTF-8) are built in; other numbers go through iconv
// ("CP<n>", ISO-8859-<n> for 2859<n>), multi-byte ones included.
#pragma once

#include <string>
#include <string_view>

#include "kernel/types.h"

#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

namespace vs::kernel {

VS_PLATFORM_API UINT SystemCodePage();

// Invalid input becomes U+FFFD.
VS_PLATFORM_API std::u16string Utf8ToUtf16(std::string_view utf8);
VS_PLATFORM_API std::string Utf16ToUtf8(std::u16string_view utf16);
// The text in `codePage`, at most `maxBytes` long, cut before the first character that does not fit
// whole; characters the code page lacks become '?'.
VS_PLATFORM_API std::string Utf8ToCodePage(std::string_view utf8, size_t maxBytes = std::string::npos,
                                           UINT codePage = CP_ACP);
// An incomplete character at the end (a field cut in the middle of one) is dropped.
VS_PLATFORM_API std::string CodePageToUtf8(std::string_view bytes, UINT codePage = CP_ACP);

}  // namespace vs::kernel

// `length` -1 converts up to and including the terminator. With `outLength` 0 the size needed is
// returned; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
VS_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outLength);
// For UTF-8, `defaultChar` and `usedDefault` must be null; otherwise characters the code page lacks
// become the default character ('?' when null) and set *usedDefault.
VS_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outLength,
                               LPCSTR defaultChar, LPBOOL usedDefault);
