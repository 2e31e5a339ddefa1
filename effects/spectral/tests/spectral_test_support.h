// Formats, folders, learning and removal runs shared by the spectral core tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "effects/spectral/profile_files.h"
#include "effects/spectral/spectral_subtraction_engine.h"
#include "effects/spectral/tests/spectral_signals.h"
#include "kernel/errors.h"
#include "testing/test_support.h"

namespace spectral_test {

// A fresh folder below the test's private folder.
inline std::string Folder(const std::string& name) {
  const std::string folder = vs::testing::TestPath(name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

struct Learning {
  int frameLength = 4096;
  int framesPerEntry = 5;
  int maxEntries = 80;
  int window = 1;
};

// A learning run as the learning effect makes it: record and learn while streaming, then complete
// the tables from the recordings and store them.
inline void LearnProfile(const std::string& folder, const WAVEFORMATEX& format, const std::vector<uint8_t>& noise,
                         const Learning& learning) {
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  const int overlap = learning.frameLength / 4;
  engine.ConfigureLearning(learning.frameLength, overlap, learning.framesPerEntry, learning.maxEntries,
                           learning.window);
  NoiseRecorder recorder;
  recorder.SetFormat(&format);
  ASSERT_TRUE(recorder.OpenFiles(folder));
  const size_t block = format.nBlockAlign;
  const uint32_t frames = static_cast<uint32_t>(noise.size() / block);
  std::vector<uint8_t> out(4410 * block);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t run = std::min<uint32_t>(4410, frames - done);
    engine.LearnBlock(noise.data() + done * block, run);
    ASSERT_EQ(recorder.Process(noise.data() + done * block, run, out.data(), run), run);
    done += run;
  }
  ASSERT_TRUE(recorder.CloseFiles(true));
  ASSERT_EQ(engine.LoadRawProfile(folder, learning.frameLength, overlap, learning.framesPerEntry,
                                  learning.maxEntries, learning.window),
            S_OK);
  ASSERT_EQ(engine.SaveTables(folder), S_OK);
}

inline void SetRemoval(SpectralSubtractionEngine& engine, int attenuation, int threshold) {
  engine.SetParamA(std::pow(10.0, (600 - threshold) / 400.0));
  engine.SetParamB(attenuation == 600 ? 0.0 : std::pow(10.0, -attenuation / 100.0));
}

// Runs `input` through a removal engine in calls of at most `capacity` output frames, then silence
// until every input frame has come out; the output is aligned with the input.
inline std::vector<uint8_t> RunRemoval(SpectralSubtractionEngine& engine, const WAVEFORMATEX& format,
                                       const std::vector<uint8_t>& input, uint32_t capacity = 8192) {
  const size_t block = format.nBlockAlign;
  const uint32_t frames = static_cast<uint32_t>(input.size() / block);
  std::vector<uint8_t> output, buffer(static_cast<size_t>(capacity) * block);
  const std::vector<uint8_t> silence(2048 * block, 0);
  uint32_t offset = 0;
  while (offset < frames) {
    uint32_t consumed = 0;
    const uint32_t written = engine.Process(input.data() + offset * block, frames - offset, buffer.data(), capacity, &consumed);
    EXPECT_TRUE(consumed > 0 || written > 0) << "a call made no progress";
    if (consumed == 0 && written == 0) break;
    output.insert(output.end(), buffer.begin(), buffer.begin() + static_cast<long>(written * block));
    offset += consumed;
  }
  while (output.size() < input.size()) {
    uint32_t consumed = 0;
    const uint32_t written = engine.Process(silence.data(), 2048, buffer.data(), capacity, &consumed);
    output.insert(output.end(), buffer.begin(), buffer.begin() + static_cast<long>(written * block));
  }
  output.resize(input.size());
  return output;
}

}  // namespace spectral_test
