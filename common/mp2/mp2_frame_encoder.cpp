#include "common/mp2/mp2_frame_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/dsp/vector_clones.h"
#include "common/mp2/mp2_lanes.h"
#include "kernel/errors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Columns 16 +- m of y folded into a, 48 -+ m into b; each row's even and odd sums then take the
// coefficients in the same order for all sixteen rows at once, four rows to a vector.
inline void MatrixRows(const double y[64], double s[32], const Mp2MatrixRows& r) {
  double a[17], b[16];
  a[0] = y[16];
  for (int m = 1; m < 16; ++m) a[m] = y[16 + m] + y[16 - m];
  a[16] = y[0] + y[32];
  for (int m = 1; m < 16; ++m) b[m] = y[48 - m] - y[48 + m];
  Mp2Lanes even[4] = {}, odd[4] = {};
  for (int m = 0; m <= 16; m += 2) {
    const Mp2Lanes am = {a[m], a[m], a[m], a[m]};
    for (int q = 0; q < 4; ++q) {
      Mp2Lanes c;
      Mp2Load(c, r.evenA[m / 2] + 4 * q);
      even[q] += c * am;
    }
  }
  for (int m = 2; m <= 14; m += 2) {
    const Mp2Lanes bm = {b[m], b[m], b[m], b[m]};
    for (int q = 0; q < 4; ++q) {
      Mp2Lanes c;
      Mp2Load(c, r.evenB[m / 2 - 1] + 4 * q);
      even[q] += c * bm;
    }
  }
  for (int m = 1; m <= 15; m += 2) {
    const Mp2Lanes am = {a[m], a[m], a[m], a[m]}, bm = {b[m], b[m], b[m], b[m]};
    for (int q = 0; q < 4; ++q) {
      Mp2Lanes ca, cb;
      Mp2Load(ca, r.oddA[m / 2] + 4 * q);
      Mp2Load(cb, r.oddB[m / 2] + 4 * q);
      odd[q] += ca * am + cb * bm;
    }
  }
  for (int q = 0; q < 4; ++q) {
    Mp2Store(s + 4 * q, even[q] + odd[q]);
    const Mp2Lanes difference = even[q] - odd[q];
    Mp2Store(s + 28 - 4 * q, Mp2Lanes{difference[3], difference[2], difference[1], difference[0]});
  }
}

// The 36 blocks of one channel's frame. `x` holds the previous frame's newest 480 samples from
// 1152 on; the frame's samples go before them, newest first, and block b's window starts at
// 32 (35 - b).
VS_VECTOR_CLONES void AnalyseFrame(const int16_t* samples, double* x, const double* window, const Mp2MatrixRows& rows,
                                   double (*out)[32]) {
  for (int n = 0; n < 1152; ++n) x[n] = samples[1151 - n] / 32768.0;
  for (int block = 0; block < 36; ++block) {
    const double* at = x + 32 * (35 - block);
    double y[64];
    // Each sum starts from 0 as a plain loop's would.
    for (int k = 0; k < 64; ++k) y[k] = 0.0 + at[k] * window[k];
    for (int j = 1; j < 8; ++j) {
      for (int k = 0; k < 64; ++k) y[k] += at[k + 64 * j] * window[k + 64 * j];
    }
    MatrixRows(y, out[block], rows);
  }
  std::memmove(x + 1152, x, sizeof(double) * 480);
}

// Each subband's quantizer: its coefficients, the top bit of its codes and its last code, and
// the reciprocal scale factor of each part.
struct QuantizerRow {
  double a[32], b[32], topValue[32], inverse[3][32];
  int top[32], last[32];
};

// q = A (x / scale) + B, taken into [0, 1) by adding 1 when negative, times the top bit; the
// sign is the top bit. A sample exactly at its scale factor would give the code one past the last
// step. Runs across the subbands of each sample; those without allocation have a row of zeros.
VS_VECTOR_CLONES void QuantizeFrame(const double (*subband)[12][32], const QuantizerRow& row, int (*codes)[12][32]) {
  for (int part = 0; part < 3; ++part) {
    for (int g = 0; g < 12; ++g) {
      const double* x = subband[part][g];
      int* out = codes[part][g];
      for (int sb = 0; sb < 32; ++sb) {
        const double q = row.a[sb] * (x[sb] * row.inverse[part][sb]) + row.b[sb];
        const int negative = q < 0;
        // Adding 0 leaves q as it is (a -0 becomes +0, the same code).
        const int code = static_cast<int>((q + negative) * row.topValue[sb]);
        out[sb] = std::min(code | (row.top[sb] & (negative - 1)), row.last[sb]);
      }
    }
  }
}

}  // namespace

