/*
 * Checks the conversions of a GUID to and from text and bytes, and the creation of new ones. The
 * tests run the COM functions, which take UTF-16, beside the vs::com helpers, which take narrow
 * strings, and expect the same result from both. Failure cases fill the target or buffer with
 * known contents first, so that a stray write is noticed. The last test uses fresh GUIDs as hash
 * set keys, which ties equality and hashing together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "com/guid.h"
#include "com/stream.h"
#include "com/task_memory.h"

namespace {

// Turns each byte into one UTF-16 unit, which is right only for ASCII, as all the texts here are.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// All sixteen bytes differ, so a swapped or misplaced byte changes the result.
constexpr GUID kSample = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

TEST(Guid, FormatAndParseRoundTrip) {
  struct Case {
    GUID guid;
    const char* text;
  };
  const Case cases[] = {
      {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {IID_IStream, "{0000000C-0000-0000-C000-000000000046}"},
      {IID_ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
      {kSample, "{01020304-0506-0708-090A-0B0C0D0E0F10}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vs::com::GuidToString(c.guid), c.text);
    OLECHAR buffer[40];
    // The count returned includes the terminator: 38 characters and one zero make 39.
    ASSERT_EQ(StringFromGUID2(c.guid, buffer, 40), 39);
    EXPECT_EQ(std::u16string(buffer), Wide(c.text));

    CLSID parsed{};
    ASSERT_EQ(CLSIDFromString(buffer, &parsed), S_OK);
    EXPECT_EQ(parsed, c.guid);
    IID iid{};
    ASSERT_EQ(IIDFromString(buffer, &iid), S_OK);
    EXPECT_EQ(iid, c.guid);

    std::string lower = c.text;
    // Lower-case digits must parse to the same value. The cast to unsigned char matters because
    // tolower is undefined for negative values other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    GUID fromLower{};
    ASSERT_TRUE(vs::com::ParseGuid(lower, &fromLower));
    EXPECT_EQ(fromLower, c.guid);
  }
}

TEST(Guid, MalformedTextIsRefusedAndLeavesTheTargetAlone) {
  const char* cases[] = {
      "",
      "01020304-0506-0708-090A-0B0C0D0E0F10",     // no braces
      "{01020304-0506-0708-090A-0B0C0D0E0F1}",    // one digit short
      "{01020304-0506-0708-090A-0B0C0D0E0F100}",  // one digit too many
      "{01020304-0506-0708-090A-0B0C0D0E0F10} ",  // trailing text
      "{0102030G-0506-0708-090A-0B0C0D0E0F10}",   // not hex
      "{01020304+0506-0708-090A-0B0C0D0E0F10}",   // wrong separator
      "{0102030-40506-0708-090A-0B0C0D0E0F10}",   // separator moved
      "{01020304-0506-0708-090A0-B0C0D0E0F10}",   // separator moved in the last group
      "(01020304-0506-0708-090A-0B0C0D0E0F10)",   // wrong brackets
      "{01020304-0506-0708-090A-0B0C0D0E0F1 }",   // blank in place of a digit
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::u16string wide = Wide(text);
    CLSID clsid = kSample;
    // The same bad text gives a different error from each function: CO_E_CLASSSTRING here,
    // E_INVALIDARG from IIDFromString.
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, kSample);
    IID iid = kSample;
    EXPECT_EQ(IIDFromString(wide.c_str(), &iid), E_INVALIDARG);
    EXPECT_EQ(iid, kSample);
    GUID guid = kSample;
    EXPECT_FALSE(vs::com::ParseGuid(text, &guid));
    EXPECT_EQ(guid, kSample);
  }
  CLSID clsid = kSample;
  // Null text is not an error for CLSIDFromString: it succeeds and yields the null CLSID, unlike
  // the empty string in the table.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NULL);
  EXPECT_EQ(CLSIDFromString(u"{01020304-0506-0708-090A-0B0C0D0E0F10}", nullptr), E_INVALIDARG);
}

TEST(Guid, StringBuffersFollowTheSizeRule) {
  OLECHAR buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // One unit short of the 39 needed, so nothing at all may be written, not even a truncated text.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 40), 0);
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  // In a buffer of exactly 39 the terminator takes the last index, 38, and the filler at 39 must
  // survive.
  EXPECT_EQ(buffer[38], 0);
  EXPECT_EQ(buffer[39], u'#');

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{01020304-0506-0708-090A-0B0C0D0E0F10}");
  CoTaskMemFree(text);
}

TEST(Guid, WireFormIsLittleEndianFieldByField) {
  // The first three fields are each reversed, so 0x01020304 becomes 04 03 02 01 and 0x0506 becomes
  // 06 05. The last eight bytes are an array and keep their order.
  const BYTE expected[16] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,
                             0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  BYTE bytes[16];
  vs::com::GuidToBytes(kSample, bytes);
  EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
  // Holds only on a little-endian machine.
  EXPECT_EQ(std::memcmp(&kSample, expected, 16), 0);  // the in-memory record is the same bytes
  EXPECT_EQ(vs::com::GuidFromBytes(expected), kSample);
}

TEST(Guid, CreatedGuidsAreRandomVersion4AndWorkAsKeys) {
  std::unordered_set<GUID> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The version is the top four bits of Data3: 0x4ABC shifted right by 12 gives 4.
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The variant is the top two bits, which must be 10, so this byte lies between 0x80 and 0xBF.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    EXPECT_TRUE(seen.insert(g).second);
  }
  // Finding each key again requires that equal GUIDs hash equally.
  for (const GUID& g : seen) EXPECT_EQ(seen.count(g), 1u);
  EXPECT_EQ(seen.count(GUID_NULL), 0u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
