// The drive library's tests run against simulated drives through the whole road: the transport, the
// layer's ASPI, its SG_IO back end and the simulator.
#pragma once

#include <gtest/gtest.h>

#include "cd/drives/drive_clock.h"
#include "cd/drives/scsi_transport.h"
#include "cd/tests/sim_fixture.h"
#include "kernel/modules.h"
#include "kernel/time.h"

namespace drivelib::testing {

// A clock the test moves by hand.
inline uint32_t& FakeTime() {
  static uint32_t now = 1000;
  return now;
}
inline uint32_t FakeClock() { return FakeTime(); }

class SimulatedDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vs::cd::testing::SimulatedOnly();
    vs::cd::sim::Reset();
    HMODULE module = nullptr;
    ASSERT_EQ(ScsiTransport::LoadAspi(&module), 1);
    aspi_ = module;
    SetWaitMode(0);
    SetVirtualCdFlag(0);
  }
  void TearDown() override {
    SetClockForTest(nullptr);
    vs::cd::sim::Reset();
    if (aspi_) FreeLibrary(aspi_);
  }

  // Adds a drive and binds `transport` to it.
  int Add(const std::string& lines, ScsiTransport* transport = nullptr) {
    const int id = vs::cd::testing::AddDrive("drive" + std::to_string(++drives_), lines);
    if (transport) transport->Bind(vs::cd::sim::AdapterOf(id), vs::cd::sim::TargetOf(id), 0);
    return id;
  }

  HMODULE aspi_ = nullptr;
  int drives_ = 0;
};

}  // namespace drivelib::testing
