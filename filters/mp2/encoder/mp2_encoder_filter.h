// Mp2EncoderFilter: a sink that encodes 16-bit PCM into an MPEG audio layer II file, with its
// input pin and its bit-rate page.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dshow/base_pin.h"
#include "filters/common/encoder_sink_filter.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"
#include "common/mp2/mp2_frame_encoder.h"
#include "filters/common/settings_page.h"

class Mp2EncoderFilter;

class Mp2EncoderInputPin final : public CBaseInputPin {
 public:
  Mp2EncoderInputPin(Mp2EncoderFilter* filter, CCritSec* lock, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

  // From the filter, on the control thread.
  HRESULT Start(const char* path, int bitrateKbps);
  // Encodes what waits, writes out and closes the file; no EC_COMPLETE.
  void Finish();
  const WAVEFORMATEX& format() const { return format_; }

 private:
  // Appends samples to the frame and encodes each frame that fills; null pads the frame.
  HRESULT Consume(const BYTE* data, long bytes);
  int FrameSamples() const { return format_.nChannels == 1 ? 1152 : 2304; }

  Mp2EncoderFilter* owner_;
  WAVEFORMATEX format_{};
  int16_t frame_[2304] = {};
  int waiting_ = 0;
  bool ended_ = false;
  CCritSec receiveLock_;
  Mp2FrameEncoder encoder_;
};

class Mp2EncoderFilter final : public EncoderSinkFilter, public IMp2EncoderSettings {
 public:
  Mp2EncoderFilter(IUnknown* outer, HRESULT* result);
  ~Mp2EncoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN

  STDMETHODIMP Stop() override;
  // IPersistStream: the bit rate.
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  // IMp2EncoderSettings
  STDMETHODIMP_(const WAVEFORMATEX*) GetInputFormat() override;
  STDMETHODIMP_(int*) GetBitRateVariable() override { return &bitrate_; }
  STDMETHODIMP GetDescription(LPWSTR* text) override;
  STDMETHODIMP_(int) IsBitRateSupported() override;

  int bitrate() const;

 private:
  CBasePin* InputPin() override { return pin_.get(); }
  HRESULT QueryEncoderInterface(REFIID riid, void** object) override;
  HRESULT OpenEncoder() override;

  std::unique_ptr<Mp2EncoderInputPin> pin_;
  alignas(int) int bitrate_ = 128;
  bool encoderOpen_ = false;
};

class Mp2EncoderPropertyPage final : public SettingsPropertyPage<IMp2EncoderSettings> {
 public:
  explicit Mp2EncoderPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) { return Create<Mp2EncoderPropertyPage>(outer, result); }

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void FillList();

  int* bitrate_ = nullptr;
};
