// The two-stage bit allocation against prepared signal-to-mask ratios: the rate classes' limits,
// the offset search's rounds and the greedy stage's choices.
#include <gtest/gtest.h>

#include <cstring>

#include "common/mp2/mp2_frame_encoder.h"
#include "kernel/errors.h"
#include "testing/test_support.h"

namespace {

// Drives the encoder's bit allocation directly, without encoding any audio. Open prepares the
// encoder and the bit budget of one frame, Fill gives each subband of both channels the same ratio
// and level, and a test may then overwrite single entries before Allocate runs the search and
// returns the unspent bits. Results are read from alloc and from the encoder's record of its
// offset rounds, so Open has to come first and Fill before Allocate.
class Allocation : public ::testing::Test {
 protected:
  void Open(int rate, int channels, int kbps) {
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = 16;
    ASSERT_EQ(encoder.Open(vs::testing::TestPath("alloc.mp2").c_str(), f, kbps), S_OK);
    // The frame's whole bytes times 8, with the fraction dropped: 44100 Hz at 128 kbit/s gives
    // 18432 / 44.1 = 417.96, so 417 bytes or 3336 bits.
    budget = 8 * static_cast<int>(1152.0 * kbps / 8 / (rate / 1000.0));
  }
  void Fill(double smrValue, double level) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int sb = 0; sb < 32; ++sb) {
        smr[ch][sb] = smrValue;
        encoder.levels()[ch][sb] = level;
        // In layer II, scfsi 2 sends one 6-bit scale factor for all three parts of the frame, the
        // cheapest choice; the budget in the tie test counts on it.
        scfsi[ch][sb] = 2;
      }
    }
  }
  int Allocate() {
    int left = budget;
    encoder.AllocateBits(smr, scfsi, alloc, &left, encoder.params());
    return left;
  }
  void TearDown() override { encoder.Close(); }

  Mp2FrameEncoder encoder;
  double smr[2][32] = {};
  int scfsi[2][32] = {};
  int alloc[2][32] = {};
  int budget = 0;
};

TEST_F(Allocation, SilenceStillGetsBits) {
  Open(44100, 2, 192);
  Fill(-30, 0);
  const int left = Allocate();
  int count = 0;
  const double* rounds = encoder.offsetRounds(&count);
  ASSERT_GE(count, 1);
  EXPECT_DOUBLE_EQ(rounds[0], 10);
  int allocated = 0;
  for (auto& ch : alloc)
    for (int a : ch) allocated += a != 0;
  EXPECT_GT(allocated, 0) << "the greedy stage spends the budget";
  EXPECT_GE(left, 0);
}

// Limits by rate class: which subbands may get bits and how many.
TEST_F(Allocation, RateClassLimits) {
  struct Case {
    int rate, channels, kbps;
    int limit0, limit1, limit2;
  } cases[] = {{44100, 2, 128, 13, 11, 8}, {48000, 1, 192, 27, 24, 23}, {22050, 2, 32, 8, 8, 8},
               {32000, 2, 384, 30, 30, 23}, {16000, 1, 160, 30, 30, 29}};
  for (const Case& c : cases) {
    Open(c.rate, c.channels, c.kbps);
    const int* limit = encoder.allocationLimits();
    EXPECT_EQ(limit[0], c.limit0) << c.rate << " " << c.kbps;
    EXPECT_EQ(limit[1], c.limit1);
    EXPECT_EQ(limit[2], c.limit2);
    encoder.Close();
  }
}

TEST_F(Allocation, Class1At44100Stereo128) {
  Open(44100, 2, 128);
  // Demanding subbands 11 and 12 only: the offset search gives them index 1 at most.
  Fill(-100, 60);
  // The limits at this rate are 13, 11 and 8. Subbands 11 and 12 lie below the first one only,
  // hence index 1, while 13 and 20 lie at or past it and must stay at 0 however high their ratio.
  for (int ch = 0; ch < 2; ++ch) smr[ch][11] = smr[ch][12] = smr[ch][13] = smr[ch][20] = 200;
  Allocate();
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(alloc[ch][11], 1);
    EXPECT_EQ(alloc[ch][12], 1);
    for (int sb = 13; sb < 32; ++sb) EXPECT_EQ(alloc[ch][sb], 0) << sb;
  }
  // Undemanding: the greedy stage does not raise them from 0.
  Fill(-100, 60);
  Allocate();
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 11; sb < 32; ++sb) EXPECT_EQ(alloc[ch][sb], 0) << sb;
  }
}

TEST_F(Allocation, Class4At48000Mono192) {
  Open(48000, 1, 192);
  Fill(-100, 60);
  // One subband sits just under each limit of this rate (27, 24 and 23), so the expected indices
  // 1, 2 and 3 show which limit caps which index.
  smr[0][26] = smr[0][23] = smr[0][22] = 300;
  Allocate();
  EXPECT_EQ(alloc[0][26], 1);
  EXPECT_EQ(alloc[0][23], 2);
  EXPECT_EQ(alloc[0][22], 3);
}

TEST_F(Allocation, Class1At22050Stereo32) {
  Open(22050, 2, 32);
  Fill(300, 60);
  Allocate();
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < 32; ++sb) {
      if (sb >= 8) EXPECT_EQ(alloc[ch][sb], 0) << sb;
      EXPECT_LE(alloc[ch][sb], 3) << sb;
    }
  }
}

TEST_F(Allocation, LoudFrameLowersTheOffset) {
  Open(44100, 2, 128);
  Fill(80, 90);
  const int left = Allocate();
  EXPECT_GE(left, 0);
  int count = 0;
  const double* rounds = encoder.offsetRounds(&count);
  ASSERT_GT(count, 2);
  EXPECT_DOUBLE_EQ(rounds[0], 0) << "10 - 0.166 x 90, clamped";
  for (int i = 1; i < count; ++i) EXPECT_LE(rounds[i], rounds[i - 1] - 1.5) << i;
  EXPECT_LT(rounds[count - 1], 0);
}

// Equal mask-to-noise ratios: channel 0 first, then the lower subband.
TEST_F(Allocation, TiesGoToChannel0AndTheLowerSubband) {
  Open(44100, 2, 128);
  Fill(-5, 0);  // nothing passes the offset search; every MNR is 5
  const Mp2FrameParams& p = encoder.params();
  int header = 32;
  for (int sb = 0; sb < p.sblimit; ++sb) header += 2 * p.alloc->entry[sb][0].bits;
  const Layer2AllocEntry& first = p.alloc->entry[0][1];
  budget = header + 2 + 6 + 12 * first.group * first.bits;  // room for one subband at index 1
  // Nothing left over means the single step to index 1 used up the whole budget, so the subbands
  // tied with it found no room.
  EXPECT_EQ(Allocate(), 0);
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < 32; ++sb) EXPECT_EQ(alloc[ch][sb], ch == 0 && sb == 0 ? 1 : 0) << ch << " " << sb;
  }
}

}  // namespace
