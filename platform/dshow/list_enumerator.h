// Enumerators of COM objects over a snapshot of pointers, as IEnumMoniker, IEnumFilters and their
// kind define them (Next, Skip, Reset, Clone), and the skip step other snapshot enumerators share.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "com/ref_count.h"

namespace vs::dshow {

// Skip over a snapshot of `size` entries: S_FALSE, at the end, when fewer than `count` remain.
inline HRESULT SkipEntries(size_t size, size_t& position, ULONG count) {
  if (position + count > size) {
    position = size;
    return S_FALSE;
  }
  position += count;
  return S_OK;
}

// Holds a reference of its own to every item for its whole life; clones share the snapshot.
template <typename Enum, typename Item>
class ListEnumerator final : public vs::com::SimpleObject<Enum> {
 public:
  ListEnumerator(std::vector<Item*> items, size_t position) : items_(std::move(items)), position_(position) {
    for (Item* item : items_) item->AddRef();
  }
  ~ListEnumerator() override {
    for (Item* item : items_) item->Release();
  }

  STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG got = 0;
    while (got < count && position_ < items_.size()) {
      items[got] = items_[position_++];
      items[got++]->AddRef();
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override { return SkipEntries(items_.size(), position_, count); }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Enum** clone) override {
    if (!clone) return E_POINTER;
    *clone = new (std::nothrow) ListEnumerator(items_, position_);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == vs::com::IidOf<Enum>(); }

  std::vector<Item*> items_;
  size_t position_;
};

}  // namespace vs::dshow
