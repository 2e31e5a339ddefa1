/*
 * Checks the G.711 and G.721 codecs in two ways: against fixed values and properties, and against
 * the sox command line tool as an independent implementation. Data for sox passes through files:
 * samples or codes are written under TestPath, sox runs as a child process, and its output is read
 * back and compared element by element. The G.721 tests give the encoder and the decoder a state
 * of their own, reset before use and then advanced code by code, so the order of calls affects
 * every result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/codec/g711.h"
#include "common/codec/g721.h"
#include "platform/testing/test_support.h"

namespace {

using vs::testing::ReadFile;
using vs::testing::RunChild;
using vs::testing::TestPath;
using vs::testing::WriteFile;

// Copies memory as it lies, so the file has the byte order of the host. The sox calls pass -L,
// which makes a little-endian host a precondition.
std::string Bytes(const std::vector<int16_t>& samples) {
  std::string bytes(samples.size() * 2, '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// The halved size rounds down, so an odd last byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

int Sox(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/sox", "-V1"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunChild(argv);
}

// Every code, decoded by sox as 16-bit little-endian samples.
std::vector<int16_t> SoxDecodesAllCodes(const char* encoding) {
  // Each code sits at the offset equal to its value, so the decoded samples can be indexed by
  // code.
  std::string codes(256, '\0');
  for (int c = 0; c < 256; ++c) codes[c] = static_cast<char>(c);
  WriteFile(TestPath("codes.raw"), codes);
  // ASSERT_EQ returns without a value and cannot be used in a function that returns a vector.
  // Callers check the size of the result before they index it.
  EXPECT_EQ(Sox({"-t", "raw", "-r", "8000", "-c", "1", "-e", encoding, "-b", "8", TestPath("codes.raw"), "-t", "raw",
                 "-e", "signed", "-b", "16", "-L", TestPath("linear.raw")}),
            0);
  return Samples(ReadFile(TestPath("linear.raw")));
}

TEST(G711, EdgeValues) {
  // 0 and -1 both fall in the smallest step, so their codes differ only in the sign bit, 0x80.
  EXPECT_EQ(LinearToUlaw(0), 0xFF);
  EXPECT_EQ(LinearToUlaw(-1), 0x7F);
  EXPECT_EQ(LinearToUlaw(32767), 0x80);
  EXPECT_EQ(LinearToUlaw(-32768), 0x00);
  // A-law codes go out with their even bits toggled, an XOR with 0x55: 0x80 becomes 0xD5, 0xFF
  // becomes 0xAA and 0x7F becomes 0x2A.
  EXPECT_EQ(LinearToAlaw(0), 0xD5);
  EXPECT_EQ(LinearToAlaw(32767), 0xAA);
  EXPECT_EQ(LinearToAlaw(-32768), 0x2A);
  EXPECT_EQ(UlawToLinear(0xFF), 0);
  EXPECT_EQ(UlawToLinear(0x00), -32124);
  // A-law has no level at zero; the two smallest levels are 8 and -8.
  EXPECT_EQ(AlawToLinear(0xD5), 8);
  EXPECT_EQ(AlawToLinear(0x55), -8);
}

TEST(G711, SmallNegativeAlawValuesCodeAsTheSmallestStep) {
  // -1 to -8 lie nearest to -8, the first level below zero, not at the far end of segment 0.
  for (int x = -1; x >= -8; --x) {
    EXPECT_EQ(LinearToAlaw(static_cast<int16_t>(x)), 0x55) << x;
  }
}

TEST(G711, DecodingMatchesSox) {
  const std::vector<int16_t> ulaw = SoxDecodesAllCodes("mu-law");
  const std::vector<int16_t> alaw = SoxDecodesAllCodes("a-law");
  ASSERT_EQ(ulaw.size(), 256u);
  ASSERT_EQ(alaw.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(UlawToLinear(static_cast<uint8_t>(c)), ulaw[c]) << c;
    EXPECT_EQ(AlawToLinear(static_cast<uint8_t>(c)), alaw[c]) << c;
  }
}

TEST(G711, EncodingMatchesSoxOverTheWholeRange) {
  std::vector<int16_t> all;
  // The counter is an int because an int16_t could never exceed 32767 and the loop would not end.
  for (int x = -32768; x <= 32767; ++x) all.push_back(static_cast<int16_t>(x));
  WriteFile(TestPath("all.raw"), Bytes(all));
  for (const char* encoding : {"mu-law", "a-law"}) {
    ASSERT_EQ(Sox({"-t", "raw", "-r", "8000", "-c", "1", "-e", "signed", "-b", "16", "-L", TestPath("all.raw"), "-t",
                   "raw", "-e", encoding, "-b", "8", TestPath("coded.raw")}),
              0);
    const std::string coded = ReadFile(TestPath("coded.raw"));
    ASSERT_EQ(coded.size(), all.size());
    const bool mu = encoding[0] == 'm';
    int differing = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const uint8_t ours = mu ? LinearToUlaw(all[i]) : LinearToAlaw(all[i]);
      const uint8_t theirs = static_cast<uint8_t>(coded[i]);
      if (ours == theirs) continue;
      ++differing;
      // The two round some values at a level boundary apart: never more than one step.
      const int a = mu ? UlawToLinear(ours) : AlawToLinear(ours);
      const int b = mu ? UlawToLinear(theirs) : AlawToLinear(theirs);
      // The allowance grows with the sample, as the G.711 steps do: 16 up to a magnitude of 128,
      // then an eighth of it, such as 1000 for a sample of 8000.
      EXPECT_LE(std::abs(a - b), std::max(16, std::abs(static_cast<int>(all[i])) / 8))
          << encoding << " " << all[i] << ": " << a << " vs " << b;
    }
    std::printf("%s: %d of 65536 values coded apart\n", encoding, differing);
    // 65536 / 50 is 1310, so fewer than 2 percent of the values may differ at all.
    EXPECT_LT(differing, 65536 / 50) << encoding;
  }
}

TEST(G711, EncodingOfEveryLevelGivesItsCode) {
  for (int c = 0; c < 256; ++c) {
    const uint8_t code = static_cast<uint8_t>(c);
    // 0x7F and 0xFF both decode to 0 in µ-law; A-law has no such pair.
    if (code != 0x7F) {
      EXPECT_EQ(LinearToUlaw(UlawToLinear(code)), code) << c;
    }
    EXPECT_EQ(LinearToAlaw(AlawToLinear(code)), code) << c;
  }
}

// Two tones and noise, with peaks of at most 12000 + 5000 + 600 = 17600, which fits 16 bits. The
// tones drop to a tenth halfway through, so the coder has to adapt to a sudden change of level.
std::vector<int16_t> TestSignal(size_t count) {
  std::vector<int16_t> samples(count);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-600, 600);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double tone = 12000.0 * std::sin(2 * M_PI * 440 * t) + 5000.0 * std::sin(2 * M_PI * 1870 * t);
    samples[i] = static_cast<int16_t>(tone * (i < count / 2 ? 1.0 : 0.1) + noise(random));
  }
  return samples;
}

// Compares field by field, so padding bytes have no say. A field added to G721State needs a
// comparison here too.
bool SameState(const G721State& a, const G721State& b) {
  return a.yl == b.yl && a.yu == b.yu && a.dms == b.dms && a.dml == b.dml && a.ap == b.ap &&
         std::equal(a.a, a.a + 2, b.a) && std::equal(a.b, a.b + 6, b.b) && std::equal(a.pk, a.pk + 2, b.pk) &&
         std::equal(a.dq, a.dq + 6, b.dq) && std::equal(a.sr, a.sr + 2, b.sr) && a.td == b.td;
}

TEST(G721, DecoderTracksTheEncodersReconstruction) {
  const std::vector<int16_t> signal = TestSignal(16000);
  G721State encoder;
  G721State decoder;
  G721Reset(encoder);
  G721Reset(decoder);
  double error = 0;
  double power = 0;
  for (int16_t x : signal) {
    const uint8_t code = G721Encode(x, encoder);
    ASSERT_LT(code, 16);
    const int16_t y = G721Decode(code, decoder);
    // Each code depends on the state left by the one before, so the test stops at the first
    // difference.
    ASSERT_TRUE(SameState(encoder, decoder));
    // Summed as doubles, since squares over 16000 samples outgrow an int. The 15 dB asked for
    // below means a power about 32 times the error.
    error += (double(x) - y) * (double(x) - y);
    power += double(x) * x;
  }
  // A working ADPCM coder keeps the speech-band signal well above its error.
  EXPECT_GT(10 * std::log10(power / error), 15.0);
}

TEST(G721, ResetState) {
  G721State s;
  // Fills the state with a non-zero pattern first, so a checked field that the reset skips shows
  // up.
  std::memset(&s, 0x55, sizeof(s));
  G721Reset(s);
  EXPECT_EQ(s.yl, 34816);
  EXPECT_EQ(s.yu, 544);
  EXPECT_EQ(s.ap, 0);
  for (int16_t v : s.dq) EXPECT_EQ(v, 32);
  for (int16_t v : s.sr) EXPECT_EQ(v, 32);
  for (int16_t v : s.b) EXPECT_EQ(v, 0);
  EXPECT_EQ(s.td, 0);
}

TEST(G721, DecoderStaysInRangeForAnyCodes) {
  G721State s;
  G721Reset(s);
  std::mt19937 random(3);
  // The pattern repeats every 3000 codes: 1000 times 7, 1000 times 8, then 1000 random bytes,
  // which also run above 15.
  for (int i = 0; i < 200000; ++i) {
    // Long runs of the largest codes drive the predictor to its limits.
    const uint8_t code = (i / 1000) % 3 == 0 ? 7 : (i / 1000) % 3 == 1 ? 8 : static_cast<uint8_t>(random());
    const int v = G721Decode(code, s);
    ASSERT_GE(v, -32768);
    ASSERT_LE(v, 32767);
    ASSERT_GE(s.yu, 544);
    ASSERT_LE(s.yu, 5120);
  }
}

TEST(G721, SoxDecodesOurCodesToOurSamples) {
  const std::vector<int16_t> signal = TestSignal(8000);
  G721State encoder;
  G721State decoder;
  G721Reset(encoder);
  G721Reset(decoder);
  std::string file(".snd");
  // The .au header: data offset 24 (4 bytes of magic and five 4-byte fields), data size, encoding
  // 23 for 4-bit G.721, sample rate and channels. Two samples share a byte, so 8000 samples take
  // 4000.
  const uint32_t header[5] = {24, static_cast<uint32_t>(signal.size() / 2), 23, 8000, 1};
  for (uint32_t v : header) {
    // Header fields are big-endian, so the top byte goes first.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(v >> shift));
  }
  std::vector<int16_t> ours;
  for (size_t i = 0; i + 1 < signal.size(); i += 2) {
    const uint8_t low = G721Encode(signal[i], encoder);
    const uint8_t high = G721Encode(signal[i + 1], encoder);
    // The earlier sample takes the low four bits: codes 3 and 10 pack to 0xA3. Swapping them would
    // make sox decode each pair in reverse.
    file.push_back(static_cast<char>(low | high << 4));
    ours.push_back(G721Decode(low, decoder));
    ours.push_back(G721Decode(high, decoder));
  }
  WriteFile(TestPath("g721.au"), file);
  ASSERT_EQ(Sox({TestPath("g721.au"), "-t", "raw", "-e", "signed", "-b", "16", "-L", TestPath("g721.raw")}), 0);
  const std::vector<int16_t> theirs = Samples(ReadFile(TestPath("g721.raw")));
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(theirs[i], ours[i]) << i;
}

}  // namespace
