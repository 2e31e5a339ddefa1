// The encoding core on its own: filterbank, scale factors, frame lengths, stream layout, and the
// stream as outside decoders read it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/mp2/tests/mp2_test_support.h"
#include "common/mp2/mp2_frame_encoder.h"
#include "kernel/errors.h"
#include "testing/test_support.h"

using namespace mp2test;
using vs::testing::TestPath;

namespace {

// Builds the format block that Open and IsBitRateSupported take. Tag 1 is plain PCM, and the two
// derived fields have to agree with the rest: 44100 Hz, 2 channels and 16 bits give a block of 4
// bytes and 176400 bytes per second. The bits parameter is there for the refusal test, which
// passes 8.
WAVEFORMATEX Format(int rate, int channels, int bits = 16) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

}  // namespace

TEST(Mp2EncoderCore, SmokeSineDecodesClose) {
  const Pcm in = MakeSound("sine.wav", 44100, 2, "synth 2 sine 1000 gain -6");
  ASSERT_GT(in.frames(), 0u);
  const auto bytes = EncodeWithOurs(in, 192, TestPath("sine.mp2"));
  ASSERT_FALSE(bytes.empty());
  const Pcm out = DecodeWithFfmpeg(TestPath("sine.mp2"));
  ASSERT_GT(out.frames(), 0u);
  // The decoded sound comes out shifted against the input, so the shift is found before anything
  // is subtracted. A 1000 Hz sine at 44100 Hz repeats exactly every 441 samples, so several lags
  // fit nearly equally well and the printed one need not be the true codec delay.
  const int lag = BestLag(in, out, 1200);
  const double snr = SegmentalSnr(in, out, lag);
  std::printf("lag %d snr %.2f\n", lag, snr);
  EXPECT_GT(snr, 20);
}

namespace {

// The decoder reads the file that EncodeWithOurs leaves behind, so the returned bytes are not
// needed here. The lag is searched anew for each decode, which keeps an encoder's delay from
// counting as noise.
double OursSnr(const Pcm& in, int kbps, const std::string& name) {
  EncodeWithOurs(in, kbps, TestPath(name + ".mp2"));
  const Pcm out = DecodeWithFfmpeg(TestPath(name + ".mp2"));
  return SegmentalSnr(in, out, BestLag(in, out, 1200));
}

// Gives the outside encoder the very samples ours got, through the same decoder and the same
// measure, so only the encoders differ. The .in.wav and .tl.mp2 endings keep its files apart from
// the ones MakeSound and OursSnr write under the same name.
double TwolameSnr(const Pcm& in, int kbps, const std::string& name) {
  const std::string wav = TestPath(name + ".in.wav"), mp2 = TestPath(name + ".tl.mp2");
  WriteWav(wav, in);
  Shell("twolame --quiet -P 1 -b " + std::to_string(kbps) + (in.channels == 1 ? " -m m" : " -m s") + " '" + wav + "' '" +
        mp2 + "'");
  const Pcm out = DecodeWithFfmpeg(mp2);
  return SegmentalSnr(in, out, BestLag(in, out, 1200));
}

}  // namespace

// The model and the allocation together: within 6 dB of an outside encoder running model 1 at the
// same rate. The per-index subband limits cap the quantizers above the lowest subbands (at 44.1 kHz
// and 192 kbit/s a channel, 15 steps from subband 6 on), so tones are held to that only where the
// limits leave the outside encoder's precision reachable; the full sweeps are measured for the record.
TEST(Mp2EncoderCore, QualityNearOutsideEncoder) {
  if (!HaveTool("twolame") || !HaveTool("ffmpeg")) GTEST_SKIP() << "twolame or ffmpeg missing";
  struct Case {
    const char* name;
    int rate, channels, kbps;
    const char* synth;
    bool held;
  } cases[] = {
      {"pink44s128", 44100, 2, 128, "synth 4 pinknoise gain -8", true},
      {"pink44s384", 44100, 2, 384, "synth 4 pinknoise gain -8", true},
      {"pink48m64", 48000, 1, 64, "synth 4 pinknoise gain -8", true},
      {"pink32s192", 32000, 2, 192, "synth 4 pinknoise gain -8", true},
      {"pink22s64", 22050, 2, 64, "synth 4 pinknoise gain -8", true},
      {"pink16m32", 16000, 1, 32, "synth 4 pinknoise gain -8", true},
      {"lowsweep44s128", 44100, 2, 128, "synth 4 sine 50:1300 gain -6", true},
      {"lowsweep48m192", 48000, 1, 192, "synth 4 sine 50:1400 gain -6", true},
      {"sweep44s128", 44100, 2, 128, "synth 4 sine 50:18000 gain -6", false},
      {"sweep44s384", 44100, 2, 384, "synth 4 sine 50:20000 gain -6", false},
  };
  for (const Case& c : cases) {
    const Pcm in = MakeSound(std::string(c.name) + ".wav", c.rate, c.channels, c.synth);
    ASSERT_GT(in.frames(), 0u);
    const double ours = OursSnr(in, c.kbps, c.name);
    const double peer = TwolameSnr(in, c.kbps, c.name);
    std::printf("%-15s segmental SNR: ours %6.2f dB, twolame -P 1 %6.2f dB\n", c.name, ours, peer);
    // Only the held rows can fail: with the peer at 20 dB, ours has to be above 14 dB. The two
    // wide sweeps are just printed.
    if (c.held) EXPECT_GT(ours, peer - 6) << c.name;
  }
}

