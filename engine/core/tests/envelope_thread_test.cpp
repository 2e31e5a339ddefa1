// An envelope written while another thread reads it: every read sees one whole state, old or new.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/tests/envelope_test_support.h"

namespace {

constexpr int kEdits = 2000;

// Two states that no mix of them can imitate: all values 0 on two points, or all values 1 on three.
TEST(EnvelopeThreads, ReaderSeesWholeStatesWhileTheEditorReplacesThem) {
  auto zeros = MakeEnvelope({{0, 0.0f}, {1000, 0.0f}});
  auto ones = MakeEnvelope({{0, 1.0f}, {500, 1.0f}, {1000, 1.0f}});
  ASSERT_EQ(ones->SetDefaultValue(1.0f), S_OK);
  auto envelope = MakeEnvelope();
  ASSERT_EQ(envelope->CopyFrom(zeros.Get()), S_OK);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      float value = -1.0f;
      if (envelope->GetValueAt(250, &value) != S_OK || (value != 0.0f && value != 1.0f)) ++torn;
      const auto records = Records(envelope.Get());
      const size_t expected = records.empty() ? 0 : (records[0].value == 0.0f ? 2 : 3);
      if (records.size() != expected) ++torn;
      for (const auto& record : records) {
        if (record.value != records[0].value) ++torn;
      }
    }
  });
  for (int i = 0; i < kEdits; ++i) {
    ASSERT_EQ(envelope->CopyFrom(i % 2 ? zeros.Get() : ones.Get()), S_OK);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

// Write automation: points are added at the playing position while the mix reads behind it.
TEST(EnvelopeThreads, AutomationWrittenDuringPlaybackReadsConsistently) {
  auto envelope = MakeEnvelope();
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread mix([&] {
    int64_t position = 0;
    while (!done.load()) {
      float value = -1.0f;
      // The point at the position, or the last point written so far, or the default before any.
      if (envelope->GetValueAt(position, &value) != S_OK) ++wrong;
      if (value != static_cast<float>(position) && !(value < position && value == static_cast<int64_t>(value)) &&
          value != 0.0f) {
        ++wrong;
      }
      int64_t before = 0, after = 0;
      if (envelope->GetNeighbourPoints(position, &before, &after) != S_OK || (after != -1 && after <= position)) ++wrong;
      position = (position + 7) % kEdits;
    }
  });
  for (int i = 0; i < kEdits; ++i) {
    ASSERT_EQ(envelope->InsertPoint(i, static_cast<float>(i)), S_OK);
  }
  done = true;
  mix.join();
  EXPECT_EQ(wrong.load(), 0);
  DWORD count = 0;
  ASSERT_EQ(envelope->GetPointCount(&count), S_OK);
  EXPECT_EQ(count, static_cast<DWORD>(kEdits));
}

}  // namespace
