// RpxEncoderFilter: a sink that writes the PCM arriving on its pin, as it comes, into an IC recorder
// voice file through the layer's codec library, continuing the voice file at its probe path when
// there is one; with its input pin and its recording-type page.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dshow/base_pin.h"
#include "filters/common/encoder_sink_filter.h"
#include "media/krucodec/kru_codec.h"
#include "media/wave_format.h"
#include "filters/icrec_encoder/rpx_encoder_interface.h"
#include "filters/common/settings_page.h"

class RpxEncoderFilter;

class RpxEncoderInputPin final : public CBaseInputPin {
 public:
  RpxEncoderInputPin(RpxEncoderFilter* filter, CCritSec* lock, HRESULT* result);
  ~RpxEncoderInputPin() override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

  // From the filter leaving the stopped state: a recording into `path` of `type`, continuing the
  // voice file at `probePath` when it holds one. A previous recording is closed first.
  HRESULT OpenCodecStream(const std::string& path, const std::string& probePath, int type);
  const WAVEFORMATEX& Format() const { return format_; }

 private:
  // Finishes a recording that took samples, cancels one that took none; frees the instance.
  void CloseRecording();

  RpxEncoderFilter* owner_;
  WAVEFORMATEX format_{};
  bool ended_ = true;
  bool wrote_ = false;
  std::unique_ptr<CKruInstance> instance_;
  CKruEncoder* encoder_ = nullptr;
  uint8_t appendInfo_[CKruInstance::kAppendInfoSize] = {};
  CCritSec receiveLock_;
};

// The recording stays open at Stop: only the end of the stream or the next start closes it.
class RpxEncoderFilter final : public EncoderSinkFilter, public IRpxEncoder {
 public:
  RpxEncoderFilter(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN

  // IPersistStream: the recording type.
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  // IRpxEncoder
  STDMETHODIMP_(int) GetMode() override;
  STDMETHODIMP SetMode(int mode) override;
  STDMETHODIMP GetDescription(LPWSTR* text) override;
  STDMETHODIMP_(int) IsModeValid() override;
  STDMETHODIMP SetProbePath(const char* path) override;
  STDMETHODIMP GetEditorVersion(LPWSTR* text) override;


 private:
  CBasePin* InputPin() override { return pin_.get(); }
  HRESULT QueryEncoderInterface(REFIID riid, void** object) override;
  HRESULT OpenEncoder() override;

  std::unique_ptr<RpxEncoderInputPin> pin_;
  std::string probePath_;  // UTF-8
  std::atomic<int> mode_{36};
};

class RpxEncoderPropertyPage final : public SettingsPropertyPage<IRpxEncoder> {
 public:
  static constexpr int kButtons[4] = {1000, 1001, 1002, 1003};

  explicit RpxEncoderPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) { return Create<RpxEncoderPropertyPage>(outer, result); }

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Initialise();
};