Mp2FrameEncoder::Mp2FrameEncoder() {
  for (int i = 0; i < 512; ++i) {
    const double d = RoundTo9Decimals(kMp2WindowUnits[i] / 65536.0);
    window_[i] = RoundTo9Decimals(d / 32);
  }
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < 64; ++k) matrix_[i][k] = RoundTo9Decimals(std::cos((2 * i + 1) * (16 - k) * kPi / 64));
  }
  // The symmetric form: columns 16 +- m share a coefficient, columns 48 +- m are opposite, and
  // row 31 - i is row i with the odd columns negated.
  for (int i = 0; i < 16; ++i) {
    for (int m = 0; m <= 16; ++m) {
      const double c = matrix_[i][16 + m];
      if (m % 2 == 0) {
        rows_.evenA[m / 2][i] = c;
      } else {
        rows_.oddA[m / 2][i] = c;
      }
    }
    for (int m = 1; m <= 15; ++m) {
      const double c = matrix_[i][48 - m];
      if (m % 2 == 0) {
        rows_.evenB[m / 2 - 1][i] = c;
      } else {
        rows_.oddB[m / 2][i] = c;
      }
    }
  }
  for (int i = 0; i < 64; ++i) reciprocal_[i] = 1.0 / kMp2ScaleFactors[i];
}

Mp2FrameEncoder::~Mp2FrameEncoder() = default;

bool Mp2FrameEncoder::AllocateBuffers() {
  blocks_.reset(new (std::nothrow) Blocks());
  return blocks_ != nullptr;
}

int Mp2FrameEncoder::IsBitRateSupported(const WAVEFORMATEX& format, int bitrateKbps) {
  int version = 0;
  if (SampleRateIndex(static_cast<int>(format.nSamplesPerSec), &version) < 0) return 0;
  return IsAllowedBitRate(static_cast<int>(format.nSamplesPerSec), format.nChannels == 1 ? 1 : 2, bitrateKbps) ? 1 : 0;
}

HRESULT Mp2FrameEncoder::Open(const char* path, const WAVEFORMATEX& format, int bitrateKbps) {
  Close();
  int version = 0;
  const int rateIndex = SampleRateIndex(static_cast<int>(format.nSamplesPerSec), &version);
  if (rateIndex < 0 || format.nChannels < 1 || format.nChannels > 2 || format.wBitsPerSample != 16) return E_INVALIDARG;
  const int channels = format.nChannels;
  if (!IsAllowedBitRate(static_cast<int>(format.nSamplesPerSec), channels, bitrateKbps)) return E_INVALIDARG;
  if (!path || !*path) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);

  try {
    if (!AllocateBuffers()) return E_OUTOFMEMORY;
    params_.header = {};
    params_.header.version = version;
    params_.header.layer = 2;
    params_.header.samplingFrequency = rateIndex;
    params_.header.bitrateIndex = BitRateIndex(2, bitrateKbps, version);
    params_.header.mode = channels == 1 ? 3 : 0;
    params_.channels = channels;
    DeriveFrameParams(params_);
  } catch (const std::bad_alloc&) {
    blocks_.reset();
    return E_OUTOFMEMORY;
  }

  const HRESULT hr = writer_.Create(path);
  if (FAILED(hr)) {
    blocks_.reset();
    return hr;
  }

  channels_ = channels;
  bitrate_ = bitrateKbps;
  std::memset(pcm_, 0, sizeof pcm_);
  std::memset(scaleIndex_, 0, sizeof scaleIndex_);
  std::memset(scfsi_, 0, sizeof scfsi_);
  std::memset(level_, 0, sizeof level_);
  std::memset(maxScale_, 0, sizeof maxScale_);
  std::memset(alloc_, 0, sizeof alloc_);
  std::memset(smr_, 0, sizeof smr_);

  const double average = 1152.0 / kMp2SampleRateKhz[version][rateIndex] * (bitrateKbps * 0.125);
  wholeSlots_ = static_cast<int>(average);
  fraction_ = average - wholeSlots_;
  lag_ = -fraction_;

  // Everything that depends on the rate or the bit rate is rebuilt, and every history cleared, so
  // that a run does not depend on the one before.
  std::memset(history_, 0, sizeof history_);
  model_.Reset(version, rateIndex, channels, bitrateKbps);
  ComputeAllocationLimits();
  return S_OK;
}

HRESULT Mp2FrameEncoder::Close() {
  const HRESULT hr = writer_.Close();
  blocks_.reset();
  return hr;
}

