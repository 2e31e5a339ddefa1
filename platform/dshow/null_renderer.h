// The null renderer: takes any stream and discards it, as fast as it comes when the graph has no
// clock, at the samples' times when it has one.
#pragma once

#include "dshow/renderer.h"

inline constexpr CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

namespace vs::dshow {

class NullRenderer final : public CBaseRenderer {
 public:
  NullRenderer(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

}  // namespace vs::dshow
