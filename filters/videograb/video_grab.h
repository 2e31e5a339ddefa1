// VideoGrabFilter: passes video through unchanged and reports through its own IMediaSeeking how far
// the stream has come (counted frames, bytes at the bit rate, or the latest time stamp) and the
// upstream duration read at connection.
#pragma once

#include <atomic>

#include "dshow/transinplace.h"
#include "filters/videograb/video_grab_interface.h"

class VideoGrabFilter final : public CTransInPlaceFilter, public IMediaSeeking {
 public:
  static constexpr DWORD kCapabilities = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;

  VideoGrabFilter(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receiver) override;
  HRESULT StartStreaming() override;
  HRESULT Transform(IMediaSample* sample) override;

  // IMediaSeeking: only the capabilities, the duration and the current position are answered.
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOINTERFACE; }
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOINTERFACE; }
  STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOINTERFACE; }
  STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOINTERFACE; }
  STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOINTERFACE; }
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOINTERFACE; }
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOINTERFACE; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOINTERFACE; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOINTERFACE; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOINTERFACE; }
  STDMETHODIMP SetRate(double) override { return E_NOINTERFACE; }
  STDMETHODIMP GetRate(double*) override { return E_NOINTERFACE; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOINTERFACE; }

 private:
  HRESULT ReadUpstreamDuration(IPin* upstream);

  // Atomics: the delivery thread counts while the application reads.
  std::atomic<REFERENCE_TIME> frameTime_{0};
  std::atomic<DWORD> bitRate_{0};
  std::atomic<DWORD> frames_{0};
  std::atomic<LONGLONG> bytes_{0};
  std::atomic<bool> timeStampMode_{false};
  std::atomic<REFERENCE_TIME> latestStart_{0};
  std::atomic<REFERENCE_TIME> duration_{0};
};
