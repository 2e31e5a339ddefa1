#include "engine/core/heap_stream.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/format/temp_files.h"

namespace {

// Extremes of every channel of `frames` interleaved frames. The common channel counts keep one lane
// per sample of eight frames, a fixed-size loop the compiler vectorises; the rest go sample by sample.
template <typename Sample, size_t kChannels>
void LanePeaks(const BYTE* data, DWORD frames, Sample* low, Sample* high) {
  constexpr size_t kLanes = kChannels * 8;
  Sample lo[kLanes], hi[kLanes];
  for (size_t j = 0; j < kLanes; ++j) {
    lo[j] = std::numeric_limits<Sample>::max();
    hi[j] = std::numeric_limits<Sample>::lowest();
  }
  const size_t samples = size_t{frames} * kChannels;
  size_t i = 0;
  for (; i + kLanes <= samples; i += kLanes) {
    Sample s[kLanes];
    std::memcpy(s, data + i * sizeof(Sample), sizeof(s));
    for (size_t j = 0; j < kLanes; ++j) {
      lo[j] = s[j] < lo[j] ? s[j] : lo[j];
      hi[j] = s[j] > hi[j] ? s[j] : hi[j];
    }
  }
  for (size_t j = 0; i < samples; ++i, ++j) {
    Sample s;
    std::memcpy(&s, data + i * sizeof(Sample), sizeof(s));
    lo[j] = s < lo[j] ? s : lo[j];
    hi[j] = s > hi[j] ? s : hi[j];
  }
  for (size_t c = 0; c < kChannels; ++c) {
    low[c] = lo[c];
    high[c] = hi[c];
    for (size_t j = c + kChannels; j < kLanes; j += kChannels) {
      low[c] = std::min(low[c], lo[j]);
      high[c] = std::max(high[c], hi[j]);
    }
  }
}

// The same for one or two channels of floats or 16-bit samples, four or eight samples to a
// register: a lane holds the same channel throughout, as a register's width is a multiple of the
// channel count. The min and max instructions keep the sample exactly where the compare above would.
template <size_t kChannels>
void LanePeaks(const float* data, size_t samples, float* low, float* high) {
  static_assert(4 % kChannels == 0);
  __m128 lo0 = _mm_set1_ps(std::numeric_limits<float>::max()), lo1 = lo0;
  __m128 hi0 = _mm_set1_ps(std::numeric_limits<float>::lowest()), hi1 = hi0;
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128 a = _mm_loadu_ps(data + i), b = _mm_loadu_ps(data + i + 4);
    lo0 = _mm_min_ps(a, lo0);
    lo1 = _mm_min_ps(b, lo1);
    hi0 = _mm_max_ps(a, hi0);
    hi1 = _mm_max_ps(b, hi1);
  }
  float lo[8], hi[8];
  _mm_storeu_ps(lo, lo0);
  _mm_storeu_ps(lo + 4, lo1);
  _mm_storeu_ps(hi, hi0);
  _mm_storeu_ps(hi + 4, hi1);
  for (size_t j = 0; i < samples; ++i, ++j) {
    const float s = data[i];
    lo[j] = s < lo[j] ? s : lo[j];
    hi[j] = s > hi[j] ? s : hi[j];
  }
  for (size_t c = 0; c < kChannels; ++c) {
    low[c] = lo[c];
    high[c] = hi[c];
    for (size_t j = c + kChannels; j < 8; j += kChannels) {
      low[c] = std::min(low[c], lo[j]);
      high[c] = std::max(high[c], hi[j]);
    }
  }
}

