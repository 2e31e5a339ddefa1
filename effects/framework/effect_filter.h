// The effect filter: the transform filter every effect plug-in exposes. It accepts uncompressed
// audio (16-bit PCM or 32-bit float, 1, 2 or 6 channels), hands the samples to its parameter object,
// which owns the effect's core, and delivers the result. Besides that it answers the parameter
// interface, ISpecifyPropertyPages, IPersistStream, IEffectPresets and, where the effect has it,
// IEffectDirectProcess. Two variants: the copy filter (separate output buffers, any number of
// frames out, a drain at the end of the stream) and the in-place filter (each sample changed where
// it lies and passed on).
//
// The contract every plug-in builds on:
// - Process (flag, in, &inFrames, out, &outFrames) (copy) and Process (flag, buffer, &frames)
//   (in-place): flag 0 discontinuity, 1 continuation, 2 drain (copy variant only; no input). On
//   entry inFrames is the whole input frames offered and outFrames the output capacity; on return
//   they hold the frames consumed and produced. Result: negative on failure, 1 (S_FALSE) when a
//   drain has nothing more, else 0. A core never writes beyond the capacity it is given.
// - Copy-variant Receive: a core may consume fewer frames than offered; while input remains the
//   loop goes on with a fresh output buffer (no times, flags or media type), as long as each pass
//   consumed or produced at least one frame. A pass that did neither ends the loop: a trailing
//   partial frame is dropped, and whole frames left over make Receive return E_FAIL with a debug
//   line, so a loss is never silent.
// - EndOfStream drains with fresh empty buffers until the hook returns 1, delivering every
//   non-empty result; a pass that returns 0 and produces nothing ends the drain as 1 would.
//   End-of-stream is passed downstream in every case, after a failure too, and the first failure
//   is returned.
// - Output buffers are 4 x the input allocator's buffer size unless the parameter object's
//   SetOutputAllocator asks for another size; a granted size under 512 bytes is E_FAIL.
// - In-place variant: Transform's S_FALSE drops the sample and Receive answers S_OK.
// - Parameters move only through the parameter object: the UI thread writes under its lock, the
//   streaming thread takes them once per block with GetParamsIfChanged; the core belongs to the
//   streaming thread.
// - Each plug-in's parameter interface, and any other interface of its own, is declared once, with
//   its IID and full slot order, in a header of its own under effects/interfaces/ (headers only);
//   hosts include those headers and never re-declare an interface in part.
// - The processing cores derive from SampleEngine (common/dsp/sample_engine.h).
#pragma once

#include "dshow/setup.h"
#include "dshow/transinplace.h"
#include "effects/framework/effect_module.h"
#include "effects/framework/effect_params.h"
#include "effects/interfaces/effect_direct_process.h"
#include "effects/interfaces/effect_presets.h"

// What an effect tells the shell about itself.
struct EffectInfo {
  const char* objectName;  // for debugging
  const CLSID* filterClsid;
  const CLSID* pageClsids;
  int pageCount;
  const AMOVIESETUP_FILTER* setup;
  bool directProcess;  // answers IEffectDirectProcess (in-place variant)
};

// The input the shell accepts; E_INVALIDARG for anything else. Extensible PCM and float count by
// their standard sub-format.
HRESULT CheckEffectInputType(const CMediaType* mt);
// The wave format record of a media type's format block (at most its first 40 bytes).
WaveFormat WaveFormatOfType(const CMediaType& mt);

// The parts both variants share: pages, persistence, presets, the instance number and counters.
class EffectFilterParts : public ISpecifyPropertyPages, public IPersistStream, public IEffectPresets {
 public:
  explicit EffectFilterParts(const EffectInfo& info) : info_(info) {}
  virtual ~EffectFilterParts() = default;

  STDMETHODIMP GetPages(CAUUID* pages) override;

  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  STDMETHODIMP GetPresetCount(int* count) override;
  STDMETHODIMP GetPresetName(int index, WCHAR* name, int cch) override;
  STDMETHODIMP ApplyPreset(int index) override;

