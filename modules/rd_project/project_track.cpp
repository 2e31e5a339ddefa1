/*
 * Turns one track's stretch of the time line into samples added to a block. Mix finds where the
 * block overlaps the track, reads that many frames from the track's own handle and passes them to
 * the subclass's MixSamples, which adds to what the destination already holds. Reads run on from
 * one another, and the file is repositioned just in Open and SetPosition, so SetData has to come
 * before either of them. Legacy tracks add straight into output samples, while mix tracks pass
 * through a mixer built on first use.
 */
#include "modules/rd_project/project_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/dsp/sample_engine.h"
#include "common/stream/stream_exception.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

// Integer samples of the legacy routines: loaded as their value, stored saturated. 20-bit samples
// sit left-aligned in 3 bytes, as the sample converters hold them.
template <int Bits>
struct LegacyForm;

template <>
struct LegacyForm<8> {
  static constexpr int kBytes = 1;
  // 8-bit samples are unsigned around 128, so byte 128 loads as 0 and byte 0 as -128.
  static int64_t Load(const BYTE* p) { return static_cast<int64_t>(p[0]) - 128; }
  static void Store(BYTE* p, int64_t v) { p[0] = static_cast<BYTE>(std::clamp<int64_t>(v, -128, 127) + 128); }
};
template <>
struct LegacyForm<16> {
  static constexpr int kBytes = 2;
  static int64_t Load(const BYTE* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static void Store(BYTE* p, int64_t v) {
    const auto s = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    std::memcpy(p, &s, 2);
  }
};
template <>
struct LegacyForm<20> {
  static constexpr int kBytes = 3;
  // The shift drops the four padding bits and keeps the sign; Store multiplies by 16 to put them
  // back, so a value of 1 is held as 16.
  static int64_t Load(const BYTE* p) { return sample_forms::Read24(p) >> 4; }
  static void Store(BYTE* p, int64_t v) {
    sample_forms::Write24(p, static_cast<int32_t>(std::clamp<int64_t>(v, -524288, 524287)) * 16);
  }
};
template <>
struct LegacyForm<24> {
  static constexpr int kBytes = 3;
  static int64_t Load(const BYTE* p) { return sample_forms::Read24(p); }
  static void Store(BYTE* p, int64_t v) {
    sample_forms::Write24(p, static_cast<int32_t>(std::clamp<int64_t>(v, -8388608, 8388607)));
  }
};

template <class F>
void AddInteger(BYTE* p, int64_t add) {
  // Saturation happens at each add, not once per block, so track order can matter: in 16 bits
  // 30000 + 10000 stores 32767, and adding -10000 then gives 22767 instead of 30000.
  F::Store(p, F::Load(p) + add);
}

// AddMono8/16 and AddMonoToStereo8/16, and their 20- and 24-bit forms: products in 64 bits,
// arithmetic shifts, every sum saturated.
template <class F>
void AddLegacyInteger(const BYTE* s, DWORD frames, BYTE* out, int outputChannels, int64_t v, int64_t a) {
  for (DWORD i = 0; i < frames; ++i) {
    const int64_t x = F::Load(s + static_cast<size_t>(i) * F::kBytes);
    BYTE* o = out + static_cast<size_t>(i) * outputChannels * F::kBytes;
    if (outputChannels == 1) {
      // v is 16.16 fixed point, so the shift removes its fraction: v = 32768 (half) turns 1000
      // into 500. Negative products round downwards.
      AddInteger<F>(o, (v * x) >> 16);
    } else if (a == 32768) {
      AddInteger<F>(o + F::kBytes, (v * x) >> 16);
    } else if (a == -32768) {
      AddInteger<F>(o, (v * x) >> 16);
    } else if (a == 0) {
      // The extra bit of shift halves the sample for each side: at unity gain 1000 adds 500 left
      // and 500 right.
      AddInteger<F>(o, (v * x) >> 17);
      AddInteger<F>(o + F::kBytes, (v * x) >> 17);
    } else {
      // Pan is applied before gain. With a = 16384 and x = 1000, the left share is 250 and the
      // right share 750.
      AddInteger<F>(o, (v * (((32768 - a) * x) >> 16)) >> 16);
      AddInteger<F>(o + F::kBytes, (v * (((a + 32768) * x) >> 16)) >> 16);
    }
  }
}

// AddMonoFloat and AddMonoToStereoFloat: no saturation.
void AddLegacyFloat(const BYTE* s, DWORD frames, BYTE* out, int outputChannels, int64_t v, int64_t a) {
  const float g = static_cast<float>(static_cast<double>(v) / 65536.0);
  // Dividing by a power of two is exact here, so full left, centre and full right can be compared
  // with == below.
  const float c = static_cast<float>(a) / 32768.0f;
  for (DWORD i = 0; i < frames; ++i) {
    float x;
    std::memcpy(&x, s + 4 * static_cast<size_t>(i), 4);
    float* o = reinterpret_cast<float*>(out) + static_cast<size_t>(i) * outputChannels;
    float left, right;
    std::memcpy(&left, &o[0], 4);
    if (outputChannels == 1) {
      left += g * x;
      std::memcpy(&o[0], &left, 4);
      continue;
    }
    std::memcpy(&right, &o[1], 4);
    if (c == 1.0f) {
      right += g * x;
    } else if (c == -1.0f) {
      left += g * x;
    } else if (c == 0.0f) {
      left += g * x * 0.5f;
      right += g * x * 0.5f;
    } else {
      left += g * ((1 - c) * x) * 0.5f;
      right += g * ((c + 1) * x) * 0.5f;
    }
    std::memcpy(&o[0], &left, 4);
    std::memcpy(&o[1], &right, 4);
  }
}

}  // namespace

