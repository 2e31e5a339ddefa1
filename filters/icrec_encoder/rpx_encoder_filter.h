// RpxEncoderFilter: a sink that writes the PCM arriving on its pin, as it comes, into an IC recorder
// voice file through the layer's codec library, continuing the voice file at its probe path when
// there is one; with its input pin and its recording-type page.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dshow/base_pin.h"
#include "dshow/persist_stream.h"
#include "dshow/seeking.h"
#include "filters/common/sink_filter_support.h"
#include "media/kru_codec.h"
#include "media/wave_format.h"
#include "filters/icrec_encoder/rpx_encoder_interface.h"
#include "ui/property_page.h"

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

class RpxEncoderFilter final : public CBaseFilter,
                               public IFileSinkFilter,
                               public ISpecifyPropertyPages,
                               public CPersistStream,
                               public IRpxEncoder {
 public:
  static constexpr size_t kMaxName = 260;

  RpxEncoderFilter(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // IPersistStream: the recording type, 4 bytes.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  int SizeMax() override { return 4; }
  // IRpxEncoder
  STDMETHODIMP_(int) GetMode() override;
  STDMETHODIMP SetMode(int mode) override;
  STDMETHODIMP GetDescription(LPWSTR* text) override;
  STDMETHODIMP_(int) IsModeValid() override;
  STDMETHODIMP SetProbePath(const char* path) override;
  STDMETHODIMP GetEditorVersion(LPWSTR* text) override;

  // The end of the stream reached the pin: EC_COMPLETE now when running, else at Run.
  void Complete(HRESULT result);

 private:
  CCritSec filterLock_;
  std::unique_ptr<RpxEncoderInputPin> pin_;
  PositionPassThrough position_;
  std::string fileName_;   // UTF-8
  std::string probePath_;  // UTF-8
  std::atomic<int> mode_{36};
  PendingCompletion completion_;
};

class RpxEncoderPropertyPage final : public CBasePropertyPage {
 public:
  static constexpr int kButtons[4] = {1000, 1001, 1002, 1003};

  explicit RpxEncoderPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Initialise();

  IRpxEncoder* encoder_ = nullptr;
};
