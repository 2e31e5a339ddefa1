// The building blocks of the spectral core: ring, windows, frame reader, conversions, power
// spectrum, band keys, matching and the mask filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "effects/spectral/fft_holders.h"
#include "effects/spectral/noise_profile_table.h"
#include "effects/spectral/sample_conversion.h"
#include "effects/spectral/sample_ring.h"
#include "effects/spectral/spectral_mask_filter.h"

namespace {

// Consecutive whole numbers are exact in a float and distinct, so a test can compare with
// EXPECT_EQ and tell from a value which sample landed in a slot: Ramp(4, 10) is 10, 11, 12, 13.
std::vector<float> Ramp(int count, float start = 1.0f) {
  std::vector<float> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = start + static_cast<float>(i);
  return v;
}

// A fixed seed repeats the same samples on every run with one standard library. The distribution's
// algorithm is left to the library, so tests should compare against a reference computed from
// these samples, not against literal values.
std::vector<float> Noise(size_t count, unsigned seed, float amplitude = 1.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  std::vector<float> v(count);
  for (auto& x : v) x = uniform(random);
  return v;
}

// Six samples pushed and consumed put the read position at slot 6 of 8, so the next four occupy
// slots 6, 7, 0 and 1 and the write position ends at 2. The count has to come out as 4 although
// the write position is below the read position.
TEST(SampleRing, PushCountConsumeAndBlocks) {
  SampleRing ring;
  ring.Resize(8);
  const auto six = Ramp(6), four = Ramp(4, 10);
  ring.Push(six.data(), 6);
  ring.Consume(6, false);
  ring.Push(four.data(), 4);
  EXPECT_EQ(ring.WritePosition(), 2u);
  EXPECT_EQ(ring.Count(), 4);
  const auto& s = ring.Storage();
  EXPECT_EQ((std::vector<float>{s[6], s[7], s[0], s[1]}), (std::vector<float>{10, 11, 12, 13}));

  // Read position 6: a block of 4 wraps into the scratch; one starting 6 earlier is the storage.
  const float* block = ring.GetBlock(0, 4);
  EXPECT_TRUE(ring.Wrapped());
  EXPECT_EQ((std::vector<float>(block, block + 4)), (std::vector<float>{10, 11, 12, 13}));
  // Offsets are relative to the read position and may be negative: 6 - 6 is slot 0, and four
  // samples from there are contiguous, so the pointer is into the storage itself and no copy is
  // made.
  EXPECT_EQ(ring.GetBlock(-6, 4), ring.Storage().data());
  EXPECT_FALSE(ring.Wrapped());

  // A wrapped block changed in place goes back to its slots.
  float* changed = ring.GetBlock(0, 4);
  // Index 1 of the block is slot 7 and index 2 is slot 0, so the two changes lie on either side of
  // the wrap. They reach the storage only through PutBackBlock, since the pointer is to the
  // scratch copy.
  changed[1] = 99;
  changed[2] = 98;
  ring.PutBackBlock();
  EXPECT_EQ(ring.Storage()[7], 99);
  EXPECT_EQ(ring.Storage()[0], 98);

  // Consume with clearing zeroes the four wrapped slots.
  ring.Consume(4, true);
  EXPECT_EQ(ring.ReadPosition(), 2u);
  for (int slot : {6, 7, 0, 1}) EXPECT_EQ(ring.Storage()[static_cast<size_t>(slot)], 0.0f) << slot;
}

// Full and empty both leave the read and write positions equal, so the positions alone can't tell
// 8 samples from 0. Push doesn't refuse a sample beyond capacity: the ninth makes the count 1, not
// 9, so a caller must make sure there is room first.
TEST(SampleRing, CountOfAFullRingAndPopping) {
  SampleRing ring;
  ring.Resize(8);
  const auto values = Ramp(9);
  ring.Push(values.data(), 8);
  EXPECT_EQ(ring.Count(), 8);
  ring.Push(values.data() + 8, 1);
  EXPECT_EQ(ring.Count(), 1);

  // Emptied right after filling to the end: empty, not full.
  ring.Resize(8);
  ring.Push(values.data(), 8);
  ring.Consume(8, false);
  EXPECT_EQ(ring.Count(), 0);
  ring.Push(values.data(), 3);
  EXPECT_EQ(ring.Count(), 3);

  // Seven samples in and five out leave 6 and 7 in slots 5 and 6; the next four go to slots 7, 0,
  // 1 and 2. Popping six therefore crosses the end of the storage. Slots 5 and 0 are checked
  // afterwards because PopInto must zero what it took on both sides of the wrap.
  ring.Resize(8);
  ring.Push(values.data(), 7);
  ring.Consume(5, false);
  ring.Push(values.data(), 4);  // wraps
  float out[6];
  ring.PopInto(out, 6);
  EXPECT_EQ((std::vector<float>(out, out + 6)), (std::vector<float>{6, 7, 1, 2, 3, 4}));
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_EQ(ring.Storage()[5], 0.0f);
  EXPECT_EQ(ring.Storage()[0], 0.0f);
}

TEST(WindowBank, ValuesEndsAndSymmetry) {
  WindowBank bank;
  bank.Resize(1024);
  const auto& hann = bank.Window(kHannWindow);
  // The address is kept to detect a rebuild. The reference `hann` is also used after the second
  // Resize, which relies on an equal length leaving the storage alone.
  const auto* first = hann.data();
  bank.Resize(1024);
  EXPECT_EQ(bank.Window(kHannWindow).data(), first) << "the same length rebuilds nothing";
  EXPECT_EQ(hann[0], 0.0f);
  EXPECT_EQ(hann[1023], 0.0f);
  // The divisor is n - 1, so with an even length the peak falls between two samples: index 511
  // gives 0.5 + 0.5 cos(pi / 1023), about 0.99999764, and 512 mirrors it. No sample reaches 1.
  EXPECT_NEAR(hann[511], 0.99999764, 1e-7);
  EXPECT_EQ(hann[511], hann[512]);

  struct End {
    int window;
    double value;
    double tolerance;
  };
  // At the ends both cosines are 1, so the value is the signed sum of the coefficients: 0.54 -
  // 0.46 = 0.08 for Hamming, 0.5208971735 - 0.2810638602 + 0.1980389663 = 0.4378723 for the
  // three-term window. Hann must be exactly 0, hence its zero tolerance.
  for (const End& end : {End{kHannWindow, 0.0, 0.0}, End{kHammingWindow, 0.08, 1e-7},
                         End{kBlackmanWindow, 0.0, 1e-7}, End{kThreeTermWindow, 0.4378723, 1e-7}}) {
    const auto& w = bank.Window(end.window);
    EXPECT_NEAR(w[0], end.value, end.tolerance) << end.window;
    EXPECT_NEAR(w[1023], end.value, end.tolerance) << end.window;
    for (int i = 0; i < 1024; ++i) ASSERT_NEAR(w[static_cast<size_t>(i)], w[static_cast<size_t>(1023 - i)], 1e-7) << end.window;
  }
  // The Blackman coefficients 0.42, 0.5 and 0.08 aren't all exact in binary, so their sum at the
  // ends may leave a tiny residue in place of 0. The bound admits that residue and nothing larger.
  EXPECT_LT(std::abs(bank.Window(kBlackmanWindow)[0]), 1e-16);

  // An odd length reaches 1 at its centre.
  WindowBank odd;
  // With 9 points index 4 has t = pi, where the first cosine is -1 and the second 1. The
  // coefficients then add up without signs, for Blackman 0.42 + 0.5 + 0.08 = 1.
  odd.Resize(9);
  EXPECT_FLOAT_EQ(odd.Window(kHannWindow)[4], 1.0f);
  EXPECT_FLOAT_EQ(odd.Window(kHammingWindow)[4], 1.0f);
  EXPECT_FLOAT_EQ(odd.Window(kBlackmanWindow)[4], 1.0f);
  EXPECT_FLOAT_EQ(odd.Window(kThreeTermWindow)[4], 1.0f);
}

// Every value is the float nearest the formula taken wholly in extended precision, t = 2 pi i /
// (n - 1) with i as a float: the windows feed stored profiles, which must not move by a bit.
TEST(WindowBank, ValuesAreTheExtendedPrecisionFormulaRounded) {
  // Pi is taken as a double and only then widened, and 0.54 and 1 - 0.54 are floats. These
  // roundings are part of the expected values: a more precise constant here could change the last
  // bit of some window samples.
  const long double twoPi = 2.0 * std::acos(-1.0);
  const float a = 0.54f;
  // Length 2 is the shortest for which n - 1 isn't zero. The rest mix odd and even lengths, powers
  // of two and others, so that a shortcut valid only for some lengths shows up.
  for (int n : {2, 3, 7, 128, 1000, 1024, 4095, 16384, 65536}) {
    WindowBank bank;
    bank.Resize(n);
    for (int i = 0; i < n; ++i) {
      const long double t = twoPi * static_cast<long double>(static_cast<float>(i)) / static_cast<long double>(n - 1);
      const float expected[4] = {
          static_cast<float>(0.5f - 0.5f * std::cos(t)), static_cast<float>(a - (1 - a) * std::cos(t)),
          static_cast<float>(0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t)),
          static_cast<float>(0.5208971735 - 0.2810638602 * std::cos(t) + 0.1980389663 * std::cos(2 * t))};
      for (int w = 0; w < 4; ++w) {
        ASSERT_EQ(bank.Window(w)[static_cast<size_t>(i)], expected[w]) << "length " << n << " window " << w << " at " << i;
      }
    }
  }
}

