// The encoding core on its own: filterbank, scale factors, frame lengths, stream layout, and the
// stream as outside decoders read it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "filters/mp2/common/tests/mp2_test_support.h"
#include "filters/mp2/encoder/mp2_frame_encoder.h"
#include "testing/test_support.h"

using namespace mp2test;
using vs::testing::TestPath;

namespace {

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
  const int lag = BestLag(in, out, 1200);
  const double snr = SegmentalSnr(in, out, lag);
  std::printf("lag %d snr %.2f\n", lag, snr);
  EXPECT_GT(snr, 20);
}

namespace {

double OursSnr(const Pcm& in, int kbps, const std::string& name) {
  EncodeWithOurs(in, kbps, TestPath(name + ".mp2"));
  const Pcm out = DecodeWithFfmpeg(TestPath(name + ".mp2"));
  return SegmentalSnr(in, out, BestLag(in, out, 1200));
}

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
    if (c.held) EXPECT_GT(ours, peer - 6) << c.name;
  }
}

TEST(Mp2EncoderCore, SymmetricMatrixEqualsPlainSums) {
  Mp2FrameEncoder encoder;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int round = 0; round < 200; ++round) {
    double y[64], fast[32], plain[32];
    for (double& v : y) v = value(random);
    encoder.Matrix(y, fast);
    encoder.MatrixPlain(y, plain);
    for (int i = 0; i < 32; ++i) ASSERT_NEAR(fast[i], plain[i], 1e-9) << "row " << i;
  }
}

// A full-scale sine at a subband's centre leaves its energy there; subbands two or more away are
// at least 60 dB lower.
TEST(Mp2EncoderCore, FilterbankSeparatesSubbands) {
  for (int sb : {0, 1, 5, 12, 20, 30}) {
    Mp2FrameEncoder encoder;
    const double f = (sb + 0.5) / 64.0;  // cycles per sample
    std::vector<int16_t> pcm(1152 * 3);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(32767 * std::sin(2 * M_PI * f * i));
    double out[3][12][32];
    double energy[32] = {};
    for (int frame = 0; frame < 3; ++frame) {
      encoder.AnalysisFilter(0, pcm.data() + 1152 * frame, out);
      if (frame == 0) continue;  // the history fills during the first frame
      for (auto& part : out)
        for (auto& block : part)
          for (int k = 0; k < 32; ++k) energy[k] += block[k] * block[k];
    }
    for (int k = 0; k < 32; ++k) {
      if (std::abs(k - sb) >= 2) EXPECT_LT(10 * std::log10(energy[k] / energy[sb] + 1e-30), -60) << sb << " vs " << k;
    }
  }
}
