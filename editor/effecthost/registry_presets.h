// Effect settings kept in the user's registry under "<program key>\Effecters\Presets\<class>": named
// presets and "(UnTitled)", the settings an effect dialog last used. A value holds the effect's
// persistent form as an opaque block: the bytes of IPersistStream::Save (the stream form), or one
// float per parameter of a DMO (the parameter form) or of a VST plug-in (the VST form).
#pragma once

#include <string>
#include <vector>

#include "com/guid.h"
#include "com/unknown.h"
#include "kernel/registry.h"

inline constexpr char kUntitledPreset[] = "(UnTitled)";
// The largest block the stream form carries.
inline constexpr ULONGLONG kMaxPresetBlock = 0x10000;

// The class text of an effect: its class id, braced, upper-case hexadecimal.
std::string PresetClassText(REFCLSID clsid);

// The key path for a class text; E_INVALIDARG for an empty text or one holding '\' or '/', so that
// no name reaches outside the presets key.
HRESULT FormatPresetKey(const char* classText, std::string* key);

// Creates the key and stores the block as REG_BINARY under `name`. A registry error code, or
// ERROR_INVALID_NAME for a refused class text.
LSTATUS WritePresetValue(const char* classText, const char* name, const void* data, DWORD size);
// Copies the stored value into `block`, never more than either holds; `*read` tells whether it was
// there. A missing key or value is ERROR_FILE_NOT_FOUND with *read false. `type` may be null.
LSTATUS ReadPresetValue(const char* classText, const char* name, void* block, DWORD blockSize, bool* read,
                        DWORD* storedSize = nullptr, DWORD* type = nullptr);
LSTATUS DeletePresetValue(const char* classText, const char* name);
// The value names of the class in the registry's order, "(UnTitled)" left out (case-sensitively).
std::vector<std::string> ListRegistryPresets(const char* classText);

// The stream form, keyed by the filter's IPersistStream::GetClassID. GetSizeMax above 65536 bytes
// (or with a high part) is E_OUTOFMEMORY; a missing value loads nothing and is S_FALSE.
HRESULT SaveStreamPreset(IUnknown* filter, const char* name);
HRESULT LoadStreamPreset(IUnknown* filter, const char* name);
// The parameter form through the filter's IMediaParamInfo and IMediaParams, keyed by the DMO's
// class id. A missing value loads nothing and is S_FALSE.
HRESULT SaveParameterPreset(IUnknown* filter, REFCLSID dmo, const char* name);
HRESULT LoadParameterPreset(IUnknown* filter, REFCLSID dmo, const char* name);
// The VST form, keyed by the plug-in's display name: one float per parameter. A name holding '\'
// or '/' is refused (E_INVALIDARG). Loading takes only a REG_BINARY value of exactly count × 4
// bytes; any other (or none) loads nothing and is S_FALSE.
HRESULT SaveVstPreset(const char* displayName, const char* name, const std::vector<float>& values);
HRESULT LoadVstPreset(const char* displayName, const char* name, size_t count, std::vector<float>* values);
