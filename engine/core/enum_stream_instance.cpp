/*
 * Keeps instances in the order they were added and walks them with a single shared cursor. Next
 * moves it, and Clone and AnyHasData walk the same list through Reset and Next, so either one
 * loses the position of a walk in progress. A new list has its cursor at the end, so entries are
 * read only after Reset.
 */
#include "engine/core/enum_stream_instance.h"

#include <new>

#include "engine/core/stream_instance_mgr.h"

STDMETHODIMP CEnumStreamInstance::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IEnumStreamInstance) return ReturnInterface(static_cast<IEnumStreamInstance*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CEnumStreamInstance::Next(IStreamInstance** out, DWORD* value) {
  if (!out) return E_POINTER;
  if (cursor_ == entries_.end()) return S_FALSE;
  // The cursor moves on and the value is written before the interface is asked for, so an item
  // that refuses it is passed over by the next call.
  const Entry& entry = *cursor_++;
  if (value) *value = entry.value;
  return entry.item->QueryInterface(IID_IStreamInstance, reinterpret_cast<void**>(out));
}

STDMETHODIMP CEnumStreamInstance::Reset() {
  cursor_ = entries_.begin();
  return S_OK;
}

STDMETHODIMP CEnumStreamInstance::Add(IUnknown* item, DWORD value) {
  if (!item) return E_POINTER;
  entries_.push_back(Entry{vs::com::ComPtr<IUnknown>(item), value});
  // An exhausted cursor stays at the end: the new entry is seen after Reset.
  return S_OK;
}

// The manager supplies the instance for the key; only one without a data file name receives the
// given files, and it joins the list only if that succeeds.
STDMETHODIMP CEnumStreamInstance::AddNew(const StreamInstanceKey* key, const char* dataFile, const char* peakFile,
                                         DWORD value) {
  if (!manager_) return E_FAIL;
  vs::com::ComPtr<IStreamInstance> instance;
  HRESULT result = manager_->CreateInstance(key, instance.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // An instance that already has its files keeps them: renaming would orphan them and leave its
  // readers on names that are gone.
  char existing[1] = {};
  const bool hasFiles = instance->GetDataFileName(existing, 1) >= 0 && existing[0] != '\0';
  if (!hasFiles) {
    result = instance->SetFiles(dataFile, peakFile);
    if (result < 0) return result;
  }
  return Add(instance.Get(), value);
}

STDMETHODIMP CEnumStreamInstance::Clone(IEnumStreamInstance** out) {
  if (!out) return E_POINTER;
  vs::com::ComPtr<IEnumStreamInstance> copy;
  HRESULT result = CreateEnumStreamInstance(copy.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  Reset();
  for (;;) {
    vs::com::ComPtr<IStreamInstance> instance;
    DWORD value = 0;
    if (Next(instance.ReleaseAndGetAddressOf(), &value) != S_OK) break;
    copy->Add(instance.Get(), value);
  }
  // Adding left the copy's cursor at its end, so its holder calls Reset before the first Next.
  return copy.CopyTo(out);
}

STDMETHODIMP CEnumStreamInstance::Clear() {
  while (!entries_.empty()) {
    // Taken out before its reference goes, so a release that reaches back finds a list in order.
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
  }
  // Erasing the entry under the cursor invalidates it, so it is set anew.
  cursor_ = entries_.end();
  return S_OK;
}

STDMETHODIMP CEnumStreamInstance::AnyHasData() {
  Reset();
  for (;;) {
    vs::com::ComPtr<IStreamInstance> instance;
    if (Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) return S_FALSE;
    int64_t size = 0;
    // A size that can't be read ends the search, so later entries are not looked at.
    if (instance->GetDataSize(&size) < 0) return S_FALSE;
    if (size > 0) return S_OK;
  }
}

HRESULT CreateEnumStreamInstance(IEnumStreamInstance** out) {
  if (!out) return E_POINTER;
  vs::com::ComPtr<IStreamInstanceMgr> manager;
  HRESULT result = GetStreamInstanceMgr(manager.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  auto* list = new (std::nothrow) CEnumStreamInstance(std::move(manager));
  if (!list) return E_OUTOFMEMORY;
  return ReturnInterface(static_cast<IEnumStreamInstance*>(list), reinterpret_cast<void**>(out));
}
