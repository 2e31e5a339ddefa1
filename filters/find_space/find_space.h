// CFindSpaceFilter: a renderer that listens to 16-bit PCM and records where sound starts again
// after a quiet stretch; CFindSpacePropertyPage is its (empty) page.
#pragma once

#include "dshow/renderer.h"
#include "filters/find_space/find_space_interface.h"
#include "filters/find_space/space_detector.h"
#include "ui/property_page.h"

// The renderer base supplies the input pin and streaming; this class adds the result interface and
// the page list. It is created through the class table by CreateInstance.
class CFindSpaceFilter final : public CBaseRenderer, public IFindSpace, public ISpecifyPropertyPages {
 public:
  CFindSpaceFilter(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  // Routes the IUnknown calls of the inherited interfaces to the owner, which aggregation relies
  // on.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP_(LONG) GetSpaceCount() override;
  STDMETHODIMP_(int64_t) GetSpacePosition(LONG index) override;
  STDMETHODIMP_(LONG) SetSpaceParameters(LONG floor, LONG limit, LONG silenceMs) override;
  STDMETHODIMP GetPages(CAUUID* pages) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT OnStartStreaming() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

 private:
  // Holds thresholds and results, so both outlast a single run.
  SpaceDetector detector_;
  // Replaced by the connected type's rate in SetMediaType.
  DWORD sampleRate_ = 44100;
  // 0 until CheckMediaType accepts a type; the detector treats 0 as one channel.
  WORD channels_ = 0;
};

class CFindSpacePropertyPage final : public CBasePropertyPage {
 public:
  explicit CFindSpacePropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
};