// Frames of 8 sharing 2 samples advance by 6. Each frame starts 2 samples before the read
// position, so the first opens with two zeros from before the stream, and the second, at read
// position 6, starts with 5 and 6, the last two samples of the first.
TEST(FrameReader, OverlappingFramesAndWindowTypes) {
  FrameReader reader;
  reader.SetFrame(8, 0, 2);
  reader.Bank().Resize(8);
  reader.Ring().Resize(64);
  const auto s = Ramp(16);  // s0 .. s15 are 1 .. 16
  reader.Ring().Push(s.data(), 16);
  reader.SetFramesReady(2);
  std::vector<float> frame;
  reader.ReadFrame(0, frame, 0);
  EXPECT_EQ(frame, (std::vector<float>{0, 0, 1, 2, 3, 4, 5, 6}));
  reader.Advance();
  // Types 0 and 100 both return the samples unwindowed, while type 1 applies the Hann window: the
  // type numbers differ from the bank's indices. Reading doesn't consume, so the same frame can be
  // read again until Advance.
  reader.ReadFrame(0, frame, 100);
  EXPECT_EQ(frame, (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));
  reader.ReadFrame(0, frame, 1);
  const auto& hann = reader.Bank().Window(kHannWindow);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(frame[static_cast<size_t>(i)], (5 + i) * hann[static_cast<size_t>(i)]);
  // Only two frames were declared ready, and this second Advance uses up the last. The read
  // position stays at 2 x 6 = 12 after the third call, so surplus calls can't run past the samples
  // pushed.
  reader.Advance();
  reader.Advance();  // none ready: nothing happens
  EXPECT_EQ(reader.Ring().ReadPosition(), 12u);
}

