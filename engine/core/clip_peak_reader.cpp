#include "engine/core/clip_peak_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/clip.h"
#include "engine/core/clip_segment.h"
#include "engine/core/engine_guard.h"
#include "engine/core/peak_summary.h"
#include "kernel/mapped_access.h"

using vs::com::ComPtr;

namespace {

// A data file cut short under the scan: "The end of file was reached." to the user.
constexpr HRESULT kMappedFileCut = static_cast<HRESULT>(0x83E800D5u);

int64_t RoundToBlock(int64_t x) {
  const int64_t rest = x % 1024;
  return rest < 512 ? x - rest : x - rest + 1024;
}


int64_t FineBytesBefore(const SegmentCursor::Entry& e, int64_t position, DWORD unit) {
  return (position - e.range.start) * static_cast<int64_t>(unit);
}

// `unit` is the bytes of one block's records (channels × 8).
int64_t CoarseBytesBefore(const SegmentCursor::Entry& e, int64_t position, DWORD unit) {
  return e.totalBytes - (e.range.end - position) / 1024 * static_cast<int64_t>(unit);
}

float SampleAt(const BYTE* frame, WORD bits, DWORD channel) {
  switch (bits) {
    case 8:
      return static_cast<float>(static_cast<LONG>(frame[channel]) - 128);
    case 16: {
      int16_t v;
      std::memcpy(&v, frame + 2 * channel, 2);
      return v;
    }
    default: {
      float f;
      std::memcpy(&f, frame + 4 * channel, 4);
      return f;
    }
  }
}

// The minimum and maximum of each of C channels over `frames` interleaved 16-bit frames, a vector
// of Lanes at a time and then eight: lane j of the vectors always holds channel j % C.
typedef int16_t Eight __attribute__((vector_size(16)));
typedef int16_t Sixteen __attribute__((vector_size(32)));

template <DWORD C, typename Lanes>
__attribute__((always_inline)) inline void FoldFrames16In(const BYTE* bytes, uint64_t frames, LONG* lo, LONG* hi) {
  constexpr uint64_t kWidth = sizeof(Lanes) / 2;
  static_assert(4 % C == 0, "the lanes must hold whole frames");
  const uint64_t samples = frames * C;
  Lanes vlo[2], vhi[2];
  for (int r = 0; r < 2; ++r) {
    for (uint64_t j = 0; j < kWidth; ++j) {
      vlo[r][j] = std::numeric_limits<int16_t>::max();
      vhi[r][j] = std::numeric_limits<int16_t>::min();
    }
  }
  uint64_t i = 0;
  for (; i + 2 * kWidth <= samples; i += 2 * kWidth) {
    for (int r = 0; r < 2; ++r) {
      Lanes v;
      std::memcpy(&v, bytes + 2 * (i + r * kWidth), sizeof v);
      vlo[r] = v < vlo[r] ? v : vlo[r];
      vhi[r] = v > vhi[r] ? v : vhi[r];
    }
  }
  // The lanes are folded with vector shuffles, not through memory: a column of a wide zoom is only
  // a few dozen vectors, so a scalar fold of the lanes would cost as much as the scan.
  Lanes flo = vlo[0] < vlo[1] ? vlo[0] : vlo[1];
  Lanes fhi = vhi[0] > vhi[1] ? vhi[0] : vhi[1];
  Eight elo, ehi;
  if constexpr (kWidth == 16) {
    const Eight a = __builtin_shufflevector(flo, flo, 0, 1, 2, 3, 4, 5, 6, 7);
    const Eight b = __builtin_shufflevector(flo, flo, 8, 9, 10, 11, 12, 13, 14, 15);
    const Eight c = __builtin_shufflevector(fhi, fhi, 0, 1, 2, 3, 4, 5, 6, 7);
    const Eight d = __builtin_shufflevector(fhi, fhi, 8, 9, 10, 11, 12, 13, 14, 15);
    elo = a < b ? a : b;
    ehi = c > d ? c : d;
  } else {
    elo = flo;
    ehi = fhi;
  }
  for (; i + 8 <= samples; i += 8) {
    Eight v;
    std::memcpy(&v, bytes + 2 * i, sizeof v);
    elo = v < elo ? v : elo;
    ehi = v > ehi ? v : ehi;
  }
  // Lanes j and j + 4 (then j + 2, j + 1) hold the same channel while C divides the distance.
  {
    const Eight a = __builtin_shufflevector(elo, elo, 4, 5, 6, 7, 0, 1, 2, 3);
    const Eight b = __builtin_shufflevector(ehi, ehi, 4, 5, 6, 7, 0, 1, 2, 3);
    elo = a < elo ? a : elo;
    ehi = b > ehi ? b : ehi;
  }
  if constexpr (C <= 2) {
    const Eight a = __builtin_shufflevector(elo, elo, 2, 3, 0, 1, 6, 7, 4, 5);
    const Eight b = __builtin_shufflevector(ehi, ehi, 2, 3, 0, 1, 6, 7, 4, 5);
    elo = a < elo ? a : elo;
    ehi = b > ehi ? b : ehi;
  }
  if constexpr (C == 1) {
    const Eight a = __builtin_shufflevector(elo, elo, 1, 0, 3, 2, 5, 4, 7, 6);
    const Eight b = __builtin_shufflevector(ehi, ehi, 1, 0, 3, 2, 5, 4, 7, 6);
    elo = a < elo ? a : elo;
    ehi = b > ehi ? b : ehi;
  }
  int16_t l[C], h[C];
  for (DWORD k = 0; k < C; ++k) {
    l[k] = elo[k];
    h[k] = ehi[k];
  }
  for (; i < samples; ++i) {
    int16_t v;
    std::memcpy(&v, bytes + 2 * i, 2);
    l[i % C] = std::min(l[i % C], v);
    h[i % C] = std::max(h[i % C], v);
  }
  for (DWORD k = 0; k < C; ++k) {
    lo[k] = l[k];
    hi[k] = h[k];
  }
}

template <DWORD C>
void FoldFrames16(const BYTE* bytes, uint64_t frames, LONG* lo, LONG* hi) {
  FoldFrames16In<C, Eight>(bytes, frames, lo, hi);
}

#if defined(__x86_64__)
// Sixteen samples to a vector where the processor has AVX2.
template <DWORD C>
__attribute__((target("avx2"))) void FoldFrames16Wide(const BYTE* bytes, uint64_t frames, LONG* lo, LONG* hi) {
  FoldFrames16In<C, Sixteen>(bytes, frames, lo, hi);
}

bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

// Every column of a 16-bit read of one, two or four channels, every sample looked at; false for
// the other forms, which take the general loop.
bool FoldColumns16(const BYTE* bytes, DWORD channels, DWORD block, uint64_t frames, uint64_t pairs, LONG* destination) {
  void (*fold)(const BYTE*, uint64_t, LONG*, LONG*) = nullptr;
  switch (channels) {
    case 1: fold = FoldFrames16<1>; break;
    case 2: fold = FoldFrames16<2>; break;
    case 4: fold = FoldFrames16<4>; break;
    default: return false;
  }
#if defined(__x86_64__)
  if (HasAvx2()) fold = channels == 1 ? FoldFrames16Wide<1> : channels == 2 ? FoldFrames16Wide<2> : FoldFrames16Wide<4>;
#endif
  LONG lo[4], hi[4];
  for (uint64_t first = 0, t = 0; t < pairs; first += block) {
    fold(bytes + first * 2 * channels, std::min<uint64_t>(block, frames - first), lo, hi);
    for (DWORD k = 0; k < channels && t < pairs; ++k, ++t) {
      destination[2 * t] = lo[k];
      destination[2 * t + 1] = hi[k];
    }
  }
  return true;
}

LONG FloatPeakValue(float f) {
  const float scaled = f * 32767.0f;
  if (!(scaled == scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<LONG>(scaled);
}

}  // namespace

HRESULT CClipPeakReader::Create(IClip* clip, DWORD blockSize, LONG fastScan, IPeakReader** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (blockSize == 0) return E_INVALIDARG;
  return EngineGuard([&]() -> HRESULT {
    auto* reader = new (std::nothrow) CClipPeakReader();
    if (!reader) return E_OUTOFMEMORY;
    ComPtr<IPeakReader> hold(static_cast<IPeakReader*>(reader));
    reader->clip_ = clip;
    reader->fastScan_ = fastScan;
    reader->blockSize_ = blockSize;
    HRESULT result = clip->GetFormat(&reader->format_);
    if (result < 0) return result;
    std::vector<std::pair<int64_t, ComPtr<IClipSegment>>> list;
    result = SegmentsOf(clip, &list);
    if (result < 0) return result;
    for (const auto& [key, segment] : list) {
      int64_t length = 0;
      result = segment->GetLength(&length);
      if (result < 0) return result;
      SampleRange range{key, key + length};
      if (reader->Coarse()) range = SampleRange{RoundToBlock(range.start), RoundToBlock(range.end)};
      if (range.Length() == 0) continue;
      ComPtr<ISampleReader> part;
      result = segment->CreatePeakReader(part.ReleaseAndGetAddressOf(), blockSize, fastScan);
      if (result < 0) return result;
      const int64_t total = reader->Coarse() ? range.Length() / 1024 * reader->format_.channels * 8
                                             : range.Length() * static_cast<int64_t>(FrameBytes(reader->format_));
      reader->cursor_.Add(range, part, total);
    }
    *out = hold.Detach();
    return S_OK;
  });
}

STDMETHODIMP CClipPeakReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IPeakReader) return ReturnInterface(static_cast<IPeakReader*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CClipPeakReader::Seek(int64_t position) {
  position_ = position;
  if (Coarse()) return cursor_.Seek(position, CoarseBytesBefore, 8u * format_.channels);
  return cursor_.Seek(position, FineBytesBefore, FrameBytes(format_));
}

STDMETHODIMP CClipPeakReader::Close() {
  cursor_.Close();
  return S_OK;
}

STDMETHODIMP CClipPeakReader::ReadPeaks(LONG* destination, DWORD pairs, LONG* written) {
  if (!destination && pairs) return E_POINTER;
  return EngineGuard([&] { return Coarse() ? ReadCoarse(destination, pairs, written) : ReadFine(destination, pairs, written); });
}

HRESULT CClipPeakReader::ReadFine(LONG* destination, DWORD pairs, LONG* written) {
  const DWORD c = format_.channels;
  const DWORD unit = FrameBytes(format_);
  const DWORD L = blockSize_;
  if (c == 0 || unit == 0) {
    if (written) *written = 0;
    return S_OK;
  }
  const uint64_t frames = static_cast<uint64_t>(pairs) * L / c;
  uint64_t left = std::min<uint64_t>(frames * unit, std::numeric_limits<DWORD>::max() / unit * unit);
  // Whole columns a few hundred kilobytes at a time: the scan finds them still in the cache the read
  // put them in, and a row of a wide zoom needs no buffer of its size. Where a segment's file is
  // mapped, all the whole columns it holds are scanned where they lie, with no copy at all.
  const uint64_t columnBytes = static_cast<uint64_t>(L) * unit;
  const uint64_t piece = std::max<uint64_t>(1, kFinePieceBytes / columnBytes) * columnBytes;
  uint64_t t = 0;
  while (left > 0 && t < pairs) {
    const BYTE* bytes = nullptr;
    uint64_t want = std::min<uint64_t>(left, static_cast<uint64_t>(std::max<int64_t>(cursor_.EntryBytesLeft(), 0)));
    if (want < left) want -= want % columnBytes;
    DWORD got = 0;
    bool mapped = false;
    if (want > 0) {
      const HRESULT result = cursor_.ReadInPlace(static_cast<DWORD>(want), &bytes);
      if (result < 0) return result;
      if (result == S_OK) got = static_cast<DWORD>(want);
      mapped = result == S_OK;
    }
    if (!bytes) {
      // Columns that run into the next segment, or a reader that copies.
      want = std::min(piece, left);
      if (scratch_.size() < want) scratch_.resize(want);
      const HRESULT result = cursor_.Read(scratch_.data(), static_cast<DWORD>(want), SilenceByte(format_.bitsPerSample), &got);
      if (result < 0) return result;
      bytes = scratch_.data();
    }
    const uint64_t u = got / unit;
    const uint64_t n = std::min<uint64_t>(c * (u / L) + (u % L ? c : 0), pairs - t);
    if (mapped) {
      // Another program may cut the file short while the scan looks at its pages: the scan then
      // ends with the read error, not with the program.
      LONG* into = destination + 2 * t;
      if (!vs::kernel::GuardedMappedAccess([&] { FoldFine(bytes, u, n, into); })) return kMappedFileCut;
    } else {
      FoldFine(bytes, u, n, destination + 2 * t);
    }
    t += n;
    left -= want;
    if (got < want) break;
  }
  if (written) *written = static_cast<LONG>(t);
  return S_OK;
}

void CClipPeakReader::FoldFine(const BYTE* bytes, uint64_t u, uint64_t t, LONG* destination) const {
  const DWORD c = format_.channels;
  const DWORD unit = FrameBytes(format_);
  const DWORD L = blockSize_;
  const DWORD step = (fastScan_ && L >= 16) ? L / 16 : 1;
  if (step == 1 && format_.bitsPerSample == 16 && FoldColumns16(bytes, c, L, u, t, destination)) return;
  const bool isFloat = format_.bitsPerSample != 8 && format_.bitsPerSample != 16;
  for (uint64_t i = 0; i < t; ++i) {
    const DWORD k = static_cast<DWORD>(i % c);
    const uint64_t first = (i / c) * L;
    float lo = SampleAt(&bytes[first * unit], format_.bitsPerSample, k);
    float hi = lo;
    for (uint64_t m = step; m < L && first + m < u; m += step) {
      const float v = SampleAt(&bytes[(first + m) * unit], format_.bitsPerSample, k);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    destination[2 * i] = isFloat ? FloatPeakValue(lo) : static_cast<LONG>(lo);
    destination[2 * i + 1] = isFloat ? FloatPeakValue(hi) : static_cast<LONG>(hi);
  }
}

HRESULT CClipPeakReader::ReadCoarse(LONG* destination, DWORD pairs, LONG* written) {
  const uint64_t c = format_.channels;
  const uint64_t b = blockSize_ / 1024;
  if (c == 0) {
    if (written) *written = 0;
    return S_OK;
  }
  // The scan reads min(pairs × b, a 32-bit byte count) records; the folds give the same pairs as
  // long as that is whole blocks of all channels.
  const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(pairs) * b, std::numeric_limits<DWORD>::max() / 8);
  if (!PeakSummariesEnabled() || wanted % c != 0) return ScanCoarse(destination, pairs, wanted, written);
  std::vector<LONG> lo(c), hi(c);
  uint64_t blocksLeft = wanted / c;
  uint64_t t = 0;
  int64_t entries = 0;
  HRESULT result = S_OK;
  while (blocksLeft > 0 && t < pairs) {
    const int64_t n = static_cast<int64_t>(std::min<uint64_t>(b, blocksLeft));
    std::fill(lo.begin(), lo.end(), std::numeric_limits<LONG>::max());
    std::fill(hi.begin(), hi.end(), std::numeric_limits<LONG>::min());
    int64_t done = 0, folded = 0;
    if (fastScan_) {
      // Quick: the column's first block only; the others are passed over, not read.
      result = cursor_.FoldBlocks(1, static_cast<DWORD>(c), lo.data(), hi.data(), &done, &folded);
      entries += folded;
      if (result >= 0 && done == 1 && n > 1) {
        int64_t rest = 0;
        result = cursor_.FoldBlocks(n - 1, static_cast<DWORD>(c), nullptr, nullptr, &rest, &folded);
        done += rest;
      }
    } else {
      result = cursor_.FoldBlocks(n, static_cast<DWORD>(c), lo.data(), hi.data(), &done, &folded);
      entries += folded;
    }
    if (result < 0) break;
    if (done == 0) break;
    for (uint64_t k = 0; k < c && t < pairs; ++k, ++t) {
      destination[2 * t] = lo[k];
      destination[2 * t + 1] = hi[k];
    }
    blocksLeft -= static_cast<uint64_t>(done);
    if (done < n) break;
  }
  CountPeakEntries(static_cast<uint64_t>(entries));
  if (result < 0) return result;
  if (written) *written = static_cast<LONG>(t);
  return S_OK;
}

HRESULT CClipPeakReader::ScanCoarse(LONG* destination, DWORD pairs, uint64_t wanted, LONG* written) {
  const uint64_t c = format_.channels;
  const uint64_t b = blockSize_ / 1024;
  scratch_.resize(wanted * 8);
  DWORD got = 0;
  HRESULT result = cursor_.Read(scratch_.data(), static_cast<DWORD>(wanted * 8), 0, &got);
  if (result < 0) return result;
  const uint64_t R = got / 8;
  CountPeakEntries(R / c);
  uint64_t t = (R - R % (b * c)) / b + (R % (b * c) ? c : 0);
  t = std::min<uint64_t>(t, pairs);
  const uint64_t step = (fastScan_ && blockSize_ >= 16) ? blockSize_ / 16 : 1;
  auto record = [&](uint64_t index, int half) {
    int32_t v;
    std::memcpy(&v, &scratch_[index * 8 + 4 * half], 4);
    return static_cast<LONG>(v);
  };
  for (uint64_t i = 0; i < t; ++i) {
    const uint64_t k = i % c, j = i / c;
    LONG lo = std::numeric_limits<LONG>::max(), hi = std::numeric_limits<LONG>::min();
    bool any = false;
    for (uint64_t m = 0; m < b; m += step) {
      const uint64_t index = k + c * (j * b + m);
      if (index >= R) break;
      lo = std::min(lo, record(index, 0));
      hi = std::max(hi, record(index, 1));
      any = true;
    }
    destination[2 * i] = any ? lo : 0;
    destination[2 * i + 1] = any ? hi : 0;
  }
  if (written) *written = static_cast<LONG>(t);
  return S_OK;
}
