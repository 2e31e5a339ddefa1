// The graphic equalizer's processor, headless: the bands in use by rate, a band's full gain at its
// centre in both modes, the FIR identity, the master's limits, and the lengths across mode changes
// and small output buffers.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/framework/tests/effect_harness.h"
#include "effects/graphiceq/graphic_eq_effect.h"
#include "effects/graphiceq/graphic_eq_processor.h"
#include "effects/parameq/tests/eq_test_support.h"

namespace {

using effect_harness::Float32;
using effect_harness::Pcm16;

// One way of cutting a run into calls: at most split frames are offered at a time, and room is the
// output space in frames. A switchAt of -1 never flips the mode, and 0 runs the whole input in the
// other mode.
struct Feed {
  int split = 4096;
  int room = 65536;
  int switchAt = -1;  // a frame at which the mode flips
};

// The processor fed as the plug-in feeds it (a call takes what it can, the rest comes next), then
// drained; every frame it gave out.
std::vector<BYTE> Stream(GraphicEqProcessor& eq, const WaveFormat& format, const std::vector<BYTE>& input, int mode,
                      const float* dB, float master, const Feed& feed = {}) {
  const size_t align = format.BlockAlign();
  const int frames = static_cast<int>(input.size() / align);
  std::vector<BYTE> out, buffer(static_cast<size_t>(feed.room) * align);
  // taken and written go in as the frames offered and the space available and come back as what
  // was really used, so just the written part of the buffer is kept.
  auto call = [&](const BYTE* in, int n, int drain) {
    eq.SetBandGains(dB);
    eq.SetOutputGain(master);
    eq.SetDrain(drain);
    int taken = n, written = feed.room;
    EXPECT_EQ(eq.Process(in, &taken, buffer.data(), &written), S_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written * align));
    return std::make_pair(taken, written);
  };
  for (int at = 0; at < frames;) {
    // No call crosses the switch: with split 4096 and switchAt 10000, calls that take everything
    // start at 0, 4096 and 8192, the third offers 1808 frames, and the next starts at 10000 in the
    // other mode.
    const int end = feed.switchAt > at ? std::min(feed.switchAt, frames) : frames;
    eq.SetMode(at >= feed.switchAt && feed.switchAt >= 0 ? 1 - mode : mode);
    const int n = std::min(feed.split, end - at);
    const auto [taken, written] = call(input.data() + static_cast<size_t>(at) * align, n, 0);
    // A call may take nothing while it empties held output into a small room, but one that did
    // neither would leave the loop at the same frame.
    EXPECT_TRUE(taken > 0 || written > 0);
    at += taken;
  }
  // Queued is asked after the call, so at least one draining call is made, and the guard ends the
  // loop if the queue never empties.
  for (int guard = 0; guard < 10000; ++guard) {
    call(nullptr, 0, 1);
    if (eq.Queued() == 0) break;
  }
  return out;
}

TEST(GraphicEqProcessor, BandsBelowNyquistAndTheFirSizeFollowTheRate) {
  // The FIR size stays at 8192 down to 11025 Hz and is 4096 at 8000 and 4000 Hz.
  const struct {
    DWORD rate;
    int bands, firSize;
  } cases[] = {{44100, 20, 8192}, {48000, 20, 8192}, {32000, 18, 8192}, {22050, 18, 8192},
               {11025, 16, 8192}, {8000, 14, 4096},  {4000, 12, 4096}};
  for (const auto& c : cases) {
    const WaveFormat format = Pcm16(1, c.rate);
    GraphicEqProcessor eq;
    eq.SetInputFormat(&format);
    EXPECT_EQ(eq.ActiveBands(), c.bands) << c.rate;
    EXPECT_EQ(eq.FirSize(), c.firSize) << c.rate;
  }
  // Neighbouring values pin each edge between two centres: 1000 Hz times the fourth root of 2 is
  // 1189.2, so 1189 is still band 10 and 1190 is band 11.
  const struct {
    double hz;
    int band;
  } bands[] = {{0, 0}, {37, 0}, {38, 1}, {1000, 10}, {1189, 10}, {1190, 11}, {19027, 18}, {19028, 19}, {22050, 19}};
  for (const auto& b : bands) EXPECT_EQ(GraphicEqProcessor::BandOf(b.hz), b.band) << b.hz;
}

// Plays 1.5 seconds of a sine at amplitude 0.25 and returns its gain in dB. Measuring starts a
// third of the way in, at frame 22050 of 66150 for 44100 Hz, to leave out the filter's settling.
// Float samples let a gain of 20 dB reach 2.5 without clipping.
double GainAt(int mode, double rate, double hz, const float* dB, float master) {
  const WaveFormat format = Float32(1, static_cast<DWORD>(rate));
  GraphicEqProcessor eq;
  eq.SetInputFormat(&format);
  const size_t frames = static_cast<size_t>(rate * 1.5);
  const auto in = eq_test::Sine(false, 1, rate, hz, 0.25, frames);
  const auto out = Stream(eq, format, in, mode, dB, master);
  EXPECT_EQ(out.size(), in.size());
  return eq_test::Db(eq_test::Amplitude(out, false, 1, 0, rate, hz, frames / 3, frames / 2) / 0.25);
}

