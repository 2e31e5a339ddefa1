// Elementary stream scanning: picture stamps from temporal references, cuts at groups with the
// sequence header put back and time codes continued, audio frames found, stepped over and cut.
#include <gtest/gtest.h>

#include "filters/mpegmux/es_scanner.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr int32_t kFrame = 400000;  // 25 frames a second

void Append(Bytes& b, std::initializer_list<BYTE> bytes) { b.insert(b.end(), bytes); }

// A sequence header, a group and `pictures` pictures with the given temporal references.
struct Group {
  size_t sequenceAt = 0, groupAt = 0;
  std::vector<size_t> pictureAt;
};

Group AddGroup(Bytes& b, const std::vector<int>& references) {
  Group g;
  g.sequenceAt = b.size();
  Append(b, {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18});
  g.groupAt = b.size();
  Append(b, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x00, 0x00, 0x00});
  for (int t : references) {
    g.pictureAt.push_back(b.size());
    Append(b, {0x00, 0x00, 0x01, 0x00, static_cast<BYTE>(t >> 2), static_cast<BYTE>((t & 3) << 6 | 0x08)});
    b.insert(b.end(), 40, 0x55);
  }
  return g;
}

std::vector<int> InOrder(int n) {
  std::vector<int> r(n);
  for (int i = 0; i < n; ++i) r[i] = i;
  return r;
}

TEST(EsScannerTest, PictureStampsFollowTheTemporalReference) {
  Bytes b;
  const Group g = AddGroup(b, {2, 0, 1});
  VideoScanner scanner;
  scanner.frameDuration = kFrame;
  RangeCursor range;
  range.Reset({});
  const ScanResult r = scanner.Scan(b.data(), static_cast<uint32_t>(b.size()), range);
  ASSERT_EQ(r.stamps.size(), 3u);
  const int64_t pts[] = {3, 1, 2};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.stamps[i].offset, g.pictureAt[i]);
    EXPECT_EQ(r.stamps[i].pts, pts[i] * kFrame);
    EXPECT_EQ(r.stamps[i].dts, static_cast<int64_t>(i) * kFrame);
  }
  // The last three bytes could begin a start code: they wait for the next sample.
  EXPECT_EQ(r.regionStart, 0u);
  EXPECT_EQ(r.consumed, b.size() - 3);
  EXPECT_EQ(r.regionSize, r.consumed);
  // Without a range the group headers stay as they came.
  EXPECT_EQ(Bytes(b.begin() + g.groupAt + 4, b.begin() + g.groupAt + 8), (Bytes{0, 0, 0, 0}));
}

TEST(EsScannerTest, RangesCutAtGroupsAndContinueTheTimeCode) {
  // Four one-second groups, one a chunk; ranges [0, 1 s) and [2 s, 3 s).
  const MuxRangeList ranges{{0, 10000000}, {20000000, 30000000}};
  VideoScanner scanner;
  scanner.frameDuration = kFrame;
  RangeCursor range;
  range.Reset(ranges);
  std::vector<ScanResult> results;
  std::vector<Bytes> chunks(4);
  std::vector<Group> groups;
  for (Bytes& chunk : chunks) {
    groups.push_back(AddGroup(chunk, InOrder(25)));
    if (range.state == kRangePast) range.Advance(ranges);
    results.push_back(scanner.Scan(chunk.data(), static_cast<uint32_t>(chunk.size()), range));
  }
  // First range: from the start, link kept, time code 0.
  EXPECT_TRUE(results[0].entered);
  EXPECT_EQ(results[0].regionStart, groups[0].groupAt);
  EXPECT_EQ(results[0].stamps.size(), 25u);
  EXPECT_EQ(Bytes(chunks[0].begin() + groups[0].groupAt + 4, chunks[0].begin() + groups[0].groupAt + 8),
            (Bytes{0x00, 0x08, 0x00, 0x00}));
  // The group at 1 s ends it: only the sequence header in front of that group goes out.
  EXPECT_EQ(results[1].regionStart, 0u);
  EXPECT_EQ(results[1].regionSize, groups[1].groupAt);
  EXPECT_TRUE(results[1].stamps.empty());
  // Second range: enters at the 2 s group with that group's sequence header saved, the time code
  // going on from the 25 pictures placed (00:00:01:00) and the link marked broken.
  const ScanResult& second = results[2];
  EXPECT_TRUE(second.entered);
  EXPECT_EQ(second.regionStart, groups[2].groupAt);
  EXPECT_EQ(second.regionSize, chunks[2].size() - 3 - groups[2].groupAt);
  EXPECT_EQ(scanner.savedSequenceHeader, Bytes(chunks[2].begin(), chunks[2].begin() + groups[2].groupAt));
  EXPECT_EQ(Bytes(chunks[2].begin() + groups[2].groupAt + 4, chunks[2].begin() + groups[2].groupAt + 8),
            (Bytes{0x00, 0x08, 0x20, 0x20}));
  ASSERT_EQ(second.stamps.size(), 25u);
  EXPECT_EQ(second.stamps[0].offset, groups[2].pictureAt[0] - groups[2].groupAt);
  EXPECT_EQ(second.stamps[0].pts, 26LL * kFrame);
  EXPECT_EQ(second.stamps[0].dts, 25LL * kFrame);
  EXPECT_EQ(results[3].regionSize, groups[3].groupAt);
  EXPECT_EQ(scanner.picturesPlaced, 50);
  EXPECT_EQ(range.state, kRangePast);
  range.Advance(ranges);
  EXPECT_EQ(range.state, kRangeNone);
}

