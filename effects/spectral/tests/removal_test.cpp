// Learning a noise profile and removing that noise, measured on known tones, beside sox and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "effects/spectral/tests/spectral_test_support.h"

namespace {

using namespace spectral_test;

constexpr int kRate = 44100;
const std::vector<double> kTones = {440.0, 1000.0};
const double kToneAmplitude = std::pow(10.0, -12.0 / 20.0);

struct Measure {
  double gainDb;
  std::vector<double> levelsDb;  // of each tone against its input level
};

// SNR gain of `output` over `input` and the tones' levels, measured away from both ends.
Measure Compare(const std::vector<float>& input, const std::vector<float>& output, int rate) {
  const size_t from = static_cast<size_t>(rate / 2), to = std::min(input.size(), output.size()) - static_cast<size_t>(rate / 2);
  const ToneFit before = FitTones(input, rate, kTones, from, to);
  const ToneFit after = FitTones(output, rate, kTones, from, to);
  Measure m{after.snrDb - before.snrDb, {}};
  for (size_t t = 0; t < kTones.size(); ++t) m.levelsDb.push_back(20 * std::log10(after.amplitudes[t] / before.amplitudes[t]));
  return m;
}

std::vector<float> Remove(const std::string& folder, const std::vector<float>& input, int rate, int frameLength,
                          int attenuation, int threshold) {
  const WAVEFORMATEX format = Format(1, rate, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  EXPECT_EQ(engine.LoadTables(folder, frameLength, 1), S_OK);
  SetRemoval(engine, attenuation, threshold);
  return Decode(RunRemoval(engine, format, Encode(input, 1, 16)), 1, 16);
}

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void Print(const char* noise, const char* who, const Measure& m) {
  std::printf("  %-5s noise  %-22s SNR gain %6.2f dB   tones %+6.2f %+6.2f dB\n", noise, who, m.gainDb, m.levelsDb[0],
              m.levelsDb[1]);
}

TEST(NoiseRemoval, LearnsAndRemovesWhiteAndPinkNoiseBesideSoxAndFfmpeg) {
  struct Noise {
    const char* name;
    std::vector<float> (*make)(size_t, double, unsigned);
  };
  for (const Noise& noise : {Noise{"white", WhiteNoise}, Noise{"pink", PinkNoise}}) {
    SCOPED_TRACE(noise.name);
    const std::string folder = Folder(std::string("e2e-") + noise.name);
    const double rms = std::pow(10.0, -40.0 / 20.0);
    const auto learnt = noise.make(3 * kRate, rms, 21);
    const auto tones = Tones(10 * kRate, kRate, {{440, kToneAmplitude}, {1000, kToneAmplitude}});
    const auto input = Sum(tones, noise.make(10 * kRate, rms, 22));
    const std::string noiseWav = folder + "/noise.wav", inputWav = folder + "/input.wav";
    WriteWav16(noiseWav, learnt, kRate);
    WriteWav16(inputWav, input, kRate);
    // The files' samples, as every tool reads them.
    const auto noiseIn = ReadWav16(noiseWav), in = ReadWav16(inputWav);
    ASSERT_EQ(in.size(), input.size());

    // "Low Noise": 80 entries of 5 frames of 4096 (resolution 12 at 44.1 kHz), Hann.
    const std::string profile = Folder(std::string("profile-") + noise.name);
    LearnProfile(profile, Format(1, kRate, 16), Encode(noiseIn, 1, 16), Learning{4096, 5, 80, 1});

    const Measure high = Compare(in, Remove(profile, in, kRate, 4096, 300, 300), kRate);
    Print(noise.name, "ours, Noise (High)", high);
    // Pink noise puts about a tenth of its power within the bins that pass with the two tones,
    // which bounds any 1024-point mask's gain near 10 dB.
    EXPECT_GE(high.gainDb, noise.make == WhiteNoise ? 12.0 : 9.0);
    for (double level : high.levelsDb) EXPECT_NEAR(level, 0.0, 1.0);

    const auto same = Remove(profile, in, kRate, 4096, 0, 600);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(same[i], in[i], 1.0 / 32768 + 1e-9) << "attenuation 0, " << i;

    if (!RunTool("command -v sox") || !RunTool("command -v ffmpeg")) {
      std::printf("  sox or ffmpeg missing: no outside references\n");
      continue;
    }
    const std::string prof = folder + "/noise.prof";
    ASSERT_TRUE(RunTool("sox " + noiseWav + " -n noiseprof " + prof));
    for (const char* amount : {"0.21", "0.5"}) {
      const std::string out = folder + "/sox-" + amount + ".wav";
      ASSERT_TRUE(RunTool("sox " + inputWav + " " + out + " noisered " + prof + " " + amount));
      Print(noise.name, (std::string("sox noisered ") + amount).c_str(), Compare(in, ReadWav16(out), kRate));
    }
    const std::string out = folder + "/afftdn.wav";
    ASSERT_TRUE(RunTool("ffmpeg -y -threads 1 -filter_threads 1 -i " + inputWav + " -af afftdn -c:a pcm_s16le " + out));
    Print(noise.name, "ffmpeg afftdn", Compare(in, ReadWav16(out), kRate));
  }
}

TEST(NoiseRemoval, ProfilesOfEveryResolutionRemoveAlike) {
  // Pink noise learnt with frames of 512 and 2048 (8 kHz), 4096 and 16384 (44.1 kHz): the rows are
  // put on the removal frame's bins at the same frequencies and levels, so the same audio loses the
  // same noise whichever length learnt it.
  struct Resolution {
    int rate;
    int frameLength;
  };
  const double rms = std::pow(10.0, -40.0 / 20.0);
  for (const auto& pair : {std::vector<Resolution>{{8000, 512}, {8000, 2048}}, std::vector<Resolution>{{44100, 4096}, {44100, 16384}}}) {
    const int rate = pair[0].rate;
    const auto input = Sum(Tones(static_cast<size_t>(rate) * 3, rate, {{440, kToneAmplitude}, {1000, kToneAmplitude}}),
                           PinkNoise(static_cast<size_t>(rate) * 3, rms, 32));
    const auto in = Decode(Encode(input, 1, 16), 1, 16);
    std::vector<double> gains;
    for (const Resolution& r : pair) {
      const std::string profile = Folder("resolution-" + std::to_string(r.frameLength));
      LearnProfile(profile, Format(1, rate, 16), Encode(PinkNoise(static_cast<size_t>(rate) * 2, rms, 31), 1, 16),
                   Learning{r.frameLength, 3, 5, 1});
      const Measure m = Compare(in, Remove(profile, in, rate, r.frameLength, 300, 300), rate);
      std::printf("  frames of %5d at %5d Hz: SNR gain %6.2f dB\n", r.frameLength, rate, m.gainDb);
      gains.push_back(m.gainDb);
      EXPECT_GT(m.gainDb, 6.0) << r.frameLength;
    }
    EXPECT_NEAR(gains[0], gains[1], 2.0) << rate;
  }
}

}  // namespace
