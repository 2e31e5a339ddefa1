/*
 * Compresses interleaved audio with one gain for all channels and a short look-ahead. The setters
 * turn dB and seconds into coefficients for each channel slot. The first block with data fixes the
 * delay through Setup, so the release time and input format must be set before it. After that
 * Process copies each block aside, and RunFrames measures every frame, updates the gain and
 * applies it to older samples from the delay lines. held_ counts the frames taken in but not yet
 * written, which a drain pushes out.
 */
#include "effects/compressor/dynamics_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The envelope's distance to a steady power shrinks by this factor with each sample, so after the
// given time (1 - g) squared of it is left. A time of 0 gives the factor 0, and the envelope jumps
// to the new power at once.
double AttackCoefficient(double g, double seconds, double rate) {
  return seconds > 0 ? std::pow((1.0 - g) * (1.0 - g), 1.0 / (seconds * rate)) : 0.0;
}

// Half the release time shrinks the distance to g squared: at a threshold of -20 dB, g is 0.1, and
// the envelope falls from full power to a hundredth of it toward silence.
double ReleaseCoefficient(double g, double seconds, double rate) {
  return seconds > 0 ? std::pow(g * g, 2.0 / (seconds * rate)) : 0.0;
}

}  // namespace

// Both coefficients depend on the threshold as well as on the times, so they are rebuilt here from
// the times each slot already has.
void DynamicsProcessor::SetThreshold(double dB) {
  threshold_ = dB;
  const double g = std::pow(10.0, 0.05 * dB);
  for (CompressorChannel& ch : channels_) {
    EnvelopeFollower& env = ch.envelope;
    env.releaseCoefficient = ReleaseCoefficient(g, ch.releaseTime, ch.SampleRate());
    env.attackCoefficient = AttackCoefficient(g, ch.attackTime, ch.SampleRate());
    // The floor reads 0.2 dB under the threshold: quiet input is left at unity.
    env.floor = env.resetValue = std::pow(10.0, 0.1 * (dB - 0.2)) / CompressorChannel::kDetectorScale;
    env.thresholdAmplitude = g;
    ch.thresholdDb = dB;
  }
}

void DynamicsProcessor::SetRatio(double ratio) {
  ratio_ = ratio;
  for (CompressorChannel& ch : channels_) {
    ch.ratio = ratio;
    ch.reciprocalRatio = 1.0 / ratio;
  }
}

void DynamicsProcessor::SetGain(double dB) {
  gain_ = dB;
  const double factor = std::pow(10.0, 0.05 * dB);
  for (CompressorChannel& ch : channels_) ch.outputGain = factor;
}

void DynamicsProcessor::UpdateRate(CompressorChannel& channel) const {
  if (input_) channel.SetSampleRate(static_cast<double>(static_cast<uint32_t>(input_->SamplesPerSec())));
}

void DynamicsProcessor::SetAttack(double seconds) {
  // Times under 12 ms are shortened by a cubic curve that meets the straight line at 12 ms: 6 ms
  // becomes 12 x 0.125 = 1.5 ms, and 0 stays 0.
  if (seconds < 0.012) seconds = 0.012 * std::pow(seconds / 0.012, 3.0);
  attack_ = seconds;
  for (CompressorChannel& ch : channels_) {
    UpdateRate(ch);
    ch.attackTime = ch.envelope.attackTime = seconds;
    const double g = std::pow(10.0, 0.05 * ch.thresholdDb);
    ch.envelope.attackCoefficient = AttackCoefficient(g, seconds, ch.SampleRate());
  }
}

void DynamicsProcessor::SetRelease(double seconds) {
  release_ = seconds;
  for (CompressorChannel& ch : channels_) {
    UpdateRate(ch);
    ch.releaseTime = ch.envelope.releaseTime = seconds;
    const double g = std::pow(10.0, 0.05 * ch.thresholdDb);
    ch.envelope.releaseCoefficient = ReleaseCoefficient(g, seconds, ch.SampleRate());
  }
}

void DynamicsProcessor::Setup(int frames) {
  const auto rate = static_cast<uint32_t>(input_->SamplesPerSec());
  const double byRelease = std::trunc(static_cast<double>(rate) * release_ * 0.5);
  // The look-ahead is the smallest of half the release time, one millisecond and the first block
  // less one frame. At 48000 Hz with a 0.3 s release and 1024 frames that is the least of 7200, 48
  // and 1023, so 48. The last limit leaves the first block at least one frame to put out.
  const int delay = static_cast<int>(std::min<double>({byRelease, static_cast<double>(rate / 1000), static_cast<double>(std::max(frames - 1, 0))}));
  for (size_t i = 0; i < kMaxChannels; ++i) {
    channels_[i].Reset();
    lines_[i].Clear();
    lines_[i].SetSampleRate(rate);
    lines_[i].SetDelay(delay);
  }
  // These are the frames RunFrames takes in before it writes the first one.
  latency_ = lines_[0].GetDelay();
  firstCall_ = false;
}