DWORD ProjectTrack::BufferFramesFor(int sampleRate) {
  // At 44100 Hz this is 8820 frames. The product is taken in 64 bits so that a high rate can't
  // overflow it.
  const int64_t frames = static_cast<int64_t>(sampleRate) * 200 / 1000;
  return frames < 1 ? 1 : static_cast<DWORD>(frames);
}

ProjectTrack::ProjectTrack(int sampleRate, int bits, int channels)
    : sampleRate_(sampleRate), bits_(bits), channels_(channels), bufferFrames_(BufferFramesFor(sampleRate)) {
  try {
    readBuffer_.assign(static_cast<size_t>(bufferFrames_) * BytesPerSample() * channels, 0);
  } catch (const std::bad_alloc&) {
    throw CVsSSException(E_OUTOFMEMORY);
  }
}

ProjectTrack::~ProjectTrack() { Close(); }

void ProjectTrack::Close() {
  if (file_) CloseHandle(static_cast<HANDLE>(file_));
  file_ = nullptr;
}

void ProjectTrack::Open(const std::string& path) {
  Close();
  // Read sharing lets the other tracks hold handles on the same file at once.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw CVsSSException(E_FAIL);
  file_ = handle;
  try {
    Place();
  } catch (...) {
    // A handle that couldn't be placed isn't kept, so a failed Open leaves the track closed.
    Close();
    throw;
  }
}

void ProjectTrack::Place() {
  const uint64_t frameBytes = static_cast<uint64_t>(BytesPerSample()) * channels_;
  // A position before the track's start maps to its first sample, ready for the block that reaches
  // it. With start 1000, position 1500 and 16-bit mono data, the file goes to the data offset +
  // 1000 bytes.
  const uint64_t into = position_ > start_ ? position_ - start_ : 0;
  // The load checked data offset + length x frame bytes against the file; past the end the track
  // reads nothing anyway.
  const uint64_t frames = std::min(into, length_);
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<int64_t>(dataOffset_ + frames * frameBytes);
  if (!SetFilePointerEx(static_cast<HANDLE>(file_), move, nullptr, FILE_BEGIN)) throw CVsSSException(E_FAIL);
}

void ProjectTrack::SetPosition(uint64_t frame) {
  position_ = frame;
  // A closed track just records the position; Open places the file from it later.
  if (file_) Place();
}

HRESULT ProjectTrack::Mix(void* destination, DWORD frames) {
  const uint64_t p = position_;
  // Advanced before any return, so muted, silent and failed blocks still keep the track on the
  // time line.
  position_ += frames;
  if (Muted()) return S_OK;
  const uint64_t end = start_ + length_;
  if (end <= p || start_ > p + frames) return S_OK;
  DWORD n = frames;
  DWORD at = 0;
  // For a block of 500 frames at 1000 and a track spanning 1200 to 1400, `at` becomes 200 and n
  // drops to 300, then to 200 once the tail past the end is cut.
  if (start_ > p) {
    at = static_cast<DWORD>(start_ - p);
    n -= at;
  }
  if (end < p + frames) n -= static_cast<DWORD>(p + frames - end);
  if (n == 0 || !file_) return S_OK;
  // Callers keep blocks within BufferFrames(): a longer one is cut here although position_ has
  // moved by its full length.
  n = std::min(n, bufferFrames_);
  const DWORD frameBytes = static_cast<DWORD>(BytesPerSample() * channels_);
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(file_), readBuffer_.data(), n * frameBytes, &got, nullptr)) {
    const DWORD error = GetLastError();
    // An error code of 0 would convert to S_OK, so E_FAIL stands in for it.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // A short read mixes the whole frames it got; a partial last frame is dropped, and no data
  // counts as success.
  const DWORD read = got / frameBytes;
  if (read == 0) return S_OK;
  return MixSamples(readBuffer_.data(), read, destination, at);
}

