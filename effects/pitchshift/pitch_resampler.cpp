/*
 * Changes pitch by telling a rate converter that the input has a scaled sample rate. SetSemitones
 * needs both formats set first and builds the converter that the other calls pass through to. At 0
 * semitones there is none: Process fails with E_UNEXPECTED, so the caller must copy unshifted
 * audio itself.
 */
#include "effects/pitchshift/pitch_resampler.h"

#include <algorithm>
#include <cmath>
#include <new>

HRESULT PitchResampler::SetSemitones(int semitones) {
  semitones = std::clamp(semitones, kMinSemitones, kMaxSemitones);
  // Repeating the current shift keeps the converter and the input it holds. After a failed build
  // converter_ is empty, so the same value tries again.
  if (semitones == semitones_ && (semitones == 0 || converter_)) return S_OK;
  semitones_ = semitones;
  converter_.reset();
  if (!input_ || !output_) return E_UNEXPECTED;
  const double rate = static_cast<double>(static_cast<uint32_t>(input_->SamplesPerSec()));
  targetRate_ = static_cast<uint32_t>(static_cast<uint64_t>(rate * std::pow(2.0, semitones / 12.0)));
  if (semitones == 0) return S_OK;
  converter_.reset(new (std::nothrow) RateConverter(precision_));
  if (!converter_) return E_OUTOFMEMORY;
  source_ = *input_;
  source_.SetSamplesPerSec(targetRate_);
  converter_->SetInputFormat(&source_);
  converter_->SetOutputFormat(output_);
  converter_->SetTapSize(kTapSize);
  const HRESULT hr = converter_->Init();
  if (FAILED(hr)) converter_.reset();
  return hr;
}

HRESULT PitchResampler::Process(const BYTE* in, DWORD frames, BYTE* out, DWORD capacity, DWORD* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (!converter_) return E_UNEXPECTED;
  return converter_->Process(in, frames, out, capacity, produced);
}

HRESULT PitchResampler::Flush(BYTE* out, DWORD capacity, DWORD* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (!converter_) return S_OK;
  return converter_->Flush(out, capacity, produced);
}

bool PitchResampler::Flushed() const {
  if (!converter_ || !output_) return true;
  const uint64_t fout = static_cast<uint32_t>(output_->SamplesPerSec());
  // Rounds up, so a partial last frame still counts as due. At +12 from 44100 the target rate is
  // 88200, and 1001 input frames make 501 due.
  const uint64_t due = (converter_->InputCount() * fout + targetRate_ - 1) / targetRate_;
  return converter_->OutputCount() >= due;
}

DWORD PitchResampler::MaxOutputFrames(DWORD frames) const { return converter_ ? converter_->MaxOutputFrames(frames) : frames; }
DWORD PitchResampler::MaxFlushFrames() const { return converter_ ? converter_->MaxFlushFrames() : 0; }
