// The DMO wrapper filter (CLSID_DMOWrapperFilter): a transform filter around a DMO with one input
// and one output stream, made by IDMOWrapperFilter::Init. The DMO is aggregated, so that its own
// interfaces (parameters, property pages) are the filter's.
#pragma once

#include "dshow/dmo.h"
#include "dshow/transform.h"

inline constexpr CLSID CLSID_DMOWrapperFilter = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};
inline constexpr IID IID_IDMOWrapperFilter = {0x52D6F586, 0x9F0F, 0x4824, {0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49, 0x30, 0xC2}};

struct IDMOWrapperFilter : IUnknown {
  // Creates the DMO of `dmo` (a DMO of `category`); VFW_E_WRONG_STATE once it has one.
  STDMETHOD(Init)(REFCLSID dmo, REFCLSID category) = 0;
};
VS_INTERFACE_IID(IDMOWrapperFilter, IID_IDMOWrapperFilter);

namespace vs::dshow {

class DmoWrapperFilter final : public CTransformFilter, public IDMOWrapperFilter {
 public:
  explicit DmoWrapperFilter(IUnknown* outer);
  ~DmoWrapperFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Init(REFCLSID dmo, REFCLSID category) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT BreakConnect(PIN_DIRECTION direction) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

 private:
  // Collects and delivers what the DMO has ready.
  HRESULT DeliverOutput();

  IUnknown* m_inner = nullptr;        // the DMO's own unknown
  IMediaObject* m_object = nullptr;   // through the inner unknown, without a reference
  CLSID m_dmo = GUID_NULL;
};

}  // namespace vs::dshow
