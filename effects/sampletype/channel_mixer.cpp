/*
 * Turns two-channel or six-channel frames into mono, or any frame into stereo, by way of double
 * values. SetFormats, SetWeights, SetInverts and SetStride can come in any order, but before the
 * mix that uses them. Each mix then reads samples with Read, applies the signed weights and stores
 * the result with Write, so source and target may differ in sample width. DuplicateMono stands
 * apart: it copies bytes and uses none of these settings.
 */
#include "effects/sampletype/channel_mixer.h"

#include <cmath>
#include <cstring>

#include "common/dsp/sample_engine.h"

// Keeps only the sample widths; a null format leaves the earlier width in place, 2 bytes at first.
void ChannelMixer::SetFormats(const WaveFormat* source, const WaveFormat* target) {
  if (source) sourceBytes_ = sample_forms::BytesPerSample(*source);
  if (target) targetBytes_ = sample_forms::BytesPerSample(*target);
}

double ChannelMixer::Read(const BYTE* at, WORD bytes) {
  // Dividing by 127 takes 255 to exactly 1.0 and 1 to -1.0, while 0 falls slightly below -1.
  if (bytes == 1) return (static_cast<double>(at[0]) - 128.0) / 127.0;
  return static_cast<double>(sample_forms::DecodeFloat(at, bytes));
}

void ChannelMixer::Write(BYTE* at, WORD bytes, double value) {
  if (sample_forms::EncodeInteger(at, bytes, value)) return;
  const float sample = static_cast<float>(value);
  std::memcpy(at, &sample, 4);
}

void ChannelMixer::MixToMono(const BYTE* source, DWORD frames, BYTE* target) const {
  // Mixing needs two samples per frame, so a stride of 1 is read as 2 here.
  const WORD stride = SourceStride() == 6 ? 6 : 2;
  const size_t frameBytes = static_cast<size_t>(stride) * sourceBytes_;
  const double w1 = invert1_ ? -weight1_ : weight1_;
  const double w2 = invert2_ ? -weight2_ : weight2_;
  for (DWORD i = 0; i < frames; ++i) {
    const BYTE* frame = source + i * frameBytes;
    const double m = Read(frame, sourceBytes_) * w1 + Read(frame + sourceBytes_, sourceBytes_) * w2;
    Write(target + static_cast<size_t>(i) * targetBytes_, targetBytes_, m);
  }
}

void ChannelMixer::SpreadToStereo(const BYTE* source, DWORD frames, BYTE* target) const {
  const WORD stride = SourceStride();
  const size_t frameBytes = static_cast<size_t>(stride) * sourceBytes_;
  const double w1 = invert1_ ? -weight1_ : weight1_;
  const double w2 = invert2_ ? -weight2_ : weight2_;
  for (DWORD i = 0; i < frames; ++i) {
    const BYTE* frame = source + i * frameBytes;
    double x = Read(frame, sourceBytes_);
    if (stride == 2) {
      const double b = Read(frame + sourceBytes_, sourceBytes_);
      // The comparison ignores the sign but the value keeps it: 0.3 and -0.8 give -0.8.
      if (std::fabs(b) > std::fabs(x)) x = b;
    }
    BYTE* out = target + static_cast<size_t>(i) * 2 * targetBytes_;
    Write(out, targetBytes_, x * w1);
    Write(out + targetBytes_, targetBytes_, x * w2);
  }
}

void ChannelMixer::DuplicateMono(BYTE* buffer, DWORD frames, WORD bytes) {
  // Frame i is written to places 2i and 2i + 1, never below i, so going down leaves the unread
  // samples intact.
  for (DWORD i = frames; i-- > 0;) {
    BYTE sample[8];
    std::memcpy(sample, buffer + static_cast<size_t>(i) * bytes, bytes);
    std::memcpy(buffer + (2 * static_cast<size_t>(i) + 1) * bytes, sample, bytes);
    std::memcpy(buffer + 2 * static_cast<size_t>(i) * bytes, sample, bytes);
  }
}
