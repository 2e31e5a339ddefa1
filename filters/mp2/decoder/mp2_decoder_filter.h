// Mp2DecoderFilter: a file source that reads an MPEG audio layer II file and delivers it as 16-bit
// PCM through one output pin; it reports the duration and does not seek.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dshow/persist_stream.h"
#include "dshow/source.h"
#include "filters/mp2/decoder/mp2_decoder_interface.h"

class Mp2DecoderFilter;

// Lives on two threads: the probe and the type negotiation run on the application's calls, the
// three protected methods serve the streaming thread.
class Mp2DecoderOutputPin final : public CSourceStream, public IMp2DecoderInfo {
 public:
  Mp2DecoderOutputPin(Mp2DecoderFilter* filter, HRESULT* result);

  // Routes the IUnknown methods, inherited through more than one base, to the owning object, so
  // that all interfaces share one identity.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetStreamInfo(Mp2StreamInfo* info) override;

  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // Probes `path` into the stream record; the probe's result.
  HRESULT Probe(const char* path, LONGLONG* duration);

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;

 private:
  // Not a counted reference. The base's m_pFilter is the same object, but only this type gives
  // access to fileName().
  Mp2DecoderFilter* owner_;
  // Replaced as a whole by a successful Probe; read and written under the filter's state lock.
  Mp2StreamInfo info_{};
  // Open only between OnThreadCreate and OnThreadDestroy, and used without a lock because Probe
  // works on a decoder of its own.
  Mp2FrameDecoder decoder_;
};

class Mp2DecoderFilter final : public CSource, public IFileSourceFilter, public IMediaSeeking, public CPersistStream {
 public:
  // Limit for the name given to Load: at most 260 UTF-16 units, and fewer than 260 bytes once
  // converted to UTF-8.
  static constexpr size_t kMaxName = 260;

  Mp2DecoderFilter(IUnknown* outer, HRESULT* result);
  ~Mp2DecoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;

  // IMediaSeeking: the duration only.
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // IPersistStream: Save writes the bit rate; Load reads the version stamp only.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  using CPersistStream::Load;
  HRESULT WriteToStream(IStream* stream) override;
  // Counts only what WriteToStream adds; the base class adds its 24-byte version stamp, for 28
  // bytes in all.
  int SizeMax() override { return 4; }

  // Returns a copy, so the caller can use the name after the lock is released.
  std::string fileName() const;

 private:
  Mp2DecoderOutputPin* pin_ = nullptr;  // owned by the base source
  // Guards fileName_ alone; mutable because the const fileName() locks it.
  mutable std::mutex nameLock_;
  std::string fileName_;
  // In 100-nanosecond units; 0 until a load succeeds, and unchanged by one that fails.
  LONGLONG duration_ = 0;
  // In kbit/s, copied from the pin's record on a successful load.
  uint32_t bitrate_ = 0;
};
