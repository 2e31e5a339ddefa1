/*
 * Keeps effect settings as binary values in the current user's registry, one key per class text
 * and one value per preset name. Settings come in three forms: the bytes a filter writes through
 * IPersistStream, the float parameters of an IMediaParams object, and a plain vector of floats.
 * Each form is turned into one block of bytes and goes through WritePresetValue or
 * ReadPresetValue, which open the key anew on each call. The three loaders return S_FALSE when no
 * preset could be read, which a test for a negative result doesn't catch.
 */
#include "editor/effecthost/registry_presets.h"

#include <algorithm>
#include <cstring>

#include "com/com_ptr.h"
#include "com/global_memory.h"
#include "com/memory_stream.h"
#include "com/persist.h"
#include "common/registry/registry_key.h"
#include "dshow/dmo.h"

using vs::com::ComPtr;

namespace {

// Closes the key on every return path; the handle stays null when no key was opened, and then
// nothing is closed.
class OpenKey {
 public:
  ~OpenKey() {
    if (key) RegCloseKey(key);
  }
  HKEY key = nullptr;
};

// Only writing passes `create`. Reading, deleting and listing fail on a class without presets
// instead of leaving an empty key behind.
LSTATUS OpenPresetKey(const char* classText, bool create, OpenKey* open) {
  std::string path;
  if (FormatPresetKey(classText, &path) < 0) return ERROR_INVALID_NAME;
  if (create) {
    DWORD disposition = 0;
    return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &open->key, &disposition);
  }
  return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &open->key);
}

