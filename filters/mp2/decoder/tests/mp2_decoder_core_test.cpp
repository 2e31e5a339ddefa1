// The decoding core: accuracy against an outside float decoder, the chunking of its output, the
// duration estimate, and streams that are cut, damaged or not layer II at all.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "filters/mp2/common/tests/mp2_test_support.h"
#include "filters/mp2/decoder/mp2_frame_decoder.h"
#include "kernel/errors.h"
#include "testing/test_support.h"

using namespace mp2test;
using vs::testing::TestPath;

namespace {

// What one run of the decoder gave. `open` starts as a failure, so a result that was never filled
// in can't pass for a good one.
struct Decoded {
  HRESULT open = E_FAIL;
  Pcm pcm;
  std::vector<size_t> sizes;  // bytes of each call
  uint64_t clipped = 0, dropped = 0;
};

Decoded DecodeWithOurs(const std::string& path, int channels) {
  Decoded d;
  Mp2FrameDecoder decoder;
  d.open = decoder.Open(path.c_str());
  if (FAILED(d.open)) return d;
  d.pcm.channels = channels;
  // The same size as the buffers that the filter's output pin asks for.
  std::vector<uint8_t> buffer(32768);
  // The bound keeps a decoder that never reports its end from hanging the test.
  for (int calls = 0; calls < 1000000; ++calls) {
    size_t written = 0;
    const HRESULT hr = decoder.DecodeFrame(buffer.data(), buffer.size(), &written);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    // S_FALSE marks the end, and whatever that last call wrote is not collected.
    if (hr != S_OK) break;
    d.sizes.push_back(written);
    const auto* p = reinterpret_cast<const int16_t*>(buffer.data());
    // `written` counts bytes, so half of it is the number of 16-bit values, with the channels
    // interleaved.
    d.pcm.samples.insert(d.pcm.samples.end(), p, p + written / 2);
  }
  d.clipped = decoder.clippedSamples();
  d.dropped = decoder.framesDropped();
  decoder.Close();
  return d;
}

// Streams of different lengths give 1 << 20, far above the 65535 that two 16-bit samples can
// differ by, so a wrong length fails a check on the difference too.
int MaxDifference(const Pcm& a, const Pcm& b) {
  if (a.samples.size() != b.samples.size()) return 1 << 20;
  int worst = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
  return worst;
}

}  // namespace

// Streams of three encoders, at both versions and both channel counts, decode within 1 LSB of the
// outside float decoder rounded to 16 bits.
TEST(Mp2DecoderCore, MatchesOutsideFloatDecoder) {
  if (!HaveTool("ffmpeg") || !HaveTool("twolame")) GTEST_SKIP() << "ffmpeg or twolame missing";
  struct Case {
    const char* encoder;
    int rate, channels, kbps;
  } cases[] = {{"ours", 44100, 2, 192}, {"ours", 48000, 1, 64},    {"ours", 22050, 2, 64},
               {"ours", 16000, 1, 32},  {"twolame", 44100, 2, 128}, {"twolame", 32000, 1, 96},
               {"twolame", 24000, 2, 96}, {"ffmpeg", 44100, 2, 192}, {"ffmpeg", 48000, 1, 96},
               {"ffmpeg", 22050, 1, 48}};
  // Gives each case its own file names, so no case can read what another left behind.
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "dec" + std::to_string(index++);
    const Pcm in = MakeSound(name + ".wav", c.rate, c.channels, "synth 1.5 pinknoise gain -6 synth 1.5 sine amod 440");
    ASSERT_GT(in.frames(), 0u);
    const std::string mp2 = TestPath(name + ".mp2");
    const std::string wav = TestPath(name + ".wav");
    const std::string rate = std::to_string(c.kbps);
    if (std::string(c.encoder) == "ours") {
      ASSERT_FALSE(EncodeWithOurs(in, c.kbps, mp2).empty());
    } else if (std::string(c.encoder) == "twolame") {
      // The mode is passed explicitly, mono or plain stereo, to match the channel count of the
      // case.
      Shell("twolame --quiet -b " + rate + (c.channels == 1 ? " -m m '" : " -m s '") + wav + "' '" + mp2 + "'");
    } else {
      Shell("ffmpeg -v error -y -i '" + wav + "' -c:a mp2 -b:a " + rate + "k -f mp2 '" + mp2 + "'");
    }
    // Both decoders read the same encoded file, so the loss from encoding cancels out and only the
    // decoders are compared.
    const Pcm reference = DecodeWithFfmpeg(mp2);
    ASSERT_GT(reference.frames(), 0u) << name;
    const Decoded ours = DecodeWithOurs(mp2, c.channels);
    ASSERT_EQ(ours.open, S_OK);
    // A tolerance of 1 allows for different rounding of values near the middle between two steps.
    // A mismatch is recorded without stopping, so the remaining cases still run.
    EXPECT_LE(MaxDifference(ours.pcm, reference), 1) << c.encoder << " " << c.rate << " " << c.channels;
  }
}
