// MpegEncoderFilter: encodes uncompressed video and PCM audio into MPEG through the encoder
// library. With a file name set through IFileSinkFilter the library writes the file and the inputs
// end the graph's stream; without one the encoded bytes leave through "Output".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/base_pin.h"
#include "dshow/persist_stream.h"
#include "filters/media_common/owner_input_pin.h"
#include "filters/mpegencoder/mpeg_encoder_interface.h"
#include "filters/mpegencoder/pending_audio_ring.h"
#include "media/mpegencoder/mpeg_encoder_library.h"

class MpegEncoderFilter;

// The encoder library's operations, as the filter calls them; tests put their own in place.
struct MpegEncoderLibrary {
  decltype(&GoMotionCreateContext) createContext;
  decltype(&GoMotionDeleteContext) deleteContext;
  decltype(&OpenGoMotionEncoderEx) open;
  decltype(&GetGoMotionParamsEx) getParams;
  decltype(&CompressVideoFrame) compressVideo;
  decltype(&CompressAudioFrame) compressAudio;
  decltype(&CloseGoMotionEncoder) close;
};
const MpegEncoderLibrary& StandardMpegEncoderLibrary();

class MpegVideoInputPin final : public OwnerInputPin<MpegEncoderFilter> {
 public:
  MpegVideoInputPin(MpegEncoderFilter* owner, HRESULT* result) : OwnerInputPin(u"MPEG Video In", owner, result) {}

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;

  // The bitmap header of the connection's format (moved to offset 48 of the copy), or null.
  const BITMAPINFOHEADER* Header() const;

 private:
  std::vector<BYTE> format_;
};

class MpegAudioInputPin final : public OwnerInputPin<MpegEncoderFilter> {
 public:
  MpegAudioInputPin(MpegEncoderFilter* owner, HRESULT* result) : OwnerInputPin(u"MPEG Audio In", owner, result) {}

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;

  // The first 18 bytes of the accepted format.
  const WAVEFORMATEX& Format() const { return format_; }

 private:
  WAVEFORMATEX format_{};
};

class MpegOutputPin final : public CBaseOutputPin {
 public:
  static constexpr LONG kBufferBytes = 102400;

  MpegOutputPin(MpegEncoderFilter* owner, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Cuts `bytes` into samples stamped with their byte positions in the stream from `*position`
  // on, which moves past what was delivered. Stops at the first failure.
  void DeliverBytes(const BYTE* data, size_t bytes, uint32_t* position);

 private:
  MpegEncoderFilter* owner_;
  std::mutex delivery_;
};

class MpegEncoderFilter final : public CBaseFilter,
                                public IMpegEncoderParams,
                                public IMpegEncoderOptions,
                                public ISpecifyPropertyPages,
                                public CPersistStream,
                                public IFileSinkFilter {
 public:
  static constexpr size_t kMaxName = 260;
  static constexpr int kRingCapacity = 512;

  MpegEncoderFilter(IUnknown* outer, HRESULT* result, const MpegEncoderLibrary& library = StandardMpegEncoderLibrary());
  ~MpegEncoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IMpegEncoderParams
  STDMETHODIMP SetParams(const MpegEncoderParams* params) override;
  STDMETHODIMP GetParams(MpegEncoderParams* params) override;
  STDMETHODIMP_(LONG) IsVideoConnected() override { return videoPin_.IsConnected() ? 1 : 0; }
  STDMETHODIMP_(LONG) IsAudioConnected() override { return audioPin_.IsConnected() ? 1 : 0; }
  // IMpegEncoderOptions
  STDMETHODIMP SetOptions(LONG offerNoRecompression, LONG noRecompression) override;
  STDMETHODIMP GetNoRecompression(LONG* noRecompression) override;
  STDMETHODIMP GetOptions(LONG* offerNoRecompression, LONG* noRecompression) override;
  STDMETHODIMP GetDescriptionText(LPWSTR* text) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // IPersistStream: the 27 values after the version header.
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  int SizeMax() override { return static_cast<int>(sizeof(MpegEncoderParams)); }
  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;

  CCritSec* FilterLock() { return &filterLock_; }
  MpegVideoInputPin& VideoPin() { return videoPin_; }
  MpegAudioInputPin& AudioPin() { return audioPin_; }
  MpegOutputPin& OutputPin() { return outputPin_; }
  bool HasFileName();
  MpegEncoderParams CurrentParams();
  const WAVEFORMATEX& AudioFormat() const { return audioPin_.Format(); }

  // The encoding (from the pins and the state changes).
  int32_t StartEncoder();
  HRESULT EncodeVideoSample(IMediaSample* sample);
  HRESULT EncodeAudioSample(IMediaSample* sample);
  // Waits, outside the audio lock, while the held audio fills the ring and the video may still
  // drain it, until the filter stops.
  void WaitForRingSpace();
  HRESULT CheckEndOfStreams();
  void CloseEncoder();
  void ReportEncoderError(HRESULT hr);
  static int32_t WriteEncodedBytes(const void* data, int32_t bytes, void* filter);

  // Set by EndOfStream under the pin's receive lock.
  void SetVideoEnded();
  void SetAudioEnded() { audioEnded_ = true; }
  bool VideoEnded() const { return videoEnded_; }
  bool AudioEnded() const { return audioEnded_; }
  CCritSec& VideoLock() { return videoLock_; }
  CCritSec& AudioLock() { return audioLock_; }

 private:
  int32_t OpenEncoder();
  // The error of a failed library call: the thread's last system error as an HRESULT.
  static HRESULT LibraryError();
  void WakeRingWaiters();
  void SendComplete();
  void SendEncoderError(HRESULT hr);

  const MpegEncoderLibrary library_;
  CCritSec filterLock_;
  CCritSec videoLock_;
  CCritSec audioLock_;
  CCritSec endLock_;
  MpegVideoInputPin videoPin_;
  MpegAudioInputPin audioPin_;
  MpegOutputPin outputPin_;
  PendingAudioRing ring_{kRingCapacity};

  MpegEncoderParams params_{};
  std::string fileName_;  // UTF-8
  LONG offerNoRecompression_ = 0;
  LONG noRecompression_ = 0;

  // The encoding state.
  int32_t context_ = 0;
  std::atomic<bool> open_{false};
  MpegEncoderParams runParams_{};  // the settings the encoder was opened with
  std::atomic<int32_t> framesEncoded_{0};  // a repeated frame counts twice
  bool firstVideo_ = true;
  int64_t baseMs_ = 0;
  float frameRate_ = 29.97f;
  bool audioAtOpen_ = false;
  bool videoAtOpen_ = false;
  int64_t frameBytes_ = 0;
  std::atomic<REFERENCE_TIME> limitEnd_{0};
  REFERENCE_TIME lastAudioStart_ = -1;
  REFERENCE_TIME lastAudioStop_ = -1;
  std::atomic<bool> videoEnded_{true};
  std::atomic<bool> audioEnded_{true};
  uint32_t outputPosition_ = 0;
  std::atomic<bool> firstAudio_{true};
  std::atomic<bool> inAudio_{false};
  std::atomic<int32_t> status_{0};

  // Back-pressure of the ring.
  std::mutex ringWait_;
  std::condition_variable ringSpace_;
  std::atomic<bool> stopping_{true};

  // An end or the first error reached while paused is reported when the graph runs.
  std::mutex completion_;
  bool completePending_ = false;
  HRESULT pendingError_ = S_OK;
};
