/*
 * Runs one of two modulation cores over a block in place, converting to float and back when the
 * input is 16-bit. Prepare comes first and sizes both cores from the input's format. Apply then
 * loads the same record into both and keeps the type, by which Process picks the core for each
 * block.
 */
#include "effects/modulator/modulator_processor.h"

#include <cstdint>
#include <new>

namespace {

// Brings the record's whole numbers down to fractions: a depth of 3333 becomes 0.3333 and 10000
// becomes 1.
constexpr float kParameterScale = 0.0001f;

}  // namespace

HRESULT ModulatorProcessor::Prepare() {
  if (!input_) return E_UNEXPECTED;
  const int channels = input_->Channels();
  const auto rate = static_cast<int>(input_->SamplesPerSec());
  return amplitude_.Init(channels, rate) && vibrato_.Init(channels, rate) ? S_OK : E_FAIL;
}

void ModulatorProcessor::Apply(const ModulatorParamBlock& b) {
  amplitude_.SetParameter(0, static_cast<float>(b.depth) * kParameterScale);
  amplitude_.SetParameter(1, static_cast<float>(b.type));
  // The amplitude core takes the frequency as it stands in the record, up to 10000, while the
  // vibrato core below takes it as a fraction.
  amplitude_.SetParameter(2, static_cast<float>(b.frequency));
  amplitude_.SetParameter(3, static_cast<float>(b.wave));
  vibrato_.SetParameter(0, static_cast<float>(b.depth) * kParameterScale);
  vibrato_.SetParameter(1, static_cast<float>(b.type));
  vibrato_.SetParameter(2, static_cast<float>(b.frequency) * kParameterScale);
  vibrato_.SetParameter(3, static_cast<float>(b.wave));
  type_ = b.type;
}

template <typename Core>
void ModulatorProcessor::Run(Core& core, float* samples, int frames) {
  const int channels = input_->Channels();
  for (int j = 0; j < frames; ++j) {
    // Samples are interleaved and the cores number channels from 1, so one pointer steps through
    // both loops.
    for (int k = 1; k <= channels; ++k, ++samples) core.Process(samples, samples, k);
  }
}

HRESULT ModulatorProcessor::Process(BYTE* data, int frames) {
  if (!input_ || amplitude_.Channels() < 1) return E_UNEXPECTED;
  if (!data || frames <= 0) return S_OK;
  const size_t samples = static_cast<size_t>(frames) * input_->Channels();
  float* work = reinterpret_cast<float*>(data);
  const bool pcm16 = inputBytes_ == 2;
  if (pcm16) {
    try {
      // The buffer grows before any sample is written, so a failed allocation leaves the caller's
      // data untouched.
      if (buffer_.size() < samples) buffer_.resize(samples);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const auto* pcm = reinterpret_cast<const int16_t*>(data);
    for (size_t i = 0; i < samples; ++i) buffer_[i] = Pcm16ToFloat(pcm[i]);
    work = buffer_.data();
  }
  if (type_ > 1) {
    Run(vibrato_, work, frames);
  } else {
    Run(amplitude_, work, frames);
  }
  if (pcm16) {
    auto* pcm = reinterpret_cast<int16_t*>(data);
    // Counts by this block's samples, since the buffer may still be longer from an earlier, larger
    // block.
    for (size_t i = 0; i < samples; ++i) pcm[i] = FloatToPcm16(buffer_[i]);
  }
  return S_OK;
}
