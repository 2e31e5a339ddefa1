// The generator source filter: one output pin with its own streaming thread that computes the
// synth's sound a buffer at a time (one second of PCM, or one MS ADPCM block through the
// compression manager) for the set length and then ends the stream. The pin reconnects itself
// through the graph when the format changes while it is connected; every run and every seek starts
// at frame 0; sample and media times are contiguous from 0.
//
// Lock order: the filter state lock (also the synth's lock) before the pin-state lock and before
// the stream's shared-state lock.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "dshow/dynamic_pin.h"
#include "dshow/persist_stream.h"
#include "dshow/seeking.h"
#include "dshow/setup.h"
#include "dshow/thread.h"
#include "effects/framework/effect_module.h"
#include "effects/generator/generator_synth.h"
#include "media/acm/acm.h"

// The synth factory of a generator whose synth is `S`.
template <typename S>
std::unique_ptr<GeneratorSynth> MakeSynth(CCritSec* lock) {
  return std::make_unique<S>(lock);
}

// What a generator tells the shared filter about itself.
struct GeneratorInfo {
  const char* objectName;  // for debugging
  const CLSID* filterClsid;
  const CLSID* pageClsid;
  const char16_t* pinName;  // e.g. u"Tone Stream"
  int recordSize;           // the largest record WriteToStream writes, without the header
};

// The filter row's setup data of every generator: one output pin "Output" of audio, merit 0x400000.
AMOVIESETUP_FILTER GeneratorSetup(const CLSID* clsid, const char16_t* name);

class GeneratorFilter;
class GeneratorStream;

// The pin's seeking: its duration is the synth's; any change of start, stop or rate restarts the
// sound at frame 0. Lives inside the filter, whose count it shares.
class GeneratorSeeking final : public CSourceSeeking {
 public:
  GeneratorSeeking(IUnknown* owner, HRESULT* result, CCritSec* lock, GeneratorStream* stream);
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  // The connected length of a generator that reports its own end (start 0, duration and stop).
  void SetRange(REFERENCE_TIME duration);

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override;

 private:
  GeneratorStream* stream_;
};

class GeneratorStream final : public CDynamicOutputPin, public CAMThread {
 public:
  GeneratorStream(HRESULT* result, GeneratorFilter* filter, LPCWSTR pinName, std::unique_ptr<GeneratorSynth> synth);
  ~GeneratorStream() override;

  // The pin's number as text ("1").
  STDMETHODIMP QueryId(LPWSTR* id) override;

  HRESULT Active() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT BreakConnect() override;

  // Stop, exit and the end of the thread: the first failing command's result.
  HRESULT DestroyThread();
  // A running thread flushes downstream and starts again from frame 0.
  HRESULT RestartAfterSeek();
  // The next pass of the loop reconnects with the offered type first.
  void SetReconnect() { reconnect_ = true; }

  GeneratorSynth* Synth() const { return synth_.get(); }
  GeneratorSeeking* Seeking() { return &seeking_; }

 protected:
  DWORD ThreadProc() override;

 private:
  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Call(Command command) { return static_cast<HRESULT>(CallWorker(command)); }
  HRESULT ProcessingLoop();
  HRESULT FillBuffer(IMediaSample* sample);
  // The connected format's first 18 bytes.
  WAVEFORMATEX ConnectedFormat() const;
  // The 16-bit PCM that an ADPCM format is made from.
  static WAVEFORMATEX PcmSourceOf(const WAVEFORMATEX& adpcm);
  HRESULT OfferedType(CMediaType* mt);
  // The run's end by a failure: the graph's owner hears EC_ERRORABORT with the code.
  void Fatal(HRESULT hr);
  void CloseAcm();

  GeneratorFilter* filter_;
  std::atomic<bool> reconnect_{false};
  CCritSec shared_;  // guards the fields below
  GeneratorSeeking seeking_;
  REFERENCE_TIME nextStart_ = 0;
  HACMSTREAM acm_ = nullptr;
  DWORD tempPcmSize_ = 0;
  bool firstDelivered_ = false;
  LONGLONG nextMediaStart_ = 0;
  std::unique_ptr<GeneratorSynth> synth_;
  std::vector<BYTE> tempPcm_;
};

// The filter every generator plug-in builds on; each adds its parameter interface (see
// GeneratorFilterOf) and its record.
class GeneratorFilter : public CBaseFilter, public CPersistStream, public ISpecifyPropertyPages {
 public:
  using SynthFactory = std::unique_ptr<GeneratorSynth> (*)(CCritSec* lock);
  GeneratorFilter(const GeneratorInfo& info, IUnknown* outer, HRESULT* result, SynthFactory makeSynth);
  ~GeneratorFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  STDMETHODIMP GetPages(CAUUID* pages) override;