TEST(GraphicEqProcessor, ABandReachesItsFullGainAtItsCentreInBothModes) {
  const struct {
    int band;
    float dB;
    double rate;
  } cases[] = {{10, 12, 44100}, {4, -18, 44100}, {16, 12, 44100}, {13, 20, 22050}};
  for (const auto& c : cases) {
    float dB[20] = {};
    dB[c.band] = c.dB;
    const double hz = GraphicEqProcessor::kCentres[c.band];
    EXPECT_NEAR(GainAt(0, c.rate, hz, dB, 0), c.dB, 0.05) << "IIR, band " << c.band;
    EXPECT_NEAR(GainAt(1, c.rate, hz, dB, 0), c.dB, 0.1) << "FIR, band " << c.band;
  }
  float flat[20] = {};
  EXPECT_NEAR(GainAt(0, 44100, 1000, flat, 25), 20, 0.01) << "the master stops at +20 dB";
  EXPECT_NEAR(GainAt(1, 44100, 1000, flat, -70), -60, 0.05) << "and at -60 dB";
}

TEST(GraphicEqProcessor, FlatFirIsTheIdentityAndEveryFeedKeepsTheLength) {
  const float flat[20] = {};
  float rock[20] = {4, 4.5, 5, 4, 3, 2, -1, -2, -3, -2.5, -2, -1.6, -1, 0.6, 2, 4, 6, 5.6, 5, 4};
  for (const WaveFormat& format : {Pcm16(2), Float32(1), Float32(6)}) {
    SCOPED_TRACE(std::to_string(format.Channels()) + (format.BitsPerSample() == 16 ? " x 16-bit" : " x float"));
    const bool pcm16 = format.BitsPerSample() == 16;
    const auto in = eq_test::Sine(pcm16, format.Channels(), 44100, 441, pcm16 ? 20000 : 0.6, 30000);
    GraphicEqProcessor eq;
    eq.SetInputFormat(&format);
    const auto same = Stream(eq, format, in, 1, flat, 0);
    ASSERT_EQ(same.size(), in.size());
    double worst = 0;
    for (size_t i = 0; i < in.size() / (pcm16 ? 2 : 4); ++i)
      worst = std::max(worst, std::fabs(eq_test::Sample(same, pcm16, i) - eq_test::Sample(in, pcm16, i)));
    EXPECT_LE(worst, pcm16 ? 1.0 : 1e-5);

    // The feeds go from one frame per call to the whole input into a small room, with flips at the
    // very first, a middle and the last frame. However many frames are held at that moment, none
    // may be lost or added.
    const struct {
      int mode;
      Feed feed;
    } feeds[] = {{1, {1, 65536, -1}},   {1, {100, 300, -1}},     {1, {30000, 1000, -1}}, {1, {4096, 65536, 10000}},
                 {0, {4096, 65536, 10000}}, {1, {700, 500, 29999}}, {0, {1000, 100, 1}},   {1, {30000, 65536, 0}}};
    for (const auto& f : feeds) {
      GraphicEqProcessor other;
      other.SetInputFormat(&format);
      EXPECT_EQ(Stream(other, format, in, f.mode, rock, -3, f.feed).size(), in.size())
          << "mode " << f.mode << ", split " << f.feed.split << ", room " << f.feed.room << ", switch " << f.feed.switchAt;
    }
    // With no frames Stream only drains, and that must not produce a tail of silence.
    GraphicEqProcessor empty;
    empty.SetInputFormat(&format);
    EXPECT_TRUE(Stream(empty, format, {}, 1, rock, 0).empty()) << "a run with no input gives nothing";
  }
}

TEST(GraphicEqProcessor, LeavingFirGivesOutWhatItHeldBeforeTheIirOutput) {
  // A constant input: after the switch the IIR path (flat) passes it on, and the FIR frames held at
  // the switch come first, so the whole output is the input again.
  const WaveFormat format = Float32(1);
  const float flat[20] = {};
  std::vector<BYTE> in(20000 * 4);
  for (size_t i = 0; i < 20000; ++i) {
    // The signal moves by up to about 0.005 from one frame to the next, so a lost, doubled or
    // misplaced frame at the switch shows far above the 1e-5 limit.
    const float v = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 0.5);
    std::memcpy(in.data() + 4 * i, &v, 4);
  }
  GraphicEqProcessor eq;
  eq.SetInputFormat(&format);
  const auto out = Stream(eq, format, in, 1, flat, 0, {3000, 4000, 10000});
  ASSERT_EQ(out.size(), in.size());
  double worst = 0;
  for (size_t i = 0; i < 20000; ++i) worst = std::max(worst, std::fabs(eq_test::Sample(out, false, i) - eq_test::Sample(in, false, i)));
  EXPECT_LE(worst, 1e-5);
}

// The parameter object is started by itself, without a filter or graph, so the error has to come
// from its own check of the format.
TEST(GraphicEqParamsAlone, ARateOfZeroFailsTheStart) {
  GraphicEqParams params;
  WaveFormat format = Pcm16(1);
  format.SetSamplesPerSec(0);
  EXPECT_EQ(params.StartProcessing(&format, &format), E_INVALIDARG);
}

}  // namespace
