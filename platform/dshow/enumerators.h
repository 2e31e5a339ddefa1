// The pin and media-type enumerators the base filter and pins hand out.
#pragma once

#include "com/aggregation.h"
#include "dshow/interfaces.h"

class CBaseFilter;
class CBasePin;

// Enumerates a filter's pins as they were when it was made; VFW_E_ENUM_OUT_OF_SYNC once the
// filter's pins change (Reset brings it up to date).
class CEnumPins final : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, int position);
  ~CEnumPins();

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** clone) override;

 private:
  bool OutOfSync() const;
  std::atomic<LONG> ref_{1};
  CBaseFilter* filter_;
  int position_;
  LONG version_;
};

// Enumerates the types a pin offers through GetMediaType.
class CEnumMediaTypes final : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, int position);
  ~CEnumMediaTypes();

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

 private:
  std::atomic<LONG> ref_{1};
  CBasePin* pin_;
  int position_;
  LONG version_;
};
