// The two-stage bit allocation of the encoder: an offset search over all subbands, then the
// greedy refinement by smallest mask-to-noise ratio, both within per-index subband limits.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "common/mp2/mp2_lanes.h"
#include "common/mp2/mp2_frame_encoder.h"

namespace {

// SNR in dB of quantizer class + 1; index 0 is no allocation.
constexpr double kSnr[18] = {0.00,  7.00,  11.00, 16.00, 20.84, 25.28, 31.59, 37.75, 43.84,
                             49.89, 55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01, 98.01};

// Indexed by sampling frequency, then by the bit-rate class from ComputeAllocationLimits. Each
// value is a count of subbands: a step is open to subbands below it, and 0 closes it to all. Rows
// do not rise from left to right, so higher allocations reach no further up than lower ones.
constexpr int kMpeg1Limits[3][5][15] = {
    {{8, 8, 8, 7, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {13, 11, 8, 7, 5, 3, 3, 2, 2, 0, 0, 0, 0, 0, 0},
     {18, 12, 8, 7, 5, 3, 3, 2, 2, 2, 2, 1, 1, 0, 0},
     {24, 23, 15, 12, 8, 5, 4, 3, 3, 3, 3, 2, 2, 1, 0},
     {30, 26, 23, 12, 8, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2}},
    {{8, 8, 7, 6, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {12, 10, 7, 6, 5, 3, 3, 2, 2, 0, 0, 0, 0, 0, 0},
     {17, 11, 7, 6, 5, 3, 3, 2, 2, 2, 2, 1, 1, 0, 0},
     {22, 21, 14, 11, 8, 5, 4, 3, 3, 3, 3, 2, 2, 1, 0},
     {27, 24, 23, 11, 8, 5, 4, 3, 3, 3, 3, 2, 2, 2, 2}},
    {{12, 12, 11, 9, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {18, 15, 11, 9, 8, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0},
     {24, 16, 11, 9, 8, 4, 4, 3, 3, 3, 3, 1, 1, 0, 0},
     {30, 29, 21, 16, 10, 7, 6, 3, 3, 3, 3, 2, 2, 1, 0},
     {30, 30, 23, 16, 11, 8, 6, 3, 3, 3, 3, 2, 2, 2, 2}}};

constexpr int kLowRateLimits[3][8][15] = {
    {{4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {11, 11, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {14, 14, 13, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {18, 18, 13, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {22, 22, 15, 11, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {29, 23, 15, 11, 7, 5, 4, 3, 3, 3, 3, 2, 2, 0, 0},
     {30, 30, 23, 11, 11, 9, 7, 4, 4, 4, 4, 3, 2, 2, 0}},
    {{4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {10, 10, 10, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {13, 13, 12, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {17, 17, 12, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {21, 21, 14, 10, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {27, 21, 14, 10, 6, 5, 4, 3, 3, 3, 3, 2, 2, 0, 0},
     {30, 30, 21, 11, 10, 8, 6, 4, 4, 4, 4, 3, 2, 2, 0}},
    {{6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {11, 11, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {16, 16, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {19, 19, 18, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {27, 27, 18, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {30, 30, 21, 11, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {30, 30, 21, 11, 9, 7, 6, 5, 4, 4, 4, 2, 2, 0, 0},
     {30, 30, 29, 11, 11, 11, 9, 4, 4, 4, 4, 3, 2, 2, 0}}};

// Scale factors sent for each scfsi value, at 6 bits apiece: value 0 sends three, value 2 a single
// one.
constexpr int kScaleCount[4] = {3, 2, 1, 2};

}  // namespace

// Picks the row of limits for the bit rate per channel and copies it to limit_, which AllocateBits
// reads; it must have run before the first allocation.
void Mp2FrameEncoder::ComputeAllocationLimits() {
  const Mp2FrameHeader& h = params_.header;
  // Halves the rate for stereo: 192 kbit/s on two channels counts as 96.
  const int b = HeaderBitRate(h) >> (params_.channels - 1);
  const int s = h.samplingFrequency;
  int c;
  const int* row;
  if (h.version == 1) {
    // Integer division makes the classes: 48 gives 3 - 3 = 0, 64 gives 3 - 2 = 1, 96 gives 1 and
    // then 2 through the step below, and 192 gives 4.
    c = 3 - (192 - b) / 48;
    if (b > 64) c += 1;
    c = std::clamp(c, 0, 4);  // unreachable for the offered bit rates; keeps the table in bounds
    row = kMpeg1Limits[s][c];
  } else {
    // The later formulas replace the earlier ones as the rate rises: 24 gives 2, 48 gives 5 - 1 =
    // 4, and 160 gives 7.
    c = 3 - (32 - b) / 8;
    if (b > 32) c = 5 - (64 - b) / 16;
    if (b > 64) c = 7 - (160 - b) / 48;
    c = std::clamp(c, 0, 7);
    row = kLowRateLimits[s][c];
  }
  std::memcpy(limit_, row, sizeof limit_);
}

// Takes the frame's bits in *budget and leaves there what was not spent; the indexes go to alloc.
// The first stage lowers a common offset until the demand fits, the second hands out the remaining
// bits one step at a time.
int Mp2FrameEncoder::AllocateBits(const double smr[2][32], const int scfsi[2][32], int alloc[2][32], int* budget,
                                  const Mp2FrameParams& params) {
  const int nch = params.channels;
  const int sblimit = params.sblimit;
  const Layer2AllocTable& table = *params.alloc;
  const int b = HeaderBitRate(params.header) >> (nch - 1);

  // The header's 32 bits and the optional 16-bit check come off first, then the allocation fields,
  // which are sent for every subband below sblimit even when it gets nothing.
  int available = *budget - 32 - (params.header.errorProtection ? 16 : 0);
  for (int sb = 0; sb < sblimit; ++sb) available -= table.entry[sb][0].bits * nch;

  enum Mark : uint8_t { kFree, kAllocated, kFull };
  Mark mark[2][32];
  double mnr[2][32];
  auto snr = [&](int sb, int n) { return n ? kSnr[table.entry[sb][n].quant + 1] : 0.0; };
  // Bits for one subband's samples in a frame: a group of 3 with 4 bits costs 12 * 3 * 4 = 144.
  auto samplesCost = [&](int sb, int n) { return 12 * table.entry[sb][n].group * table.entry[sb][n].bits; };
  // Going from 0 to 1 also pays for the side information: 2 bits of scfsi and the scale factors,
  // so 2 + 18 = 20 extra bits for scfsi 0.
  auto firstCost = [&](int ch, int sb) { return 2 + 6 * kScaleCount[scfsi[ch][sb]] + samplesCost(sb, 1); };
  // The widest value of the allocation field: 4 bits give 15.
  auto maxIndex = [&](int sb) { return (1 << table.entry[sb][0].bits) - 1; };

  // Covers both channels and all 32 subbands, even for mono, so alloc keeps nothing from an
  // earlier frame.
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < 32; ++sb) {
      alloc[ch][sb] = 0;
      mark[ch][sb] = kFree;
    }
  }
  double y = 0;
  offsetRoundCount_ = 0;
  // Without a bit rate the offset search is skipped, and the second stage starts from nothing
  // allocated.
  if (b == 0) {
    for (int ch = 0; ch < nch; ++ch) {
      for (int sb = 0; sb < sblimit; ++sb) mnr[ch][sb] = -smr[ch][sb];
    }
  } else {
    double loudest = 0;
    for (int ch = 0; ch < nch; ++ch) {
      for (int sb = 0; sb < sblimit; ++sb) loudest = std::max(loudest, level_[ch][sb]);
    }
    // Louder frames start with a smaller offset: a level of 50 gives 1.7. As loudest begins at 0,
    // x starts at 10 at most.
    double x = std::clamp(10 - 0.166 * loudest, 0.0, 20.0);
    for (;;) {
      if (offsetRoundCount_ < kOffsetRoundsKept) offsetRounds_[offsetRoundCount_++] = x;
      // Below zero, half the offset becomes a threshold: x = -4 gives y = 2, and only subbands
      // with an SMR above 2 dB still get bits.
      y = x < 0 ? -x / 2 : 0;
      int total = 0;
      for (int ch = 0; ch < nch; ++ch) {
        for (int sb = 0; sb < sblimit; ++sb) {
          alloc[ch][sb] = 0;
          mark[ch][sb] = kFree;
          const double t = smr[ch][sb] + x;
          if (!(t > -y) || sb >= limit_[0]) continue;
          int n = 1;
          // Climbs until the SNR covers the demand: a t of 12 dB passes steps of 7 and 11 dB and
          // stops at 16, unless a limit or the highest index comes first.
          while (snr(sb, n) < t) {
            if (sb >= limit_[n]) break;
            ++n;
            if (n >= maxIndex(sb)) {
              mark[ch][sb] = kFull;
              break;
            }
          }
          alloc[ch][sb] = n;
          if (mark[ch][sb] == kFree) mark[ch][sb] = kAllocated;
          total += 2 + 6 * kScaleCount[scfsi[ch][sb]] + samplesCost(sb, n);
        }
      }
      if (total <= available) break;
      // Being 360 bits over lowers x by 2 + 1.5 = 3.5 dB. The fixed part keeps the search moving
      // on small excesses. Once no subband passes, total is 0, so the loop relies on available not
      // being negative.
      x -= (total - available) / 180.0 + 1.5;
    }
    for (int ch = 0; ch < nch; ++ch) {
      for (int sb = 0; sb < sblimit; ++sb) {
        mnr[ch][sb] = alloc[ch][sb] ? snr(sb, alloc[ch][sb]) - smr[ch][sb] + y : -smr[ch][sb];
      }
    }
  }

  // Counted afresh because total belongs to the search loop, which a bit rate of 0 skips.
  int spent = 0;
  for (int ch = 0; ch < nch; ++ch) {
    for (int sb = 0; sb < sblimit; ++sb) {
      if (alloc[ch][sb]) spent += 2 + 6 * kScaleCount[scfsi[ch][sb]] + samplesCost(sb, alloc[ch][sb]);
    }
  }

  // The subband with the smallest MNR that can still grow, the first in channel and subband order
  // among equals: the smallest key found four at a time, then its first place. Keys of subbands
  // that cannot grow, or do not exist, are infinite.
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // Channel ch, subband sb sits at 32 * ch + sb, and the alignment suits loads of four doubles.
  alignas(32) double key[64];
  std::fill(std::begin(key), std::end(key), kNone);
  for (int ch = 0; ch < nch; ++ch) {
    for (int sb = 0; sb < sblimit; ++sb) key[32 * ch + sb] = mark[ch][sb] != kFull ? mnr[ch][sb] : kNone;
  }
  for (;;) {
    Mp2Lanes least;
    Mp2Load(least, key);
    for (int q = 1; q < 16; ++q) {
      Mp2Lanes v;
      Mp2Load(v, key + 4 * q);
      least = v < least ? v : least;
    }
    const double smallest = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
    // Infinity means that no subband can grow any more, which ends the loop.
    if (!(smallest < 999999.0)) break;
    int at = 0;
    while (key[at] != smallest) ++at;
    const int pickCh = at / 32, pickSb = at % 32;
    const int i = alloc[pickCh][pickSb];
    // A further step pays only the difference in sample bits, as the side information was paid
    // with the first.
    const int cost = i == 0 ? firstCost(pickCh, pickSb) : samplesCost(pickSb, i + 1) - samplesCost(pickSb, i);
    // Index 15 has no limit of its own; the last one stands for it.
    const int gate = limit_[std::min(i + 1, 14)];
    if (spent + cost <= available && pickSb < gate) {
      alloc[pickCh][pickSb] = i + 1;
      spent += cost;
      mnr[pickCh][pickSb] = snr(pickSb, i + 1) + y - smr[pickCh][pickSb];
      if (i + 1 >= maxIndex(pickSb)) mark[pickCh][pickSb] = kFull;
    } else {
      // A step that does not fit closes this subband for good, but the loop goes on, since a
      // cheaper step elsewhere may still fit. Each round raises an index or closes a subband, so
      // the loop ends.
      mark[pickCh][pickSb] = kFull;
    }
    // Only the picked subband has changed, so one key is enough to refresh.
    key[at] = mark[pickCh][pickSb] != kFull ? mnr[pickCh][pickSb] : kNone;
  }

  *budget = available - spent;
  return 0;
}
