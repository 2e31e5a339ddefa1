// VsFxSampleType from the program folder in real graphs: formats passed through unchanged, the
// chain of mix-down, resampling and depth with every frame of the flush, the proposed format
// block, refused types and configurations, and sox as an outside reference for the depth and for
// what a good resampler gives on the same tones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dshow/results.h"
#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/sample_type_params.h"

namespace {

using namespace effect_harness;
using effect_runs::RunThrough;
using vs::com::ComPtr;

class SampleType : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.Loaded()) << plugin.Path(); }

  ComPtr<IBaseFilter> Make(int rate, int bits, int channels, int quality = 8) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(plugin.Create(CLSID_SampleTypeFilter, &filter), S_OK);
    ComPtr<ISampleTypeParams> params;
    EXPECT_EQ(filter.As(&params), S_OK);
    params->SetSampleRate(rate);
    params->SetBitsPerSample(bits);
    params->SetChannels(channels);
    params->SetQuality(quality);
    return filter;
  }
  effect_runs::RunResult Run(const WaveFormat& format, const std::vector<BYTE>& in, int rate, int bits, int channels, int quality = 8) {
    auto filter = Make(rate, bits, channels, quality);
    auto r = RunThrough(filter.Get(), format, in);
    EXPECT_EQ(r.connected, S_OK);
    EXPECT_EQ(r.code, EC_COMPLETE);
    return r;
  }

  PluginLibrary plugin{"VsFxSampleType"};
};

std::vector<int16_t> Tone(size_t frames, WORD channels, DWORD rate, double hz, double amplitude = 16000) {
  std::vector<int16_t> v(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (WORD c = 0; c < channels; ++c) v[i * channels + c] = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
  }
  return v;
}

// The amplitude of the `hz` component of `v` (one channel of `channels`), Hann-windowed.
double Amplitude(const std::vector<int16_t>& v, WORD channels, DWORD rate, double hz) {
  const size_t frames = v.size() / channels;
  const size_t first = frames / 4, count = frames / 2;
  double re = 0, im = 0, weights = 0;
  for (size_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / count);
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(first + i) / rate;
    re += w * v[(first + i) * channels] * std::cos(phase);
    im += w * v[(first + i) * channels] * std::sin(phase);
    weights += w;
  }
  return 2 * std::hypot(re, im) / weights;
}

TEST_F(SampleType, EqualFormatsGiveEqualBytes) {
  const auto in = BytesOf(Tone(5000, 2, 44100, 1000));
  EXPECT_EQ(Run(Pcm16(2), in, 44100, 16, 2).bytes, in);
  const std::vector<float> f = {0.5f, -2.0f, 1e-9f, 1.0f};
  EXPECT_EQ(Run(Float32(1), BytesOf(f), 44100, 32, 1).bytes, BytesOf(f));
}

TEST_F(SampleType, MixesResamplesAndNarrowsInOneChainAndKeepsEveryFrame) {
  // 44.1 kHz stereo 16-bit to 22.05 kHz mono 8-bit: a constant (1000, 3000) is 2000, 7 steps above
  // 8-bit silence.
  const size_t frames = 10001;
  std::vector<int16_t> in(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    in[2 * i] = 1000;
    in[2 * i + 1] = 3000;
  }
  const auto r = Run(Pcm16(2), BytesOf(in), 22050, 8, 1);
  EXPECT_EQ(r.format.Channels(), 1);
  EXPECT_EQ(r.format.BitsPerSample(), 8);
  EXPECT_EQ(r.format.SamplesPerSec(), 22050u);
  ASSERT_EQ(r.bytes.size(), (frames + 1) / 2) << "ceil(m x Fout / Fin) frames of one byte";
  for (size_t i = 100; i < r.bytes.size() - 100; ++i) ASSERT_NEAR(r.bytes[i], 128 + 7, 1) << i;
  // Mono to stereo after a rate change up, and widening to 24 bits.
  const auto up = Run(Pcm16(1), BytesOf(Tone(4410, 1, 44100, 500)), 48000, 24, 2);
  EXPECT_EQ(up.bytes.size(), 4800u * 2 * 3);
  for (size_t i = 0; i < 4800; ++i) ASSERT_EQ(std::memcmp(&up.bytes[6 * i], &up.bytes[6 * i + 3], 3), 0) << i;
  // 16-bit stereo to 20 bits: three bytes a sample, 1.5 times the length.
  const auto twenty = Run(Pcm16(2), BytesOf(Tone(1000, 2, 44100, 500)), 44100, 20, 2);
  EXPECT_EQ(twenty.bytes.size(), 1000u * 2 * 3);
}

