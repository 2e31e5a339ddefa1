/*
 * Shifts pitch by combining a resampler, which changes pitch and length together, with a
 * time-scale engine that restores the length. Start must succeed before Process, which copies,
 * resamples alone, or runs both stages through intermediate_. Raise stretches first and then
 * resamples; Lower resamples first and then shortens. Both stages work on floats, with 16-bit
 * audio converted on the way in and out. At the end of the stream the first stage is emptied into
 * the second before the second gives its tail, and firstStageDone_ carries that step across
 * draining calls.
 */
#include "effects/pitchshift/pitch_shift_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/timescale/float_samples.h"

namespace {

// (2^(1/12))^s, as the engine takes it.
float FactorOf(int s) { return static_cast<float>(std::pow(std::pow(2.0, 1.0 / 12.0), s)); }

BYTE* Bytes(float* p) { return reinterpret_cast<BYTE*>(p); }
const BYTE* Bytes(const float* p) { return reinterpret_cast<const BYTE*>(p); }

}  // namespace

HRESULT PitchShiftProcessor::Start(float engineFactor, int semitones, size_t intermediateBytes) {
  // The old stages go first, so a start that fails on the format leaves nothing of the last stream
  // behind and Process returns E_UNEXPECTED.
  engine_.reset();
  resampler_.reset();
  if (!input_ || input_->Channels() == 0 || input_->SamplesPerSec() == 0) return E_INVALIDARG;
  channels_ = input_->Channels();
  floatFormat_.SetFloat32(input_->SamplesPerSec(), input_->Channels());
  engineFactor_ = engineFactor;
  HRESULT hr = BuildEngine(engineFactor);
  if (FAILED(hr)) return hr;
  resampler_.reset(new (std::nothrow) PitchResampler());
  if (!resampler_) return E_OUTOFMEMORY;
  resampler_->SetInputFormat(&floatFormat_);
  resampler_->SetOutputFormat(&floatFormat_);
  hr = resampler_->SetSemitones(semitones);
  if (FAILED(hr)) return hr;
  firstStageDone_ = false;
  try {
    // The byte size counts frames of the input format, here turned into float samples. At least
    // one frame is allocated, and Intermediate enlarges the buffer when a block needs more.
    intermediate_.assign(std::max<size_t>(intermediateBytes / input_->BlockAlign(), 1) * channels_, 0.0f);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PitchShiftProcessor::BuildEngine(float factor) {
  engine_.reset();
  engine_.reset(new (std::nothrow) TimeScaleEngine());
  if (!engine_) return E_OUTOFMEMORY;
  engine_->SetInputFormat(&floatFormat_);
  engine_->SetOutputFormat(&floatFormat_);
  HRESULT hr = engine_->Init();
  if (SUCCEEDED(hr)) hr = engine_->SetRatio(factor);
  // Dropping the engine on failure makes EnsureEngine build again on the next call, even for the
  // same factor.
  if (FAILED(hr)) engine_.reset();
  return hr;
}

// A factor more than 0.01 away from the engine's needs a new engine: what the old one held is dropped.
HRESULT PitchShiftProcessor::EnsureEngine(float factor) {
  // Every change of semitone within an octave passes this limit: the smallest step, from -12 to
  // -11, goes from 0.5 to about 0.53. The tolerance only absorbs rounding.
  if (engine_ && std::fabs(engineFactor_ - factor) <= 0.01f) return S_OK;
  engineFactor_ = factor;
  return BuildEngine(factor);
}

HRESULT PitchShiftProcessor::Intermediate(size_t frames) {
  try {
    // The buffer only grows, and resize keeps what is already in it; Lower relies on that while it
    // gathers the resampler's tail piece by piece.
    if (intermediate_.size() < frames * channels_) intermediate_.resize(frames * channels_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// On entry inFrames and outFrames give the frames offered and the room; on return, the frames
// taken and written. While draining, call again until S_FALSE says that nothing is left.
HRESULT PitchShiftProcessor::Process(int semitones, int sameLength, bool draining, const BYTE* in, int* inFrames, BYTE* out,
                                     int* outFrames) {
  if (!outFrames) return E_POINTER;
  const int capacity = std::max(*outFrames, 0);
  *outFrames = 0;
  const int offered = draining || !inFrames || !in ? 0 : std::max(*inFrames, 0);
  if (!input_ || !resampler_) return E_UNEXPECTED;
  const int s = std::clamp(semitones, PitchResampler::kMinSemitones, PitchResampler::kMaxSemitones);
  if (s == 0) {
    // With no shift the input is copied as it is, whatever its sample format. Only what fits is
    // taken, so inFrames may come back smaller than offered.
    const int n = std::min(offered, capacity);
    if (n > 0) std::memcpy(out, in, static_cast<size_t>(n) * input_->BlockAlign());
    if (inFrames) *inFrames = n;
    *outFrames = n;
    // Copying holds nothing back, so the drain is over at once.
    return draining ? S_FALSE : S_OK;
  }
  // A shift takes the whole block even when the output is small; the stages hold the rest for
  // later calls.
  if (inFrames) *inFrames = offered;
  // New input after a drain reopens the first stage, so that the next drain empties it again.
  if (!draining) firstStageDone_ = false;

  // Two-byte samples go through float buffers; other input is read and written as float in place.
  const bool pcm16 = inputBytes_ == 2;
  const float* source = reinterpret_cast<const float*>(in);
  float* target = reinterpret_cast<float*>(out);
  try {
    if (pcm16) {
      inFloats_.resize(static_cast<size_t>(offered) * channels_);
      if (offered > 0) float_samples::FromPcm16(in, inFloats_.size(), inFloats_.data());
      outFloats_.resize(static_cast<size_t>(capacity) * channels_);
      source = inFloats_.data();
      target = outFloats_.data();
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  DWORD n = 0;
  bool done = false;
  HRESULT hr;
  const auto frames = static_cast<DWORD>(offered);
  const auto room = static_cast<DWORD>(capacity);
  // Beyond 12 semitones the length isn't kept, whatever sameLength says: the resampler runs alone,
  // and at -24 the output is four times as long.
  if (sameLength == 0 || s > 12 || s < -12) {
    hr = Resample(s, draining, source, frames, target, room, &n, &done);
  } else if (s > 0) {
    hr = Raise(s, draining, source, frames, target, room, &n, &done);
  } else {
    hr = Lower(s, draining, source, frames, target, room, &n, &done);
  }
  if (FAILED(hr)) return hr;
  if (pcm16) float_samples::ToPcm16(target, static_cast<size_t>(n) * channels_, out);
  *outFrames = static_cast<int>(n);
  // S_FALSE needs both a draining call and an empty last stage; if the room ran out first, S_OK
  // asks for another call.
  return draining && done ? S_FALSE : S_OK;
}

// The engine is bypassed, so a drain only has to empty the resampler.
HRESULT PitchShiftProcessor::Resample(int s, bool draining, const float* source, DWORD frames, float* target, DWORD capacity,
                                      DWORD* n, bool* done) {
  HRESULT hr = resampler_->SetSemitones(s);
  if (FAILED(hr)) return hr;
  if (!draining) return resampler_->Process(Bytes(source), frames, Bytes(target), capacity, n);
  hr = resampler_->Flush(Bytes(target), capacity, n);
  *done = resampler_->Flushed();
  return hr;
}

// Both stages get the same shift, and their changes of length cancel: at +12 the engine turns 1000
// frames into about 2000 and the resampler halves them again.
HRESULT PitchShiftProcessor::Raise(int s, bool draining, const float* source, DWORD frames, float* target, DWORD capacity,
                                   DWORD* n, bool* done) {
  HRESULT hr = EnsureEngine(FactorOf(s));
  if (FAILED(hr)) return hr;
  hr = resampler_->SetSemitones(s);
  if (FAILED(hr)) return hr;
  TimeScaleEngine& e = *engine_;
  e.SetDraining(draining ? 1 : 0);
  int32_t stretched = 0;
  if (!draining || !firstStageDone_) {
    if (!draining) {
      // Take the block, then hand the resampler everything the engine has ready.
      int32_t none = 0;
      // A null output with a count of 0 only feeds the engine. Its queue length is known after
      // this, so the intermediate buffer is sized next.
      hr = e.Process(source, frames, nullptr, &none);
      if (FAILED(hr)) return hr;
    }
    // A drain makes room for the engine's tail, an ordinary block for the frames already queued.
    const size_t ready = draining ? static_cast<size_t>(e.TailFrames()) : e.Pending();
    hr = Intermediate(ready);
    if (FAILED(hr)) return hr;
    stretched = static_cast<int32_t>(ready);
    hr = e.Process(nullptr, 0, intermediate_.data(), &stretched);
    if (FAILED(hr)) return hr;
    // Until the engine reports itself drained, the resampler isn't flushed, because more of its
    // input is still to come.
    if (draining) firstStageDone_ = e.Drained();
  }
  DWORD made = 0;
  // Once flushing has begun, a call without frames could run past the end of the stream.
  if (stretched > 0) {
    hr = resampler_->Process(Bytes(intermediate_.data()), static_cast<DWORD>(stretched), Bytes(target), capacity, &made);
    if (FAILED(hr)) return hr;
  }
  if (draining && firstStageDone_) {
    DWORD tail = 0;
    // The flush continues right behind the frames just made and may use only the room they left.
    hr = resampler_->Flush(Bytes(target + static_cast<size_t>(made) * channels_), capacity - made, &tail);
    if (FAILED(hr)) return hr;
    made += tail;
    *done = resampler_->Flushed();
  }
  *n = made;
  return S_OK;
}

// The reverse order of Raise: at -12 the resampler turns 1000 frames into about 2000, and the
// engine with a factor of 0.5 brings them back to about 1000.
HRESULT PitchShiftProcessor::Lower(int s, bool draining, const float* source, DWORD frames, float* target, DWORD capacity,
                                   DWORD* n, bool* done) {
  HRESULT hr = resampler_->SetSemitones(s);
  if (FAILED(hr)) return hr;
  DWORD lengthened = 0;
  if (!draining) {
    // Room for the most the resampler can give, so its whole output reaches the engine in this
    // call.
    hr = Intermediate(resampler_->MaxOutputFrames(frames));
    if (FAILED(hr)) return hr;
    hr = resampler_->Process(Bytes(source), frames, Bytes(intermediate_.data()), static_cast<DWORD>(intermediate_.size() / channels_), &lengthened);
    if (FAILED(hr)) return hr;
  } else if (!firstStageDone_) {
    // The whole resampler tail at once, so that the engine has it all before its drain.
    while (!resampler_->Flushed()) {
      // Each pass adds room behind the frames already gathered and flushes into it.
      hr = Intermediate(lengthened + resampler_->MaxFlushFrames());
      if (FAILED(hr)) return hr;
      DWORD more = 0;
      const size_t room = intermediate_.size() / channels_ - lengthened;
      hr = resampler_->Flush(Bytes(intermediate_.data() + static_cast<size_t>(lengthened) * channels_), static_cast<DWORD>(room), &more);
      if (FAILED(hr)) return hr;
      // A flush that yields nothing ends the loop, which could otherwise run forever.
      if (more == 0) break;
      lengthened += more;
    }
    firstStageDone_ = true;
  }
  hr = EnsureEngine(FactorOf(s));
  if (FAILED(hr)) return hr;
  TimeScaleEngine& e = *engine_;
  // The resampler's last frames go in as input before the engine gives its tail; once the tail
  // has begun, only draining calls read the engine, whose queue may hold silence past the end.
  int32_t made = 0;
  // A drain without new resampler frames skips this step, leaving the full capacity to the
  // engine's tail.
  if (!draining || lengthened > 0) {
    e.SetDraining(0);
    made = static_cast<int32_t>(capacity);
    hr = e.Process(intermediate_.data(), lengthened, target, &made);
    if (FAILED(hr)) return hr;
  }
  if (draining && firstStageDone_) {
    e.SetDraining(1);
    // The tail gets what the ordinary output left free: with a capacity of 1000 and 300 made, at
    // most 700 frames. What doesn't fit waits for the next draining call.
    auto tail = static_cast<int32_t>(capacity) - made;
    hr = e.Process(nullptr, 0, target + static_cast<size_t>(made) * channels_, &tail);
    if (FAILED(hr)) return hr;
    made += tail;
    *done = e.Drained();
  }
  *n = static_cast<DWORD>(made);
  return S_OK;
}