// For example, ERROR_ACCESS_DENIED (5) becomes 0x80070005.
HRESULT RegistryResult(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// A movable block of GetSizeMax bytes and a stream over it that frees it.
HRESULT PresetStream(IPersistStream* persist, ComPtr<IStream>* stream, HGLOBAL* block) {
  ULARGE_INTEGER size{};
  HRESULT result = persist->GetSizeMax(&size);
  if (result < 0) return result;
  // The 64-bit size is tested before the cast to SIZE_T, which would cut it to 32 bits in a 32-bit
  // build.
  if (size.QuadPart > kMaxPresetBlock) return E_OUTOFMEMORY;
  *block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size.QuadPart));
  if (!*block) return E_OUTOFMEMORY;
  // TRUE hands the block to the stream, whose last release frees it, so callers must not free it
  // themselves. Only when no stream was made is it freed here.
  if (CreateStreamOnHGlobal(*block, TRUE, stream->ReleaseAndGetAddressOf()) < 0) {
    GlobalFree(*block);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The parameter values are reached through the info interface, not the filter directly. `count`
// may be used only when the result is not negative.
HRESULT ParameterInterfaces(IUnknown* filter, ComPtr<IMediaParamInfo>* info, ComPtr<IMediaParams>* params,
                            DWORD* count) {
  if (!filter) return E_POINTER;
  HRESULT result = filter->QueryInterface(IID_IMediaParamInfo, info->ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = (*info)->QueryInterface(IID_IMediaParams, params->ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = (*info)->GetParamCount(count);
  return result;
}

// Parameter values as stored: little-endian 32-bit floats.
std::vector<BYTE> PackFloats(const std::vector<float>& values) {
  std::vector<BYTE> block(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits = 0;
    std::memcpy(&bits, &values[i], 4);
    // The lowest byte goes first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) block[4 * i + b] = static_cast<BYTE>(bits >> (8 * b));
  }
  return block;
}

std::vector<float> UnpackFloats(const std::vector<BYTE>& block) {
  // The division drops an incomplete float at the end: 10 bytes give two values.
  std::vector<float> values(block.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(block[4 * i + b]) << (8 * b);
    std::memcpy(&values[i], &bits, 4);
  }
  return values;
}

}  // namespace

std::string PresetClassText(REFCLSID clsid) {
  std::string text = vs::com::GuidToString(clsid);
  // Only the hex letters a to f are raised, by plain arithmetic that doesn't depend on the locale;
  // other characters stay as they are.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c; });
  return text;
}

HRESULT FormatPresetKey(const char* classText, std::string* key) {
  if (!classText || !key) return E_POINTER;
  // The text must be a single key name. A backslash in it would lead to a nested key, and an empty
  // text would leave the path without a class part.
  if (!*classText || std::strpbrk(classText, "\\/")) return E_INVALIDARG;
  *key = std::string(kProgramKey) + "\\Effecters\\Presets\\" + classText;
  return S_OK;
}

LSTATUS WritePresetValue(const char* classText, const char* name, const void* data, DWORD size) {
  OpenKey open;
  const LSTATUS status = OpenPresetKey(classText, true, &open);
  if (status != ERROR_SUCCESS) return status;
  // An existing value of the same name is replaced, so saving under a used name overwrites that
  // preset.
  return RegSetValueExA(open.key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

// Asks for the size first, then fetches the data into a buffer of that size. `read` turns true
// only once the bytes are in `block`, so callers can test it and ignore the status.
LSTATUS ReadPresetValue(const char* classText, const char* name, void* block, DWORD blockSize, bool* read,
                        DWORD* storedSize, DWORD* type) {
  *read = false;
  OpenKey open;
  LSTATUS status = OpenPresetKey(classText, false, &open);
  if (status != ERROR_SUCCESS) return status;
  DWORD size = 0, kind = 0;
  status = RegQueryValueExA(open.key, name, nullptr, &kind, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  std::vector<BYTE> value(size, 0);
  status = RegQueryValueExA(open.key, name, nullptr, &kind, value.data(), &size);
  if (status != ERROR_SUCCESS) return status;
  // The copy stops at the shorter of the two. A 40-byte value fills a 16-byte block with its first
  // 16 bytes, while an 8-byte value leaves the other 8 bytes as the caller set them. `storedSize`
  // still gets the full stored size, so a caller can tell.
  std::memcpy(block, value.data(), std::min(size, blockSize));
  if (storedSize) *storedSize = size;
  if (type) *type = kind;
  *read = true;
  return ERROR_SUCCESS;
}

LSTATUS DeletePresetValue(const char* classText, const char* name) {
  OpenKey open;
  const LSTATUS status = OpenPresetKey(classText, false, &open);
  if (status != ERROR_SUCCESS) return status;
  // Removes just the value; the class key stays, even when it was the last preset.
  return RegDeleteValue(open.key, name);
}

std::vector<std::string> ListRegistryPresets(const char* classText) {
  std::vector<std::string> names;
  OpenKey open;
  if (OpenPresetKey(classText, false, &open) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[512] = {};
    // Set anew on each round, because RegEnumValue overwrites it with the length of the name it
    // found.
    DWORD size = sizeof(name);
    if (RegEnumValue(open.key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The untitled entry shares the key with the named presets but is not listed as one of them.
    if (std::strcmp(name, kUntitledPreset) != 0) names.emplace_back(name);
  }
  return names;
}

// The preset is filed under the class that the filter itself reports through GetClassID.
HRESULT SaveStreamPreset(IUnknown* filter, const char* name) {
  if (!filter) return E_POINTER;
  ComPtr<IPersistStream> persist;
  HRESULT result = filter->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  ComPtr<IStream> stream;
  HGLOBAL block = nullptr;
  result = PresetStream(persist.Get(), &stream, &block);
  if (result < 0) return result;
  // FALSE leaves the filter's dirty flag as it was. Any failure to save is reported as
  // E_OUTOFMEMORY, whatever code the filter gave.
  if (persist->Save(stream.Get(), FALSE) < 0) return E_OUTOFMEMORY;
  CLSID clsid{};
  result = persist->GetClassID(&clsid);
  if (result < 0) return result;
  // The stream may have grown the block while saving; the value is the block as it now stands.
  HGLOBAL current = nullptr;
  if (GetHGlobalFromStream(stream.Get(), &current) < 0) current = block;
  // GlobalSize gives the size of the allocation, which can exceed what was asked for, so the
  // stored value may end in bytes the filter didn't write.
  const SIZE_T size = GlobalSize(current);
  const void* bytes = GlobalLock(current);
  const LSTATUS status = WritePresetValue(PresetClassText(clsid).c_str(), name, bytes, static_cast<DWORD>(size));
  GlobalUnlock(current);
  return RegistryResult(status);
}

HRESULT LoadStreamPreset(IUnknown* filter, const char* name) {
  if (!filter) return E_POINTER;
  ComPtr<IPersistStream> persist;
  HRESULT result = filter->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  ComPtr<IStream> stream;
  HGLOBAL block = nullptr;
  result = PresetStream(persist.Get(), &stream, &block);
  if (result < 0) return result;
  CLSID clsid{};
  result = persist->GetClassID(&clsid);
  if (result < 0) return result;
  bool read = false;
  // The registry bytes go straight into the memory under the stream. Nothing was written through
  // the stream, so its position is still at the start when the filter loads from it.
  void* bytes = GlobalLock(block);
  ReadPresetValue(PresetClassText(clsid).c_str(), name, bytes, static_cast<DWORD>(GlobalSize(block)), &read);
  GlobalUnlock(block);
  // Leaves before Load, so the filter keeps its current settings when the preset is missing.
  if (!read) return S_FALSE;
  return persist->Load(stream.Get()) < 0 ? E_OUTOFMEMORY : S_OK;
}

// The caller supplies the class that keys the preset; the filter is not asked for it. Values are
// stored by parameter index, without names, so loading depends on the same order.
HRESULT SaveParameterPreset(IUnknown* filter, REFCLSID dmo, const char* name) {
  ComPtr<IMediaParamInfo> info;
  ComPtr<IMediaParams> params;
  DWORD count = 0;
  HRESULT result = ParameterInterfaces(filter, &info, &params, &count);
  if (result < 0) return result;
  std::vector<float> values(count);
  for (DWORD i = 0; i < count; ++i) {
    result = params->GetParam(i, &values[i]);
    if (result < 0) return result;
  }
  const std::vector<BYTE> block = PackFloats(values);
  return RegistryResult(WritePresetValue(PresetClassText(dmo).c_str(), name, block.data(), static_cast<DWORD>(block.size())));
}

HRESULT LoadParameterPreset(IUnknown* filter, REFCLSID dmo, const char* name) {
  ComPtr<IMediaParamInfo> info;
  ComPtr<IMediaParams> params;
  DWORD count = 0;
  HRESULT result = ParameterInterfaces(filter, &info, &params, &count);
  if (result < 0) return result;
  // Starts as zeros, so parameters beyond the end of a shorter stored value are set to 0.0.
  std::vector<BYTE> block(static_cast<size_t>(count) * 4, 0);
  bool read = false;
  ReadPresetValue(PresetClassText(dmo).c_str(), name, block.data(), static_cast<DWORD>(block.size()), &read);
  if (!read) return S_FALSE;
  const std::vector<float> values = UnpackFloats(block);
  for (DWORD i = 0; i < count; ++i) {
    result = params->SetParam(i, values[i]);
    if (result < 0) return result;
  }
  return S_OK;
}

HRESULT SaveVstPreset(const char* displayName, const char* name, const std::vector<float>& values) {
  std::string key;
  // The formatted key isn't used; the call lets an unusable display name return its own error,
  // such as E_INVALIDARG for one with a slash, before anything is written.
  HRESULT result = FormatPresetKey(displayName, &key);
  if (result < 0) return result;
  const std::vector<BYTE> block = PackFloats(values);
  return RegistryResult(WritePresetValue(displayName, name, block.data(), static_cast<DWORD>(block.size())));
}

HRESULT LoadVstPreset(const char* displayName, const char* name, size_t count, std::vector<float>* values) {
  if (!values) return E_POINTER;
  std::string key;
  HRESULT result = FormatPresetKey(displayName, &key);
  if (result < 0) return result;
  std::vector<BYTE> block(count * 4, 0);
  bool read = false;
  DWORD stored = 0, type = 0;
  ReadPresetValue(displayName, name, block.data(), static_cast<DWORD>(block.size()), &read, &stored, &type);
  // The size must match exactly: with a `count` of 10, only a binary value of 40 bytes is
  // accepted. Otherwise `values` is left untouched.
  if (!read || type != REG_BINARY || stored != block.size()) return S_FALSE;
  *values = UnpackFloats(block);
  return S_OK;
}
