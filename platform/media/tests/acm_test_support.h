// Helpers of the manager's tests: formats, signals and a stream run the way the wave modules run one.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "media/acm/acm.h"

namespace vs::media::testing {

inline std::vector<BYTE> PcmFormat(WORD tag, DWORD rate, WORD channels, WORD bits, WORD container) {
  std::vector<BYTE> block(sizeof(WAVEFORMATEX), 0);
  auto* f = reinterpret_cast<WAVEFORMATEX*>(block.data());
  f->wFormatTag = tag;
  f->nChannels = channels;
  f->nSamplesPerSec = rate;
  f->nBlockAlign = static_cast<WORD>(channels * container);
  f->nAvgBytesPerSec = rate * f->nBlockAlign;
  f->wBitsPerSample = bits;
  return block;
}

inline std::vector<BYTE> Pcm16(DWORD rate, WORD channels) {
  return PcmFormat(WAVE_FORMAT_PCM, rate, channels, 16, 2);
}

inline WAVEFORMATEX* Wfx(std::vector<BYTE>& block) { return reinterpret_cast<WAVEFORMATEX*>(block.data()); }

// What the drivers suggest for 16-bit PCM under a tag restriction.
inline std::vector<BYTE> Suggested(const std::vector<BYTE>& source, WORD tag, DWORD flags = ACM_FORMATSUGGESTF_WFORMATTAG) {
  std::vector<BYTE> src = source;
  std::vector<BYTE> dst(256, 0);
  Wfx(dst)->wFormatTag = tag;
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(src), Wfx(dst), static_cast<DWORD>(dst.size()), flags), MMSYSERR_NOERROR);
  dst.resize(sizeof(WAVEFORMATEX) + (Wfx(dst)->wFormatTag == WAVE_FORMAT_PCM ? 0 : Wfx(dst)->cbSize));
  return dst;
}

// Two tones, interleaved 16-bit samples; the same on every channel but for a phase step.
inline std::vector<int16_t> Tones(DWORD rate, WORD channels, DWORD frames, double amplitude = 0.4) {
  std::vector<int16_t> s(size_t{frames} * channels);
  for (DWORD i = 0; i < frames; ++i) {
    for (WORD c = 0; c < channels; ++c) {
      const double t = double(i) / rate;
      const double v = amplitude * (0.7 * std::sin(2 * M_PI * 440 * t + c) + 0.3 * std::sin(2 * M_PI * 1250 * t));
      s[size_t{i} * channels + c] = static_cast<int16_t>(std::lround(v * 32767));
    }
  }
  return s;
}

inline std::vector<BYTE> Bytes(const std::vector<int16_t>& samples) {
  std::vector<BYTE> b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

inline std::vector<int16_t> Samples(const std::vector<BYTE>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// One open stream with one prepared header over buffers of fixed size.
class TestStream {
 public:
  // The destination buffer holds what acmStreamSize asks for one source block, or `destinationSize`.
  TestStream(std::vector<BYTE> source, std::vector<BYTE> destination, DWORD sourceBlock = 16384, DWORD destinationSize = 0)
      : source_(std::move(source)), destination_(std::move(destination)) {
    result_ = acmStreamOpen(&stream_, nullptr, Wfx(source_), Wfx(destination_), nullptr, 0, 0, 0);
    if (result_ != MMSYSERR_NOERROR) return;
    DWORD size = 0;
    result_ = acmStreamSize(stream_, sourceBlock, &size, ACM_STREAMSIZEF_SOURCE);
    if (result_ != MMSYSERR_NOERROR) return;
    if (destinationSize != 0) size = destinationSize;
    src_.resize(sourceBlock);
    dst_.resize(size);
    header_.cbStruct = sizeof(header_);
    header_.pbSrc = src_.data();
    header_.cbSrcLength = sourceBlock;
    header_.pbDst = dst_.data();
    header_.cbDstLength = size;
    result_ = acmStreamPrepareHeader(stream_, &header_, 0);
  }
  ~TestStream() {
    if (stream_ != nullptr) {
      acmStreamUnprepareHeader(stream_, &header_, 0);
      acmStreamClose(stream_, 0);
    }
  }
  TestStream(const TestStream&) = delete;
  TestStream& operator=(const TestStream&) = delete;

  MMRESULT result() const { return result_; }
  HACMSTREAM handle() const { return stream_; }
  ACMSTREAMHEADER& header() { return header_; }

  // Converts `bytes` of `data` placed in the source buffer; appends the output.
  MMRESULT Convert(const BYTE* data, DWORD bytes, DWORD flags, std::vector<BYTE>* out) {
    if (bytes > 0) std::memcpy(src_.data(), data, bytes);
    header_.cbSrcLength = bytes;
    const MMRESULT r = acmStreamConvert(stream_, &header_, flags);
    out->insert(out->end(), dst_.begin(), dst_.begin() + header_.cbDstLengthUsed);
    return r;
  }

  // Feeds everything as a writer does: whole blocks, then the rest with the end flag.
  std::vector<BYTE> Run(const std::vector<BYTE>& input) {
    std::vector<BYTE> out;
    size_t offset = 0;
    DWORD endFlags = 0;
    while (offset < input.size()) {
      const DWORD bytes = static_cast<DWORD>(std::min(input.size() - offset, src_.size()));
      EXPECT_EQ(Convert(input.data() + offset, bytes, ACM_STREAMCONVERTF_BLOCKALIGN | endFlags, &out), MMSYSERR_NOERROR);
      if (header_.cbSrcLengthUsed == 0 && header_.cbDstLengthUsed == 0) {
        if (endFlags != 0) break;
        endFlags = ACM_STREAMCONVERTF_END;
      }
      offset += header_.cbSrcLengthUsed;
    }
    // What the stream still holds comes out with the end flag and no more source.
    do {
      EXPECT_EQ(Convert(nullptr, 0, ACM_STREAMCONVERTF_END, &out), MMSYSERR_NOERROR);
    } while (header_.cbDstLengthUsed > 0);
    return out;
  }

 private:
  std::vector<BYTE> source_;
  std::vector<BYTE> destination_;
  HACMSTREAM stream_ = nullptr;
  MMRESULT result_ = MMSYSERR_ERROR;
  std::vector<BYTE> src_;
  std::vector<BYTE> dst_;
  ACMSTREAMHEADER header_{};
};

// Signal-to-noise ratio in dB of `decoded` against `original` over the original's length.
inline double Snr(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    const double d = i < decoded.size() ? decoded[i] : 0;
    signal += double(original[i]) * original[i];
    noise += (original[i] - d) * (original[i] - d);
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

}  // namespace vs::media::testing
