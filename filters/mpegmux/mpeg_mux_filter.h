// MpegMuxFilter: multiplexes an MPEG video elementary stream ("Video") with MPEG audio or AC-3
// ("Audio") into an MPEG-1 system stream or an MPEG-2 program stream, written to the file named
// through IFileSinkFilter or delivered on "Output". The input pins scan and stamp what they
// receive (VideoScanner, AudioScanner); the writer thread writes the packets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"
#include "filters/media_common/seeking_pass_through.h"
#include "filters/mpegmux/es_scanner.h"
#include "filters/mpegmux/mpeg_mux_interface.h"
#include "filters/mpegmux/mux_writer_thread.h"
#include "filters/mpegmux/stream_muxer.h"

class MpegMuxFilter;

// What both input pins share: the buffer size, the staging of carried-over bytes, the range.
class MpegMuxInputPin : public CBaseInputPin {
 public:
  MpegMuxInputPin(MpegMuxFilter* filter, HRESULT* result, LPCWSTR name);
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT BreakConnect() override { return S_OK; }
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP EndOfStream() override;
  // Queues what is staged and marks the stream ended; once both ended, the output ends.
  virtual HRESULT EndOfStreamWork() = 0;

 protected:
  // Begins or ends a flush downstream, when connected, and here.
  HRESULT Flush(bool begin);
  // Moves past a finished range; S_FALSE when no range is left.
  HRESULT AdvanceRange();
  // The allocator's buffer size, or 0.
  LONG AllocatorBufferSize();
  HRESULT Stage(IMediaSample* sample, BYTE** source, uint32_t* length, bool* staged);
  HRESULT CarryOver(const BYTE* source, uint32_t length, uint32_t consumed, bool staged);
  // Holds this input while it is ahead of the other by more than the multiplexer allows.
  void WaitForTheOtherInput(bool video);
  // A sample that cannot be taken ends the run with EC_ERRORABORT; `hr` is returned.
  HRESULT Failed(HRESULT hr);

  MpegMuxFilter* m_pMux;
  LONG bufferSize_ = 4096;
  StagingBuffer staging_;
  RangeCursor range_;
  bool ended_ = false;
};

class MpegMuxVideoPin final : public MpegMuxInputPin {
 public:
  MpegMuxVideoPin(MpegMuxFilter* filter, HRESULT* result) : MpegMuxInputPin(filter, result, u"Video") {}
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  HRESULT EndOfStreamWork() override;

  int Kind() const { return kind_; }
  LONG BitRate() const { return bitRate_; }
  LONGLONG Duration() const { return scanner_.Clock(); }

 private:
  int kind_ = 1;
  LONG bitRate_ = 4000000;
  VideoScanner scanner_;
};

class MpegMuxAudioPin final : public MpegMuxInputPin {
 public:
  MpegMuxAudioPin(MpegMuxFilter* filter, HRESULT* result) : MpegMuxInputPin(filter, result, u"Audio") {}
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Active() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  HRESULT EndOfStreamWork() override;

  int Kind() const { return kind_; }
  LONG BitRate() const { return bitRate_; }

 private:
  int kind_ = 1;
  LONG bitRate_ = 192000;
  AudioScanner scanner_;
};

class MpegMuxOutputPin final : public CBaseOutputPin {
 public:
  MpegMuxOutputPin(MpegMuxFilter* filter, HRESULT* result);
  ~MpegMuxOutputPin() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT Active() override;
  // A file-writing graph completes once, while running: an end reached while paused is reported
  // at the next Run.
  void SendPendingEnd();

  // S_FALSE without a file name; the system's failure when the file cannot be opened.
  HRESULT OpenFile();
  void CloseFile();
  // To the file, else downstream in samples, else nowhere.
  HRESULT WriteData(const BYTE* bytes, uint32_t count);

 private:
  MpegMuxFilter* m_pMux;
  HANDLE file_ = nullptr;
  std::mutex endLock_;
  bool endPending_ = false;
  bool endSent_ = false;
};

class MpegMuxFilter final : public CBaseFilter, public IFileSinkFilter, public IMpegMuxControl {
 public:
  static constexpr size_t kMaxName = 260;
  static constexpr uint32_t kPacketSize = 2048;
  static constexpr uint32_t kPacketsPerPack = 16;

  MpegMuxFilter(IUnknown* outer, HRESULT* result);
  ~MpegMuxFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP_(void) SetAppend(BYTE append) override { append_ = append != 0; }
  STDMETHODIMP_(void) GetVideoDuration(LONGLONG* duration) override;
  STDMETHODIMP_(void) SetRanges(const MuxRangeList* ranges) override;

  // From the pins.
  HRESULT CreateMuxer();
  void FlushMuxer(bool wait);
  HRESULT NotifyWhileRunning(LONG code, LONG_PTR param1, LONG_PTR param2);
  // From the writer or an input: a write failed or a sample could not be taken, so this run ends
  // with EC_ERRORABORT instead of EC_COMPLETE.
  // Like the completion, the abort is reported while running: a failure while paused waits for Run.
  void WriteFailed(HRESULT hr);
  bool RunFailed();
  IStreamMuxer* Muxer() const { return muxer_.get(); }
  MuxWriterThread& Writer() { return writer_; }
  MpegMuxVideoPin& VideoPin() { return videoPin_; }
  MpegMuxAudioPin& AudioPin() { return audioPin_; }
  MpegMuxOutputPin& OutputPin() { return outputPin_; }
  CCritSec* StreamingLock() { return &streamingLock_; }
  const MuxRangeList& Ranges() const { return ranges_; }
  bool Appending() const { return append_; }
  const std::u16string& FileName() const { return fileName_; }
  bool Stopping() const { return stopping_; }
  // The video waits here until audio has come, has ended or is not connected.
  void OpenVideoGate();
  bool PassVideoGate();

 private:
  CCritSec filterLock_;
  CCritSec streamingLock_;
  MpegMuxVideoPin videoPin_;
  MpegMuxAudioPin audioPin_;
  MpegMuxOutputPin outputPin_;
  std::unique_ptr<IStreamMuxer> muxer_;
  MuxWriterThread writer_;
  MuxRangeList ranges_{MuxRange{}};
  SeekingPassThrough seeking_;
  std::mutex gateLock_;
  std::condition_variable gateOpened_;
  bool gateOpen_ = false;
  std::u16string fileName_;
  CMediaType fileType_;
  bool append_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex failureLock_;
  HRESULT failure_ = S_OK;
  bool failureReported_ = false;
  bool running_ = false;
};
