// A running removal allocates nothing per block: every operator new of the process is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "effects/spectral/tests/spectral_test_support.h"

namespace {
std::atomic<size_t> gAllocations{0};
}

// The replacements pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace spectral_test;

TEST(NoiseRemoval, ARunningRemovalAllocatesNothingPerBlock) {
  const std::string profile = Folder("allocation");
  const WAVEFORMATEX format = Format(2, 44100, 16);
  LearnProfile(profile, format, Encode(WhiteNoise(44100, 0.01, 41), 2, 16), Learning{4096, 2, 10, 1});
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  ASSERT_EQ(engine.LoadTables(profile, 4096, 1), S_OK);
  SetRemoval(engine, 300, 300);
  const auto input = Encode(Sum(Tones(44100, 44100, {{440, 0.25}}), WhiteNoise(44100, 0.01, 42)), 2, 16);
  std::vector<uint8_t> out(8820 * 4);
  uint32_t consumed = 0;
  engine.Process(input.data(), 8820, out.data(), 8820, &consumed);  // first blocks settle the buffers
  const size_t before = gAllocations.load();
  for (uint32_t at = 8820; at + 4410 <= 44100; at += 4410) engine.Process(input.data() + at * 4, 4410, out.data(), 8820, &consumed);
  EXPECT_EQ(gAllocations.load(), before);
}

}  // namespace