TEST(Mp2EncoderCore, SymmetricMatrixEqualsPlainSums) {
  Mp2FrameEncoder encoder;
  // A fixed seed repeats the same 200 input vectors on each run, so a failing row can be
  // reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int round = 0; round < 200; ++round) {
    double y[64], fast[32], plain[32];
    for (double& v : y) v = value(random);
    encoder.Matrix(y, fast);
    encoder.MatrixPlain(y, plain);
    // The two ways add in a different order and round differently, so the rows are compared within
    // 1e-9 and not for equality.
    for (int i = 0; i < 32; ++i) ASSERT_NEAR(fast[i], plain[i], 1e-9) << "row " << i;
  }
}

// A full-scale sine at a subband's centre leaves its energy there; subbands two or more away are
// at least 60 dB lower.
TEST(Mp2EncoderCore, FilterbankSeparatesSubbands) {
  for (int sb : {0, 1, 5, 12, 20, 30}) {
    // A new encoder for each tone, because the filter keeps past samples and the last tone would
    // leak into this one.
    Mp2FrameEncoder encoder;
    // The 32 subbands split the range up to half the sampling rate, so each is 1/64 cycle per
    // sample wide. Subband 5 has its centre at 5.5/64, about 0.086.
    const double f = (sb + 0.5) / 64.0;  // cycles per sample
    std::vector<int16_t> pcm(1152 * 3);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(32767 * std::sin(2 * M_PI * f * i));
    double out[3][12][32];
    double energy[32] = {};
    for (int frame = 0; frame < 3; ++frame) {
      // One call turns 1152 samples into 3 parts of 12 blocks with 32 subband values each. The
      // frames must go in order, as each call continues from the samples before it.
      encoder.AnalysisFilter(0, pcm.data() + 1152 * frame, out);
      if (frame == 0) continue;  // the history fills during the first frame
      for (auto& part : out)
        for (auto& block : part)
          for (int k = 0; k < 32; ++k) energy[k] += block[k] * block[k];
    }
    for (int k = 0; k < 32; ++k) {
      // Direct neighbours are left out because adjacent filters overlap. The limit of -60 dB is an
      // energy ratio of one millionth, and the added 1e-30 keeps the logarithm finite when a
      // subband holds no energy at all.
      if (std::abs(k - sb) >= 2) EXPECT_LT(10 * std::log10(energy[k] / energy[sb] + 1e-30), -60) << sb << " vs " << k;
    }
  }
}

