// The sink lists of an event source: ordered records without duplicates, a cursor, and the
// delivery of a notification code to every record of one kind.
#pragma once

#include <mutex>
#include <vector>

#include "engine/core/unknown_base.h"
#include "engine/devices/device_interfaces.h"

// What SinkStore has to know about a record kind: when two records are duplicates, which ones
// Remove matches, how a reference is held, and how a code is delivered.
template <typename Record>
struct SinkTraits;

template <>
struct SinkTraits<WindowSink> {
  static bool Equal(const WindowSink& a, const WindowSink& b) {
    return a.window == b.window && a.message == b.message && a.lparam == b.lparam;
  }
  // Looser than Equal: one window may be listed with several messages, and Remove takes all of
  // them out at once.
  static bool SameKey(const WindowSink& a, const WindowSink& b) { return a.window == b.window; }
  static void Retain(const WindowSink&) {}
  static void Drop(const WindowSink&) {}
  static void Deliver(const WindowSink& sink, LONG code);
};

template <>
struct SinkTraits<EventSink> {
  static bool Equal(const EventSink& a, const EventSink& b) { return a.event == b.event && a.code == b.code; }
  // The code is ignored here, so Remove drops an event together with every code it was added with.
  static bool SameKey(const EventSink& a, const EventSink& b) { return a.event == b.event; }
  static void Retain(const EventSink&) {}
  static void Drop(const EventSink&) {}
  static void Deliver(const EventSink& sink, LONG code);
};

template <>
struct SinkTraits<IDeviceWorker*> {
  static bool Equal(IDeviceWorker* a, IDeviceWorker* b) { return a == b; }
  static bool SameKey(IDeviceWorker* a, IDeviceWorker* b) { return a == b; }
  // Worker records are the one kind here that owns something; the Retain and Drop of the other two
  // are empty.
  static void Retain(IDeviceWorker* worker) {
    if (worker) worker->AddRef();
  }
  static void Drop(IDeviceWorker* worker) {
    if (worker) worker->Release();
  }
  static void Deliver(IDeviceWorker* worker, LONG code);
};

// The records of one kind. Owned worker records hold a reference each. A lock keeps a Fire on a
// worker thread safe against the owner changing the list.
template <typename Record>
class SinkStore {
 public:
  using Traits = SinkTraits<Record>;
  SinkStore() = default;
  ~SinkStore() { Clear(); }
  SinkStore(const SinkStore&) = delete;
  SinkStore& operator=(const SinkStore&) = delete;

  // Hands out a retained record and drops the one that was in the variable, so a loop can reuse
  // one variable. It must therefore start as a valid record or a null worker, and the caller drops
  // the last one. At the end S_FALSE leaves it as it was.
  HRESULT Next(Record* record) {
    if (!record) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    if (cursor_ >= items_.size()) return S_FALSE;
    // Retained before the old one is dropped, in case both are the same worker and this is its
    // last reference.
    Traits::Retain(items_[cursor_]);
    Traits::Drop(*record);
    *record = items_[cursor_++];
    return S_OK;
  }
  HRESULT Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    cursor_ = 0;
    return S_OK;
  }
  HRESULT Add(const Record* record) {
    if (!record) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    for (const Record& item : items_) {
      // Adding a duplicate succeeds without a second entry or a second reference.
      if (Traits::Equal(item, *record)) return S_OK;
    }
    Traits::Retain(*record);
    items_.push_back(*record);
    return S_OK;
  }
  HRESULT Clear() {
    // The records are moved out under the lock and dropped after it: a Release may destroy a
    // worker whose destructor calls back into this store, and the mutex is not recursive.
    std::vector<Record> dropped;
    {
      std::lock_guard<std::mutex> guard(lock_);
      dropped.swap(items_);
      cursor_ = 0;
    }
    for (const Record& item : dropped) Traits::Drop(item);
    return S_OK;
  }
  HRESULT Remove(const Record* record) {
    if (!record) return E_INVALIDARG;
    std::vector<Record> dropped;
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::vector<Record> kept;
      for (const Record& item : items_) {
        (Traits::SameKey(item, *record) ? dropped : kept).push_back(item);
      }
      items_.swap(kept);
      // Keeps the cursor within the shorter list, so that Next reports the end.
      if (cursor_ > items_.size()) cursor_ = items_.size();
    }
    for (const Record& item : dropped) Traits::Drop(item);
    return S_OK;
  }
  // A copy of the records, each retained; the caller drops them.
  std::vector<Record> Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Record& item : items_) Traits::Retain(item);
    return items_;
  }
  // Delivers from a retained copy with the lock released, so a sink may add or remove records
  // while it is being notified. A record removed in the meantime can still get this code.
  void Fire(LONG code) const {
    const std::vector<Record> records = Snapshot();
    for (const Record& item : records) Traits::Deliver(item, code);
    for (const Record& item : records) Traits::Drop(item);
  }
  size_t Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Record> items_;
  size_t cursor_ = 0;
};

