/*
 * Reduces interleaved samples to one low and one high value per channel and block, and stores them
 * as 32-bit integers in a temporary file. Init opens the file and fixes the block size, and until
 * then Write ignores its data. Write cuts the input into blocks, ComputeBlockPeaks picks the loop
 * for the sample type and channel count and appends to pending_, and FlushPeaks moves pending_ to
 * the file. Close adds the peaks of an unfinished last block before it empties pending_ and closes
 * the file.
 */
#include "engine/core/heap_stream.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/format/temp_files.h"

namespace {

// The samples from `i` on into lanes 0, 1, ... (the first lane of channel i % kChannels), then each
// channel's extremes over its lanes.
template <typename Sample, size_t kChannels, size_t kLanes>
void FinishLanes(const BYTE* data, size_t i, size_t samples, Sample* lo, Sample* hi, Sample* low, Sample* high) {
  // The callers stop at a multiple of kLanes, so sample `i` belongs to channel 0 and fewer than
  // kLanes samples are left, which keeps `j` inside the arrays.
  for (size_t j = 0; i < samples; ++i, ++j) {
    Sample s;
    // Copied rather than dereferenced, as the byte pointer may not be aligned for Sample.
    std::memcpy(&s, data + i * sizeof(Sample), sizeof(s));
    // A NaN fails both compares and so never becomes an extreme.
    lo[j] = s < lo[j] ? s : lo[j];
    hi[j] = s > hi[j] ? s : hi[j];
  }
  for (size_t c = 0; c < kChannels; ++c) {
    low[c] = lo[c];
    high[c] = hi[c];
    // With two channels and eight lanes, channel 1 gathers lanes 1, 3, 5 and 7.
    for (size_t j = c + kChannels; j < kLanes; j += kChannels) {
      low[c] = std::min(low[c], lo[j]);
      high[c] = std::max(high[c], hi[j]);
    }
  }
}

// Extremes of every channel of `frames` interleaved frames. The common channel counts keep one lane
// per sample of eight frames, a fixed-size loop the compiler vectorises; the rest go sample by sample.
template <typename Sample, size_t kChannels>
void LanePeaks(const BYTE* data, DWORD frames, Sample* low, Sample* high) {
  constexpr size_t kLanes = kChannels * 8;
  Sample lo[kLanes], hi[kLanes];
  for (size_t j = 0; j < kLanes; ++j) {
    lo[j] = std::numeric_limits<Sample>::max();
    // lowest() and not min(), which for float is the smallest positive value and would hide a
    // block of negative samples.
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
  FinishLanes<Sample, kChannels, kLanes>(data, i, samples, lo, hi, low, high);
}

// Floats and 16-bit samples in SSE registers; the min and max instructions keep the sample exactly
// where the compares above would.
struct FloatLanes {
  using Vector = __m128;
  static constexpr size_t kWidth = 4;
  static Vector Fill(float v) { return _mm_set1_ps(v); }
  static Vector Load(const BYTE* at) { return _mm_loadu_ps(reinterpret_cast<const float*>(at)); }
  static void Store(float* to, Vector v) { _mm_storeu_ps(to, v); }
  // The operand order matters: when either value is NaN the instruction returns the second one, so
  // the running extreme has to stand there to survive a NaN sample.
  static Vector Min(Vector s, Vector m) { return _mm_min_ps(s, m); }
  static Vector Max(Vector s, Vector m) { return _mm_max_ps(s, m); }
};

struct Int16Lanes {
  using Vector = __m128i;
  static constexpr size_t kWidth = 8;
  static Vector Fill(int16_t v) { return _mm_set1_epi16(v); }
  static Vector Load(const BYTE* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
  static void Store(int16_t* to, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); }
  static Vector Min(Vector s, Vector m) { return _mm_min_epi16(s, m); }
  static Vector Max(Vector s, Vector m) { return _mm_max_epi16(s, m); }
};

// One or two channels, two registers of samples a step: a lane holds the same channel throughout,
// as a register's width is a multiple of the channel count.
template <typename Sample, typename Lanes, size_t kChannels>
void RegisterPeaks(const BYTE* data, DWORD frames, Sample* low, Sample* high) {
  // Six channels in four lanes would break the rule: lane 0 would meet sample 0 and then sample 8,
  // which belong to channels 0 and 2.
  static_assert(Lanes::kWidth % kChannels == 0);
  constexpr size_t kLanes = 2 * Lanes::kWidth;
  constexpr size_t kStep = Lanes::kWidth * sizeof(Sample);
  auto lo0 = Lanes::Fill(std::numeric_limits<Sample>::max()), lo1 = lo0;
  auto hi0 = Lanes::Fill(std::numeric_limits<Sample>::lowest()), hi1 = hi0;
  const size_t samples = size_t{frames} * kChannels;
  size_t i = 0;
  for (; i + kLanes <= samples; i += kLanes) {
    const auto a = Lanes::Load(data + i * sizeof(Sample)), b = Lanes::Load(data + i * sizeof(Sample) + kStep);
    lo0 = Lanes::Min(a, lo0);
    lo1 = Lanes::Min(b, lo1);
    hi0 = Lanes::Max(a, hi0);
    hi1 = Lanes::Max(b, hi1);
  }
  // The first register goes to the lower half, so that the lanes lie in sample order as
  // FinishLanes expects.
  Sample lo[kLanes], hi[kLanes];
  Lanes::Store(lo, lo0);
  Lanes::Store(lo + Lanes::kWidth, lo1);
  Lanes::Store(hi, hi0);
  Lanes::Store(hi + Lanes::kWidth, hi1);
  FinishLanes<Sample, kChannels, kLanes>(data, i, samples, lo, hi, low, high);
}

template <typename Sample, size_t kChannels>
void FastPeaks(const BYTE* data, DWORD frames, Sample* low, Sample* high) {
  // A branch not taken is not instantiated, which lets each register type accept just its own
  // sample type. 8-bit samples take the plain lanes.
  if constexpr (std::is_same_v<Sample, float>) {
    RegisterPeaks<float, FloatLanes, kChannels>(data, frames, low, high);
  } else if constexpr (std::is_same_v<Sample, int16_t>) {
    RegisterPeaks<int16_t, Int16Lanes, kChannels>(data, frames, low, high);
  } else {
    LanePeaks<Sample, kChannels>(data, frames, low, high);
  }
}

// Walks the block once for a single channel. With four 16-bit channels, channel 2 starts at byte 4
// and moves on by 8 bytes a frame.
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

// Whatever loop runs, the values are appended in the same order: low then high of channel 0, low
// then high of channel 1, and so on. A reader of the peak file depends on that order.
template <typename Sample, typename ToPeak>
void ChannelPeaks(const BYTE* data, DWORD frames, WORD channels, std::vector<int32_t>& out, ToPeak toPeak) {
  // Six is the largest channel count among the fixed cases; a new case with more channels needs
  // larger arrays.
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

// Clamps before the cast, as converting an out-of-range float to an integer is undefined. The cast
// truncates: 0.5 gives 16383, and -1.0 gives -32767, so -32768 marks a sample below -1.0.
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
  // Values that an earlier, failed Close left behind must not end up in the new file.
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
  // The member is set only once the file is open, so a failure before this point leaves the stream
  // without a peak file.
  peakFile_ = file;
  framesPerPeak_ = framesPerPeak;
  // For example, 16-bit stereo at 1024 frames per peak gives 2 * 2 * 1024 = 4096 bytes. Fewer than
  // 8 bits per sample divide to zero.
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
  // First completes the block begun by an earlier call. With 4096-byte blocks, writes of 3000 and
  // 6000 bytes go as follows: 3000 are buffered, 1096 complete that block, 4096 are measured
  // directly and 808 are buffered.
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
    // A whole block is measured in the caller's memory without a copy. Only the tail is copied, to
    // the start of block_, which is empty whenever this loop runs.
    if (k == blockBytes_) {
      ComputeBlockPeaks(in, k);
    } else {
      std::memcpy(block_.data(), in, k);
      buffered_ = k;
    }
    in += k;
    bytes -= k;
  }
  // Checked once per call, after all the input has been taken in, so a large write can collect far
  // more than the threshold. 2048 bytes are 512 values, and the flush starts above that.
  if (pending_.size() * sizeof(int32_t) > kFlushThreshold) FlushPeaks();
}

void CHeapStream::ComputeBlockPeaks(const BYTE* data, DWORD bytes) {
  const WORD channels = format_.Channels();
  const WORD bits = format_.BitsPerSample();
  if (channels == 0) return;
  const DWORD frameBytes = channels * (bits / 8u);
  if (frameBytes == 0) return;
  // The last block may be short, and bytes that make up no whole frame are left out.
  const DWORD frames = std::min(framesPerPeak_, bytes / frameBytes);
  if (frames == 0) return;
  switch (bits) {
    case 8:
      // Unsigned 8-bit silence is 128, so the shift centres it on zero; the range stays -128 to
      // 127 and is not scaled to 16 bits.
      ChannelPeaks<uint8_t>(data, frames, channels, pending_, [](uint8_t v) { return int32_t{v} - 128; });
      break;
    case 16:
      ChannelPeaks<int16_t>(data, frames, channels, pending_, [](int16_t v) { return int32_t{v}; });
      break;
    case 32:
      ChannelPeaks<float>(data, frames, channels, pending_, FloatPeak);
      break;
    // Other depths, such as 24 bits, append no values.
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
      // Shifting fixes the byte order whatever the host's own: 0x00007FFF is written as FF 7F 00
      // 00.
      for (int b = 0; b < 4; ++b) piece[4 * i + b] = static_cast<BYTE>(v >> (8 * b));
    }
    DWORD done = 0;
    try {
      peakFile_->Write(piece, static_cast<DWORD>(count * 4), &done);
    } catch (...) {
      // The values already written are dropped before the exception goes on, or a later flush
      // would write them twice.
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

// The name stays available after Close, which keeps peakFile_ and closes only its file.
STDMETHODIMP CHeapStream::GetFileName(char* buffer, DWORD length) {
  if (!peakFile_) return E_POINTER;
  return peakFile_->GetFileName(buffer, length) > 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CHeapStream::Close() {
  if (!peakFile_ || !peakFile_->IsOpen()) return S_OK;
  try {
    if (buffered_ > 0) {
      ComputeBlockPeaks(block_.data(), buffered_);
      // Cleared before the flush, so a Close repeated after a failed flush does not add the last
      // block's peaks again.
      buffered_ = 0;
    }
    while (!pending_.empty()) FlushPeaks();
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  // The file is closed even when the flush fails, and the flush error is then the one returned.
  const HRESULT flushed = peakFile_->Flush();
  const HRESULT closed = peakFile_->Close();
  return flushed < 0 ? flushed : closed;
}