// The 25 class pairs of the scale factor selection, in subband 0 (threshold 3), each with its
// pattern's scfsi and transmitted indices.
TEST(Mp2EncoderCore, ScaleFactorSelectionTable) {
  const int representative[5] = {-3, -1, 0, 1, 3};  // a difference of each class
  // Rows are the class of s0 - s1, columns the class of s1 - s2. Each digit names the scale factor
  // that a part ends up with: 122 keeps the first and uses the second for parts two and three. The
  // digit 4 stands for the smaller index of the first and third, which is the larger scale factor.
  const int pattern[5][5] = {{123, 122, 122, 133, 123},
                             {113, 111, 111, 444, 113},
                             {111, 111, 111, 333, 113},
                             {222, 222, 222, 333, 123},
                             {123, 122, 122, 133, 123}};
  for (int c0 = 0; c0 < 5; ++c0) {
    for (int c1 = 0; c1 < 5; ++c1) {
      // Works back from the wanted classes to three indices. With c0 = 1 and c1 = 3 the
      // differences are -1 and 1, so the indices are 19, 20, 19 and pattern 444 gives 19 for all
      // three.
      const int s1 = 20, s0 = s1 + representative[c0], s2 = s1 - representative[c1];
      int s[3] = {s0, s1, s2};
      // The call also rewrites s to the indices the parts will use, so both the result and the
      // array are checked.
      const int scfsi = Mp2FrameEncoder::SelectScaleFactors(0, s);
      int e[3] = {s0, s1, s2};
      // 2 means one index sent for all three parts, which holds for 111, 222, 333 and 444, so
      // those cases leave it alone. 0 sends all three, 1 shares the first between parts one and
      // two, 3 shares the second between parts two and three.
      int expectedScfsi = 2;
      switch (pattern[c0][c1]) {
        case 123: expectedScfsi = 0; break;
        case 122: expectedScfsi = 3; e[2] = s1; break;
        case 133: expectedScfsi = 3; e[1] = s2; break;
        case 113: expectedScfsi = 1; e[1] = s0; break;
        case 111: e[1] = e[2] = s0; break;
        case 222: e[0] = e[2] = s1; break;
        case 333: e[0] = e[1] = s2; break;
        case 444: e[0] = e[1] = e[2] = std::min(s0, s2); break;
      }
      EXPECT_EQ(scfsi, expectedScfsi) << c0 << "," << c1;
      EXPECT_EQ(std::vector<int>(s, s + 3), std::vector<int>(e, e + 3)) << c0 << "," << c1;
    }
  }
  // A difference of exactly 2 is class 1 or 3 up to subband 10, class 0 or 4 from 11 on.
  int low[3] = {22, 20, 20}, high[3] = {22, 20, 20};
  // Both arrays hold differences of 2 and 0. Two copies are needed since the selection overwrites
  // its input.
  EXPECT_EQ(Mp2FrameEncoder::SelectScaleFactors(10, low), 2);   // (3, 2): 222
  EXPECT_EQ(Mp2FrameEncoder::SelectScaleFactors(11, high), 3);  // (4, 2): 122
  // The same border from the other side: 18 - 20 is -2, which falls in class 1 at subband 10 and
  // class 0 at subband 11.
  int lowNeg[3] = {18, 20, 20}, highNeg[3] = {18, 20, 20};
  EXPECT_EQ(Mp2FrameEncoder::SelectScaleFactors(10, lowNeg), 2);   // (1, 2): 111
  EXPECT_EQ(Mp2FrameEncoder::SelectScaleFactors(11, highNeg), 3);  // (0, 2): 122
}

TEST(Mp2EncoderCore, ScaleFactorIndices) {
  // The index belongs to the smallest scale factor that is not below the value, so 0.99 still gets
  // the factor 1.0 at index 3. Values above the table stay at index 0, and silence takes the last
  // index, 62.
  EXPECT_EQ(Mp2FrameEncoder::ScaleFactorIndex(2.5), 0);
  EXPECT_EQ(Mp2FrameEncoder::ScaleFactorIndex(2.0), 0);
  EXPECT_EQ(Mp2FrameEncoder::ScaleFactorIndex(1.0), 3);
  EXPECT_EQ(Mp2FrameEncoder::ScaleFactorIndex(0.99), 3);
  EXPECT_EQ(Mp2FrameEncoder::ScaleFactorIndex(0.0), 62);
  // A value equal to a table entry must get that entry and not the next larger factor, so the
  // comparison has to include equality.
  for (int i = 0; i < 63; ++i) EXPECT_EQ(Mp2FrameEncoder::ScaleFactorIndex(kMp2ScaleFactors[i]), i);
}

