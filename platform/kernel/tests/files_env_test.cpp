/*
 * Checks reading, setting and expanding environment variables, above all the return values and the
 * last error. The two query functions differ: a successful read returns the length without the
 * terminator, while expansion counts it.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/environment.h"
#include "kernel/errors.h"

namespace {

TEST(Environment, GetSetAndBufferRules) {
  ASSERT_TRUE(SetEnvironmentVariableA("VS_TEST_VALUE", "hello"));
  char buffer[16] = "zzz";
  EXPECT_EQ(GetEnvironmentVariableA("VS_TEST_VALUE", buffer, sizeof(buffer)), 5u);
  EXPECT_STREQ(buffer, "hello");
  char small[3] = "ab";
  // The value needs 5 + 1 = 6 bytes; the three-byte buffer keeps its old text.
  EXPECT_EQ(GetEnvironmentVariableA("VS_TEST_VALUE", small, sizeof(small)), 6u);
  EXPECT_STREQ(small, "ab");
  EXPECT_EQ(GetEnvironmentVariableA("VS_TEST_VALUE", nullptr, 0), 6u);
  // An empty value keeps the variable defined, whereas the null further down removes it.
  ASSERT_TRUE(SetEnvironmentVariableA("VS_TEST_VALUE", ""));
  // An empty value and a missing variable both return 0, so the last error alone tells them apart.
  // A stale error is planted to prove that success clears it.
  SetLastError(ERROR_GEN_FAILURE);
  EXPECT_EQ(GetEnvironmentVariableA("VS_TEST_VALUE", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(SetEnvironmentVariableA("VS_TEST_VALUE", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("VS_TEST_VALUE", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetEnvironmentVariableA(nullptr, "x"));
  EXPECT_EQ(GetEnvironmentVariableA(nullptr, buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A name with '=' is a bad argument when setting, but merely not found when reading.
  EXPECT_EQ(GetEnvironmentVariableA("A=B", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(Environment, ExpandNamesLeavesUnknownOnes) {
  SetEnvironmentVariableA("VS_ROOT_DIR", "/data");
  SetEnvironmentVariableA("VS_LEAF", "vn5u");
  struct Case {
    const char* in;
    const char* out;
  };
  // Percent signs pair from the left, and an unknown name keeps both of its own. In
  // "%VS_NOT_SET%VS_LEAF%" the second sign is thus used up and VS_LEAF stays plain text; in
  // "%%VS_LEAF%" the first two signs enclose an empty name.
  const Case cases[] = {
      {"%VS_ROOT_DIR%\\%VS_LEAF%", "/data\\vn5u"},
      {"no names", "no names"},
      {"%VS_NOT_SET%\\x", "%VS_NOT_SET%\\x"},
      {"100% sure", "100% sure"},
      {"%%VS_LEAF%", "%%VS_LEAF%"},
      {"%VS_NOT_SET%VS_LEAF%", "%VS_NOT_SET%VS_LEAF%"},
      {"%VS_LEAF%%VS_LEAF%", "vn5uvn5u"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    const DWORD n = ExpandEnvironmentStringsA(c.in, buffer, sizeof(buffer));
    EXPECT_EQ(n, std::string(c.out).size() + 1) << c.in;
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
  char small[4] = "abc";
  // "/data" needs 5 + 1 = 6 bytes, more than the four available, so the buffer is left alone.
  EXPECT_EQ(ExpandEnvironmentStringsA("%VS_ROOT_DIR%", small, sizeof(small)), 6u);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(ExpandEnvironmentStringsA(nullptr, small, sizeof(small)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