template <size_t kChannels>
void LanePeaks(const int16_t* data, size_t samples, int16_t* low, int16_t* high) {
  static_assert(8 % kChannels == 0);
  __m128i lo0 = _mm_set1_epi16(std::numeric_limits<int16_t>::max()), lo1 = lo0;
  __m128i hi0 = _mm_set1_epi16(std::numeric_limits<int16_t>::lowest()), hi1 = hi0;
  size_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 8));
    lo0 = _mm_min_epi16(a, lo0);
    lo1 = _mm_min_epi16(b, lo1);
    hi0 = _mm_max_epi16(a, hi0);
    hi1 = _mm_max_epi16(b, hi1);
  }
  int16_t lo[16], hi[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), lo0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + 8), lo1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), hi0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + 8), hi1);
  for (size_t j = 0; i < samples; ++i, ++j) {
    lo[j] = std::min(lo[j], data[i]);
    hi[j] = std::max(hi[j], data[i]);
  }
  for (size_t c = 0; c < kChannels; ++c) {
    low[c] = lo[c];
    high[c] = hi[c];
    for (size_t j = c + kChannels; j < 16; j += kChannels) {
      low[c] = std::min(low[c], lo[j]);
      high[c] = std::max(high[c], hi[j]);
    }
  }
}

// Floats and 16-bit samples of one or two channels go through the registers above.
template <typename Sample, size_t kChannels>
void FastPeaks(const BYTE* data, DWORD frames, Sample* low, Sample* high) {
  if constexpr ((std::is_same_v<Sample, float> || std::is_same_v<Sample, int16_t>) && kChannels <= 2) {
    const size_t samples = size_t{frames} * kChannels;
    if (reinterpret_cast<uintptr_t>(data) % alignof(Sample) == 0) {
      LanePeaks<kChannels>(reinterpret_cast<const Sample*>(data), samples, low, high);
      return;
    }
  }
  LanePeaks<Sample, kChannels>(data, frames, low, high);
}

template <typename Sample>
void StridedPeaks(const BYTE* data, DWORD frames, WORD channels, WORD c, Sample& low, Sample& high) {
  low = std::numeric_limits<Sample>::max();
  high = std::numeric_limits<Sample>::lowest();
  const BYTE* at = data + c * sizeof(Sample);
  for (DWORD i = 0; i < frames; ++i, at += channels * sizeof(Sample)) {
    Sample s;
    std::memcpy(&s, at, sizeof(Sample));
    low = std::min(low, s);
    high = std::max(high, s);
  }
}

template <typename Sample, typename ToPeak>
void ChannelPeaks(const BYTE* data, DWORD frames, WORD channels, std::vector<int32_t>& out, ToPeak toPeak) {
  Sample low[6], high[6];
  switch (channels) {
    case 1: FastPeaks<Sample, 1>(data, frames, low, high); break;
    case 2: FastPeaks<Sample, 2>(data, frames, low, high); break;
    case 6: LanePeaks<Sample, 6>(data, frames, low, high); break;
    default:
      for (WORD c = 0; c < channels; ++c) {
        Sample lo, hi;
        StridedPeaks(data, frames, channels, c, lo, hi);
        out.push_back(toPeak(lo));
        out.push_back(toPeak(hi));
      }
      return;
  }
  for (WORD c = 0; c < channels; ++c) {
    out.push_back(toPeak(low[c]));
    out.push_back(toPeak(high[c]));
  }
}

int32_t FloatPeak(float value) {
  if (value > 1.0f) return 32767;
  if (value < -1.0f) return -32768;
  return static_cast<int32_t>(value * 32767.0f);
}

}  // namespace

CHeapStream::~CHeapStream() {
  // Unlike a plain release, the tail of the last block still gets its peaks.
  Close();
}