LONG LevelToGain(LONG level) {
  if (level >= 350) return 15000;
  // Level 0 gives 10000, and -600 (-6 dB) gives 5011 after truncation.
  return static_cast<LONG>(10000.0 * std::pow(10.0, level * 0.0005));
}

void LegacyTrack::ApplyTrackInfo(const projfmt::TrackInfo2& info) {
  // Widened before the shift, which would overflow 32 bits from 32768 up. A volume of 5000 becomes
  // 32768, half of unity.
  volume_ = (static_cast<int64_t>(info.volume) << 16) / 10000;
  // The cast truncates towards zero: a pan of 1000 becomes 3276.
  pan_ = static_cast<int32_t>(info.pan * 3.2768);
  // Any character other than '0' mutes the track, a zero byte included.
  mute_ = info.mute != '0';
}

void LegacyTrack::ApplyLegacyLevels(LONG level, LONG pan, char mute) {
  volume_ = (static_cast<int64_t>(LevelToGain(level)) << 16) / 10000;
  pan_ = static_cast<int32_t>(pan * 3.2768);
  mute_ = mute != '0';
}

HRESULT LegacyTrack::MixSamples(const BYTE* samples, DWORD frames, void* destination, DWORD at) {
  const int bytes = BytesPerSample();
  BYTE* out = static_cast<BYTE*>(destination) + static_cast<size_t>(at) * outputChannels_ * bytes;
  switch (bits_) {
    case 8: AddLegacyInteger<LegacyForm<8>>(samples, frames, out, outputChannels_, volume_, pan_); break;
    case 16: AddLegacyInteger<LegacyForm<16>>(samples, frames, out, outputChannels_, volume_, pan_); break;
    case 20: AddLegacyInteger<LegacyForm<20>>(samples, frames, out, outputChannels_, volume_, pan_); break;
    case 24: AddLegacyInteger<LegacyForm<24>>(samples, frames, out, outputChannels_, volume_, pan_); break;
    case 32: AddLegacyFloat(samples, frames, out, outputChannels_, volume_, pan_); break;
    default: break;
  }
  return S_OK;
}

HRESULT MixTrack::MixSamples(const BYTE* samples, DWORD frames, void* destination, DWORD at) {
  try {
    // SetMixing and SetOutputChannels drop the mixer, so the next audible block builds one from
    // the current settings.
    if (!mixer_) {
      mixer_ = CreateTrackMixer(bits_, channels_, outputChannels_);
      if (!mixer_) return E_OUTOFMEMORY;
      mixer_->Init(static_cast<DWORD>(sampleRate_), BufferFrames(), params_, speakerMask_, cutoffHz_, lowPass_);
    }
    if (bits_ == 20) {
      // 3-byte samples, left-aligned, become their 20-bit values in 32-bit words.
      const size_t count = static_cast<size_t>(frames) * channels_;
      // Sized for a full buffer at once, so later blocks reuse it; Mix never passes more than
      // BufferFrames() frames.
      if (words_.size() < count * 4) words_.resize(static_cast<size_t>(BufferFrames()) * channels_ * 4);
      for (size_t i = 0; i < count; ++i) {
        const int32_t v = sample_forms::Read24(samples + 3 * i) >> 4;
        std::memcpy(words_.data() + 4 * i, &v, 4);
      }
      samples = words_.data();
    }
  } catch (const CVsSSException& failure) {
    return failure.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Offsets here count in accumulator bytes, which are separate from the track's own sample size.
  BYTE* accumulators = static_cast<BYTE*>(destination) +
                       static_cast<size_t>(at) * outputChannels_ * AccumulatorBytes(bits_);
  mixer_->Mix(samples, frames, accumulators);
  return S_OK;
}
