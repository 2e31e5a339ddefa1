/*
 * Runs one TimeScaleChannel per channel and keeps the frame counts that fix the output's length.
 * Process splits the interleaved input among the channels, takes an equal number of frames from
 * each queue, interleaves them into the caller's buffer and, if enabled, runs the limiter over
 * that buffer. While draining, it pushes silence instead of input until the frames due from
 * totalIn_ are out. Init comes first, and a ratio other than 1.0 is needed before Process will
 * run.
 */
#include "effects/timescale/time_scale_engine.h"

#include <algorithm>
#include <cmath>
#include <new>

// The length grows with the rate so that a frame spans a similar time: about 46 ms at 44.1 kHz
// (2048) and 43 ms at 96 kHz (4096). Each length divides by 4, as the channel's hop needs.
size_t FftSizeForRate(uint32_t rate) {
  if (rate < 8000) return 128;
  if (rate < 12000) return 256;
  if (rate < 16000) return 512;
  if (rate < 24000) return 1024;
  if (rate < 64000) return 2048;
  if (rate < 128000) return 4096;
  if (rate < 176400) return 8192;
  return 16384;
}

TimeScaleEngine::TimeScaleEngine() = default;
TimeScaleEngine::~TimeScaleEngine() = default;

HRESULT TimeScaleEngine::Init() {
  if (!input_ || input_->Channels() == 0 || input_->Channels() > DynamicsProcessor::kMaxChannels || input_->SamplesPerSec() == 0) {
    return E_INVALIDARG;
  }
  limiter_.reset();
  limiter_.reset(new (std::nothrow) DynamicsProcessor());
  if (!limiter_) return E_OUTOFMEMORY;
  // The limiter sees the engine's own float samples.
  limiterFormat_.SetFloat32(input_->SamplesPerSec(), input_->Channels());
  limiter_->SetInputFormat(&limiterFormat_);
  limiter_->SetOutputFormat(&limiterFormat_);
  // Threshold and gain are the pair that SetLimiterLevel sets for a level of 6.
  limiter_->SetThreshold(-6.0);
  limiter_->SetRatio(10.0);
  limiter_->SetGain(5.9);
  limiter_->SetAttack(0.001);
  limiter_->SetRelease(0.05);
  return Reset();
}