STDMETHODIMP CHeapStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IHeapStream) return ReturnInterface(static_cast<IHeapStream*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CHeapStream::Init(const WaveFormat* format, DWORD framesPerPeak) {
  if (!format) return E_POINTER;
  if (framesPerPeak == 0) return E_INVALIDARG;
  if (peakFile_) {
    const HRESULT closed = Close();
    peakFile_.Reset();
    if (closed < 0) return closed;
  }
  pending_.clear();
  vs::com::ComPtr<IFileStream> file;
  HRESULT result = CreateStreamObject(IID_IFileStream, file.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  PathPair pair;
  char name[MAX_PATH] = {};
  if (!MakeTempFileNameTo(pair, name, sizeof(name))) return LastErrorResult();
  file->SetFileName(name);
  // A peak file that can't be created is a failure now, not a silent loss of every peak later.
  result = file->Open(kOpenCreate);
  if (result < 0) return result;
  peakFile_ = file;
  framesPerPeak_ = framesPerPeak;
  blockBytes_ = format->Channels() * (format->BitsPerSample() / 8u) * framesPerPeak;
  try {
    block_.assign(blockBytes_, 0);
  } catch (const std::bad_alloc&) {
    peakFile_->Close();
    peakFile_.Reset();
    return E_OUTOFMEMORY;
  }
  buffered_ = 0;
  format_.Assign(*format);
  return S_OK;
}

STDMETHODIMP_(void) CHeapStream::Write(const void* data, DWORD bytes) {
  // A format with no whole bytes per frame gives no blocks; its samples are ignored.
  if (blockBytes_ == 0 || !data) return;
  const BYTE* in = static_cast<const BYTE*>(data);
  if (buffered_ > 0) {
    const DWORD k = std::min(bytes, blockBytes_ - buffered_);
    std::memcpy(block_.data() + buffered_, in, k);
    buffered_ += k;
    if (buffered_ == blockBytes_) {
      ComputeBlockPeaks(block_.data(), blockBytes_);
      buffered_ = 0;
    }
    in += k;
    bytes -= k;
  }
  while (bytes > 0) {
    const DWORD k = std::min(bytes, blockBytes_);
    if (k == blockBytes_) {
      ComputeBlockPeaks(in, k);
    } else {
      std::memcpy(block_.data(), in, k);
      buffered_ = k;
    }
    in += k;
    bytes -= k;
  }
  if (pending_.size() * sizeof(int32_t) > kFlushThreshold) FlushPeaks();
}

void CHeapStream::ComputeBlockPeaks(const BYTE* data, DWORD bytes) {
  const WORD channels = format_.Channels();
  const WORD bits = format_.BitsPerSample();
  if (channels == 0) return;
  const DWORD frameBytes = channels * (bits / 8u);
  if (frameBytes == 0) return;
  const DWORD frames = std::min(framesPerPeak_, bytes / frameBytes);
  if (frames == 0) return;
  switch (bits) {
    case 8:
      ChannelPeaks<uint8_t>(data, frames, channels, pending_, [](uint8_t v) { return int32_t{v} - 128; });
      break;
    case 16:
      ChannelPeaks<int16_t>(data, frames, channels, pending_, [](int16_t v) { return int32_t{v}; });
      break;
    case 32:
      ChannelPeaks<float>(data, frames, channels, pending_, FloatPeak);
      break;
    default:
      break;
  }
}

STDMETHODIMP_(void) CHeapStream::FlushPeaks() {
  if (!peakFile_ || pending_.empty()) return;
  // Little-endian bytes, written in pieces of at most kFlushPiece values.
  BYTE piece[kFlushPiece * 4];
  size_t written = 0;
  bool shortWrite = false;
  for (size_t start = 0; start < pending_.size() && !shortWrite; start += kFlushPiece) {
    const size_t count = std::min(kFlushPiece, pending_.size() - start);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t v = static_cast<uint32_t>(pending_[start + i]);
      for (int b = 0; b < 4; ++b) piece[4 * i + b] = static_cast<BYTE>(v >> (8 * b));
    }
    DWORD done = 0;
    try {
      peakFile_->Write(piece, static_cast<DWORD>(count * 4), &done);
    } catch (...) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(written / 4));
      throw;
    }
    written += done;
    shortWrite = done < count * 4;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(written / 4));
  // A short write (a full disk) leaves the rest pending and is an error, never a reason to retry.
  if (shortWrite) throw CVsSSException(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

STDMETHODIMP CHeapStream::GetFileName(char* buffer, DWORD length) {
  if (!peakFile_) return E_POINTER;
  return peakFile_->GetFileName(buffer, length) > 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CHeapStream::Close() {
  if (!peakFile_ || !peakFile_->IsOpen()) return S_OK;
  try {
    if (buffered_ > 0) {
      ComputeBlockPeaks(block_.data(), buffered_);
      buffered_ = 0;
    }
    while (!pending_.empty()) FlushPeaks();
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  const HRESULT flushed = peakFile_->Flush();
  const HRESULT closed = peakFile_->Close();
  return flushed < 0 ? flushed : closed;
}
