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

// Gives a test one current simulated drive and a short way to send it command blocks. Add makes
// the newest drive the current one, and Send runs a command on it and folds the outcome into an
// Answer, on which the other helpers build. The simulation is reset before and after a test, so no
// drive carries over.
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
    // Keeps just the bytes transferred. A failed command leaves the data empty, so check the
    // status before indexing into it.
    answer.data.resize(outcome.status == SS_COMP ? outcome.transferred : 0);
    // Fixed-format sense data: the key is the low half of byte 2.
    answer.key = outcome.sense[2] & 0x0F;
    answer.asc = outcome.sense[12];
    answer.ascq = outcome.sense[13];
    return answer;
  }

  Answer Tur() { return Send({0, 0, 0, 0, 0, 0}, 0); }

  // Track starts and the lead-out of READ TOC format 0.
  std::vector<uint32_t> Toc() {
    // 0x0324 is 804 bytes: a 4-byte header and 100 entries of 8.
    Answer toc = Send({0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0}, 804);
    EXPECT_EQ(toc.status, SS_COMP);
    std::vector<uint32_t> starts;
    for (size_t at = 4; at + 8 <= toc.data.size(); at += 8) {
      const uint8_t* p = &toc.data[at + 4];
      starts.push_back((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    }
    return starts;
  }
  // One whole 2352-byte sector through READ CD.
  std::vector<uint8_t> ReadCd(int32_t lba) {
    std::vector<uint8_t> cdb(12, 0);
    cdb[0] = 0xBE;
    // High byte first; a negative address goes out in two's complement, so -150 becomes FF FF FF
    // 6A.
    for (int i = 0; i < 4; ++i) cdb[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(lba) >> (24 - 8 * i));
    cdb[8] = 1;
    cdb[9] = 0xF8;
    return Send(cdb, 2352).data;
  }

  int drive_ = -1;
  int count_ = 0;
};

}  // namespace vs::cd::testing