void Mp2FrameEncoder::MatrixPlain(const double y[64], double s[32]) const {
  for (int i = 0; i < 32; ++i) {
    double sum = 0;
    for (int k = 0; k < 64; ++k) sum += matrix_[i][k] * y[k];
    s[i] = sum;
  }
}

void Mp2FrameEncoder::Matrix(const double y[64], double s[32]) const {
  MatrixRows(y, s, rows_);
}

void Mp2FrameEncoder::AnalysisFilter(int ch, const int16_t* samples, double out[3][12][32]) {
  AnalyseFrame(samples, history_[ch], window_, rows_, &out[0][0]);
}

int Mp2FrameEncoder::ScaleFactorIndex(double peak) {
  if (peak > kMp2ScaleFactors[0]) return 0;
  // The largest index whose scale factor still covers the peak; the factors fall with the index,
  // so those that cover it are a run from 0. Steps of 32 down to 1 without branches.
  int lo = 0;
  for (int step = 32; step > 0; step >>= 1) {
    const int next = lo + step;
    lo = next <= 62 && kMp2ScaleFactors[next] >= peak ? next : lo;
  }
  return lo;
}

int Mp2FrameEncoder::SelectScaleFactors(int subband, int s[3]) {
  static constexpr int kPattern[5][5] = {{123, 122, 122, 133, 123},
                                         {113, 111, 111, 444, 113},
                                         {111, 111, 111, 333, 113},
                                         {222, 222, 222, 333, 123},
                                         {123, 122, 122, 133, 123}};
  const int t = subband <= 10 ? 3 : 2;
  auto classOf = [t](int e) { return e <= -t ? 0 : e < 0 ? 1 : e == 0 ? 2 : e < t ? 3 : 4; };
  switch (kPattern[classOf(s[0] - s[1])][classOf(s[1] - s[2])]) {
    case 123: return 0;
    case 122: s[2] = s[1]; return 3;
    case 133: s[1] = s[2]; return 3;
    case 113: s[1] = s[0]; return 1;
    case 111: s[1] = s[2] = s[0]; return 2;
    case 222: s[0] = s[2] = s[1]; return 2;
    case 333: s[0] = s[1] = s[2]; return 2;
    default:  // 444
      s[0] = std::min(s[0], s[2]);
      s[1] = s[2] = s[0];
      return 2;
  }
}

void Mp2FrameEncoder::Quantize(int ch) {
  const int sblimit = params_.sblimit;
  QuantizerRow row{};
  for (int sb = 0; sb < sblimit; ++sb) {
    const int a = alloc_[ch][sb];
    if (!a) continue;  // zeros throughout: codes of 0 that nothing reads
    const Layer2AllocEntry& e = params_.alloc->entry[sb][a];
    int n = 0;
    while ((1 << n) < e.steps) ++n;
    --n;
    row.a[sb] = kMp2QuantA[e.quant];
    row.b[sb] = kMp2QuantB[e.quant];
    row.top[sb] = 1 << n;
    row.topValue[sb] = row.top[sb];
    row.last[sb] = e.steps - 1;
    for (int part = 0; part < 3; ++part) row.inverse[part][sb] = reciprocal_[scaleIndex_[ch][part][sb]];
  }
  QuantizeFrame(blocks_->subband[ch], row, blocks_->codes[ch]);
}

