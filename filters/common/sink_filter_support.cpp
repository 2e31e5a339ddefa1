/*
 * Supports file-writing sinks with seeking, end-of-stream reporting, and file name and settings
 * storage. A completion that arrives while the filter isn't running is kept as a pending result,
 * which AtRun sends once and Clear drops. The pass-through object is created once and then answers
 * later interface queries.
 */
#include "filters/common/sink_filter_support.h"

#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/base_pin.h"
#include "dshow/results.h"
#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/text.h"

PositionPassThrough::~PositionPassThrough() {
  if (passThrough_) passThrough_->NonDelegatingRelease();
}

HRESULT PositionPassThrough::Query(CCritSec& lock, const char* name, IUnknown* owner, IPin* pin, REFIID riid,
                                   void** object) {
  CAutoLock hold(&lock);
  if (!passThrough_) {
    HRESULT hr = S_OK;
    auto* created = new (std::nothrow) CPosPassThru(name, owner, &hr, pin);
    if (!created) return E_OUTOFMEMORY;
    // The reference is taken on the object itself, since an ordinary AddRef would go to the owner
    // and keep the filter alive through its own member.
    created->NonDelegatingAddRef();
    // The constructor reports failure only through hr. Releasing the sole reference deletes the
    // object, and as nothing is stored the next query tries again.
    if (FAILED(hr)) {
      created->NonDelegatingRelease();
      return hr;
    }
    passThrough_ = created;
  }
  return passThrough_->NonDelegatingQueryInterface(riid, object);
}

void PendingCompletion::Notify(CBaseFilter& filter, HRESULT result) {
  filter.NotifyEvent(SUCCEEDED(result) ? EC_COMPLETE : EC_ERRORABORT, result,
                     reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(&filter)));
}

void PendingCompletion::Complete(CBaseFilter& filter, bool running, HRESULT result) {
  std::lock_guard guard(lock_);
  if (running) {
    Notify(filter, result);
  } else {
    pending_ = true;
    result_ = result;
  }
}

void PendingCompletion::AtRun(CBaseFilter& filter) {
  std::lock_guard guard(lock_);
  if (!pending_) return;
  // Cleared before notifying, so a second AtRun without a new Complete sends nothing.
  pending_ = false;
  Notify(filter, result_);
}

void PendingCompletion::Clear() {
  std::lock_guard guard(lock_);
  pending_ = false;
}

HRESULT WriteStreamInt32(IStream* stream, int32_t value) {
  uint8_t bytes[4];
  vs::kernel::ByteWriter(bytes).U32At(0, static_cast<uint32_t>(value));
  return stream->Write(bytes, 4, nullptr);
}

HRESULT ReadStreamInt32(IStream* stream, int32_t* value) {
  uint8_t bytes[4] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(bytes, 4, &read);
  if (FAILED(hr)) return hr;
  // A stream may report success for a short read, so the count decides; the caller's value stays
  // untouched.
  if (read != 4) return E_FAIL;
  *value = vs::kernel::ByteReader(bytes).I32At(0);
  return S_OK;
}

HRESULT TakeSinkName(LPCWSTR name, size_t maxBytes, std::string* path) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  if (given.size() > 260) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::string converted = vs::kernel::Utf16ToUtf8(given);
  // With maxBytes of 260 the longest accepted name has 259 bytes, which leaves room for a
  // terminator. A name that converts to nothing is refused, but one given as empty passes and
  // clears the path.
  if (converted.size() >= maxBytes || (!given.empty() && converted.empty())) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  *path = std::move(converted);
  return S_OK;
}

HRESULT GiveSinkName(const std::string& path, LPWSTR* name, AM_MEDIA_TYPE* mt, HRESULT whenNone) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // Both outputs are reset before the empty-path return, so the caller finds a null name and a
  // blank type there too.
  if (mt) std::memset(mt, 0, sizeof *mt);
  if (path.empty()) return whenNone;
  return AMGetWideString(vs::kernel::Utf8ToUtf16(path).c_str(), name);
}
