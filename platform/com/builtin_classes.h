// The layer's own classes (the filter graph, the mapper, the system filters, ...): created by
// CoCreateInstance from this table before any registered server is looked at, and shown under
// HKEY_CLASSES_ROOT\CLSID\{clsid} whatever the hives hold.
#pragma once

#include "com/unknown.h"

namespace vs::com {

// Creates an instance, aggregated in `outer` when given, and queries it for riid.
using BuiltinClassCreate = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

// Adds a class; `name` becomes the class key's default value and InprocServer32 names the library
// that holds `create`, which must stay loaded for the life of the process (a library linked at load
// time). E_INVALIDARG for a null name or function, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) when
// the class is already in the table (the first one stays).
VS_PLATFORM_API HRESULT RegisterBuiltinClass(REFCLSID clsid, const char* name, BuiltinClassCreate create);

// The create function of a built-in class, or null.
BuiltinClassCreate FindBuiltinClass(REFCLSID clsid);

}  // namespace vs::com
