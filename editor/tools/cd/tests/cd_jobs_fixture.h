// The burn and erase jobs' tests: the document application over the real engine with the stream
// manager, and the job site and burn module object of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/tools/cd/tests/cd_job_fakes.h"
#include "modules/wav_reader/tests/wave_test_support.h"
#include "testing/test_support.h"

namespace cdjobs_test {

// The document application over the real engine, with the stream manager the divide filter and the
// conversions write through, as in the program.
class CdJobFixture : public vs::effecthosttest::EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    streams_ = std::make_unique<wave_test::Streams>();
    ASSERT_NE(streams_->manager, nullptr);
  }
  void TearDown() override {
    streams_.reset();
    EffectHostTest::TearDown();
  }
  std::unique_ptr<wave_test::Streams> streams_;
};

}  // namespace cdjobs_test