  const EffectInfo& Info() const { return info_; }
  const AMOVIESETUP_FILTER* GetSetupData() const { return info_.setup; }
  EffectParamsBase* ParamsBase() const { return params_; }
  ULONG GetSaveSize() const { return params_->SaveSize(); }
  LONG InstanceNumber() const { return instance_; }
  // Frames received and delivered since the last StartStreaming.
  LONGLONG FramesIn() const { return framesIn_; }
  LONGLONG FramesOut() const { return framesOut_; }

 protected:
  // Binds the embedded parameter object once it exists, then applies preset 0.
  void AttachParams(EffectParamsBase* params, IUnknown* paramInterface, IUnknown* owner);
  // The parameter interface and the shared parts; E_NOINTERFACE for other IIDs.
  HRESULT QueryParts(REFIID riid, void** object);
  void ResetCounters() {
    framesIn_ = 0;
    framesOut_ = 0;
  }

  const EffectInfo& info_;
  EffectParamsBase* params_ = nullptr;
  IUnknown* paramInterface_ = nullptr;
  LONG instance_ = NextEffectInstance();
  LONGLONG framesIn_ = 0;
  LONGLONG framesOut_ = 0;

 private:
  EffectModuleObject alive_;
};

class EffectInPlaceShell : public CTransInPlaceFilter, public EffectFilterParts, public IEffectDirectProcess {
 public:
  EffectInPlaceShell(const EffectInfo& info, IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  // Cuts the sample to whole frames and runs Process on it.
  HRESULT Transform(IMediaSample* sample) override;

  STDMETHODIMP Begin(int channels, int sampleRate) override;
  STDMETHODIMP Process(float* buffer, int frames, int drain, int reserved) override;
  STDMETHODIMP GetTailLength(int frames, int* tail) override;
  STDMETHODIMP End() override;
  STDMETHODIMP IsChanged() override;
  STDMETHODIMP ApplyChanges(int force, int reserved1, int reserved2) override;

  const WaveFormat& Format() const { return format_; }

 protected:
  WaveFormat format_;
};

class EffectCopyShell : public CTransformFilter, public EffectFilterParts {
 public:
  EffectCopyShell(const EffectInfo& info, IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // The pins "Input" and "Output", made on first use.
  CBasePin* GetPin(int n) override;
  // Never reached: Receive is the shell's own.
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* mt) override;
  // Both audio with format blocks of 16 bytes or more, not temporally compressed, the same tag,
  // bits and rate, and channel counts that ChannelCountDiffers calls equal.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  // Position 0: the input's type with its format passed through FixOutputFormat.
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  // A new input that no longer transforms to the output's type reconnects the output, once the
  // input's allocator is known (the output's buffers are sized from it).
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT ReconnectOutputIfPending();
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  // Gives `out` the length of `frames` frames, delivers it and counts them. Receive and the drain
  // deliver through it; an effect that stamps its own output replaces it.
  virtual HRESULT DeliverOutput(IMediaSample* out, int frames);

  // The effect's AdjustOutputFormat, then block align and byte rate recomputed.
  HRESULT FixOutputFormat(WaveFormat* format);
  // The output type that an input type `mt` gives.
  HRESULT OutputTypeFor(const CMediaType& input, CMediaType* output);

  const WaveFormat& InputFormat() const { return input_; }
  const WaveFormat& OutputFormat() const { return output_; }

 protected:
  WaveFormat input_;
  WaveFormat output_;
  bool reconnectPending_ = false;
};

// The filter of an effect whose parameter object is `Params`: Params derives from EffectParams and
// has `static const EffectInfo& Info()` and a type `Interface`, its parameter interface.
template <typename Params>
class EffectInPlaceFilter : public EffectInPlaceShell {
 public:
  EffectInPlaceFilter(IUnknown* outer, HRESULT* result) : EffectInPlaceShell(Params::Info(), outer, result) {
    AttachParams(&params_, static_cast<typename Params::Interface*>(&params_), GetOwner());
  }
  Params& params() { return params_; }

 private:
  Params params_;
};

template <typename Params>
class EffectCopyFilter : public EffectCopyShell {
 public:
  EffectCopyFilter(IUnknown* outer, HRESULT* result) : EffectCopyShell(Params::Info(), outer, result) {
    AttachParams(&params_, static_cast<typename Params::Interface*>(&params_), GetOwner());
  }
  Params& params() { return params_; }

 private:
  Params params_;
};
