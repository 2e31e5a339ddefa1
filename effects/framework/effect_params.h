// The parameter object inside every effect filter. It owns the effect's parameters and its
// processing core: the UI thread (page, host) writes the parameters under its lock, the streaming
// thread takes them once per block with GetParamsIfChanged, and the core belongs to the streaming
// thread. Registered windows hear of format changes and loads by posted WM_COMMAND messages, and
// the parameters persist as the effect's record, {u32 total size, parameter IID, block}.
//
// EffectParamsBase holds what does not depend on the effect's block; EffectParams<Interface, Block,
// Core> is the effect's parameter interface over it. An effect derives from the template, writes its
// getters and setters, Limit, Encode and Decode, and the Process hook of its filter variant.
#pragma once

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "com/persist.h"
#include "common/dsp/sample_engine.h"
#include "common/wave/wave_format.h"
#include "dshow/interfaces.h"
#include "dshow/sync.h"
#include "effects/framework/effect_param_record.h"

// Notification codes, in the high word of the posted WM_COMMAND's wParam.
inline constexpr int kNotifyInputFormat = 0;
inline constexpr int kNotifyOutputFormat = 1;
inline constexpr int kNotifyLoaded = 100;

// Process results beside failures: S_OK (0) goes on; S_FALSE (1) ends a drain, or drops an
// in-place sample.
inline constexpr int kProcessDiscontinuity = 0;
inline constexpr int kProcessContinue = 1;
inline constexpr int kProcessDrain = 2;

class EffectParamsBase {
 public:
  struct NotifyEntry {
    HWND window;
    int32_t id;
  };

  EffectParamsBase(const IID& iid, size_t blockBytes, int notifyEntries);
  virtual ~EffectParamsBase();
  EffectParamsBase(const EffectParamsBase&) = delete;
  EffectParamsBase& operator=(const EffectParamsBase&) = delete;

  // Where the parameter interface's IUnknown forwards: the filter's controlling object.
  void SetOwner(IUnknown* owner) { owner_ = owner; }
  IUnknown* Owner() const { return owner_; }
  const IID& ParamIid() const { return iid_; }

  // An entry already holding `window`, else the free entry with the highest index: id 0 clears it,
  // another id stores {window, id}. E_OUTOFMEMORY when the list is full and id is not 0.
  HRESULT RegisterNotify(HWND window, int id);
  // Posts WM_COMMAND (MAKEWPARAM(id, code), 0) to each registered window that still exists and
  // clears the entries of windows that are gone.
  HRESULT Notify(int code);
  std::vector<NotifyEntry> NotifyEntries() const;

  // The filter's format records; null until the first connection (and kept after disconnection).
  void SetInputFormat(const WaveFormat* format) { input_ = format; }
  void SetOutputFormat(const WaveFormat* format) { output_ = format; }
  const WaveFormat* InputFormat() const { return input_; }
  const WaveFormat* OutputFormat() const { return output_; }
  // The 18-byte head of the input (0) or output (1) format; VFW_E_NOT_CONNECTED otherwise.
  HRESULT GetMediaFormat(int which, WAVEFORMATEX* format) const;

  bool IsDirty() const;
  bool IsChanged() const;
  // Forgets that the core holds parameters, so that the next block takes them again.
  void ForgetApplied() { applied_ = 0; }
  bool Applied() const { return applied_ != 0; }

  // Persistence: 20 + the block's size.
  ULONG SaveSize() const { return static_cast<ULONG>(effect_record::kHeaderSize + blockBytes_); }
  // The header, then the block; the first failing write is returned. Dirty becomes !clearDirty.
  HRESULT Save(IStream* stream, BOOL clearDirty);
  // E_FAIL for another size or IID (nothing read beyond the header) and for a stream that ends
  // inside the record, with the parameters unchanged and nothing posted; else SetParams and
  // Notify(100).
  HRESULT Load(IStream* stream);

  // The hooks the filter shell calls. Copy variant: Process (flag, in, &inFrames, out, &outFrames);
  // in-place variant: Process (flag, buffer, &frames). See effect_filter.h for the contract.
  virtual HRESULT StartProcessing(const WaveFormat* input, const WaveFormat* output) = 0;
  virtual HRESULT StopProcessing() { return S_OK; }
  virtual HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames);
  virtual HRESULT Process(int flag, BYTE* buffer, int* frames);
  // The effect's chance to change the output format before block align and rate are recomputed.
  virtual HRESULT AdjustOutputFormat(WaveFormat* format) { return S_OK; }
  // Output buffers of OutputBufferFactor x the input allocator's size; E_FAIL when the granted size
  // is under 512.
  virtual HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties);
  virtual int OutputBufferFactor() const { return 4; }
  // 1 when the channel counts differ; the channel effects make it report equal.
  virtual int ChannelCountDiffers(const WaveFormat& input, const WaveFormat& output) const;

  // The effect's built-in presets.
  virtual int PresetCount() const = 0;
  virtual UINT PresetStringId(int index) const = 0;
  virtual HRESULT ApplyPreset(int index) = 0;
  // Hands the parameters to the core when they changed, or always with `force`; S_FALSE otherwise.
  virtual HRESULT ApplyChanges(bool force) = 0;

 protected:
  // Asks `allocator` for `properties`, copies what it granted back; E_FAIL when that is under 512
  // bytes a buffer, a refusal as the allocator gave it.
  static HRESULT GrantOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties);

  // Called under the lock: the current block's bytes, as the record lays them out.
  virtual void EncodeCurrent(std::span<BYTE> out) const = 0;
  // A read block, applied as SetParams applies it.
  virtual HRESULT LoadBlock(std::span<const BYTE> in) = 0;

  // Under the lock: an accepted change.
  void MarkChanged() {
    changed_ = 1;
    dirty_ = 1;
  }
  bool TakeChanged() {
    const bool was = changed_ != 0;
    changed_ = 0;
    return was;
  }

  mutable CCritSec lock_;
  int32_t applied_ = 0;  // streaming side

 private:
  IID iid_;
  size_t blockBytes_;
  IUnknown* owner_ = nullptr;
  int32_t changed_ = 1;
  int32_t dirty_ = 0;
  std::vector<NotifyEntry> notify_;
  const WaveFormat* input_ = nullptr;
  const WaveFormat* output_ = nullptr;
};

