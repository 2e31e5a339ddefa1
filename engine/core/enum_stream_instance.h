// CEnumStreamInstance: an ordered list of stream instances, each with a caller's value, read with a
// cursor; it also creates instances of newly imported audio through the manager it holds.
#pragma once

#include <list>

#include "com/com_ptr.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/unknown_base.h"

class CEnumStreamInstance final : public CUnknownBase, public IEnumStreamInstance {
 public:
  explicit CEnumStreamInstance(vs::com::ComPtr<IStreamInstanceMgr> manager) : manager_(std::move(manager)) {}
  ~CEnumStreamInstance() override { Clear(); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Next(IStreamInstance** out, DWORD* value) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Add(IUnknown* item, DWORD value) override;
  STDMETHODIMP AddNew(const StreamInstanceKey* key, const char* dataFile, const char* peakFile, DWORD value) override;
  STDMETHODIMP Clone(IEnumStreamInstance** out) override;
  STDMETHODIMP Clear() override;
  STDMETHODIMP AnyHasData() override;

 private:
  struct Entry {
    vs::com::ComPtr<IUnknown> item;
    DWORD value;
  };

  vs::com::ComPtr<IStreamInstanceMgr> manager_;
  std::list<Entry> entries_;
  std::list<Entry>::iterator cursor_ = entries_.end();
};

// A new empty list holding the manager; the manager's failure when it can't be had.
HRESULT CreateEnumStreamInstance(IEnumStreamInstance** out);