TEST(SampleConversion, ReadsAndWrites) {
  struct Write {
    int bytes;
    float value;
    std::vector<uint8_t> expected;
  };
  // Widths of 2 and 3 bytes take values in integer units, clamp them and cut the fraction towards
  // zero, so 1.9 gives 1 and -1.9 gives -1. One byte takes full scale +-1 around 128: -0.5 x 127 +
  // 128 = 64.5, stored as 64. NaN must become silence, as it has no integer value.
  const Write writes[] = {
      {2, 40000.0f, {0xFF, 0x7F}}, {2, -40000.0f, {0x00, 0x80}},       {2, 1.9f, {0x01, 0x00}},
      {2, -1.9f, {0xFF, 0xFF}},    {3, 8388608.0f, {0xFF, 0xFF, 0x7F}}, {3, -8388608.5f, {0x00, 0x00, 0x80}},
      {1, 0.0f, {128}},            {1, 2.5f, {255}},                     {1, -0.5f, {64}},
      {2, NAN, {0x00, 0x00}},
  };
  for (const Write& w : writes) {
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    WriteSample(w.value, out, 0, w.bytes);
    EXPECT_EQ(std::vector<uint8_t>(out, out + w.bytes), w.expected) << w.bytes << " bytes, " << w.value;
  }
  struct Read {
    int bytes;
    std::vector<uint8_t> in;
    float expected;
  };
  // Three bytes are little-endian and need their sign extended. One byte is (value - 128) / 127,
  // so 255 is exactly 1 but 0 falls slightly below -1; code after the conversion can't assume a
  // magnitude of at most 1.
  const Read reads[] = {
      {3, {0x00, 0x00, 0x80}, -8388608.0f}, {3, {0xFF, 0xFF, 0x7F}, 8388607.0f}, {1, {128}, 0.0f},
      {1, {255}, 1.0f},                     {1, {0}, -128.0f / 127.0f},          {2, {0x00, 0x80}, -32768.0f},
  };
  for (const Read& r : reads) EXPECT_FLOAT_EQ(ReadSample(r.in.data(), 0, r.bytes), r.expected) << r.bytes;
  const float quarter = 0.25f;
  EXPECT_EQ(ReadSample(reinterpret_cast<const uint8_t*>(&quarter), 0, 4), 0.25f);

  // Runs over interleaved samples match the single-sample forms.
  const int16_t interleaved[6] = {-32768, 5, 100, -6, 32767, 7};
  // Scaling by 32768, a power of two, is exact in a float, so 16-bit samples survive the round
  // trip unchanged. The zero expected in back[1] shows that writing one channel leaves its
  // neighbour's samples alone.
  float left[3];
  ReadSamples(reinterpret_cast<const uint8_t*>(interleaved), 2, 0, 2, 3, FullScaleInput(2), left);
  EXPECT_EQ((std::vector<float>(left, left + 3)), (std::vector<float>{-1.0f, 100 / 32768.0f, 32767 / 32768.0f}));
  int16_t back[6] = {};
  WriteSamples(left, 3, FullScaleOutput(2), reinterpret_cast<uint8_t*>(back), 2, 0, 2);
  EXPECT_EQ(back[0], -32768);
  EXPECT_EQ(back[2], 100);
  EXPECT_EQ(back[4], 32767);
  EXPECT_EQ(back[1], 0);
}

