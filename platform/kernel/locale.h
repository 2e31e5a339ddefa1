// The system's default locale as a locale id, from the environment the program was started with.
#pragma once

#include <string>

#include "kernel/types.h"

using LCID = DWORD;
using LANGID = WORD;

// From LC_ALL, else LANG ("de_DE.UTF-8" gives 0x0407); 0x0409 when neither is set, for "C" and
// "POSIX", and for a locale the table does not know.
VS_API LCID GetSystemDefaultLCID();
VS_API LANGID GetSystemDefaultLangID();

namespace vs::kernel {
// The RFC 1766 tag of a locale id ("de-de"); empty for one the table does not know.
VS_PLATFORM_API std::string LocaleTag(LCID locale);
// The locale id of a POSIX locale name ("de_DE.UTF-8", "fr_CA", "pt"), or 0 when unknown.
VS_PLATFORM_API LCID LocaleOfName(const std::string& name);
}  // namespace vs::kernel
