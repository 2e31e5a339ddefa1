/*
 * Estimates how much noise each subband can hide. For each channel in turn, Analyse takes a
 * windowed spectrum, reduces it to tonal and non-tonal maskers, spreads these over the frequency
 * entries on top of the threshold in quiet, and subtracts each subband's lowest threshold from its
 * signal level. The steps hand over through power_, kind_ and the two component lists, which the
 * next channel overwrites, so they must run in Analyse's order. Reset builds the tables for a rate
 * and has to come before frames of a new format; only the sample rings carry over from frame to
 * frame.
 */
#include "common/mp2/mp2_psycho_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/dsp/vector_clones.h"
#include "common/mp2/mp2_lanes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stands for no power while keeping log10 finite: it reads as -200 dB.
constexpr double kFloor = 1e-20;

const int kBounds441[] = {1, 2, 3, 5, 7, 10, 13, 16, 19, 22, 26, 30, 35, 40, 46, 54, 64, 76, 90, 104, 124, 148, 176, 216,
                          264, 360, 464};
const int kBounds48[] = {1, 2, 3, 5, 7, 9, 12, 14, 17, 20, 24, 27, 32, 37, 42, 50, 58, 70, 82, 100, 116, 136, 164, 200,
                         248, 328, 432};
const int kBounds32[] = {1, 3, 6, 10, 13, 17, 21, 25, 30, 35, 41, 47, 54, 64, 74, 88, 104, 124, 148, 176, 208, 248, 296,
                         368, 480};
const int kBounds2205[] = {1, 5, 9, 14, 19, 25, 30, 36, 43, 50, 58, 68, 78, 92, 108, 124, 148, 176, 208, 248, 296, 352,
                           424, 480};
const int kBounds24[] = {1, 4, 9, 13, 18, 23, 28, 33, 39, 46, 54, 62, 72, 84, 100, 116, 136, 164, 192, 232, 272, 328, 392,
                         480};
const int kBounds16[] = {1, 6, 13, 20, 27, 34, 42, 50, 60, 70, 80, 94, 108, 124, 148, 172, 208, 248, 288, 344, 408, 480};

template <size_t N>
std::vector<int> Bounds(const int (&b)[N]) {
  return std::vector<int>(b, b + N);
}

double Round(double value, double scale) {
  return std::round(value * scale) / scale;
}

}  // namespace

// Stores each stage's twiddles side by side so the stages can load them in straight runs. The sine
// table covers half a turn, so cosines come from it a quarter turn on, with the sign flipped past
// its end: half 4, k 3 gives t = 384 and cosine[7] = -sine[128], about -0.707.
void Mp2FftTables::Build(const double* sine) {
  for (int half = 1; half < 1024; half <<= 1) {
    const int step = 512 / half;
    for (int k = 0; k < half; ++k) {
      const int t = k * step;  // angle 2 pi t / 1024, t < 512
      cosine[half + k] = t < 256 ? sine[t + 256] : -sine[t - 256];
      minusSine[half + k] = -sine[t];
    }
  }
  for (int i = 1, j = 0; i < 1024; ++i) {
    int bit = 512;
    // Adds 1 to j from the top bit down, carrying to the right, so j stays the mirror of i: 1, 2,
    // 3 give 512, 256, 768.
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    reversed[i] = static_cast<uint16_t>(j);
  }
  reversed[0] = 0;
}

// The butterflies of each stage run across the positions k of a group, which hold consecutive
// values; every butterfly does the operations of the textbook loop.
namespace {

template <typename T>
inline void Butterfly(T& ar, T& ai, T& br, T& bi, const T& c, const T& s) {
  const T xr = br * c - bi * s;
  const T xi = br * s + bi * c;
  br = ar - xr;
  bi = ai - xi;
  ar += xr;
  ai += xi;
}

}  // namespace

