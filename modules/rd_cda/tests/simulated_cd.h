// A simulated drive holding a disc made in the test, for the tests that reach it by the names of its
// track files, "X:\Track02.cda". Only simulated drives are seen while it lives.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/tests/sim_fixture.h"

namespace cda_test {

struct SimulatedCd {
  vs::cd::testing::DiscImage image;
  char letter = 0;

  SimulatedCd(const std::string& name, const std::vector<vs::cd::testing::TrackSpec>& tracks) {
    vs::cd::testing::SimulatedOnly();
    vs::cd::sim::Reset();
    image = vs::cd::testing::MakeImage(name, tracks);
    letter = vs::cd::sim::LetterOf(vs::cd::testing::AddDrive(name, "product = " + name + "\ncue = " + image.cue + "\n"));
  }
  ~SimulatedCd() { vs::cd::sim::Reset(); }
  SimulatedCd(const SimulatedCd&) = delete;
  SimulatedCd& operator=(const SimulatedCd&) = delete;

  std::string Path(const std::string& name) const { return std::string(1, letter) + ":\\" + name + ".cda"; }
  std::string TrackPath(int track) const {
    char name[16];
    std::snprintf(name, sizeof name, "Track%02d", track);
    return Path(name);
  }
  // The BIN's byte at `offset` from the start of `track`.
  uint8_t ByteOf(int track, uint64_t offset) const {
    return vs::cd::testing::PatternByte(static_cast<uint64_t>(image.starts[track - 1]) * 2352 + offset);
  }
};

}  // namespace cda_test