  // The header: an optional '-' and digits ended by NUL, tab, line feed, carriage return or space
  // (anything else is VFW_E_INVALID_FILE_FORMAT), then the generator's record.
  STDMETHODIMP Load(IStream* stream) override;
  int SizeMax() override { return info_.recordSize; }
  DWORD GetSoftwareVersion() override { return 1; }

  HRESULT AddPin(GeneratorStream* stream);
  HRESULT RemovePin(GeneratorStream* stream);
  // A connected pin reconnects before its next buffer.
  void MarkReconnect();

  CCritSec* StateLock() { return &stateLock_; }
  GeneratorSynth* Synth() const { return synth_; }
  GeneratorStream* Stream() const;
  // For a generator that reports its connected length through seeking.
  virtual void OnConnected(const WAVEFORMATEX&) {}

 protected:
  // The format setters the editor uses: each refuses a value no stream can carry and marks the
  // pin for reconnection.
  HRESULT ApplyBits(int bits);
  HRESULT ApplyChannels(int channels);
  HRESULT ApplyRate(int rate);
  HRESULT ApplyOutputFormat(int format);
  HRESULT ReadDuration(REFERENCE_TIME* duration);

  const GeneratorInfo& info_;

 private:
  friend class GeneratorStream;
  CCritSec pinsLock_;
  CCritSec stateLock_;
  CAMEvent stopping_;
  std::vector<GeneratorStream*> pins_;
  GeneratorSynth* synth_ = nullptr;
  EffectModuleObject alive_;
};

// A generator filter answering `Interface`, with the methods every generator interface shares.
template <typename Interface>
class GeneratorFilterOf : public GeneratorFilter, public Interface {
 public:
  using GeneratorFilter::GeneratorFilter;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == vs::com::IidOf<Interface>()) return GetInterface(static_cast<Interface*>(this), object);
    return GeneratorFilter::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP GetBitsPerSample(int* bits) override { return Read(bits, &GeneratorSynth::bits); }
  STDMETHODIMP SetBitsPerSample(int bits) override { return ApplyBits(bits); }
  STDMETHODIMP GetChannelSelect(BYTE* select) override { return Read(select, &GeneratorSynth::channelSelect); }
  STDMETHODIMP GetChannelLayout(int* layout) override { return Read(layout, &GeneratorSynth::layout); }
  STDMETHODIMP SetChannelLayout(int layout) override { return Write(&GeneratorSynth::layout, layout); }
  STDMETHODIMP GetChannels(int* channels) override { return Read(channels, &GeneratorSynth::channels); }
  STDMETHODIMP SetChannels(int channels) override { return ApplyChannels(channels); }
  STDMETHODIMP GetSampleRate(int* rate) override { return Read(rate, &GeneratorSynth::rate); }
  STDMETHODIMP SetSampleRate(int rate) override { return ApplyRate(rate); }
  STDMETHODIMP GetLength(LONGLONG* frames) override { return Read(frames, &GeneratorSynth::length); }
  STDMETHODIMP SetLength(LONGLONG frames) override { return Write(&GeneratorSynth::length, frames); }
  STDMETHODIMP GetOutputFormat(int* format) override { return Synth()->GetOutputFormat(format); }
  STDMETHODIMP SetOutputFormat(int format) override { return ApplyOutputFormat(format); }
  STDMETHODIMP GetDuration(REFERENCE_TIME* duration) override { return ReadDuration(duration); }

 protected:
  template <typename Out, typename Field>
  HRESULT Read(Out* out, Field GeneratorSynth::*field) {
    if (!out) return E_POINTER;
    CAutoLock lock(StateLock());
    *out = static_cast<Out>(Synth()->*field);
    return S_OK;
  }
  template <typename Field, typename In>
  HRESULT Write(Field GeneratorSynth::*field, In value) {
    CAutoLock lock(StateLock());
    Synth()->*field = static_cast<Field>(value);
    return S_OK;
  }
  // A field of the generator's own synth `S`.
  template <typename S, typename T>
  HRESULT ReadOf(T* out, T S::*field) {
    if (!out) return E_POINTER;
    CAutoLock lock(StateLock());
    *out = static_cast<S*>(Synth())->*field;
    return S_OK;
  }
  template <typename S, typename T>
  HRESULT WriteOf(T S::*field, T value) {
    CAutoLock lock(StateLock());
    static_cast<S*>(Synth())->*field = value;
    return S_OK;
  }
  // The channel select kept as a flag byte.
  HRESULT WriteSelect(int select) { return Write(&GeneratorSynth::channelSelect, static_cast<BYTE>(select)); }
};