VS_VECTOR_CLONES void Mp2FftStages(double* re, double* im, const Mp2FftTables& t) {
  constexpr int n = 1024;
  // The first two stages, whose groups are too short to run across, in registers per 4 values.
  for (int first = 0; first < n; first += 4) {
    double r[4] = {re[first], re[first + 1], re[first + 2], re[first + 3]};
    double m[4] = {im[first], im[first + 1], im[first + 2], im[first + 3]};
    Butterfly(r[0], m[0], r[1], m[1], t.cosine[1], t.minusSine[1]);
    Butterfly(r[2], m[2], r[3], m[3], t.cosine[1], t.minusSine[1]);
    Butterfly(r[0], m[0], r[2], m[2], t.cosine[2], t.minusSine[2]);
    Butterfly(r[1], m[1], r[3], m[3], t.cosine[3], t.minusSine[3]);
    for (int i = 0; i < 4; ++i) {
      re[first + i] = r[i];
      im[first + i] = m[i];
    }
  }
  // From here on half is a multiple of 4, so the lanes fill each group exactly and no remainder
  // loop is needed.
  for (int half = 4; half < n; half <<= 1) {
    const double* c = t.cosine + half;
    const double* s = t.minusSine + half;
    for (int first = 0; first < n; first += 2 * half) {
      double* ar = re + first;
      double* ai = im + first;
      double* br = ar + half;
      double* bi = ai + half;
      for (int k = 0; k < half; k += 4) {
        Mp2Lanes xr, xi, yr, yi, ck, sk;
        Mp2Load(xr, ar + k), Mp2Load(xi, ai + k), Mp2Load(yr, br + k), Mp2Load(yi, bi + k);
        Mp2Load(ck, c + k), Mp2Load(sk, s + k);
        Butterfly(xr, xi, yr, yi, ck, sk);
        Mp2Store(ar + k, xr), Mp2Store(ai + k, xi), Mp2Store(br + k, yr), Mp2Store(bi + k, yi);
      }
    }
  }
}

