// A counted reference to a stream object, and the creation of objects by class id through the
// module's manager.
#pragma once

#include <utility>

#include "common/stream/stream_exception.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_object.h"
#include "modules/skeleton/module_state.h"

template <class T>
class StreamRef {
 public:
  StreamRef() = default;
  // Takes over a reference the caller holds.
  explicit StreamRef(T* object) : object_(object) {}
  StreamRef(const StreamRef& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  StreamRef(StreamRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  StreamRef& operator=(StreamRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~StreamRef() { Reset(); }

  void Reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* Detach() { return std::exchange(object_, nullptr); }
  // For out parameters: the old reference is dropped first.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&object_);
  }

 private:
  T* object_ = nullptr;
};

// The interface `id` of `object`, counted, or empty.
template <class T>
StreamRef<T> QueryStream(IStreamObject* object, const StreamId& id) {
  StreamRef<T> found;
  if (object && FAILED(object->QueryInterface(id.lo, id.hi, found.Out()))) {
    found.Detach();
  }
  return found;
}

// A new object of class `id` from the module's manager; *result gets the creation's code.
template <class T>
StreamRef<T> CreateStream(const StreamId& id, HRESULT* result = nullptr) {
  StreamRef<T> created;
  IStreamManager* manager = ModuleState().manager;
  const HRESULT code = manager ? manager->CreateObject(id.lo, id.hi, created.Out()) : E_FAIL;
  if (FAILED(code)) {
    created.Detach();
  } else if (!created) {
    if (result) *result = E_FAIL;
    return created;
  }
  if (result) *result = code;
  return created;
}