HRESULT TimeScaleEngine::Reset() {
  if (!input_) return E_UNEXPECTED;
  channels_.clear();
  totalIn_ = totalOut_ = 0;
  started_ = false;
  try {
    const auto rate = static_cast<uint32_t>(input_->SamplesPerSec());
    for (WORD c = 0; c < input_->Channels(); ++c) channels_.push_back(std::make_unique<TimeScaleChannel>(rate));
    // At ratio 1.0 the channels get no pipeline, and Process returns E_UNEXPECTED.
    if (ratio_ != 1.0f) {
      const size_t n = FftSizeForRate(rate);
      for (auto& ch : channels_) {
        if (!ch->SetUp(n, 1.0 / static_cast<double>(ratio_), 1.0f / ratio_)) return E_FAIL;
      }
    }
  } catch (const std::bad_alloc&) {
    // Without channels Process refuses to run, rather than working with a partly built set.
    channels_.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT TimeScaleEngine::SetRatio(float ratio) {
  // NaN is tested first because clamp's comparisons would let it through.
  const float c = std::isnan(ratio) ? 2.0f : std::clamp(ratio, 0.5f, 2.0f);
  if (c == ratio_) return S_OK;
  ratio_ = c;
  if (!input_) return S_OK;
  const size_t n = FftSizeForRate(static_cast<uint32_t>(input_->SamplesPerSec()));
  try {
    for (auto& ch : channels_) {
      if (!ch->SetUp(n, 1.0 / static_cast<double>(ratio_), 1.0f / ratio_)) return E_FAIL;
    }
  } catch (const std::bad_alloc&) {
    channels_.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void TimeScaleEngine::SetTransientThreshold(int32_t dB) {
  thresholdDb_ = dB;
  // The detector compares squared samples, hence the division by 10: -20 dB gives 0.01, the power
  // of a sample of 0.1.
  const auto power = static_cast<float>(std::pow(10.0, dB / 10.0));
  for (auto& ch : channels_) ch->SetThreshold(power);
}

void TimeScaleEngine::SetTransientEnvelope(int32_t upMs, int32_t downMs, int32_t holdMs) {
  if (upMs == upMs_ && downMs == downMs_ && holdMs == holdMs_) return;
  upMs_ = upMs;
  downMs_ = downMs;
  holdMs_ = holdMs;
  if (!input_) return;
  const auto rate = static_cast<long double>(static_cast<uint32_t>(input_->SamplesPerSec()));
  const auto samples = [rate](long double ms) { return static_cast<int32_t>(ms / 1000 * rate); };
  const int32_t a = samples(upMs), b = samples(downMs), c = samples(holdMs);
  // Ramps of 50 ms and a hold of 100 ms give a hold-off of 250 ms, 11025 samples at 44.1 kHz, so
  // the next onset comes after the previous segment's end in the input.
  const int32_t h = samples(static_cast<long double>(upMs) + downMs + holdMs + 50.0);
  for (auto& ch : channels_) ch->SetEnvelope(a, b, c, h);
}

void TimeScaleEngine::SetDraining(int32_t flag) {
  draining_ = flag != 0;
  if (limiter_) limiter_->SetDrain(flag);
}

void TimeScaleEngine::SetLimiterLevel(double level) {
  limiterLevel_ = level;
  if (!limiter_) return;
  limiter_->SetThreshold(-level);
  limiter_->SetGain(level - 0.1);
}

// Channel 0 stands for all, as they are fed equal sample counts with the same settings.
size_t TimeScaleEngine::Pending() const { return channels_.empty() ? 0 : channels_[0]->Output().Size(); }

uint64_t TimeScaleEngine::TailFrames() const {
  // 1001 frames at ratio 1.5 make 1501 due. The comparison below keeps the unsigned difference
  // from wrapping.
  const auto due = static_cast<uint64_t>(static_cast<long double>(totalIn_) * static_cast<long double>(ratio_));
  return due > totalOut_ ? due - totalOut_ : 0;
}

bool TimeScaleEngine::Drained() const {
  return draining_ && TailFrames() == 0 && (!limiterOn_ || limiter_->Held() == 0);
}

HRESULT TimeScaleEngine::Process(const float* in, uint32_t inFrames, float* out, int32_t* outFrames) {
  if (!outFrames) return E_POINTER;
  const auto capacity = static_cast<size_t>(std::max(*outFrames, 0));
  *outFrames = 0;
  if (channels_.empty() || !channels_[0]->HasPipeline()) return E_UNEXPECTED;
  if (capacity > 0 && !out) return E_POINTER;
  if (!started_) {
    // Whether the limiter is in the path is fixed for the stream, so none of its frames is lost.
    started_ = true;
    limiterOn_ = limiter_ && limiterLevel_ > 0;
  }
  const size_t count = channels_.size();
  size_t n = 0;
  try {
    if (!draining_) {
      if (in && inFrames > 0) {
        for (size_t c = 0; c < count; ++c) channels_[c]->Push(in + c, inFrames, count);
        totalIn_ += inFrames;
      }
      n = std::min(Pending(), capacity);
    } else {
      n = static_cast<size_t>(std::min<uint64_t>(TailFrames(), capacity));
      // Silence pushes the last input through until the tail is staged.
      for (auto& ch : channels_) {
        while (ch->Output().Size() < n) ch->PushZeros(1024);
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (size_t c = 0; c < count; ++c) {
    SampleRing& queue = channels_[c]->Output();
    const float* from = queue.Data();
    for (size_t j = 0; j < n; ++j) out[j * count + c] = from[j];
    queue.Drop(n);
  }
  // Counts frames taken from the channels, before the limiter; frames it holds back are tracked by
  // its Held().
  totalOut_ += n;
  auto written = static_cast<int32_t>(n);
  if (limiterOn_) {
    const HRESULT hr = RunLimiter(out, static_cast<int32_t>(n), static_cast<int32_t>(capacity), &written);
    // *outFrames is still 0 here, so a failed call reports no output.
    if (FAILED(hr)) return hr;
  }
  *outFrames = written;
  return S_OK;
}

// Works in place. On entry w is the room offered and on return the frames written, which can be
// fewer while the look-ahead fills.
HRESULT TimeScaleEngine::RunLimiter(float* out, int32_t frames, int32_t capacity, int32_t* written) {
  auto* bytes = reinterpret_cast<BYTE*>(out);
  int32_t w = 0;
  if (frames > 0) {
    w = frames;
    const HRESULT hr = limiter_->Process(bytes, frames, bytes, &w);
    if (FAILED(hr)) return hr;
  }
  // Once the engine's tail is out, the frames the look-ahead holds follow in the room left.
  if (draining_ && TailFrames() == 0 && w < capacity) {
    int32_t extra = capacity - w;
    // A null input asks for held frames only, written behind those already there: after 100 stereo
    // frames the offset is 800 bytes.
    const HRESULT hr = limiter_->Process(nullptr, 0, bytes + static_cast<size_t>(w) * channels_.size() * sizeof(float), &extra);
    if (FAILED(hr)) return hr;
    w += extra;
  }
  *written = w;
  return S_OK;
}

size_t TimeScaleEngine::BytesPerChannel() const { return channels_.empty() ? 0 : channels_[0]->Bytes(); }