void Mp2Fft1024(double* re, double* im, const double* sine) {
  Mp2FftTables t;
  t.Build(sine);
  for (int i = 1; i < 1024; ++i) {
    const int j = t.reversed[i];
    // Each pair is swapped only from its lower side; swapping again at j would undo it.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  Mp2FftStages(re, im, t);
}

Mp2PsychoModel::Mp2PsychoModel() {
  for (int i = 0; i < 512; ++i) sine_[i] = std::sin(2 * kPi * i / 1024);
  fft_.Build(sine_);
  // A Hann window with the FFT's 1/1024 built in; the root of 8/3 makes up for the power the
  // window takes away, so Spectrum needs no further scaling of the lines.
  for (int i = 0; i < 1024; ++i) window_[i] = std::sqrt(8.0 / 3.0) * (1 - std::cos(2 * kPi * i / 1024)) / 2048;
  for (int i = 0; i < 128; ++i) {
    pos1024_[i] = std::pow(10.0, i / 1024.0);
    neg1024_[i] = std::pow(10.0, -i / 1024.0);
    pos8_[i] = std::pow(10.0, i / 8.0);
    neg8_[i] = std::pow(10.0, -i / 8.0);
  }
  // Adds 90.309 dB, the level of 32768, so that samples scaled to 1 come out in dB relative to one
  // 16-bit step.
  norm_ = std::pow(10.0, 9.0309);
  // Leaves the model usable at once, set for 44.1 kHz stereo at 128 kbit/s.
  Reset(1, 0, 2, 128);
}

void Mp2PsychoModel::Reset(int version, int samplingFrequency, int channels, int bitrateKbps) {
  const double rate = kMp2SampleRateKhz[version][samplingFrequency];
  int lastLine = 480;
  if (version == 1 && samplingFrequency == 0) lastLine = 464;
  if (version == 1 && samplingFrequency == 1) lastLine = 432;

  // Entry 0 is a placeholder, so that a 0 in lineEntry_ can mean no entry. Real entries start at
  // 1.
  line_.assign(1, 0);
  bark_.assign(1, 0);
  quietDb_.assign(1, 0);
  quietLin_.assign(1, 0);
  auto add = [&](int l) {
    const double f = l * rate / 1024;
    line_.push_back(l);
    bark_.push_back(Round(13 * std::atan(0.76 * f) + 3.5 * std::atan((f / 7.5) * (f / 7.5)), 1000));
    const double q = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * std::pow(f, 4);
    quietDb_.push_back(Round(std::min(68.0, q), 100));
    quietLin_.push_back(std::pow(10.0, quietDb_.back() / 10));
  };
  // The entries thin out as frequency rises. At 44.1 kHz this makes 48 + 24 + 24 + 34 = 130 of
  // them, besides entry 0.
  for (int l = 1; l <= 48; ++l) add(l);
  for (int l = 50; l <= 96; l += 2) add(l);
  for (int l = 100; l <= 192; l += 4) add(l);
  for (int l = 200; l <= lastLine; l += 8) add(l);

  const int n = entryCount();
  std::fill(std::begin(lineEntry_), std::end(lineEntry_), 0);
  for (int i = 1; i < n; ++i) {
    for (int l = line_[i - 1]; l <= line_[i]; ++l) lineEntry_[l] = i;
  }

  first_.assign(n, 1);
  lastM1_.assign(n, 0);
  last0_.assign(n, 0);
  lastP1_.assign(n, 0);
  lastP8_.assign(n, 0);
  for (int i = 1; i < n; ++i) {
    int k = 1;
    while (k < n && !(bark_[k] > bark_[i] - 3)) ++k;
    // A masker reaches from 3 Bark below itself to 8 above. These indices mark where that range
    // starts and where its pieces end; the search may stop at the first miss because bark_ rises
    // with the entry.
    first_[i] = k;
    auto lastBelow = [&](double limit) {
      int last = 0;
      for (int j = 1; j < n && bark_[j] < limit; ++j) last = j;
      return last;
    };
    lastM1_[i] = lastBelow(bark_[i] - 1);
    last0_[i] = lastBelow(bark_[i]);
    lastP1_[i] = lastBelow(bark_[i] + 1);
    lastP8_[i] = lastBelow(bark_[i] + 8);
  }

  if (version == 1) {
    bounds_ = samplingFrequency == 0 ? Bounds(kBounds441) : samplingFrequency == 1 ? Bounds(kBounds48) : Bounds(kBounds32);
  } else {
    bounds_ = samplingFrequency == 0 ? Bounds(kBounds2205) : samplingFrequency == 1 ? Bounds(kBounds24) : Bounds(kBounds16);
  }
  boundRecip_.assign(bounds_.size(), 0);
  for (size_t b = 0; b + 1 < bounds_.size(); ++b) boundRecip_[b] = 1.0 / (bounds_[b + 1] - bounds_[b]);

  // The shift halves the rate for two channels. 192 kbit/s in stereo gives 96, so the threshold in
  // quiet drops by 12 dB and maskers count only above it; 128 gives 64, which keeps the full
  // threshold and counts contributions down to 20 dB below it.
  const int perChannel = bitrateKbps >> (channels - 1);
  skipMargin_ = perChannel < 96 ? 20 : 0;
  quietFactor_ = perChannel >= 96 ? 0.063095734 : 1;

  for (int ch = 0; ch < 2; ++ch) {
    std::fill(std::begin(buffer_[ch]), std::end(buffer_[ch]), 0.0);
    // The first frame then fills the ring from 256 to its end, after 256 zeros that stand for the
    // samples before it.
    offset_[ch] = 256;
    tonalDb_[ch].assign(n, -20);
    tonalLin_[ch].assign(n, kFloor);
    nonTonalDb_[ch].assign(n, -20);
    nonTonalLin_[ch].assign(n, kFloor);
  }
  global_.assign(n, 0);
  std::fill(std::begin(power_), std::end(power_), kFloor);
  std::fill(std::begin(kind_), std::end(kind_), kNone);
}

// Writes the frame into the channel's ring and transforms 1024 samples from it, so it must run
// exactly once per frame and channel.
void Mp2PsychoModel::Spectrum(int ch, const int16_t* pcm) {
  double* buf = buffer_[ch];
  const int offset = offset_[ch];
  // The ring of 1408 in two straight runs each way; the FFT's input goes straight to its
  // bit-reversed place.
  const int head = std::min(1152, 1408 - offset);
  for (int i = 0; i < head; ++i) buf[offset + i] = pcm[i] / 32768.0;
  for (int i = head; i < 1152; ++i) buf[offset + i - 1408] = pcm[i] / 32768.0;
  // The window opens 192 samples before the new frame and covers its first 832. With offset 0 it
  // starts at 1216, reads to 1407, then goes on from 0 to 831.
  const int start = (offset + 1216) % 1408;
  const int first = std::min(1024, 1408 - start);
  for (int i = 0; i < first; ++i) re_[fft_.reversed[i]] = buf[start + i] * window_[i];
  for (int i = first; i < 1024; ++i) re_[fft_.reversed[i]] = buf[start + i - 1408] * window_[i];
  std::fill(std::begin(im_), std::end(im_), 0.0);
  offset_[ch] = (offset + 1152) % 1408;
  Mp2FftStages(re_, im_, fft_);
  // The floor is applied before the scaling, so even a silent line stays above kFloor. Later steps
  // can therefore take a value of exactly kFloor to mean a line already used up.
  for (int k = 0; k < kLines; ++k) power_[k] = std::max(re_[k] * re_[k] + im_[k] * im_[k], kFloor) * norm_;
  std::fill(std::begin(kind_), std::end(kind_), kNone);
}

void Mp2PsychoModel::SubbandLevels(double level[32]) const {
  for (int sb = 0; sb < 32; ++sb) {
    double sum = kFloor;
    for (int k = 16 * sb; k < 16 * sb + 16; ++k) sum += power_[k];
    level[sb] = 10 * std::log10(sum);
  }
}

void Mp2PsychoModel::FindTonal() {
  tonal_.clear();
  // A line above both neighbours; the line after one never is, so every line can be tested.
  bool candidate[kLines] = {};
  // Stops at 499 because the widest range tested below is 12 lines, and 499 + 12 is the last line,
  // 511.
  for (int k = 2; k <= 499; ++k) candidate[k] = (power_[k] > power_[k - 1]) & (power_[k] > power_[k + 1]);
  int lines[kLines];
  int count = 0;
  for (int k = 2; k <= 499; ++k) {
    // Stores every line but advances only past candidates, which collects them without a branch.
    lines[count] = k;
    count += candidate[k];
  }
  for (int c = 0; c < count; ++c) {
    const int k = lines[c];
    if (!candidate[k]) continue;  // within an earlier tonal component's range
    const int r = k < 3 ? 0 : k < 63 ? 2 : k < 127 ? 3 : k < 255 ? 6 : 12;
    const double down = power_[k] * 0.199526231;
    bool tonal = true;
    for (int j = 2; j <= r && tonal; ++j) tonal = down >= power_[k - j] && down >= power_[k + j];
    if (!tonal) continue;
    // The component takes in both neighbours' power, which must be read before the loop below
    // clears them.
    power_[k] = power_[k - 1] + power_[k] + power_[k + 1];
    kind_[k] = kTonal;
    tonal_.push_back(k);
    for (int j = 1; j <= r; ++j) {
      candidate[k + j] = false;
      power_[k + j] = kFloor;
      // An earlier component can lie within this one's range, as the range widens with frequency,
      // and it must keep its power.
      if (kind_[k - j] != kTonal) power_[k - j] = kFloor;
    }
  }
}

void Mp2PsychoModel::FindNonTonal() {
  nonTonal_.clear();
  for (size_t b = 0; b + 1 < bounds_.size(); ++b) {
    const int first = bounds_[b];
    const int next = bounds_[b + 1];
    double s = kFloor;
    double w = 0;
    for (int l = first; l < next; ++l) {
      if (kind_[l] == kTonal || power_[l] == kFloor) continue;
      s += power_[l];
      w += power_[l] * (l - first) * boundRecip_[b];
      power_[l] = kFloor;
    }
    int at = s > kFloor ? first + static_cast<int>(w / s * (next - first)) : (first + next) / 2;
    // One step down is enough: two neighbouring lines cannot both be peaks, so the line below is
    // not tonal.
    if (kind_[at] == kTonal) --at;
    if (kind_[at] == kNonTonal) {
      // Landed on the previous band's component: the two become one.
      power_[at] += s;
      continue;
    }
    power_[at] = s;
    kind_[at] = kNonTonal;
    nonTonal_.push_back(at);
  }
}

// Drops components below the threshold in quiet, then thins out tonal ones closer than 0.5 Bark,
// keeping the stronger, or the lower one if equal. Comparing with the last one kept suffices
// because FindTonal lists them by rising line.
void Mp2PsychoModel::Decimate() {
  auto belowQuiet = [&](int l) {
    const int e = lineEntry_[l];
    if (e == 0) return true;  // above the last entry: no masking position
    return power_[l] < quietLin_[e];
  };
  auto drop = [&](std::vector<int>& list) {
    std::vector<int> kept;
    for (int l : list) {
      if (belowQuiet(l)) {
        kind_[l] = kNone;
      } else {
        kept.push_back(l);
      }
    }
    list.swap(kept);
  };
  drop(tonal_);
  drop(nonTonal_);
  std::vector<int> kept;
  for (int l : tonal_) {
    if (!kept.empty() && bark_[lineEntry_[l]] - bark_[lineEntry_[kept.back()]] < 0.5) {
      if (power_[l] > power_[kept.back()]) {
        kind_[kept.back()] = kNone;
        kept.back() = l;
      } else {
        kind_[l] = kNone;
      }
      continue;
    }
    kept.push_back(l);
  }
  tonal_.swap(kept);
}

void Mp2PsychoModel::StoreComponents(int ch) {
  // Entries without a component get -20 dB, which GlobalThreshold skips along with every level not
  // above 0.
  std::fill(tonalDb_[ch].begin(), tonalDb_[ch].end(), -20.0);
  std::fill(tonalLin_[ch].begin(), tonalLin_[ch].end(), kFloor);
  std::fill(nonTonalDb_[ch].begin(), nonTonalDb_[ch].end(), -20.0);
  std::fill(nonTonalLin_[ch].begin(), nonTonalLin_[ch].end(), kFloor);
  for (int l : tonal_) {
    tonalLin_[ch][lineEntry_[l]] = power_[l];
    tonalDb_[ch][lineEntry_[l]] = 10 * std::log10(power_[l]);
  }
  for (int l : nonTonal_) {
    nonTonalLin_[ch][lineEntry_[l]] = power_[l];
    nonTonalDb_[ch][lineEntry_[l]] = 10 * std::log10(power_[l]);
  }
}

// Looks up 10^(db/10) as a product of two table values, one in steps of 1/8 and one of 1/1024 in
// the exponent. 20 dB gives n = 2048, so coarse[16] * fine[0] = 100. Truncation costs less than
// 0.01 dB; the coarse index is held at 127, which levels of 160 dB and beyond would exceed.
double Mp2PsychoModel::FastPower(double db) const {
  const int n = static_cast<int>(102.4 * db);
  // The tables of the sign chosen without a branch: levels fall on both sides of 0 dB.
  const bool up = n >= 0;
  const int m = up ? n : -n;
  const double* coarse = up ? pos8_ : neg8_;
  const double* fine = up ? pos1024_ : neg1024_;
  return coarse[std::min(m >> 7, 127)] * fine[m & 127];
}

void Mp2PsychoModel::GlobalThreshold(int ch) {
  const int n = entryCount();
  // Plain pointers: a store through the vector would otherwise reload its data each time.
  double* global = global_.data();
  const double* bark = bark_.data();
  const double* quietDb = quietDb_.data();
  const double margin = skipMargin_;
  for (int k = 0; k < n; ++k) global[k] = quietLin_[k] * quietFactor_;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<double>& levels = pass == 0 ? tonalDb_[ch] : nonTonalDb_[ch];
    const double av0 = pass == 0 ? -6.025 : -2.025;
    const double av1 = pass == 0 ? -0.275 : -0.175;
    for (int i = 1; i < n; ++i) {
      const double x = levels[i];
      if (!(x > 0)) continue;
      const double z = bark_[i];
      // A tonal masker hides less than a non-tonal one of the same level, hence the lower offsets.
      // A 60 dB tone at 10 Bark gives 60 - 6.025 - 2.75 = 51.225 dB at its own entry and, 17 dB
      // further down, 34.225 dB one Bark above.
      const double base = x + av0 + av1 * z;
      const double slope = 0.4 * x + 6;
      // The spreading function's four pieces, each over its own range of entries.
      auto spread = [&](int from, int to, auto vf) {
        for (int k = from; k <= to; ++k) {
          const double level = base + vf(bark[k] - z);
          // Powers add linearly, so each masker raises the sum. Contributions too far below the
          // threshold in quiet are skipped before the table look-up.
          if (level + margin > quietDb[k]) global[k] += FastPower(level);
        }
      };
      const int last = lastP8_[i];
      // Each end is held at or above the one before, so the pieces never overlap and an empty one
      // simply does not run. For the lowest maskers no entry lies a full Bark below: m1 is 0 and
      // the second piece starts at entry 1.
      const int m1 = std::min(std::max(lastM1_[i], first_[i] - 1), last);
      const int z0 = std::min(std::max(last0_[i], m1), last);
      const int p1 = std::min(std::max(lastP1_[i], z0), last);
      spread(first_[i], m1, [&](double dz) { return 17 * (dz + 1) - slope; });
      spread(m1 + 1, z0, [&](double dz) { return slope * dz; });
      spread(z0 + 1, p1, [&](double dz) { return -17 * dz; });
      spread(p1 + 1, last, [&](double dz) { return -(dz - 1) * (17 - 0.15 * x) - 17; });
    }
  }
}

