// A test fixture that sends commands to one simulated drive through the layer's ASPI.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cd/tests/aspi_exec.h"
#include "cd/tests/sim_fixture.h"

namespace vs::cd::testing {

namespace sim = vs::cd::sim;

struct Answer {
  BYTE status = 0;
  std::vector<uint8_t> data;
  uint8_t key = 0, asc = 0, ascq = 0;
};

class SimCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedOnly();
    sim::Reset();
  }
  void TearDown() override { sim::Reset(); }

  int Add(const std::string& lines) {
    drive_ = AddDrive("drive" + std::to_string(++count_), lines);
    return drive_;
  }

  Answer Send(std::vector<uint8_t> cdb, uint32_t length, BYTE direction = SRB_DIR_IN, std::vector<uint8_t> out = {}) {
    Answer answer;
    Outcome outcome = Exec(sim::AdapterOf(drive_), sim::TargetOf(drive_), cdb, direction, length, std::move(out), 0);
    answer.data = std::move(outcome.data);
    answer.status = outcome.status;
    answer.data.resize(outcome.status == SS_COMP ? outcome.transferred : 0);
    answer.key = outcome.sense[2] & 0x0F;
    answer.asc = outcome.sense[12];
    answer.ascq = outcome.sense[13];
    return answer;
  }

  Answer Tur() { return Send({0, 0, 0, 0, 0, 0}, 0); }

  int drive_ = -1;
  int count_ = 0;
};

}  // namespace vs::cd::testing