// The return value counts the frames completed by the call, and a partial frame is kept between
// calls: 63 samples complete none, one more completes the first and brings the write position back
// to 0.
TEST(PowerSpectrumAnalyzer, FramesAndSpectra) {
  PowerSpectrumAnalyzer analyzer;
  EXPECT_EQ(analyzer.Power().size(), 257u);
  analyzer.SetWritePosition(0);
  analyzer.Init(64);
  const auto constant = std::vector<float>(64, 0.5f);
  EXPECT_EQ(analyzer.PushSamples(constant.data(), 63, 1), 0);
  EXPECT_EQ(analyzer.WritePosition(), 63);
  EXPECT_EQ(analyzer.PushSamples(constant.data(), 0, 1), 0);
  EXPECT_EQ(analyzer.PushSamples(constant.data(), 1, 1), 1);
  EXPECT_EQ(analyzer.WritePosition(), 0);
  // The transform is neither windowed nor normalised: 64 samples of 0.5 sum to 32, whose square is
  // the power of bin 0. Levels therefore grow with the frame length, which the noise profile has
  // to allow for.
  EXPECT_FLOAT_EQ(analyzer.Power()[0], 32.0f * 32.0f);
  for (int k = 1; k <= 32; ++k) EXPECT_NEAR(analyzer.Power()[static_cast<size_t>(k)], 0.0f, 1e-6) << k;
  EXPECT_EQ(analyzer.Buffer()[64], 0.0f);
  EXPECT_EQ(analyzer.Buffer()[65], 0.0f);

  // Two frames in one call: the power is the second's (zeros), taken with a stride.
  std::vector<float> interleaved(256, 0.0f);
  // The ones fill only the first 64 samples of the even channel. If the stride were ignored, the
  // second frame would still contain ones and its power wouldn't be zero.
  for (int i = 0; i < 64; ++i) interleaved[static_cast<size_t>(2 * i)] = 1.0f;
  EXPECT_EQ(analyzer.PushSamples(interleaved.data(), 128, 2), 2);
  for (float p : analyzer.Power()) EXPECT_EQ(p, 0.0f);
}


