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
