// GUIDs: the 16-byte identifier record, its text form and the identifiers every part of the layer uses.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kernel/types.h"

// In memory and in every file: Data1..Data3 little-endian, Data4 as eight bytes in order.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte record");

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
constexpr bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Characters of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" without the terminating null.
#define VS_GUID_STRING_LENGTH 38

// Writes the braced upper-case form and a null; returns the characters written including the null
// (39), or 0 when `cchMax` is too small (nothing is written then).
VS_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// The braced form in task memory (CoTaskMemFree); E_OUTOFMEMORY.
VS_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Parses the braced form (hex digits in either case). A null text gives CLSID_NULL; anything else
// malformed gives CO_E_CLASSSTRING, E_INVALIDARG for a null out pointer.
VS_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// As CLSIDFromString, but malformed text gives E_INVALIDARG.
VS_API HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// A random (version 4) GUID; E_INVALIDARG for a null pointer.
VS_API HRESULT CoCreateGuid(GUID* guid);

namespace vs::com {

// UTF-8 forms for the layer (registry key names, debug output).
VS_PLATFORM_API std::string GuidToString(REFGUID guid);
// Exactly the braced form; false (and `guid` untouched) otherwise.
VS_PLATFORM_API bool ParseGuid(std::string_view text, GUID* guid);

// The 16-byte wire form, field by field, for files, the registry and other processes.
VS_PLATFORM_API void GuidToBytes(REFGUID guid, BYTE bytes[16]);
VS_PLATFORM_API GUID GuidFromBytes(const BYTE bytes[16]);

}  // namespace vs::com

template <>
struct std::hash<GUID> {
  size_t operator()(const GUID& g) const noexcept {
    // FNV-1a over the fields; identifiers are random enough that this spreads well.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
      }
    };
    mix(g.Data1, 4);
    mix(g.Data2, 2);
    mix(g.Data3, 2);
    for (BYTE b : g.Data4) mix(b, 1);
    return static_cast<size_t>(h);
  }
};