// The keys measure how even a band is, not how loud: equal bins give 0 at any level, one dominant
// bin gives a strongly negative key, and a zero bin or a band without bins gives the floor of -60.
// Neighbouring bands share their edge bin, so one zero there lowers both.
TEST(NoiseProfileTable, BandKeys) {
  struct Case {
    const char* name;
    int rate;
    int bins;
    std::vector<float> power;
    std::vector<std::pair<int, float>> expected;  // band, key (NAN: strongly negative, not -60)
  };
  std::vector<float> oneStrong(513, 1e-3f);
  oneStrong[40] = 10.0f;  // band 12 (1720 .. 2000 Hz) at 44.1 kHz
  std::vector<float> zeroInBand(513, 1.0f);
  zeroInBand[2] = 0.0f;  // the edge bin of bands 0 and 1
  // At 8 kHz the last bin is at 4000 Hz, so band 17 still has bins and bands 18 and up have none.
  // In the loud and quiet cases a product of just 11 bins would be 1e330 or 1e-330, outside the
  // range of a double.
  const std::vector<Case> cases = {
      {"flat", 44100, 513, std::vector<float>(513, 3.0f), {{0, 0.0f}, {12, 0.0f}, {24, 0.0f}}},
      {"one strong bin", 44100, 513, oneStrong, {{12, NAN}, {0, 0.0f}}},
      {"zeros", 44100, 513, std::vector<float>(513, 0.0f), {{0, -60.0f}, {12, -60.0f}, {24, -60.0f}}},
      {"a zero bin", 44100, 513, zeroInBand, {{0, -60.0f}, {1, -60.0f}, {2, 0.0f}}},
      {"bands without bins at 8 kHz", 8000, 257, std::vector<float>(257, 2.0f),
       {{17, 0.0f}, {18, -60.0f}, {22, -60.0f}, {24, -60.0f}}},
      // Wide bands of loud and of quiet bins, whose plain product leaves the double range.
      {"loud", 44100, 8193, std::vector<float>(8193, 1e30f), {{24, 0.0f}}},
      {"quiet", 44100, 8193, std::vector<float>(8193, 1e-30f), {{24, 0.0f}}},
  };
  for (const Case& c : cases) {
    NoiseProfileTable table;
    table.SetSampleRate(c.rate);
    float key[kBandCount];
    table.ComputeBandKey(c.power.data(), c.bins, key);
    for (const auto& [band, expected] : c.expected) {
      if (std::isnan(expected)) {
        EXPECT_LT(key[band], -5.0f) << c.name;
        EXPECT_GT(key[band], -60.0f) << c.name;
      } else {
        EXPECT_NEAR(key[band], expected, 1e-4) << c.name << " band " << band;
      }
    }
    for (float k : key) EXPECT_GE(k, -60.0f) << c.name;
  }
}

// A table of entries with the given keys (all 25 bands at one value) and flat noise spectra.
void FillTable(NoiseProfileTable& table, const std::vector<float>& keys, const std::vector<float>& noise) {
  // Index j must mean the same entry in all three lists, so they grow together. The learnt and the
  // matching spectrum can share one row here because 513 bins already fit the 1024-sample frame.
  for (size_t j = 0; j < keys.size(); ++j) {
    table.Keys().push_back(std::make_shared<std::vector<float>>(kBandCount, keys[j]));
    auto row = std::make_shared<std::vector<float>>(513, noise[j]);
    table.Spectra().push_back(row);
    table.MatchSpectra().push_back(row);
  }
}

