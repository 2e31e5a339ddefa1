/*
 * Pins down how a StreamId maps eight characters to two words and one 64-bit value, the layout of
 * the records built on it, and which codes ThrowIfFailed turns into an exception.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/stream/class_enumerator_interface.h"
#include "common/stream/class_info.h"
#include "common/stream/results.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_id.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_profile.h"
#include "streams/module_loader.h"
#include "streams/stream_manager.h"

namespace {

TEST(StreamIdTest, WordsHoldCharactersLowWordFirst) {
  constexpr StreamId id("VNREAD  ");
  // 'V', 'N', 'R' and 'E' are 0x56, 0x4E, 0x52 and 0x45; with the first in the lowest byte they
  // read 0x45524E56.
  EXPECT_EQ(id.lo, 0x45524E56u);  // "VNRE", 'V' in the lowest byte
  EXPECT_EQ(id.hi, 0x20204441u);  // "AD  "
  EXPECT_EQ(id.Text(), "VNREAD  ");
  EXPECT_EQ(StreamId::FromText("VNREAD  "), id);
  EXPECT_EQ(StreamId::FromValue(id.Value()), id);
}

TEST(StreamIdTest, ValueBytesAreTheCharactersInOrder) {
  const uint64_t value = StreamId("VNWAVR  ").Value();
  char bytes[8];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * i));
  }
  EXPECT_EQ(std::memcmp(bytes, "VNWAVR  ", 8), 0);
}

TEST(StreamIdTest, ComparesWholeWords) {
  EXPECT_TRUE(StreamId().IsBlank());
  EXPECT_EQ(StreamId(), StreamId("        "));
  EXPECT_NE(StreamId("VNREAD  "), StreamId("vnread  "));
  // Padding is part of the id: trailing zero bytes aren't the same as trailing spaces.
  EXPECT_NE(StreamId("VNSRC   "), StreamId("VNSRC\0\0\0"));
  // The same words swapped are another id.
  constexpr StreamId id("VNREAD  ");
  EXPECT_NE(StreamId(id.hi, id.lo), id);
}

TEST(StreamIdTest, RecordsKeepTheirLayout) {
  EXPECT_EQ(offsetof(StreamClassInfo, classId), 8u);
  EXPECT_EQ(offsetof(StreamClassInfo, categoryId), 16u);
  EXPECT_EQ(sizeof(HostInfo), 788u);
  EXPECT_EQ(HRESULT_FACILITY(VLS_E_NOT_TAKEN), 0x3EA);
}

TEST(StreamExceptionTest, CarriesItsCode) {
  try {
    ThrowIfFailed(VLS_E_NO_READER);
    FAIL();
  } catch (const CVsSSException& e) {
    EXPECT_EQ(e.Code(), VLS_E_NO_READER);
  }
  // 1 is a success code other than S_OK; it must be passed through, as only failures throw.
  EXPECT_EQ(ThrowIfFailed(1), 1);
}

}  // namespace
