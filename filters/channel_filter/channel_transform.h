// CChannelTransform: cuts the channels of PCM or float audio down to those a 5.1 mask names, or
// spreads 3 to 5 channels over the mask's positions; rate, type and depth pass unchanged.
#pragma once

#include <memory>

#include "common/wave/wave_format.h"
#include "dshow/transform.h"
#include "filters/channel_filter/channel_transform_interface.h"
#include "filters/common/channel_converters.h"

class CChannelTransform final : public CTransformFilter, public IChannelTransform {
 public:
  CChannelTransform(IUnknown* outer, HRESULT* result);
  ~CChannelTransform() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetChannelMask(DWORD mask) override;

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;

 private:
  // The positions the mask names: 6 for all.
  WORD MaskWidth() const;
  void MakeOutput();

  std::unique_ptr<ChannelExpander> expander_;
  std::unique_ptr<ChannelSelector> selector_;
  WaveFormat outputFormat_;
  WaveFormat inputFormat_;
  CCritSec lock_;
  DWORD channelMask_ = kAllChannels;
};