HRESULT DynamicsProcessor::Process(const BYTE* in, int frames, BYTE* out, int* written) {
  if (!written) return E_POINTER;
  // written brings in the room in the output, which is read before the count is cleared, so that
  // each early return reports no frames.
  const int capacity = std::max(*written, 0);
  *written = 0;
  if (!input_ || input_->Channels() < 1 || input_->Channels() > kMaxChannels || inputBytes_ == 0) return E_UNEXPECTED;
  // A missing buffer counts as an empty block, which becomes a drain if draining is on.
  if (frames < 0 || (frames > 0 && !in)) frames = 0;
  const bool drain = drain_ != 0 && frames == 0;
  // An empty block before the stream's first data leaves the look-ahead undecided.
  if (firstCall_ && (frames > 0 || drain)) Setup(frames);
  if (firstCall_) return S_OK;
  const size_t frameBytes = static_cast<size_t>(input_->Channels()) * inputBytes_;
  const int count = drain ? std::min(held_, capacity) : std::min(frames, capacity);
  if (count == 0) return S_OK;
  try {
    // Four times the first block, grown when a later block is larger still.
    const size_t need = static_cast<size_t>(count) * frameBytes;
    if (scratch_.size() < need) scratch_.resize(scratch_.empty() ? 4 * need : need);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (drain) {
    // Zeros stand in for input during a drain, to move the held samples out of the delay lines.
    std::memset(scratch_.data(), 0, static_cast<size_t>(count) * frameBytes);
  } else {
    // Input is copied before any output is written, so out may be the same buffer as in.
    std::memcpy(scratch_.data(), in, static_cast<size_t>(count) * frameBytes);
  }
  RunBlock(scratch_.data(), count, out, written, drain);
  return S_OK;
}

void DynamicsProcessor::RunBlock(const BYTE* in, int frames, BYTE* out, int* written, bool drain) {
  switch (inputBytes_) {
    case 2:
      *written = RunFrames<2>(in, frames, out, drain);
      break;
    case 4:
      *written = RunFrames<4>(in, frames, out, drain);
      break;
    default:
      *written = RunFrames<0>(in, frames, out, drain);
      break;
  }
  // With a look-ahead of 48, a first block of 1024 frames writes 976 and leaves 48 held. Later
  // blocks write as many as they take, and the drain brings the count back to 0.
  held_ += (drain ? 0 : frames) - *written;
}

// kBytes: the sample size the loop is compiled for, 0 for any (read from the format).
template <WORD kBytes>
int DynamicsProcessor::RunFrames(const BYTE* in, int frames, BYTE* out, bool drain) {
  const int channels = input_->Channels();
  const WORD bytes = kBytes ? kBytes : inputBytes_;
  const WORD outBytes = kBytes ? kBytes : outputBytes_;
  const bool pcm16 = bytes == 2;
  CompressorChannel& lead = channels_[0];
  const double inverseChannels = 1.0 / channels;
  // The envelope rests at its floor through quiet passages: a value that repeats repeats its gain,
  // and one surely under the threshold has the output gain, without the logarithm.
  const double quiet = lead.QuietBound();
  // NaN equals nothing, itself included, so the first measured frame has to compute its gain.
  double lastEnvelope = std::numeric_limits<double>::quiet_NaN();
  // The envelope, the gain, the look-ahead count and the delay lines are copies the output's byte
  // stores can't alias, so that they stay in registers and cache lines of their own.
  const EnvelopeFollower follower = lead.envelope;
  double envelope = follower.State();
  int latency = latency_;
  std::array<SampleDelayLine, kMaxChannels> lines;
  std::copy(lines_.begin(), lines_.begin() + channels, lines.begin());
  int n = 0;
  // A drain measures nothing, so the held frames go out with the gain of the last input frame,
  // loaded here.
  double gain = lead.State();
  for (int t = 0; t < frames; ++t) {
    const BYTE* frame = in + static_cast<size_t>(t) * channels * bytes;
    if (!drain) {
      double sum = 0.0;
      for (int c = 0; c < channels; ++c) {
        // Only the detector sees 16-bit samples scaled to full scale 1; the samples that are
        // delayed and written below keep their own scale.
        const double x = pcm16 ? sample_forms::DecodeFloat(frame + c * bytes, bytes) / 32768.0
                               : static_cast<double>(sample_forms::DecodeFloat(frame + c * bytes, bytes));
        sum += x * x;
      }
      // The power is averaged over the channels: 0.5 on one side of a stereo frame and silence on
      // the other give 0.25 / 2 = 0.125.
      envelope = CompressorChannel::NextEnvelope(envelope, sum * inverseChannels, follower);
      if (!(envelope == lastEnvelope)) {
        lastEnvelope = envelope;
        gain = CompressorChannel::Quiet(envelope, quiet) ? lead.outputGain : lead.GainFor(envelope);
      }
    }
    BYTE* dst = out + static_cast<size_t>(n) * channels * outBytes;
    for (int c = 0; c < channels; ++c) {
      const double x = sample_forms::DecodeFloat(frame + c * bytes, bytes);
      // The gain comes from the newest frame but is applied to a delayed one, so it starts to fall
      // before a peak reaches the output. The push has to run even while nothing is written, since
      // it fills the line.
      const double y = lines[static_cast<size_t>(c)].Push(x) * gain;
      if (latency <= 0) sample_forms::EncodeDouble(dst + c * outBytes, outBytes, y);
    }
    if (latency > 0) {
      --latency;
    } else {
      // n moves only when a frame is written, so the output never gets ahead of the input.
      ++n;
    }
  }
  // The loop worked on copies, so the lines, count, envelope and gain are stored back for the next
  // block to continue from.
  std::copy(lines.begin(), lines.begin() + channels, lines_.begin());
  latency_ = latency;
  lead.envelope.SetState(envelope);
  lead.SetState(gain);
  return n;
}
