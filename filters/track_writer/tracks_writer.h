// CTracksWriter: the renderer at the end of the graphs that turn audio into new track data. It
// writes what reaches it into temporary data files with their peak files, interleaved or one mono
// stream per channel, and leaves the files to whoever reads their names.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "dshow/renderer.h"
#include "engine/core/channel_files.h"
#include "engine/core/stream_interfaces.h"
#include "filters/track_writer/tracks_writer_interface.h"

class CTracksWriter final : public CBaseRenderer, public ITracksWriter, public IMediaSeeking {
 public:
  CTracksWriter(IUnknown* outer, HRESULT* result);
  ~CTracksWriter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // ITracksWriter
  STDMETHODIMP GetDataFileName(char* buffer, DWORD size) override;
  STDMETHODIMP GetPeakFileName(char* buffer, DWORD size) override;
  STDMETHODIMP GetFormat(WAVEFORMATEX* format) override;
  STDMETHODIMP_(int64_t) GetLength() override;
  STDMETHODIMP SetSplitTag(DWORD low, DWORD high) override;
  STDMETHODIMP GetChannelDataFileName(LONG channel, char* buffer, DWORD size) override;
  STDMETHODIMP GetChannelPeakFileName(LONG channel, char* buffer, DWORD size) override;
  STDMETHODIMP ResetLength() override;

  // IMediaSeeking: the upstream duration and the position written.
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT OnStartStreaming() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT OnStopStreaming() override;

 private:
  bool SplitMode() const { return splitLow_ == kSplitTagLow && splitHigh_ == kSplitTagHigh; }
  // Posts EC_ERRORABORT with a failed result; the result either way.
  HRESULT AbortOnFailure(HRESULT result);
  void CloseStreams();
  void OpenStreams();
  HRESULT CopyName(LONG channel, bool peak, char* buffer, DWORD size);

  ChannelFiles files_;
  DWORD splitLow_ = 0;
  DWORD splitHigh_ = 0;
  GUID upstreamTimeFormat_ = GUID_NULL;
  LONGLONG upstreamDuration_ = 0;
  uint64_t bytesWritten_ = 0;
  WaveFormat format_;
  bool executionStateSet_ = false;
};
