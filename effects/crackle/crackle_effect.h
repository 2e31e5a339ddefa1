// The crackle reduction's parameter object and filter: a copy effect over the shared crackle
// engine, whose output lags its input by a block and more, with four presets. Its own Receive
// delivers only samples that hold frames; those and the drain's are stamped from the frames
// delivered, so times follow the audio rather than the input samples it came in.
#pragma once

#include <vector>

#include "common/dsp/crackle_engine.h"
#include "effects/framework/effect_filter.h"
#include "effects/interfaces/crackle_params.h"

inline constexpr size_t kCrackleBlockBytes = 8;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kCrackleTemplateName[] = {0x83, 0x4E, 0x83, 0x89, 0x83, 0x62, 0x83, 0x4E, 0x83,
                                                    0x8B, 0x83, 0x6D, 0x83, 0x43, 0x83, 0x59, 0};

class CrackleReductionParams final
    : public EffectParams<ICrackleReductionParams, CrackleReductionParamBlock, CrackleEngine> {
 public:
  using Interface = ICrackleReductionParams;
  static const EffectInfo& Info();

  CrackleReductionParams();

  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override;
  STDMETHODIMP GetSensitivity(double* sensitivity) override;
  STDMETHODIMP SetSensitivity(double sensitivity) override;

  // Takes as many input frames as leave the blocks they complete room in the output; blocks that
  // would not fit even alone are kept and given out over the next calls. The drain gives out
  // exactly the frames still owed.
  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // Output buffers of one second of the input.
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  // A sensitivity that is not a number counts as the lowest.
  static double LimitSensitivity(double v);

  // Streaming side: frames taken in and not yet given out, and those of them made but kept.
  int OwedFrames() const { return owed_; }
  int KeptFrames() const { return keptFrames_; }

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(CrackleReductionParamBlock& block) const override;
  void Encode(const CrackleReductionParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, CrackleReductionParamBlock* block) const override;

 private:
  // Copies kept frames into `out`, at most `capacity`; the frames copied.
  int HandOut(BYTE* out, int capacity);

  WORD align_ = 0;
  int32_t owed_ = 0;
  bool drained_ = false;
  std::vector<BYTE> kept_;
  int keptAt_ = 0;  // frames of kept_ already given out
  int keptFrames_ = 0;
};

class CrackleReductionFilter final : public EffectCopyFilter<CrackleReductionParams> {
 public:
  using EffectCopyFilter::EffectCopyFilter;

  HRESULT StartStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  // Sets the times and media times from the frames delivered so far (as far as the input has
  // them), the sync point of the first output of an input sample and a pending discontinuity.
  HRESULT DeliverOutput(IMediaSample* out, int frames) override;

 private:
  bool haveOrigin_ = false;
  REFERENCE_TIME origin_ = 0;  // the stream time of the first frame received
  bool timed_ = false;         // the last input sample had times
  bool haveMediaOrigin_ = false;
  LONGLONG mediaOrigin_ = 0;  // the media time (a frame) of the first frame received
  bool mediaTimed_ = false;
  bool syncPoint_ = false;
  bool discontinuity_ = false;
};
