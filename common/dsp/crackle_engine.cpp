/*
 * Collects decoded samples until a window of three blocks is full, has the middle block repaired
 * and encodes it. A successful SetFormat has to come first. Process fills current_ while state_ is
 * 1 and next_ once it is 2; a full next_ triggers Release, after which the blocks move up one
 * place. Flush pads what is still held with silence, sends it the same way and resets the state
 * for a new stream.
 */
#include "common/dsp/crackle_engine.h"

#include <algorithm>
#include <new>

// size_ counts samples, not frames: 2 channels at 44100 Hz give blocks of 2205 frames and a size_
// of 4410. It comes from the declicker, whose SetFormat therefore has to succeed first.
HRESULT CrackleEngine::SetFormat(const WaveFormat* format) {
  SetInputFormat(format);
  SetOutputFormat(format);
  if (!format) return E_POINTER;
  const HRESULT result = declicker_.SetFormat(*format);
  if (FAILED(result)) return result;
  channels_ = format->Channels();
  size_ = declicker_.FrameSize();
  try {
    previous_.assign(size_, 0.0);
    current_.assign(size_, 0.0);
    next_.assign(size_, 0.0);
    window_.assign(3 * static_cast<size_t>(size_), 0.0);
  } catch (const std::bad_alloc&) {
    // Process and Flush answer E_FAIL while size_ is 0, so partly allocated blocks are not used.
    size_ = 0;
    return E_OUTOFMEMORY;
  }
  state_ = 1;
  fill_ = 0;
  first_ = true;
  return S_OK;
}

void CrackleEngine::Rotate() {
  std::swap(previous_, current_);  // previous <- current
  std::swap(current_, next_);      // current <- next, next <- old previous
}

// Needs the three blocks complete, zero-padded where there is no audio, and room for size_ samples
// at `output`. On return previous_ holds the input of the block just written, not its repaired
// form; the caller still has to swap current_ and next_.
HRESULT CrackleEngine::Release(DWORD validFrames, BYTE* output) {
  // In the first window previous_ is only zeros, so the audio begins one block in.
  const DWORD validStart = first_ ? declicker_.GetLengths().block : 0;
  first_ = false;
  std::copy(previous_.begin(), previous_.end(), window_.begin());
  std::copy(current_.begin(), current_.end(), window_.begin() + size_);
  std::copy(next_.begin(), next_.end(), window_.begin() + 2 * static_cast<size_t>(size_));
  const HRESULT result = declicker_.Process(window_.data(), validStart, validFrames, previous_.data());
  // The declicker wrote the repaired current block over `previous_`; it leaves the current block's
  // input for the next window as its previous block, so keep both.
  for (DWORD i = 0; i < size_; ++i) sample_forms::EncodeDouble(output + static_cast<size_t>(i) * outputBytes_, outputBytes_, previous_[i]);
  std::copy(window_.begin() + size_, window_.begin() + 2 * static_cast<size_t>(size_), previous_.begin());
  return result;
}

// Input and output must not overlap: when next_ lacks a single frame, the first frame read already
// causes a whole block to be written. A failed repair does not stop the loop; the block is still
// written and counted, and the failure is returned at the end.
HRESULT CrackleEngine::Process(const void* input, DWORD frames, void* output, DWORD* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (size_ == 0) return E_FAIL;
  const BYTE* at = static_cast<const BYTE*>(input);
  BYTE* out = static_cast<BYTE*>(output);
  const size_t samples = static_cast<size_t>(frames) * channels_;
  size_t written = 0;
  HRESULT result = S_OK;
  for (size_t i = 0; i < samples; ++i, at += inputBytes_) {
    const double value = sample_forms::DecodeDouble(at, inputBytes_);
    if (state_ == 1) {
      current_[fill_++] = value;
      if (fill_ == size_) {
        fill_ = 0;
        state_ = 2;
      }
      continue;
    }
    next_[fill_++] = value;
    if (fill_ == size_) {
      fill_ = 0;
      const HRESULT released = Release(3 * declicker_.GetLengths().block, out + written * outputBytes_);
      if (FAILED(released)) result = released;
      written += size_;
      // previous <- current's input, current <- next; the old previous buffer is reused for next.
      std::swap(current_, next_);
    }
  }
  *produced = static_cast<DWORD>(written / channels_);
  return result;
}

HRESULT CrackleEngine::Flush(void* output, DWORD* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (size_ == 0) return E_FAIL;
  BYTE* out = static_cast<BYTE*>(output);
  const DWORD length = declicker_.GetLengths().block;
  const DWORD fillFrames = fill_ / channels_;
  HRESULT result = S_OK;
  size_t written = 0;
  if (state_ == 2) {
    // The complete current block, with the part of the next one that came and silence after it.
    std::fill(next_.begin() + fill_, next_.end(), 0.0);
    // The audio ends where next_ was padded: with blocks of 2205 frames and 100 frames in next_,
    // validFrames is 4510.
    result = Release(2 * length + fillFrames, out);
    written += size_;
    std::swap(current_, next_);
  } else {
    std::fill(current_.begin() + fill_, current_.end(), 0.0);
  }
  if (fillFrames > 0) {
    // The incomplete block in the middle of a window: previous block, it, silence.
    std::fill(next_.begin(), next_.end(), 0.0);
    std::vector<BYTE> block(static_cast<size_t>(size_) * outputBytes_);
    // Release writes a whole block, but the caller's buffer need only take the frames that came,
    // so the block goes to a temporary one and its padding is dropped.
    const HRESULT released = Release(length + fillFrames, block.data());
    if (FAILED(released)) result = released;
    const size_t bytes = static_cast<size_t>(fillFrames) * channels_ * outputBytes_;
    std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(bytes), out + written * outputBytes_);
    written += static_cast<size_t>(fillFrames) * channels_;
  }
  std::fill(previous_.begin(), previous_.end(), 0.0);
  std::fill(current_.begin(), current_.end(), 0.0);
  std::fill(next_.begin(), next_.end(), 0.0);
  state_ = 1;
  fill_ = 0;
  first_ = true;
  *produced = static_cast<DWORD>(written / channels_);
  return result;
}

// fill_ returns to 0 as soon as a block is full, so the result is at least 1. In state 1 both
// current_ and next_ have to fill before anything is written.
DWORD CrackleEngine::FramesToNextBlock() const {
  const DWORD length = declicker_.GetLengths().block;
  const DWORD filled = channels_ ? fill_ / channels_ : 0;
  return (state_ == 1 ? 2 * length : length) - filled;
}

DWORD CrackleEngine::FramesFitting(DWORD capacity) const {
  const DWORD length = declicker_.GetLengths().block;
  if (length == 0) return 0;
  const uint64_t blocks = capacity / length;
  // Stops one frame short of the block that would no longer fit. At the start with blocks of 2205
  // and a capacity of 4410, this is 4409 + 4410 = 8819 frames: blocks are written at frames 4410
  // and 6615, and the next would come at 8820.
  const uint64_t fitting = FramesToNextBlock() - 1 + blocks * length;
  return static_cast<DWORD>(std::min<uint64_t>(fitting, 0xFFFFFFFFu));
}

DWORD CrackleEngine::HeldFrames() const {
  const DWORD length = declicker_.GetLengths().block;
  const DWORD filled = channels_ ? fill_ / channels_ : 0;
  return (state_ == 1 ? 0 : length) + filled;
}
