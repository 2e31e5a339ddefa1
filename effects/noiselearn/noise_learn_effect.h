// The noise learning's parameter object and filter: while a selection of noise streams through,
// every channel is recorded into the profile folder and the spectral engine learns from it; the
// audio passes through unchanged. At the end of the stream the tables are completed from the
// recordings and the profile is committed, "setting.ini" last; a run stopped early commits
// nothing and leaves the previous profile as it was.
#pragma once

#include <memory>

#include "effects/framework/effect_filter.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/spectral/noise_profile_effect.h"
#include "effects/spectral/profile_files.h"
#include "effects/spectral/spectral_subtraction_engine.h"

inline constexpr size_t kNoiseLearnBlockBytes = 16;
// The longest learning frame.
inline constexpr int kMaxLearnFrame = 65536;

// The template name's Shift-JIS bytes, each widened to a character of its own, as hosts look it up.
inline constexpr char16_t kNoiseLearnTemplateName[] = {0x83, 0x89, 0x81, 0x5B, 0x83, 0x6A, 0x83, 0x93, 0x83, 0x4F,
                                                       0x83, 0x6D, 0x83, 0x43, 0x83, 0x59, 0x83, 0x8A, 0x83, 0x5F,
                                                       0x83, 0x4E, 0x83, 0x56, 0x83, 0x87, 0x83, 0x93, 0};

// String ids: the folder notice and its caption.
inline constexpr UINT kStringFolderFailed = 8;
inline constexpr UINT kStringFolderCaption = 9;

class NoiseLearnParams final
    : public NoiseProfileParams<EffectParams<INoiseLearnParams, NoiseLearnParamBlock, SampleEngine>> {
 public:
  using Interface = INoiseLearnParams;
  static const EffectInfo& Info();

  NoiseLearnParams();
  ~NoiseLearnParams() override;

  STDMETHODIMP GetMediaFormat(WAVEFORMATEX* format, int which) override;
  STDMETHODIMP GetTrainingSets(int* value) override;
  STDMETHODIMP SetTrainingSets(int value) override;
  STDMETHODIMP GetNoiseResolution(int* value) override;
  STDMETHODIMP SetNoiseResolution(int value) override;
  STDMETHODIMP GetTrainingIterations(int* value) override;
  STDMETHODIMP SetTrainingIterations(int value) override;
  STDMETHODIMP GetNoiseType(int* value) override;
  STDMETHODIMP SetNoiseType(int value) override;

  HRESULT StartProcessing(const WaveFormat* input, const WaveFormat* output) override;
  // Discards an uncommitted run.
  HRESULT StopProcessing() override;
  // Passes at most the output capacity through the recorder and the engine; the drain commits the
  // profile.
  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  // Output buffers of one second of the input.
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  // The learning frame length for a resolution and a rate: 2^(resolution + k), k the rate's
  // octaves from 44100 Hz rounded away from zero, at most kMaxLearnFrame.
  static int FrameLength(int resolution, DWORD rate);
  static HRESULT LimitBlock(NoiseLearnParamBlock& block);

 protected:
  HRESULT Limit(NoiseLearnParamBlock& block) const override { return LimitBlock(block); }
  void Encode(const NoiseLearnParamBlock& block, effect_record::FieldWriter& out) const override;
  void Decode(effect_record::FieldReader& in, NoiseLearnParamBlock* block) const override;

 private:
  HRESULT Commit();
  // "setting.ini.new" with the run's settings; PlaceSettings flushes it and moves it over
  // "setting.ini", or deletes it when the draft or the learning failed.
  bool DraftSettings(int frameLength) const;
  HRESULT PlaceSettings(bool drafted) const;
  void Discard();
  HRESULT FolderFailed() const;

  std::string profileFolder_;
  std::unique_ptr<SpectralSubtractionEngine> engine_;
  std::unique_ptr<NoiseRecorder> recorder_;
  WAVEFORMATEX engineFormat_{};
};

using NoiseLearnFilter = NoiseProfileFilter<NoiseLearnParams>;
