// CDivideFileFilter: a renderer that writes the audio it receives into numbered sound files in one
// folder, starting a new file at each divide point, through the stream manager's writers;
// CDivideFilePropertyPage shows the writer's own settings window.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/stream/held.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"
#include "dshow/renderer.h"
#include "filters/common/channel_converters.h"
#include "filters/divide_file/divide_file_interface.h"
#include "filters/divide_file/divide_sink.h"
#include "filters/stream_chain/settings_window_page.h"

class CDivideFileFilter final : public CBaseRenderer,
                                public IDivideFile,
                                public ISpecifyPropertyPages,
                                private IWorkerCallback {
 public:
  CDivideFileFilter(IUnknown* outer, HRESULT* result);
  ~CDivideFileFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IDivideFile
  STDMETHODIMP AddDividePoint(int64_t frame) override;
  STDMETHODIMP ClearDividePoints() override;
  STDMETHODIMP SetFolder(const char* folder) override;
  STDMETHODIMP SetBits(WORD bits) override;
  STDMETHODIMP SetOutputType(LONG type) override;
  STDMETHODIMP_(LONG) GetMp3Bitrates(LONG sampleRate, LONG channels, LONG* rates) override;
  STDMETHODIMP SetWaveFormat(const WaveFormat* format) override;
  STDMETHODIMP SetFormat(const WaveFormat* format) override;
  STDMETHODIMP_(LONG) GetDividePointCount() override;
  STDMETHODIMP_(HWND) CreateSettingsWindow(HWND parent, const RECT* rect, HINSTANCE instance, DWORD flags) override;
  STDMETHODIMP SaveSettings() override;
  STDMETHODIMP GetSettingsText(char* buffer, LONG size) override;
  STDMETHODIMP_(LONG) GetSettingsState() override;
  STDMETHODIMP SetChannelMask(DWORD mask) override;

  STDMETHODIMP GetPages(CAUUID* pages) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT OnStartStreaming() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT OnStopStreaming() override;

 private:
  friend class DivideSink;

  // The output type's file name format and writer class; a type outside the table has neither.
  struct OutputType {
    const char* nameFormat;
    StreamId writer;
  };
  static OutputType TypeOf(LONG type);

  LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) override;
  // The next entry after the current point, skipping repeats of it; -1 when none is left.
  int64_t NextDividePoint();
  // Waits for the chain's report; false when it did not come.
  bool WaitForChain();
  // Posts EC_ERRORABORT with a failed result; the result either way.
  HRESULT AbortOnFailure(HRESULT result);
  // Closes an unfinished file when the chain did not report: the run fails.
  HRESULT ChainTimedOut();

  std::string folder_ = "C:\\sound";
  WaveFormat connection_;  // as the graph delivers it
  WaveFormat format_;      // as the files are written, after the channel handling
  WORD bits_ = 0;
  DWORD channelMask_ = kAllChannels;
  const WaveFormat* waveFormatOverride_ = nullptr;
  LONG outputType_ = kDivideWav;
  LONG fileNumber_ = 1;
  std::vector<int64_t> dividePoints_;
  size_t nextDivideIndex_ = 0;
  int64_t framesWritten_ = 0;
  std::atomic<int64_t> currentDividePoint_{-1};
  std::unique_ptr<ChannelSelector> selector_;
  std::unique_ptr<ChannelReorder> reorder_;
  DivideSink sink_{*this};
  vs::Held<IStreamWorker> worker_;
  HANDLE chainDone_ = nullptr;
  std::atomic<bool> discard_{false};
  // The streaming thread's sink operations against a stop from the application's thread.
  std::recursive_mutex sinkLock_;
};

class CDivideFilePropertyPage final : public CSettingsWindowPage {
 public:
  explicit CDivideFilePropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;

 protected:
  HWND CreateSettingsWindow(HWND parent, const RECT* rect) override;

 private:
  IDivideFile* filter_ = nullptr;
};
