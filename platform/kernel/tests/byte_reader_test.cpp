/*
 * Checks ByteReader and ByteWriter against each other and against the raw bytes. Plain calls
 * advance a position, while the At calls take an offset. A failed access sets Failed() but does
 * not block later accesses that are in range.
 */
#include "kernel/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

using vs::kernel::ByteReader;
using vs::kernel::ByteWriter;

TEST(ByteWriterTest, WritesWhatTheReaderReadsInBothOrders) {
  std::array<BYTE, 16> bytes{};
  ByteWriter writer(bytes);
  EXPECT_TRUE(writer.U16(0x1234));
  EXPECT_TRUE(writer.U32(0x89ABCDEFu));
  EXPECT_TRUE(writer.U16Be(0x1234));
  EXPECT_TRUE(writer.U32Be(0x89ABCDEFu));
  EXPECT_TRUE(writer.I16(-2));
  // The writes take 2 + 4 + 2 + 4 + 2 = 14 of 16 bytes. The big-endian fields therefore start at
  // offsets 6 and 8 with their high bytes.
  EXPECT_EQ(writer.Remaining(), 2u);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[6], 0x12);
  EXPECT_EQ(bytes[8], 0x89);

  ByteReader reader(bytes);
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  int16_t i16 = 0;
  EXPECT_TRUE(reader.U16(u16) && u16 == 0x1234);
  EXPECT_TRUE(reader.U32(u32) && u32 == 0x89ABCDEFu);
  EXPECT_TRUE(reader.U16Be(u16) && u16 == 0x1234);
  EXPECT_TRUE(reader.U32Be(u32) && u32 == 0x89ABCDEFu);
  EXPECT_TRUE(reader.I16(i16) && i16 == -2);
  EXPECT_EQ(reader.I32At(2), static_cast<int32_t>(0x89ABCDEFu));
  EXPECT_EQ(reader.U32BeAt(8), 0x89ABCDEFu);
  EXPECT_FALSE(reader.Failed());

  // A three-byte field keeps the low 24 bits and leaves its neighbours alone.
  EXPECT_TRUE(writer.U24BeAt(9, 0xFF123456u));
  EXPECT_EQ(bytes[8], 0x89);
  // Bytes 8 to 11 held 89 AB CD EF; the write at 9 turns them into 89 12 34 56. Byte 12 is still
  // the low byte of -2.
  EXPECT_EQ(reader.U32BeAt(8), 0x89123456u);
  EXPECT_EQ(reader.U24BeAt(9), 0x123456u);
  EXPECT_EQ(bytes[12], 0xFE);
}

TEST(ByteWriterTest, AccessPastTheEndFailsAndTouchesNothing) {
  std::array<BYTE, 8> bytes{};
  bytes.fill(0xAA);
  // The writer sees six of the eight bytes, and the last two show any write past its end.
  ByteWriter writer(std::span<BYTE>(bytes).first(6));
  EXPECT_TRUE(writer.U32(1));
  EXPECT_FALSE(writer.U32(2));            // two bytes left
  EXPECT_EQ(writer.Position(), 4u);
  EXPECT_FALSE(writer.U64At(0, 1));
  EXPECT_FALSE(writer.U16At(5, 1));
  EXPECT_FALSE(writer.U24BeAt(4, 1));
  // SIZE_MAX - 1 plus 4 wraps round to 2, which a plain end-offset comparison would accept.
  EXPECT_FALSE(writer.U32At(SIZE_MAX - 1, 1));  // no wrap of the offset
  EXPECT_FALSE(writer.TextAt(2, "abcdef", 8));
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(bytes[4], 0xAA);
  EXPECT_EQ(bytes[6], 0xAA);

  ByteReader reader(std::span<const BYTE>(bytes).first(6));
  EXPECT_EQ(reader.U32At(4), 0u);
  EXPECT_EQ(reader.U16At(SIZE_MAX), 0u);
  EXPECT_EQ(reader.U24BeAt(4), 0u);
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.U16At(4), 0xAAAA);
}

TEST(ByteWriterTest, TextFieldsAreTerminatedAndZeroFilled) {
  std::array<BYTE, 8> bytes{};
  bytes.fill(0xFF);
  ByteWriter writer(bytes);
  // A field of six bytes holds five characters and the terminator.
  EXPECT_TRUE(writer.TextAt(0, "abcdefghij", 6));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "abcde");
  // The shorter text has to clear the "cde" left from the first write, without reaching byte 6.
  EXPECT_TRUE(writer.TextAt(0, "ab", 6));
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[6], 0xFF);
}