TEST(NoiseProfileTable, MatchAndMask) {
  // A flat frame has key 0 in every band; its distance to an entry of key k is 25 k^2.
  const std::vector<float> flat(513, 10.0f);
  struct Case {
    const char* name;
    std::vector<float> keys;
    std::vector<float> noise;
    float activation;
    float expectedGain;  // of every bin of the flat frame
  };
  // With factor 2 a bin of power 10 passes if the chosen entry's noise is below 5. In "nearest
  // wins" the distances are 25 x 900 = 22500 and 25 x 1 = 25, so entry 1 is chosen, and 10 isn't
  // above 2 x 100: the gain is the floor. Without entries the whole frame gets the floor.
  const std::vector<Case> cases = {
      // Entries -2 and 2 are equally near: the first (noise 1, passes 10 > 2) wins over the second.
      {"tie keeps the first", {-2, 2}, {1, 100}, 2.0f, 1.0f},
      {"nearest wins", {-30, -1}, {1, 100}, 2.0f, 0.25f},
      // Distances 25 * 200^2 = 10^6 and above: entry 0 even though entry 1 is nearer.
      {"every distance 10^6 or more", {-200, -201}, {100, 1}, 2.0f, 0.25f},
      {"below 10^6 the nearer wins", {-300, -199}, {100, 1}, 2.0f, 1.0f},
      // 10 is exactly 2 x 5: not strictly above, so the floor stays.
      {"strict comparison", {0}, {5}, 2.0f, 0.25f},
      {"just above", {0}, {4.99f}, 2.0f, 1.0f},
      {"no entry", {}, {}, 2.0f, 0.25f},
  };
  for (const Case& c : cases) {
    NoiseProfileTable table;
    FillTable(table, c.keys, c.noise);
    table.SetActivationFactor(c.activation);
    table.SetFloorGain(0.25f);
    std::vector<float> mask;
    table.MatchAndMask(flat.data(), 513, mask);
    ASSERT_EQ(mask.size(), 513u) << c.name;
    for (float g : mask) ASSERT_EQ(g, c.expectedGain) << c.name;
  }

  // Floor 0 and factor 64: a bin passes only above 64 times the noise.
  NoiseProfileTable table;
  FillTable(table, {0}, {1});
  table.SetActivationFactor(64.0f);
  table.SetFloorGain(0.0f);
  std::vector<float> frame(513, 64.0f), mask;
  frame[7] = 64.01f;
  table.MatchAndMask(frame.data(), 513, mask);
  EXPECT_EQ(mask[7], 1.0f);
  EXPECT_EQ(mask[6], 0.0f);

  // A row shorter than the frame (an 8 kHz profile learnt at 512 points) is never read past.
  NoiseProfileTable shortRow;
  shortRow.SetSampleRate(8000);
  shortRow.Keys().push_back(std::make_shared<std::vector<float>>(kBandCount, 0.0f));
  // Noise of 0 lets any positive power pass whatever the factor, so bin 256, the row's last, gets
  // gain 1. Bin 257 has no noise value and takes the floor gain, which is 0 in a table that hasn't
  // been given one.
  shortRow.MatchSpectra().push_back(std::make_shared<std::vector<float>>(257, 0.0f));
  shortRow.Spectra().push_back(shortRow.MatchSpectra().back());
  shortRow.MatchAndMask(flat.data(), 513, mask);
  EXPECT_EQ(mask[256], 1.0f);
  EXPECT_EQ(mask[257], 0.0f);
}

// Learn returns the samples it took, and an entry appears only with the last sample of its tenth
// frame. The final call offers 20 n + 1 samples, enough for three entries, but its first sample
// completes entry 2 and the limit stops it there, so it returns 1 and the caller keeps the rest.
TEST(NoiseProfileTable, LearnAppendsAnEntryPerFramesPerEntryFrames) {
  NoiseProfileTable table;
  constexpr int n = 64;
  table.Reader().SetFrame(n, 0, 0);
  table.Reader().Bank().Resize(n);
  table.Reader().Ring().Resize(100 * n);
  table.Analyzer().SetWritePosition(0);
  table.Analyzer().Init(n);
  table.SetFramesPerEntry(10);
  table.SetWindowIndex(0);
  const auto noise = Noise(40 * n, 5);
  EXPECT_EQ(table.Learn(noise.data(), 10 * n - 1), 10 * n - 1);
  EXPECT_EQ(table.Entries(), 0u);
  table.Learn(noise.data() + 10 * n - 1, 1);
  ASSERT_EQ(table.Entries(), 1u);
  table.Learn(noise.data() + 10 * n, 10 * n - 1);
  EXPECT_EQ(table.Entries(), 1u);
  // A run that would make three entries stops at the limit.
  EXPECT_EQ(table.Learn(noise.data() + 20 * n - 1, 20 * n + 1, 2), 1);
  EXPECT_EQ(table.Entries(), 2u);

  // The entry is the mean of the frames' power spectra.
  PowerSpectrumAnalyzer analyzer;
  // Window index 0 and no overlap mean the table analysed the raw, adjacent frames, so a second
  // analyzer fed with the same samples gives the reference for the mean.
  analyzer.Init(n);
  std::vector<double> mean(n / 2 + 1, 0.0);
  for (int f = 0; f < 10; ++f) {
    analyzer.PushSamples(noise.data() + f * n, n, 1);
    for (int k = 0; k <= n / 2; ++k) mean[static_cast<size_t>(k)] += analyzer.Power()[static_cast<size_t>(k)] / 10.0;
  }
  for (int k = 0; k <= n / 2; ++k)
    EXPECT_NEAR((*table.Spectra()[0])[static_cast<size_t>(k)], mean[static_cast<size_t>(k)], 1e-4 * mean[static_cast<size_t>(k)] + 1e-6);
}