template <typename Block>
struct EffectPreset {
  UINT stringId;
  Block block;
};

template <typename Interface, typename Block, typename Core>
class EffectParams : public Interface, public EffectParamsBase {
 public:
  using Preset = EffectPreset<Block>;

  EffectParams(std::span<const Preset> presets, size_t blockBytes, int notifyEntries = 2)
      : EffectParamsBase(vs::com::IidOf<Interface>(), blockBytes, notifyEntries), presets_(presets) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return Owner()->QueryInterface(riid, object); }
  STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }

  STDMETHODIMP GetParams(Block* out) {
    if (!out) return E_POINTER;
    CAutoLock lock(&lock_);
    *out = block_;
    return S_OK;
  }
  // Every field limited by the effect; the flags are set even when nothing differs.
  STDMETHODIMP SetParams(const Block* in) {
    if (!in) return E_POINTER;
    Block limited = *in;
    const HRESULT hr = Limit(limited);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&lock_);
    block_ = limited;
    MarkChanged();
    return S_OK;
  }
  STDMETHODIMP RegisterNotify(HWND window, int id) { return EffectParamsBase::RegisterNotify(window, id); }

  // Under the lock: copies the block and clears `changed`; returns whether it was set.
  bool GetParamsIfChanged(Block* out) {
    CAutoLock lock(&lock_);
    *out = block_;
    return TakeChanged();
  }
  HRESULT ApplyToCore(const Block& block) {
    coreParams_ = block;
    applied_ = 1;
    return S_OK;
  }
  // At the start of a block: the parameters when they changed or the core has none yet.
  HRESULT TakeParams() {
    Block block;
    if (GetParamsIfChanged(&block) || !applied_) return ApplyToCore(block);
    return S_OK;
  }

  HRESULT StartProcessing(const WaveFormat* input, const WaveFormat* output) override {
    Block block;
    GetParamsIfChanged(&block);
    const HRESULT hr = ApplyToCore(block);
    core_.reset();
    // A core that cannot be made fails the start and none is kept.
    core_.reset(new (std::nothrow) Core());
    if (!core_) return E_OUTOFMEMORY;
    core_->SetInputFormat(input);
    core_->SetOutputFormat(output ? output : input);
    const HRESULT started = OnStartProcessing();
    return FAILED(started) ? started : hr;
  }

  int PresetCount() const override { return static_cast<int>(presets_.size()); }
  UINT PresetStringId(int index) const override { return presets_[static_cast<size_t>(index)].stringId; }
  HRESULT ApplyPreset(int index) override {
    if (index < 0 || index >= PresetCount()) return E_INVALIDARG;
    return SetParams(&presets_[static_cast<size_t>(index)].block);
  }
  HRESULT ApplyChanges(bool force) override {
    Block block;
    if (GetParamsIfChanged(&block) || force) return ApplyToCore(block);
    return S_FALSE;
  }

  Core* core() const { return core_.get(); }
  const Block& CoreParams() const { return coreParams_; }

 protected:
  // Clamps each field into its range; a failure refuses the whole block.
  virtual HRESULT Limit(Block& block) const = 0;
  virtual void Encode(const Block& block, effect_record::FieldWriter& out) const = 0;
  virtual void Decode(effect_record::FieldReader& in, Block* block) const = 0;
  // After StartProcessing made the core: pass state and the like.
  virtual HRESULT OnStartProcessing() { return S_OK; }

  // A setter's store: under the lock, only a different value is stored and flagged.
  template <typename T>
  HRESULT StoreField(T Block::*field, T value) {
    CAutoLock lock(&lock_);
    if (!(block_.*field == value)) {
      block_.*field = value;
      MarkChanged();
    }
    return S_OK;
  }
  template <typename T>
  HRESULT ReadField(T Block::*field, T* out) const {
    if (!out) return E_POINTER;
    CAutoLock lock(&lock_);
    *out = block_.*field;
    return S_OK;
  }

  void EncodeCurrent(std::span<BYTE> out) const override {
    effect_record::FieldWriter writer(out);
    Encode(block_, writer);
  }
  HRESULT LoadBlock(std::span<const BYTE> in) override {
    Block block{};
    effect_record::FieldReader reader(in);
    Decode(reader, &block);
    return SetParams(&block);
  }

  Block block_{};
  Block coreParams_{};
  std::unique_ptr<Core> core_;

 private:
  std::span<const Preset> presets_;
};
