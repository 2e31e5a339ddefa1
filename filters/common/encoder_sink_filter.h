// EncoderSinkFilter: the shape of a sink filter that encodes what its one input pin takes into a
// named file: the file name, the one property page, the seeking pass-through to the pin, the
// completion held until Run, and a 4-byte setting in the persistent stream. The filter opens its
// encoder when it leaves the stopped state.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"
#include "dshow/persist_stream.h"
#include "dshow/seeking.h"
#include "filters/common/sink_filter_support.h"

// What differs between the encoders in the shared shape.
struct EncoderSinkIdentity {
  const char* name;          // the filter's object name
  const char* positionName;  // its seeking pass-through's
  CLSID clsid;               // the filter's class
  CLSID persistClass;        // what GetClassID answers
  CLSID page;                // the one property page
  size_t nameBytes;          // the file name's UTF-8 length limit (TakeSinkName)
  HRESULT noName;            // GetCurFile's answer before a name is set
};

class EncoderSinkFilter : public CBaseFilter,
                          public IFileSinkFilter,
                          public ISpecifyPropertyPages,
                          public CPersistStream {
 public:
  static constexpr size_t kMaxName = 260;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? InputPin() : nullptr; }
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // IPersistStream: the setting, 4 bytes.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  int SizeMax() override { return 4; }

  // The end of the stream reached the pin: EC_COMPLETE now when running, else at Run.
  void Complete(HRESULT result = S_OK);

 protected:
  EncoderSinkFilter(IUnknown* outer, HRESULT* result, const EncoderSinkIdentity& identity);

  // Makes the input pin over the filter's lock; a failure goes to `result`.
  template <class Pin, class Filter>
  static std::unique_ptr<Pin> MakePin(Filter* filter, HRESULT* result) {
    HRESULT hr = S_OK;
    std::unique_ptr<Pin> pin(new (std::nothrow) Pin(filter, &filter->filterLock_, &hr));
    if (!pin && result) *result = E_OUTOFMEMORY;
    else if (FAILED(hr) && result) *result = hr;
    return pin;
  }

  virtual CBasePin* InputPin() = 0;
  // The encoder's own interfaces; E_NOINTERFACE for the others.
  virtual HRESULT QueryEncoderInterface(REFIID riid, void** object) = 0;
  // Under the filter's lock, leaving the stopped state.
  virtual HRESULT OpenEncoder() = 0;

  CCritSec filterLock_;
  std::string fileName_;  // UTF-8

 private:
  const EncoderSinkIdentity identity_;
  PositionPassThrough position_;
  PendingCompletion completion_;
};