TEST(RowOnFrameBins, SameFrequencyAndLevel) {
  // White noise of variance s has mean power s * sum(w^2) in every bin of any frame length.
  for (int learnt : {512, 1024, 4096, 16384}) {
    for (int window : {0, 1, 2, 4, 100}) {
      const double energy = WindowEnergy(window, learnt);
      std::vector<float> row(static_cast<size_t>(learnt / 2 + 1), static_cast<float>(energy));
      const auto mapped = RowOnFrameBins(row, learnt, 1024, FrameBinsEnergyRatio(learnt, window, 1024));
      ASSERT_EQ(mapped.size(), 513u);
      const double expected = WindowEnergy(1, 1024);
      for (float v : mapped) ASSERT_NEAR(v, expected, 1e-3 * expected) << learnt << " window " << window;
    }
  }
  // A ramp over frequency maps bin i to the learnt bins of frequency i fs / 1024.
  std::vector<float> ramp(2049);
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(k);
  const double ratio = WindowEnergy(1, 1024) / WindowEnergy(1, 4096);
  // Learnt bins are four times as dense here, so output bin i averages around learnt bin 4 i: bin
  // 100 gives 400. At bin 0 the part below zero frequency is cut off, and bins 0, 1 and 2 average
  // to 1.
  const auto mapped = RowOnFrameBins(ramp, 4096, 1024, ratio);
  EXPECT_NEAR(mapped[100], 400 * ratio, 1e-3);
  EXPECT_NEAR(mapped[0], 1.0 * ratio, 1e-4);  // bins 0 .. 2
  std::vector<float> coarse(257);
  for (size_t k = 0; k < coarse.size(); ++k) coarse[k] = static_cast<float>(k);
  // A shorter learnt frame is interpolated instead: bin 101 falls halfway between learnt bins 50
  // and 51. Bin 512 lands exactly on 256, the last learnt bin, and mustn't read beyond it. The
  // division by 512 is the energy of an unwindowed frame, the sum of 512 ones.
  const auto fine = RowOnFrameBins(coarse, 512, 1024, FrameBinsEnergyRatio(512, 0, 1024));
  EXPECT_NEAR(fine[101], 50.5 * WindowEnergy(1, 1024) / 512, 1e-3);
  EXPECT_NEAR(fine[512], 256 * WindowEnergy(1, 1024) / 512, 1e-3);
}

// y = x convolved with h, directly.
std::vector<double> Convolve(const std::vector<float>& x, const std::vector<float>& h) {
  std::vector<double> y(x.size() + h.size() - 1, 0.0);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < h.size(); ++j) y[i + j] += static_cast<double>(x[i]) * h[j];
  return y;
}

// A constant mask is a single impulse, moved to tap n / 2 to make the filter causal and then
// multiplied by the Hann window, which at that tap is just under 1. The output is the input 128
// samples late, so the first half block is silence. The first block runs at full gain, with no
// fade in.
TEST(SpectralMaskFilter, ConstantMaskDelaysByHalfABlock) {
  constexpr int n = 256;
  SpectralMaskFilter filter;
  ASSERT_TRUE(filter.Init(n));
  const std::vector<float> mask(n / 2 + 1, 0.5f);
  std::vector<float> taps(n);
  filter.DesignFilter(mask.data(), n / 2 + 1, n, taps.data());
  WindowBank bank;
  bank.Resize(n);
  for (int i = 0; i < n; ++i) {
    const double expected = i == n / 2 ? 0.5 * bank.Window(kHannWindow)[n / 2] : 0.0;
    ASSERT_NEAR(taps[static_cast<size_t>(i)], expected, 1e-5) << i;
  }
  const auto x = Noise(3 * n, 9);
  std::vector<float> y(x);
  for (int b = 0; b < 3; ++b) filter.ProcessBlock(y.data() + b * n, mask.data());
  const double gain = 0.5 * bank.Window(kHannWindow)[n / 2];
  for (int i = 0; i < n / 2; ++i) ASSERT_NEAR(y[static_cast<size_t>(i)], 0.0, 1e-5);
  for (int i = n / 2; i < 3 * n; ++i) ASSERT_NEAR(y[static_cast<size_t>(i)], gain * x[static_cast<size_t>(i - n / 2)], 1e-5) << i;
}