TEST_F(SampleType, ProposesTheConfiguredFormatAndRefusesOthers) {
  // Six channels: the 40-byte extensible record.
  {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Extensible(Pcm16(6));
    source->data = BytesOf(Tone(100, 6, 44100, 500));
    auto filter = Make(44100, 16, 6);
    ASSERT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(FirstPin(filter.Get(), PINDIR_OUTPUT)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.cbFormat, 40u);
    EXPECT_EQ(WaveFormat::FromBytes(mt.pbFormat, mt.cbFormat).FormatTag(), kWaveFormatExtensible);
    FreeMediaType(mt);
    LONG code = 0;
    ASSERT_EQ(graph.RunToEnd(&code), S_OK);
    EXPECT_EQ(sink->Bytes(), source->data);
  }
  // What the filter cannot describe fails the output's connection.
  struct Bad {
    int rate, bits, channels;
  } bad[] = {{0, 16, 2}, {44100, 12, 2}, {44100, 16, 7}, {44100, 16, 0}};
  for (const auto& b : bad) {
    auto filter = Make(b.rate, b.bits, b.channels);
    EXPECT_TRUE(FAILED(RunThrough(filter.Get(), Pcm16(2), BytesOf(Tone(10, 2, 44100, 1))).connected)) << b.rate << " " << b.bits << " " << b.channels;
  }
  // A buffer the allocator grants under 512 bytes.
  {
    auto filter = Make(2000, 16, 2);
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->bufferBytes = 400;
    source->chunkBytes = 400;
    source->data = BytesOf(Tone(10, 2, 44100, 1));
    EXPECT_TRUE(FAILED(graph.Chain({source.Filter(), filter.Get(), sink.Filter()})));
  }
  // Types without audio or without a format block, and outputs of another rate.
  auto filter = Make(22050, 16, 2);
  auto input = FirstPin(filter.Get(), PINDIR_INPUT);
  CMediaType video;
  video.SetType(&MEDIATYPE_Video);
  const WaveFormat f = Pcm16(2);
  video.SetFormat(f.Bytes(), 18);
  EXPECT_NE(input->QueryAccept(&video), S_OK);
  CMediaType bare;
  bare.SetType(&MEDIATYPE_Audio);
  EXPECT_NE(input->QueryAccept(&bare), S_OK);
  {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->data = BytesOf(Tone(10, 2, 44100, 1));
    ASSERT_EQ(graph.Add(source.Filter(), u"source"), S_OK);
    ASSERT_EQ(graph.Add(filter.Get(), u"sample type"), S_OK);
    ASSERT_EQ(graph.Connect(source.Filter(), filter.Get()), S_OK);
    CMediaType other;
    ASSERT_EQ(MediaTypeOf(Pcm16(2, 44100), &other), S_OK);
    EXPECT_NE(FirstPin(filter.Get(), PINDIR_OUTPUT)->QueryAccept(&other), S_OK);
  }
}

TEST_F(SampleType, NarrowsLikeSoxWithoutDither) {
  if (!effect_runs::HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string in = vs::testing::TestPath("st_in.wav");
  const std::string out = vs::testing::TestPath("st_out.wav");
  ASSERT_TRUE(effect_runs::Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.5", "sine", "440", "sine", "1000", "vol", "0.9"}));
  ASSERT_TRUE(effect_runs::Sox({in, "-b", "8", out}));
  const auto source = effect_runs::ReadWav(in);
  const auto expected = effect_runs::ReadWav(out).data;
  const auto got = Run(Pcm16(2), source.data, 44100, 8, 2).bytes;
  ASSERT_EQ(got.size(), expected.size());
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
  EXPECT_LE(worst, 1);
}

// Passband gain and rejection of a resampling, in dB, measured on tones.
struct Figures {
  double passband, rejection;
};

TEST_F(SampleType, ResamplesWithAFlatPassbandAndARejectedStopbandBesideSoxRate) {
  struct Case {
    DWORD from, to;
    double pass;      // a tone well inside the kernel's band
    double stop;      // a tone the kernel must reject (or whose image it must)
    double measured;  // where the rejected energy lands in the output
  } cases[] = {
      // Up: the image of 15 kHz at 44.1 - 15 = 29.1 kHz folds to 48 - 29.1 = 18.9 kHz.
      {44100, 48000, 5000, 15000, 18900},
      // Down: 23 kHz lies above the new Nyquist frequency and would alias to 21.1 kHz.
      {48000, 44100, 5000, 23000, 21100},
  };
  const bool sox = effect_runs::HaveSox();
  for (const auto& c : cases) {
    const size_t frames = c.from;  // one second
    const auto pass = Tone(frames, 1, c.from, c.pass);
    const auto stop = Tone(frames, 1, c.from, c.stop);
    const auto measure = [&](const std::vector<int16_t>& outPass, const std::vector<int16_t>& outStop) {
      const double inPass = Amplitude(pass, 1, c.from, c.pass), inStop = Amplitude(stop, 1, c.from, c.stop);
      return Figures{20 * std::log10(Amplitude(outPass, 1, c.to, c.pass) / inPass), 20 * std::log10(Amplitude(outStop, 1, c.to, c.measured) / inStop)};
    };
    const auto outPass = Int16Of(Run(Pcm16(1, c.from), BytesOf(pass), static_cast<int>(c.to), 16, 1).bytes);
    const auto outStop = Int16Of(Run(Pcm16(1, c.from), BytesOf(stop), static_cast<int>(c.to), 16, 1).bytes);
    EXPECT_EQ(outPass.size(), static_cast<size_t>(c.to)) << "every frame";
    const Figures ours = measure(outPass, outStop);
    // The Hann-windowed sinc of 8 zero crossings a side: flat to a few hundredths of a dB well
    // inside its band, and past its transition band below its window's side lobes.
    EXPECT_NEAR(ours.passband, 0.0, 0.05) << c.from << " -> " << c.to;
    EXPECT_LT(ours.rejection, -40.0) << c.from << " -> " << c.to;
    if (!sox) continue;
    const auto soxRate = [&](const std::vector<int16_t>& tone) {
      const std::string in = vs::testing::TestPath("rate_in.wav"), out = vs::testing::TestPath("rate_out.wav");
      EXPECT_TRUE(effect_runs::WriteWav(in, Pcm16(1, c.from), BytesOf(tone)));
      EXPECT_TRUE(effect_runs::Sox({in, "-r", std::to_string(c.to), out, "rate"}));
      return Int16Of(effect_runs::ReadWav(out).data);
    };
    const Figures theirs = measure(soxRate(pass), soxRate(stop));
    std::printf("%u -> %u Hz: passband %.4f dB, rejection %.1f dB (sox rate: %.4f dB, %.1f dB)\n", c.from, c.to, ours.passband, ours.rejection,
                theirs.passband, theirs.rejection);
  }
}

}  // namespace