// Padding and slots, the modes, and the stream as a chain of whole frames.
TEST(Mp2EncoderCore, FrameLengthsAndModes) {
  struct Case {
    int rate, channels, kbps;
    int mode;
    // The average is 144 * bit rate / sampling rate: 144 * 128000 / 44100 = 417.959 bytes. Mode 0
    // is stereo and 3 is mono.
    double average;
  } cases[] = {{44100, 2, 128, 0, 417.959}, {48000, 2, 128, 0, 384}, {44100, 1, 64, 3, 208.980},
               {22050, 1, 32, 3, 208.980}, {32000, 2, 384, 0, 1728}};
  for (const Case& c : cases) {
    Pcm in;
    in.rate = c.rate;
    in.channels = c.channels;
    // Exactly 200 frames' worth of samples, so no partly filled block adds a frame at the end.
    in.samples.assign(1152 * 200 * static_cast<size_t>(c.channels), 0);
    std::mt19937 random(3);
    for (auto& s : in.samples) s = static_cast<int16_t>(random() % 2000) - 1000;
    const auto stream = EncodeWithOurs(in, c.kbps, TestPath("len.mp2"));
    const auto frames = WalkFrames(stream);
    ASSERT_EQ(frames.size(), 200u);
    size_t total = 0;
    for (const FrameSpan& f : frames) {
      total += f.length;
      Mp2FrameHeader h;
      UnpackFrameHeader(f.header, &h);
      EXPECT_EQ(h.mode, c.mode);
      EXPECT_EQ(h.modeExtension, 0);
      EXPECT_EQ(h.errorProtection, 0);
      // A whole average such as 384 needs no padding in any frame.
      if (c.average == static_cast<int>(c.average)) EXPECT_EQ(h.padding, 0);
    }
    EXPECT_EQ(total, stream.size()) << "whole frames, nothing after the last";
    // Over 200 frames the tolerance of 0.01 allows a total error of only 2 bytes, so padding has
    // to be spread correctly over the whole run.
    EXPECT_NEAR(static_cast<double>(total) / 200, c.average, 0.01) << c.rate << " " << c.kbps;
    if (c.rate == 44100 && c.kbps == 128) EXPECT_EQ(frames[0].length, 418u);
  }
  Mp2FrameEncoder encoder;
  WAVEFORMATEX f = Format(44100, 2);
  // At 417.959 slots a frame, the encoder holds 417 whole slots and carries the 0.959 on through
  // padding.
  ASSERT_EQ(encoder.Open(TestPath("slots.mp2").c_str(), f, 128), S_OK);
  EXPECT_EQ(encoder.wholeSlots(), 417);
  EXPECT_NEAR(encoder.fractionalSlots(), 0.959, 0.001);
  encoder.Close();
}

TEST(Mp2EncoderCore, OpenRefusals) {
  Mp2FrameEncoder encoder;
  const std::string path = TestPath("refused.mp2");
  EXPECT_EQ(encoder.Open(path.c_str(), Format(44100, 1), 256), E_INVALIDARG) << "stereo-only rate";
  EXPECT_EQ(encoder.Open(path.c_str(), Format(44100, 2), 32), E_INVALIDARG) << "mono-only rate";
  EXPECT_EQ(encoder.Open(path.c_str(), Format(22050, 2), 192), E_INVALIDARG);
  EXPECT_EQ(encoder.Open(path.c_str(), Format(11025, 2), 64), E_INVALIDARG);
  EXPECT_EQ(encoder.Open(path.c_str(), Format(44100, 3), 128), E_INVALIDARG);
  EXPECT_EQ(encoder.Open(path.c_str(), Format(44100, 2, 8), 128), E_INVALIDARG);
  // All the refusals above share one path, so a single look covers them: Open has to check the
  // format before it creates the file.
  EXPECT_NE(Shell("test -e '" + path + "'"), 0) << "no file for a refused run";
  EXPECT_EQ(Mp2FrameEncoder::IsBitRateSupported(Format(44100, 1), 192), 1);
  EXPECT_EQ(Mp2FrameEncoder::IsBitRateSupported(Format(44100, 1), 224), 0);
  EXPECT_TRUE(FAILED(encoder.Open(TestPath("missing/dir/x.mp2").c_str(), Format(44100, 2), 128)));
  // No Open has succeeded on this encoder, so it must refuse the frame. The buffer still has the
  // full stereo size of 1152 * 2 samples.
  EXPECT_EQ(encoder.EncodeFrame(std::vector<int16_t>(2304).data()), E_UNEXPECTED);

  // Makes the allocation fail on demand through the virtual hook, so the out-of-memory path of
  // Open can run without real memory pressure.
  class Starved : public Mp2FrameEncoder {
   protected:
    bool AllocateBuffers() override { return false; }
  } starved;
  EXPECT_EQ(starved.Open(path.c_str(), Format(44100, 2), 128), E_OUTOFMEMORY);
  EXPECT_NE(Shell("test -e '" + path + "'"), 0) << "no file without memory";
}
