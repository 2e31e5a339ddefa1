// CWrapperSource: a push source that reads any sound file a stream-manager reader reads. A chain
// from the reader to the buffer renderer decodes the file; the pin pulls the PCM from the
// renderer, widening 3- to 5-channel sources to six and reordering 6-channel AIFF material.
#pragma once

#include <memory>
#include <string>

#include "com/com_ptr.h"
#include "common/stream/buffer_client.h"
#include "common/stream/chain_manager_interface.h"
#include "common/stream/held.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"
#include "dshow/source.h"
#include "filters/common/channel_converters.h"
#include "filters/common/seeking_source_pin.h"
#include "filters/wrapper_source/wrapper_source_interface.h"

class CWrapperSource;

class CWrapperSourcePin final : public CSeekingSourcePin, public IWrapperDuration {
 public:
  // One delivery buffer of at most this many bytes, a whole number of frames.
  static constexpr DWORD kBufferBytes = 16384;

  CWrapperSourcePin(HRESULT* result, CWrapperSource* filter);

  // The duration interface's unknown is the pin's, whose count is the filter's.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetDuration(int64_t* duration) override;
  using CSourceSeeking::GetDuration;

  HRESULT GetMediaType(CMediaType* mt) override;
  using CSourceStream::GetMediaType;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;

  // The seeking range of a loaded file.
  void SetDuration(REFERENCE_TIME duration);

 protected:
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;
  HRESULT OnThreadDestroy() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  HRESULT NegotiateBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);

  vs::com::ComPtr<IWrapperStream> stream_;
  DWORD bytesPerSecond_ = 0;
};

class CWrapperSource final : public CSource,
                             public IFileSourceFilter,
                             public IWrapperStream,
                             public IWrapperSource,
                             public IWrapperRawFormat,
                             public IWrapperProjectFile,
                             private IWorkerCallback {
 public:
  // The longest file name, in characters and in bytes of its converted form with the terminator.
  static constexpr size_t kMaxName = 260;

  CWrapperSource(IUnknown* outer, HRESULT* result);
  ~CWrapperSource() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;

  // IWrapperStream
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP StartChain() override;
  STDMETHODIMP StopChain() override;
  STDMETHODIMP RestartChain() override;
  STDMETHODIMP ReadData(BYTE* buffer, DWORD size, LONG* bytes) override;

  // IWrapperSource
  STDMETHODIMP GetReaderClass(DWORD* low, DWORD* high) override;
  STDMETHODIMP GetFileInfo(IStreamObject** settings) override;
  STDMETHODIMP GetDefaultParams(IStreamObject** params) override;
  STDMETHODIMP GetFormatType(char* buffer, LONG size) override;
  STDMETHODIMP GetFormatName(char* buffer, LONG size) override;
  STDMETHODIMP SetReaderClass(DWORD low, DWORD high) override;
  STDMETHODIMP GetFileTypeName(char* buffer, LONG size) override;
  STDMETHODIMP GetBitsPerSample(WORD* bits) override;
  STDMETHODIMP GetSourceFormat(WaveFormat* format) override;
  STDMETHODIMP SetRawConfig(IStreamObject* settings) override;
  STDMETHODIMP GetKeepChannels(LONG* keep) override;
  STDMETHODIMP SetKeepChannels(LONG keep) override;
  STDMETHODIMP GetChannelAssignMode(LONG* mode) override;
  STDMETHODIMP SetChannelAssignMode(LONG mode) override;

  // IWrapperRawFormat
  STDMETHODIMP ApplyRawFormat(DWORD low, DWORD high, LONG* result) override;
  // IWrapperProjectFile
  STDMETHODIMP GetProjectFileType(LONG* type) override;

 private:
  LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) override;
  // Raise CVsSSException.
  void LoadChain(const std::string& path, const AM_MEDIA_TYPE* mt);
  void DropChain();
  // The chain's reader: its class, its stream and its attributes.
  StreamId ReaderClass();
  template <class T>
  vs::Held<T> FindInChain(const StreamId& id);
  // The format the reader's stream delivers; raises E_FAIL without one.
  WaveFormat ReaderFormat();
  HRESULT AttributeText(const char* key, char* buffer, LONG size);
  // A worker command to the chain's worker, waiting for its result.
  HRESULT SendChain(WORD command);
  // Takes the reader's changed RAW layout: the media type and the duration follow.
  void TakeChangedFormat();
  void SetMediaTypeFrom(const WaveFormat& format);
  REFERENCE_TIME ChainDuration();

  CWrapperSourcePin* pin_ = nullptr;
  vs::Held<IChainManager> chain_;
  vs::Held<IStreamWorker> chainWorker_;
  vs::Held<IBufferOutClient> bufferClient_;
  CMediaType mediaType_;
  std::string fileName_;
  StreamId readerClass_;
  vs::Held<IStreamWorker> worker_;
  std::unique_ptr<ChannelExpander> channelExpander_;
  std::unique_ptr<ChannelReorder> channelReorderer_;
  WaveFormat outputFormat_;
  WaveFormat sourceFormat_;
  LONG keepChannels_ = 0;
  LONG channelAssignMode_ = 2;
};