// Walks the entries once, j carrying on from subband to subband, so global_ must be in rising line
// order. Once only the last entry remains, the remaining subbands take its threshold in quiet.
void Mp2PsychoModel::MinimumThreshold(int sblimit, double minMask[32]) const {
  const int n = entryCount();
  int j = 1;
  for (int sb = 0; sb < sblimit; ++sb) {
    if (j >= n - 1) {
      minMask[sb] = quietDb_[n - 1];
      continue;
    }
    double m = global_[j];
    while (j < n && line_[j] / 16 == sb) {
      m = std::min(m, global_[j]);
      ++j;
    }
    minMask[sb] = 10 * std::log10(m);
  }
}

void Mp2PsychoModel::Analyse(int channels, const int16_t pcm[2][1152], const double maxScale[2][32], int sblimit,
                             double smr[2][32], double level[2][32]) {
  for (int ch = 0; ch < channels; ++ch) {
    Spectrum(ch, pcm[ch]);
    // Has to come before FindTonal, which starts merging and clearing lines of power_.
    SubbandLevels(level[ch]);
    FindTonal();
    FindNonTonal();
    Decimate();
    StoreComponents(ch);
    GlobalThreshold(ch);
    double minMask[32];
    MinimumThreshold(sblimit, minMask);
    for (int sb = 0; sb < sblimit; ++sb) {
      // The largest scale factor gives a second estimate of the level, lowered by 10 dB, and the
      // higher of the two counts. A factor of 1 gives 90.3 - 10 = 80.3 dB; over a level of 75 and
      // a threshold of 50 the ratio is 30.3 dB.
      const double scaleDb = 20 * std::log10(maxScale[ch][sb] * 32768) - 10;
      smr[ch][sb] = std::max(scaleDb, level[ch][sb]) - minMask[sb];
    }
  }
}
