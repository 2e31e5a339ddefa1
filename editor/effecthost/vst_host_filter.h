// A VST 2 effect plug-in as a transform filter of the editor's graphs: each input sample's frames
// are converted to the plug-in's planar float channels, processed in blocks of at most the block
// size the plug-in was told, and converted back into output samples. The channel count adapts
// between the stream and the plug-in (one or two inputs and outputs). Input is 16-bit PCM or
// 32-bit float, plain or extensible.
#pragma once

#include <memory>
#include <vector>

#include "dshow/transform.h"
#include "editor/effecthost/vst_plugin.h"

inline constexpr IID IID_IVstHostFilter = {0x7651B1B5, 0x4851, 0x47A8, {0xA7, 0xCF, 0x03, 0x4E, 0x85, 0xF1, 0xF2, 0x76}};

struct IVstHostFilter : IUnknown {
  // The plug-in's output count; E_INVALIDARG for a null pointer or without a plug-in.
  STDMETHOD(GetChannels)(LONG* channels) = 0;
};
VS_INTERFACE_IID(IVstHostFilter, IID_IVstHostFilter);

// A host filter around `plugin`, opened (once) on the way; E_OUTOFMEMORY.
HRESULT CreateVstHostFilter(const std::shared_ptr<VstPlugin>& plugin, IBaseFilter** filter);

class VstHostFilter final : public CTransformFilter, public IVstHostFilter {
 public:
  VstHostFilter(std::shared_ptr<VstPlugin> plugin, HRESULT* result);
  ~VstHostFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetChannels(LONG* channels) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;

 private:
  // The first 16 bytes of a pin's format, with its block align and byte rate recomputed.
  struct PinFormat {
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    WORD blockAlign = 0;
    bool isFloat = false;
  };
  // n frames from `in` to `out` through the plug-in, in blocks.
  void ProcessFrames(const BYTE* in, BYTE* out, int32_t frames);
  void ProcessBlock(const BYTE* in, BYTE* out, int32_t frames);

  std::shared_ptr<VstPlugin> plugin_;
  PinFormat input_;
  PinFormat output_;
  // The plug-in's planar channels, kVstBlockFrames each, made when streaming starts.
  std::vector<float> buffers_;
  float* inputs_[2] = {};
  float* outputs_[2] = {};
};
