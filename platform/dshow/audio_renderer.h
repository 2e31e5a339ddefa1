// The audio renderers: the DirectSound renderer and the WaveOut renderer play PCM (8, 16, 24 or
// 32 bits, or 32-bit float) through their device family. Each is the graph's reference clock, its
// time driven by the device's position, and has a volume and balance applied to the samples. The
// device paces the stream: a sample is written when it arrives, waiting for room in the device.
#pragma once

#include <atomic>
#include <memory>

#include "dshow/audio_clock.h"
#include "dshow/audio_sink.h"
#include "dshow/basic_audio.h"
#include "dshow/renderer.h"

inline constexpr CLSID CLSID_DSoundRender = {0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr CLSID CLSID_AudioRender = {0xE30629D1, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

namespace vs::dshow {

class AudioRenderer : public CBaseRenderer, public IReferenceClock, public IBasicAudio {
 public:
  AudioRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result);
  ~AudioRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IReferenceClock
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) override;
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HANDLE semaphore,
                              DWORD_PTR* cookie) override;
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

  // IBasicAudio
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;
  STDMETHODIMP put_Volume(LONG volume) override;
  STDMETHODIMP get_Volume(LONG* volume) override;
  STDMETHODIMP put_Balance(LONG balance) override;
  STDMETHODIMP get_Balance(LONG* balance) override;

  // The device opens on the pause from stopped, and plays while the filter runs.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  // Paused after running, the device holds what it was given: the pause is complete at once.
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  // The end of the stream is reported once what was written has been heard.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 protected:
  virtual HRESULT OpenSink(const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) = 0;

 private:
  std::shared_ptr<AudioSink> Sink();
  bool DevicePosition(REFERENCE_TIME* played);
  void ApplyVolume(BYTE* data, LONG bytes) const;

  CCritSec m_stateLock;
  WAVEFORMATEX m_format{};
  bool m_formatChanged = true;
  std::atomic<bool> m_pausedFromRun{false};
  std::mutex m_sinkLock;  // guards the pointer only; the sink guards itself
  std::shared_ptr<AudioSink> m_sink;
  std::atomic<DWORD> m_rate{0};  // bytes per second of the open sink, for the clock's thread
  CAMEvent m_abort{TRUE};
  std::atomic<LONG> m_volume{0};
  std::atomic<LONG> m_balance{0};
  std::vector<BYTE> m_scratch;
  AudioClock m_clock;
};

class DSoundRenderer final : public AudioRenderer {
 public:
  DSoundRenderer(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  // The device to open; null (the default) is the default device.
  void SetDevice(const GUID* device);

 protected:
  HRESULT OpenSink(const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) override;

 private:
  bool m_haveDevice = false;
  GUID m_device = GUID_NULL;
};

class WaveOutRenderer final : public AudioRenderer {
 public:
  WaveOutRenderer(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  // The device to open; WAVE_MAPPER (the default) is the default device.
  void SetDevice(UINT deviceId) { m_device = deviceId; }

 protected:
  HRESULT OpenSink(const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) override;

 private:
  UINT m_device = WAVE_MAPPER;
};

}  // namespace vs::dshow