TEST(SpectralMaskFilter, BlocksEqualOneContinuousConvolution) {
  constexpr int n = 128;
  SpectralMaskFilter filter;
  ASSERT_TRUE(filter.Init(n));
  std::vector<float> mask(n / 2 + 1);
  // The jagged mask spreads the filter over many taps, so an error in carrying samples from one
  // block to the next would show at the start of the second block.
  for (size_t k = 0; k < mask.size(); ++k) mask[k] = k % 7 < 3 ? 1.0f : 0.05f;
  std::vector<float> taps(n);
  filter.DesignFilter(mask.data(), n / 2 + 1, n, taps.data());
  const auto x = Noise(2 * n, 11);
  std::vector<float> y(x);
  filter.ProcessBlock(y.data(), mask.data());
  filter.ProcessBlock(y.data() + n, mask.data());
  const auto direct = Convolve(x, taps);
  for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(y[static_cast<size_t>(i)], direct[static_cast<size_t>(i)], 1e-5) << i;

  // A mask of zeros fades the previous filter out over the next block, then gives silence.
  const std::vector<float> zeros(n / 2 + 1, 0.0f);
  std::vector<float> z(x.begin(), x.begin() + n);
  // ProcessBlock works in place, so the input of the third block is copied before it is
  // overwritten; the reference convolution needs all three input blocks in order.
  const std::vector<float> third(z);
  filter.ProcessBlock(z.data(), zeros.data());
  std::vector<float> continued(x);
  continued.insert(continued.end(), third.begin(), third.end());
  const auto longer = Convolve(continued, taps);
  for (int i = 0; i < n; ++i) {
    // The half-sample offset keeps the weight strictly between 0 and 1: for n = 128 it runs from
    // about 0.996 down to 0.004. The old filter must still see the second block's samples during
    // the fade, hence the convolution over the continued input.
    const double fade = 1.0 - (i + 0.5) / n;
    ASSERT_NEAR(z[static_cast<size_t>(i)], fade * longer[static_cast<size_t>(2 * n + i)], 1e-5) << i;
  }
  filter.ProcessBlock(z.data(), zeros.data());
  for (float v : z) ASSERT_EQ(v, 0.0f);
}

TEST(SpectralMaskFilter, AChangedMaskFadesBetweenTheTwoFilters) {
  constexpr int n = 64;
  SpectralMaskFilter filter;
  ASSERT_TRUE(filter.Init(n));
  std::vector<float> low(n / 2 + 1, 0.0f), high(n / 2 + 1, 0.0f);
  for (int k = 0; k < 8; ++k) low[static_cast<size_t>(k)] = 1.0f;
  for (int k = 20; k < 33; ++k) high[static_cast<size_t>(k)] = 1.0f;
  std::vector<float> lowTaps(n), highTaps(n);
  filter.DesignFilter(low.data(), n / 2 + 1, n, lowTaps.data());
  filter.DesignFilter(high.data(), n / 2 + 1, n, highTaps.data());
  const auto x = Noise(2 * n, 12);
  std::vector<float> y(x);
  filter.ProcessBlock(y.data(), low.data());
  filter.ProcessBlock(y.data() + n, high.data());
  // Both references run over both blocks. During the fade the new filter's output must include the
  // samples of the block before the change, although that block was filtered with the low mask, so
  // the input history has to be kept and not just the old filter's output tail.
  const auto byLow = Convolve(x, lowTaps), byHigh = Convolve(x, highTaps);
  for (int i = 0; i < n; ++i) {
    const double r = (i + 0.5) / n;
    ASSERT_NEAR(y[static_cast<size_t>(n + i)], (1 - r) * byLow[static_cast<size_t>(n + i)] + r * byHigh[static_cast<size_t>(n + i)], 1e-5) << i;
  }
}

}  // namespace
