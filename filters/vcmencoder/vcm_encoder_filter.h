// VcmEncoderFilter: compresses 24-bit RGB video frames with a compressor of the video compression
// manager chosen by its four-character code, whose dialogs it shows on request.
#pragma once

#include <vector>

#include "dshow/transform.h"
#include "filters/vcmencoder/vcm_encoder_interface.h"
#include "media/vcm/vcm.h"

class VcmEncoderFilter final : public CTransformFilter, public IVcmCodecSelect, public IAMVfwCompressDialogs {
 public:
  // The compressor a new filter opens; it has no encoder here, so one must be chosen.
  static constexpr DWORD kDefaultCompressor = mmioFOURCC('i', 'v', '5', '0');

  explicit VcmEncoderFilter(IUnknown* outer);
  ~VcmEncoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IVcmCodecSelect
  STDMETHODIMP SetCompressor(DWORD fourcc) override;
  // IAMVfwCompressDialogs
  STDMETHODIMP ShowDialog(int dialog, HWND hwnd) override;
  STDMETHODIMP GetState(void*, int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetState(void*, int) override { return E_NOTIMPL; }
  STDMETHODIMP SendDriverMessage(int, long, long) override { return E_NOTIMPL; }

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  static BITMAPINFOHEADER* Header(const CMediaType& mt);

  HIC compressor_ = nullptr;
  CMediaType input_;
  CMediaType output_;
  CMediaType previous_;
  std::vector<BYTE> previousFrame_;
  // The largest compressed frame the compressor announced for the input.
  DWORD outputCapacity_ = 0;
  LONG frameNumber_ = 0;
  DWORD quality_ = 0;
  DWORD keyFrameRate_ = 0;
};
