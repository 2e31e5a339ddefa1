// The in-place transform: samples pass through the filter and are changed where they lie. The
// upstream filter's samples come from the downstream filter's allocator, so a chain of in-place
// filters shares one; only a filter that modifies read-only samples copies them into its own.
#pragma once

#include "dshow/transform.h"

class CTransInPlaceFilter;

class VS_PLATFORM_API CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

  // Downstream's types and allocator when the output is connected.
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class VS_PLATFORM_API CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

  // Upstream's types when the input is connected.
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  // Which allocator the output delivers from (the input's one when they are shared).
  void SetAllocator(IMemAllocator* allocator);
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class VS_PLATFORM_API CTransInPlaceFilter : public CTransformFilter {
 public:
  // `modifiesData` false: the filter only looks at the samples, so read-only ones need no copy.
  CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* result, bool modifiesData = true);

  CBasePin* GetPin(int n) override;

  // Transforms the sample where it lies: S_OK delivers it, S_FALSE drops it.
  virtual HRESULT Transform(IMediaSample* sample) = 0;
  // Input and output always carry the same type.
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
  // The output's allocator asks what the input's has.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Reconnects the other pin when the types or allocators of the two sides differ.
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* receiver) override;
  HRESULT Receive(IMediaSample* sample) override;

  CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
  CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }

 protected:
  // A copy of the sample in a buffer of the output's allocator, or null.
  IMediaSample* Copy(IMediaSample* source);
  bool UsingDifferentAllocators() const;

  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;
  bool m_bModifiesData;

 private:
  using CTransformFilter::Transform;
};