HRESULT Mp2FrameEncoder::EncodeFrame(const int16_t* pcm) {
  if (!writer_.isOpen() || !blocks_) return E_UNEXPECTED;
  const int nch = channels_;
  const int sblimit = params_.sblimit;
  if (nch == 2) {
    for (int i = 0; i < 1152; ++i) {
      pcm_[0][i] = pcm[2 * i];
      pcm_[1][i] = pcm[2 * i + 1];
    }
  } else {
    std::memcpy(pcm_[0], pcm, sizeof pcm_[0]);
    std::memset(pcm_[1], 0, sizeof pcm_[1]);
  }

  params_.header.padding = 0;
  int extra = 0;
  if (fraction_ != 0) {
    if (lag_ > fraction_ - 1) {
      lag_ -= fraction_;
    } else {
      extra = 1;
      params_.header.padding = 1;
      lag_ += 1 - fraction_;
    }
  }
  int budget = (wholeSlots_ + extra) * 8;

  for (int ch = 0; ch < nch; ++ch) AnalysisFilter(ch, pcm_[ch], blocks_->subband[ch]);

  for (int ch = 0; ch < nch; ++ch) {
    for (int part = 0; part < 3; ++part) {
      double peak[32] = {};
      for (int g = 0; g < 12; ++g) {
        const double* x = blocks_->subband[ch][part][g];
        for (int sb = 0; sb < 32; ++sb) peak[sb] = std::max(peak[sb], std::fabs(x[sb]));
      }
      for (int sb = 0; sb < 32; ++sb) scaleIndex_[ch][part][sb] = sb < sblimit ? ScaleFactorIndex(peak[sb]) : 63;
    }
    for (int sb = 0; sb < 32; ++sb) {
      const int smallest = std::min({scaleIndex_[ch][0][sb], scaleIndex_[ch][1][sb], scaleIndex_[ch][2][sb]});
      maxScale_[ch][sb] = sb < sblimit ? kMp2ScaleFactors[smallest] : 1e-20;
    }
  }

  model_.Analyse(nch, pcm_, maxScale_, sblimit, smr_, level_);

  for (int ch = 0; ch < nch; ++ch) {
    for (int sb = 0; sb < sblimit; ++sb) {
      int s[3] = {scaleIndex_[ch][0][sb], scaleIndex_[ch][1][sb], scaleIndex_[ch][2][sb]};
      scfsi_[ch][sb] = SelectScaleFactors(sb, s);
      for (int part = 0; part < 3; ++part) scaleIndex_[ch][part][sb] = s[part];
    }
  }

  AllocateBits(smr_, scfsi_, alloc_, &budget, params_);

  for (int ch = 0; ch < nch; ++ch) Quantize(ch);
  Pack(budget);

  const DWORD error = writer_.writeError();
  return error ? HRESULT_FROM_WIN32(error & 0xFFFF) : S_OK;
}

void Mp2FrameEncoder::Pack(int leftover) {
  const int nch = channels_;
  const int sblimit = params_.sblimit;
  const Layer2AllocTable& table = *params_.alloc;
  writer_.PutBits(PackFrameHeader(params_.header), 32);
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < nch; ++ch) writer_.PutBits(static_cast<uint32_t>(alloc_[ch][sb]), table.entry[sb][0].bits);
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < nch; ++ch) {
      if (alloc_[ch][sb]) writer_.PutBits(static_cast<uint32_t>(scfsi_[ch][sb]), 2);
    }
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < nch; ++ch) {
      if (!alloc_[ch][sb]) continue;
      const int* s = &scaleIndex_[ch][0][sb];
      const int i0 = s[0], i1 = scaleIndex_[ch][1][sb], i2 = scaleIndex_[ch][2][sb];
      switch (scfsi_[ch][sb]) {
        case 0:
          writer_.PutBits(i0, 6);
          writer_.PutBits(i1, 6);
          writer_.PutBits(i2, 6);
          break;
        case 1:
        case 3:
          writer_.PutBits(i0, 6);
          writer_.PutBits(i2, 6);
          break;
        default:
          writer_.PutBits(i0, 6);
          break;
      }
    }
  }
  // The allocated subbands in the order their codes go out, each with its quantizer.
  struct Coded {
    int ch, sb, bits, steps, group;
  };
  Coded coded[64];
  int count = 0;
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < nch; ++ch) {
      const int a = alloc_[ch][sb];
      if (!a) continue;
      const Layer2AllocEntry& e = table.entry[sb][a];
      coded[count++] = {ch, sb, e.bits, e.steps, e.group};
    }
  }
  for (int part = 0; part < 3; ++part) {
    for (int g = 0; g < 12; g += 3) {
      for (int n = 0; n < count; ++n) {
        const Coded& c = coded[n];
        const int (*codes)[32] = blocks_->codes[c.ch][part];
        const uint32_t c0 = static_cast<uint32_t>(codes[g][c.sb]);
        const uint32_t c1 = static_cast<uint32_t>(codes[g + 1][c.sb]);
        const uint32_t c2 = static_cast<uint32_t>(codes[g + 2][c.sb]);
        if (c.group != 3) {
          writer_.PutBits(c0 + c.steps * (c1 + c.steps * c2), c.bits);
        } else if (3 * c.bits <= 32) {
          const uint32_t mask = (1u << c.bits) - 1;
          writer_.PutBits((c0 & mask) << (2 * c.bits) | (c1 & mask) << c.bits | (c2 & mask), 3 * c.bits);
        } else {
          writer_.PutBits(c0, c.bits);
          writer_.PutBits(c1, c.bits);
          writer_.PutBits(c2, c.bits);
        }
      }
    }
  }
  while (leftover > 0) {
    const int n = std::min(leftover, 32);
    writer_.PutBits(0, n);
    leftover -= n;
  }
}
