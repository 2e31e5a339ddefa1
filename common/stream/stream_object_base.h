// How every stream object answers the five IStreamObject operations, and the factories that hand
// them out.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "common/stream/stream_exception.h"
#include "common/stream/stream_object.h"

// One reference count per object, 1 after construction; the last Release destroys the object.
// `Primary` is the interface the object begins with; `Others` are further interfaces it implements
// itself, whose five operations these answer too. An object with further ids overrides
// FindInterface for them.
template <class Primary, class... Others>
class StreamObjectBase : public Primary, public Others... {
 public:
  using PrimaryInterface = Primary;

  LONG AddRef() override { return count_.fetch_add(1) + 1; }
  LONG Release() override {
    const LONG count = count_.fetch_sub(1) - 1;
    if (count == 0) {
      Destroy(VLS_DESTROY_FREE);
    }
    return count;
  }
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    IStreamObject* found = FindInterface(StreamId(idLo, idHi));
    if (!found) {
      return E_NOINTERFACE;
    }
    found->AddRef();
    *out = found;
    return S_OK;
  }
  uint64_t GetClassId() override { return ClassId().Value(); }
  // Releases what the object holds; the freeing form also frees the object, which lives on the heap.
  void Destroy(DWORD flags) override {
    ReleaseContents();
    if (flags & VLS_DESTROY_FREE) {
      delete this;
    }
  }

 protected:
  StreamObjectBase() = default;
  virtual ~StreamObjectBase() = default;
  StreamObjectBase(const StreamObjectBase&) = delete;
  StreamObjectBase& operator=(const StreamObjectBase&) = delete;

  virtual StreamId ClassId() const = 0;
  virtual StreamId CategoryId() const { return ClassId(); }
  // The interface that answers `id`, or null: the primary one for the class and category ids.
  virtual IStreamObject* FindInterface(const StreamId& id) {
    return id == ClassId() || id == CategoryId() ? Self() : nullptr;
  }
  // What Destroy gives back before the object is freed, or instead when it is kept.
  virtual void ReleaseContents() {}
  IStreamObject* Self() { return static_cast<Primary*>(this); }

 private:
  std::atomic<LONG> count_{1};
};

// An object that lives as long as its module: counting does nothing, only its owner destroys it.
template <class Primary, class... Others>
class ModuleLifetimeObject : public StreamObjectBase<Primary, Others...> {
 public:
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
};

// The factory of a class that answers the ids `own` says it does: E_FAIL for another id, E_POINTER
// without `out`, the failure a constructor raises or E_OUTOFMEMORY (*out untouched), else the new
// object with count 1. `args` go to the constructor.
template <class Object, class... Args>
HRESULT CreateOwnObject(bool own, void** out, Args&&... args) {
  if (!own) {
    return E_FAIL;
  }
  if (!out) {
    return E_POINTER;
  }
  try {
    *out = static_cast<typename Object::PrimaryInterface*>(new Object(std::forward<Args>(args)...));
    return S_OK;
  } catch (const CVsSSException& failure) {
    return failure.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The factory of class `own`: E_FAIL for another id, E_OUTOFMEMORY (and null in *out) when the
// object can't be had, else the new object with count 1.
template <class Object>
HRESULT CreateStreamObject(const StreamId& own, DWORD idLo, DWORD idHi, void** out) {
  if (!out) {
    return E_POINTER;
  }
  if (StreamId(idLo, idHi) != own) {
    return E_FAIL;
  }
  const HRESULT created = CreateOwnObject<Object>(true, out);
  if (FAILED(created)) *out = nullptr;
  return created;
}