// Layer II, 48 kHz, 192 kbit/s: 576-byte frames of 24 ms.
void AddLayer2Frame(Bytes& b) {
  Append(b, {0xFF, 0xFD, 0xA4, 0x00});
  b.insert(b.end(), 572, 0x00);
}

TEST(EsScannerTest, MpegAudioFramesAreFoundAndRubbishSteppedOver) {
  Bytes b;
  std::vector<uint32_t> at;
  for (int i = 0; i < 5; ++i) {
    if (i == 3) b.insert(b.end(), {0xFF, 0x00, 0x12, 0xFF, 0xE0});  // not a header
    at.push_back(static_cast<uint32_t>(b.size()));
    AddLayer2Frame(b);
  }
  const uint32_t whole = static_cast<uint32_t>(b.size());
  AddLayer2Frame(b);
  b.resize(b.size() - 476);  // a frame cut short: left for the next sample
  AudioScanner scanner;
  RangeCursor range;
  range.Reset({});
  const ScanResult r = scanner.ScanMpeg(b.data(), static_cast<uint32_t>(b.size()), range);
  EXPECT_EQ(r.consumed, whole);
  EXPECT_EQ(r.regionSize, whole);
  ASSERT_EQ(r.stamps.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.stamps[i].offset, at[i]);
    EXPECT_EQ(r.stamps[i].pts, static_cast<int64_t>(i) * 240000);
  }
  EXPECT_EQ(scanner.clock, 5 * 240000);
}

TEST(EsScannerTest, AudioRangeKeepsTheFramesThatStartInsideIt) {
  Bytes b;
  for (int i = 0; i < 6; ++i) AddLayer2Frame(b);
  AudioScanner scanner;
  RangeCursor range;
  range.Reset({{480000, 960000}});  // frames 2 and 3
  const ScanResult r = scanner.ScanMpeg(b.data(), static_cast<uint32_t>(b.size()), range);
  EXPECT_TRUE(r.entered);
  EXPECT_EQ(r.regionStart, 2u * 576);
  EXPECT_EQ(r.regionSize, 2u * 576);
  ASSERT_EQ(r.stamps.size(), 2u);
  EXPECT_EQ(r.stamps[0].offset, 0u);
  EXPECT_EQ(r.stamps[0].pts, 0);
  EXPECT_EQ(r.stamps[1].offset, 576u);
  EXPECT_EQ(r.stamps[1].pts, 240000);
  EXPECT_EQ(range.state, kRangePast);
  EXPECT_EQ(r.consumed, b.size());
}

// AC-3 at 48 kHz, 80 kbit/s: 320-byte frames of 32 ms, in either byte order.
void AddAc3Frame(Bytes& b, bool swapped) {
  const size_t at = b.size();
  Append(b, {0x0B, 0x77, 0x12, 0x34, 0x0A, 0x40});
  b.insert(b.end(), 314, 0x00);
  if (swapped) {
    for (size_t i = at; i < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  }
}

TEST(EsScannerTest, Ac3FramesInEitherOrderAndBadCodesSteppedOver) {
  Bytes b;
  std::vector<uint32_t> at;
  at.push_back(0);
  AddAc3Frame(b, false);
  Append(b, {0x0B, 0x77, 0x00, 0x00, 0x26, 0x00});  // frame-size code 38
  Append(b, {0x0B, 0x77, 0x00, 0x00, 0xCA, 0x00});  // sample-rate code 3
  at.push_back(static_cast<uint32_t>(b.size()));
  AddAc3Frame(b, true);
  at.push_back(static_cast<uint32_t>(b.size()));
  AddAc3Frame(b, false);
  AudioScanner scanner;
  RangeCursor range;
  range.Reset({{320000, kOpenTime}});  // from the second frame on
  const ScanResult r = scanner.ScanAc3(b.data(), static_cast<uint32_t>(b.size()), range);
  EXPECT_EQ(r.regionStart, at[1]);
  EXPECT_EQ(r.regionSize, b.size() - at[1]);
  ASSERT_EQ(r.stamps.size(), 2u);
  EXPECT_EQ(r.stamps[0].offset, 0u);
  EXPECT_EQ(r.stamps[1].offset, at[2] - at[1]);
  EXPECT_EQ(r.stamps[1].pts, 320000);
  EXPECT_EQ(scanner.clock, 3 * 320000);
}

TEST(EsScannerTest, StagingGrowsToSixteenTimesItsSize) {
  StagingBuffer staging(100);
  const Bytes chunk(1000, 0x11);
  ASSERT_TRUE(staging.Append(chunk.data(), 1000));
  ASSERT_TRUE(staging.Append(chunk.data(), 600));
  EXPECT_FALSE(staging.Append(chunk.data(), 1));
  staging.Drop(1590);
  EXPECT_EQ(staging.Size(), 10u);
  EXPECT_TRUE(staging.Append(chunk.data(), 1000));
}

}  // namespace