// One list interface of an object, at a fixed place inside it: IUnknown goes to the owner.
template <typename Record>
class SinkListFace final : public ISinkList<Record> {
 public:
  // Both pointers are borrowed. A reference to the face counts on the owner, so holding the list
  // keeps the whole owner alive.
  SinkListFace(IUnknown* owner, SinkStore<Record>* store) : owner_(owner), store_(store) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return owner_->QueryInterface(riid, object); }
  STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

  STDMETHODIMP Next(Record* record) override { return store_->Next(record); }
  STDMETHODIMP Reset() override { return store_->Reset(); }
  STDMETHODIMP Add(const Record* record) override { return store_->Add(record); }
  STDMETHODIMP Clear() override { return store_->Clear(); }
  STDMETHODIMP Remove(const Record* record) override { return store_->Remove(record); }
  STDMETHODIMP Clone(ISinkList<Record>** out) override;
  // Replaces the target's records, which are gone even if a later Add fails. After a failure no
  // more records are added, but every record of the snapshot is still dropped. The final Reset
  // makes the target read from its first record.
  STDMETHODIMP CopyTo(ISinkList<Record>* target) override {
    if (!target) return E_INVALIDARG;
    HRESULT result = target->Clear();
    if (result < 0) return result;
    const std::vector<Record> records = store_->Snapshot();
    for (const Record& item : records) {
      if (result >= 0) result = target->Add(&item);
    }
    for (const Record& item : records) SinkTraits<Record>::Drop(item);
    if (result < 0) return result;
    return target->Reset();
  }

 private:
  IUnknown* owner_;
  SinkStore<Record>* store_;
};

// A list on its own, made by Clone: the list and the delivery of its own kind.
template <typename Record>
class CSinkListObject final : public CUnknownBase, public IDeviceEventFire {
 public:
  CSinkListObject() : face_(GetOwner(), &store_) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == vs::com::IidOf<ISinkList<Record>>()) return ReturnInterface(&face_, object);
    if (riid == IID_IDeviceEventFire) return ReturnInterface(static_cast<IDeviceEventFire*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP Fire(LONG code) override {
    store_.Fire(code);
    return S_OK;
  }
  ISinkList<Record>* List() { return &face_; }

 private:
  // Declared before the face that points to it, so it is built first and destroyed last.
  SinkStore<Record> store_;
  SinkListFace<Record> face_;
};

// Defined down here because it needs the complete CSinkListObject. The AddRef through the list is
// the new object's first reference, so the Release after a failed copy destroys it; out is written
// on success alone.
template <typename Record>
STDMETHODIMP SinkListFace<Record>::Clone(ISinkList<Record>** out) {
  if (!out) return E_INVALIDARG;
  auto* object = new (std::nothrow) CSinkListObject<Record>();
  if (!object) return E_OUTOFMEMORY;
  ISinkList<Record>* list = object->List();
  list->AddRef();
  const HRESULT result = CopyTo(list);
  if (result < 0) {
    list->Release();
    return result;
  }
  *out = list;
  return S_OK;
}
