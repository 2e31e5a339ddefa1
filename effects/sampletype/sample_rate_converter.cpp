/*
 * Wraps converter_, which does the resampling and carries its state from one call to the next,
 * with argument checks, block cutting and frame counts. SetFormats comes first, then Init, which
 * derives the frame sizes that Convert steps by. After that Convert or Feed takes the source in
 * order, and Flush ends the stream.
 */
#include "effects/sampletype/sample_rate_converter.h"

#include <algorithm>

#include "common/dsp/sample_engine.h"

void SampleRateConverter::SetFormats(const WaveFormat* source, const WaveFormat* target) {
  source_ = source;
  target_ = target;
  converter_.SetInputFormat(source);
  converter_.SetOutputFormat(target);
}

HRESULT SampleRateConverter::Init() {
  if (!source_ || !target_) return E_INVALIDARG;
  // Convert moves its pointers by these sizes: 16-bit stereo gives 2 x 2 = 4 bytes a frame.
  sourceFrameBytes_ = static_cast<size_t>(source_->Channels()) * sample_forms::BytesPerSample(*source_);
  targetFrameBytes_ = static_cast<size_t>(source_->Channels()) * sample_forms::BytesPerSample(*target_);
  converter_.SetTapSize(quality_);
  return converter_.Init();
}

HRESULT SampleRateConverter::Feed(const BYTE* source, int frames, BYTE* target, int* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (frames < 0 || frames > kBlockFrames) return E_INVALIDARG;
  DWORD written = 0;
  const HRESULT hr = converter_.Process(source, static_cast<DWORD>(frames), target, converter_.MaxOutputFrames(static_cast<DWORD>(frames)), &written);
  *produced = static_cast<int>(written);
  return hr;
}

HRESULT SampleRateConverter::Convert(const BYTE* source, int frames, BYTE* target, int* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  // 2500 frames go in as blocks of 1024, 1024 and 452; zero or fewer frames succeed with nothing
  // produced.
  while (frames > 0) {
    const int block = std::min(frames, kBlockFrames);
    int written = 0;
    const HRESULT hr = Feed(source, block, target, &written);
    *produced += written;
    // The block's frames are already added, so after a failure *produced still counts what was
    // reported up to there.
    if (FAILED(hr)) return hr;
    source += static_cast<size_t>(block) * sourceFrameBytes_;
    target += static_cast<size_t>(written) * targetFrameBytes_;
    frames -= block;
  }
  return S_OK;
}

HRESULT SampleRateConverter::Produce(BYTE* target, int* samples) {
  if (!samples) return E_POINTER;
  DWORD written = 0;
  // No source goes in here. The count is added in samples, not frames: 100 stereo frames raise
  // *samples by 200.
  const HRESULT hr = converter_.Process(nullptr, 0, target, converter_.MaxOutputFrames(kBlockFrames), &written);
  *samples += static_cast<int>(written) * (source_ ? source_->Channels() : 0);
  return hr;
}

HRESULT SampleRateConverter::Flush(BYTE* target, int capacity, int* produced) {
  if (!produced) return E_POINTER;
  DWORD written = 0;
  const HRESULT hr = converter_.Flush(target, static_cast<DWORD>(std::max(capacity, 0)), &written);
  *produced = static_cast<int>(written);
  return hr;
}

int SampleRateConverter::MaxOutputFrames(int frames) const {
  // Each block may add the frames a previous call left due.
  const int blocks = (std::max(frames, 0) + kBlockFrames - 1) / kBlockFrames;
  // 1025 frames make two blocks and so get four frames of reserve.
  return static_cast<int>(converter_.MaxOutputFrames(static_cast<DWORD>(std::max(frames, 0)))) + 2 * blocks;
}

int SampleRateConverter::MaxFlushFrames() const { return static_cast<int>(converter_.MaxFlushFrames()); }
