// The multi-language object that comes with the media run time: a built-in class, registered when the
// run time first creates an object, that names locales by their RFC 1766 tags.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "kernel/locale.h"

inline constexpr CLSID CLSID_CMultiLanguage = {0x7A5E2000, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x02}};
inline constexpr IID IID_IMultiLanguage = {0x7A5E2001, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x02}};

struct IMultiLanguage : IUnknown {
  // The tag of a locale ("en-us"), freed with SysFreeString; E_FAIL for one it does not know.
  STDMETHOD(GetRfc1766FromLcid)(LCID locale, BSTR* name) = 0;
};
VS_INTERFACE_IID(IMultiLanguage, IID_IMultiLanguage);
