/*
 * Pins down the stored layout of a marker: little-endian fields at fixed offsets, followed by a
 * 256-byte name field from byte 28. A sample marker is written and compared byte by byte, then
 * read back. Spans that are too short and names without a terminator are covered too.
 */
#include "common/records/marker_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Every byte of the start time is different, so a swapped byte order is noticed; the negative
// values check sign extension.
MarkerRecord Sample() {
  MarkerRecord marker;
  marker.id = 3;
  marker.type = 0x102;
  marker.track = -1;
  marker.start = 0x0102030405060708ll;
  marker.end = -2;
  std::strcpy(marker.name, "Intro");
  return marker;
}

}  // namespace

TEST(MarkerRecordTest, FieldsSitAtTheirOffsetsAndReadBack) {
  // The buffer is longer than a record and filled with 0xEE, so a write past the end or a byte
  // left out becomes visible.
  std::array<BYTE, 300> bytes;
  bytes.fill(0xEE);
  MarkerRecord marker = Sample();
  marker.name[10] = 'x';  // stale bytes behind the terminator are not stored
  ASSERT_TRUE(records::WriteMarker(marker, bytes));
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4], 0x02);
  EXPECT_EQ(bytes[5], 0x01);
  EXPECT_EQ(bytes[8], 0xFF);
  EXPECT_EQ(bytes[12], 0x08);
  EXPECT_EQ(bytes[19], 0x01);
  EXPECT_EQ(bytes[20], 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[28])), "Intro");
  for (size_t i = 28 + 5; i < records::kMarkerBytes; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[records::kMarkerBytes], 0xEE);

  MarkerRecord back;
  ASSERT_TRUE(records::ReadMarker(bytes, back));
  EXPECT_EQ(back.id, 3);
  EXPECT_EQ(back.type, 0x102);
  EXPECT_EQ(back.track, -1);
  EXPECT_EQ(int64_t{back.start}, 0x0102030405060708ll);
  EXPECT_EQ(int64_t{back.end}, -2);
  EXPECT_STREQ(back.name, "Intro");
}

TEST(MarkerRecordTest, ShortSpansAreRefusedUntouched) {
  // One byte too few is enough for a refusal, and neither the span nor the marker may then be
  // partly changed.
  std::array<BYTE, records::kMarkerBytes - 1> bytes{};
  EXPECT_FALSE(records::WriteMarker(Sample(), bytes));
  for (BYTE b : bytes) EXPECT_EQ(b, 0);
  MarkerRecord kept = Sample();
  EXPECT_FALSE(records::ReadMarker(bytes, kept));
  EXPECT_STREQ(kept.name, "Intro");
}

TEST(MarkerRecordTest, AFullNameFieldIsCutOnAWholeCharacter) {
  std::array<BYTE, records::kMarkerBytes> bytes{};
  // All 256 bytes are filled, leaving no terminator in the field; the last one has to give way to
  // it, hence 255 characters.
  std::memset(&bytes[28], 'a', 256);
  MarkerRecord marker;
  ASSERT_TRUE(records::ReadMarker(bytes, marker));
  EXPECT_EQ(std::strlen(marker.name), 255u);
  // "é" (two bytes) across the field's last byte goes whole.
  bytes[28 + 254] = 0xC3;
  // Cutting at 255 would keep 0xC3 without its second byte, which is not valid UTF-8, so the
  // length drops to 254.
  bytes[28 + 255] = 0xA9;
  ASSERT_TRUE(records::ReadMarker(bytes, marker));
  EXPECT_EQ(std::strlen(marker.name), 254u);
}
