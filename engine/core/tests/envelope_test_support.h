// Envelopes built from a list of absolute points, and their points read back.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/envelope.h"

using Points = std::vector<std::pair<int64_t, float>>;

// EXPECT_ checks are used because gtest's ASSERT_ can only return from a void function, and this
// one returns the envelope. The default empty list inserts nothing.
inline vs::com::ComPtr<IEnvelope> MakeEnvelope(const Points& points = {}) {
  vs::com::ComPtr<IEnvelope> envelope;
  EXPECT_EQ(CEnvelope::Create(nullptr, envelope.ReleaseAndGetAddressOf()), S_OK);
  for (const auto& [position, value] : points) EXPECT_EQ(envelope->InsertPoint(position, value), S_OK);
  return envelope;
}

inline std::vector<EnvelopePointRecord> Records(IEnvelope* envelope) {
  vs::com::ComPtr<IEnvelopePointEnum> points;
  EXPECT_EQ(envelope->CreatePointEnum(points.ReleaseAndGetAddressOf()), S_OK);
  std::vector<EnvelopePointRecord> records;
  // One record is reused for the whole walk and copied into the vector after each S_OK; the first
  // other result ends the list, be it the end or a failure.
  EnvelopePointRecord record{};
  while (points->Next(&record) == S_OK) records.push_back(record);
  return records;
}

inline std::vector<int64_t> Distances(IEnvelope* envelope) {
  std::vector<int64_t> distances;
  for (const auto& record : Records(envelope)) distances.push_back(record.distance);
  return distances;
}
