/*
 * Keeps settings under a registry key for callers that hold the object by reference count. SetKey
 * stores a base path ending in a backslash, OpenSection appends a section to it, and the reads and
 * writes work on that result through the Reg helpers. Changing the base leaves an open section as
 * it is until the next OpenSection.
 */
#include "common/registry/reg_profile.h"

#include <cstring>
#include <new>

#include "common/registry/registry_key.h"
#include "common/registry/registry_values.h"
#include "common/stream/stream_id.h"
#include "kernel/interlocked.h"

HRESULT RegProfile::Create(const char* key, IStreamProfile** out) {
  if (!out) return E_POINTER;
  auto* profile = new (std::nothrow) RegProfile();
  if (!profile) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  // A key that SetKey refuses still gives S_OK here; OpenSection then returns E_FAIL.
  if (key) profile->SetKey(key);
  *out = profile;
  return S_OK;
}

LONG RegProfile::AddRef() { return InterlockedIncrement(&count_); }

LONG RegProfile::Release() {
  // The count is kept in a local because the object may be gone after Destroy.
  const LONG count = InterlockedDecrement(&count_);
  if (count == 0) Destroy(VLS_DESTROY_FREE);
  return count;
}

HRESULT RegProfile::QueryInterface(DWORD, DWORD, void**) { return E_NOINTERFACE; }

uint64_t RegProfile::GetClassId() { return StreamId().Value(); }

void RegProfile::Destroy(DWORD flags) {
  // Nothing is held between calls; only the object itself to free.
  if (flags & VLS_DESTROY_FREE) delete this;
}

HRESULT RegProfile::OpenSection(const char* section, DWORD) {
  // Cleared first, so that a failure below leaves no section and Current() null.
  current_.clear();
  currentValid_ = false;
  if (!section) return E_POINTER;
  if (!baseValid_) return E_FAIL;
  const size_t length = std::strlen(section);
  if (base_.size() + length > kMaxKeyPath) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  current_ = base_;
  current_.append(section, length);
  currentValid_ = true;
  return S_OK;
}

HRESULT RegProfile::CloseSection() {
  // Empty but valid: Current() then gives an empty path, not the null of a refused section.
  current_.clear();
  currentValid_ = true;
  return S_OK;
}

BOOL RegProfile::WriteString(const char* name, const char* text) {
  return Current() ? RegWriteString(Current(), name, text) : FALSE;
}

BOOL RegProfile::WriteInt(const char* name, LONG value) {
  return Current() ? RegWriteDword(Current(), name, static_cast<DWORD>(value)) : FALSE;
}

BOOL RegProfile::WriteBinary(const char* name, const void* data, DWORD size) {
  return Current() ? RegWriteBinary(Current(), name, data, size) : FALSE;
}

// Unlike the writes, the reads hand a null Current() on to the helper.
DWORD RegProfile::GetString(const char* name, const char* defaultText, char* buffer, DWORD size) {
  return RegReadString(Current(), name, defaultText, buffer, size);
}

LONG RegProfile::GetInt(const char* name, LONG defaultValue) {
  return static_cast<LONG>(RegReadDword(Current(), name, static_cast<DWORD>(defaultValue)));
}

DWORD RegProfile::GetBinary(const char* name, void* buffer, DWORD* size) {
  return RegReadBinary(Current(), name, buffer, size);
}

LONG RegProfile::SetKey(const char* path) {
  base_.clear();
  baseValid_ = false;
  if (!path) return 0;
  const size_t length = std::strlen(path);
  const bool hasSeparator = length > 0 && path[length - 1] == '\\';
  // The limit counts the backslash to be added: a 12-character path without one needs 13, which is
  // also the value returned.
  if (length + (hasSeparator ? 0 : 1) > kMaxKeyPath) return 0;
  base_.assign(path, length);
  if (!hasSeparator) base_ += '\\';
  baseValid_ = true;
  return static_cast<LONG>(base_.size());
}
