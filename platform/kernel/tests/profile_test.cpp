// INI files through GetPrivateProfileString, and the system's error texts through FormatMessage.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kernel/error_texts.h"
#include "kernel/profile.h"
#include "testing/test_support.h"

namespace {

std::string Value(const char* section, const char* key, const char* fallback, const std::string& file,
                  DWORD size = 256, DWORD* copied = nullptr) {
  std::string buffer(size, '\x7f');
  const DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file.c_str());
  if (copied) *copied = n;
  return std::string(buffer.c_str());
}

// A NUL-separated list as "a|b|c".
std::string List(const char* section, const std::string& file, DWORD size = 256, DWORD* copied = nullptr) {
  std::string buffer(size, '\x7f');
  const DWORD n = GetPrivateProfileStringA(section, nullptr, "unused", buffer.data(), size, file.c_str());
  if (copied) *copied = n;
  std::string out;
  for (DWORD i = 0; i < n; ++i) out += buffer[i] ? buffer[i] : '|';
  return out;
}

TEST(PrivateProfile, SectionsAndKeysMatchWithoutCaseAcrossLineEndsAndComments) {
  const std::string file = vs::testing::TestPath("VsSound.dat");
  vs::testing::WriteFile(file,
                         "\xEF\xBB\xBF; the help map\r\n"
                         "[Help]\r\n"
                         "1=intro.htm\r\n"
                         "  ; 2=hidden.htm\r\n"
                         " 2 =  \"quoted value\"  \r\n"
                         "Grüße=Straße/ü.htm\n"
                         "1=second entry of a name\n"
                         "[URL]\n"
                         "1=https://example.org/a\n"
                         "[help]\n"
                         "3=a later section of the same name\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Help", "1", "intro.htm"},
      {"HELP", "2", "quoted value"},
      {"help", "grüße", "Straße/ü.htm"},  // non-ASCII letters match as they stand
      {"url", "1", "https://example.org/a"},
      {"Help", "3", "none"},              // only the first of equal section names counts
      {"Help", ";", "none"},
      {"Missing", "1", "none"},
      {"URL", "9", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value(c.section, c.key, "none  ", file), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(List("Help", file), "1|2|Grüße|1|");
  EXPECT_EQ(List(nullptr, file), "Help|URL|help|");
}

TEST(PrivateProfile, CutValuesListsAndMissingFiles) {
  const std::string file = vs::testing::TestPath("cut.ini");
  vs::testing::WriteFile(file, "[A]\nkey=abcdef\nwide=aé\nother=1\n");
  DWORD n = 0;
  EXPECT_EQ(Value("A", "key", "", file, 4, &n), "abc");
  EXPECT_EQ(n, 3u) << "a cut value answers size - 1";
  EXPECT_EQ(Value("A", "wide", "", file, 3, &n), "a") << "a character is not split";
  EXPECT_EQ(List("A", file, 8, &n), "key|wi");
  EXPECT_EQ(n, 6u) << "a cut list answers size - 2";
  const std::string missing = vs::testing::TestPath("absent.ini");
  EXPECT_EQ(Value("A", "key", "default", missing, 256, &n), "default");
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Value("A", "key", nullptr, missing), "");
  char buffer[4];
  EXPECT_EQ(GetPrivateProfileStringA("A", "key", "", buffer, 0, file.c_str()), 0u);
}

TEST(FormatMessage, GivesTheTextsOfTheLayersErrorNumbersAndNoneOfOtherCodes) {
  constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  char text[512];
  // Every number the errno table gives has a text, and so does its HRESULT form.
  for (int err = 0; err < 200; ++err) {
    const DWORD error = vs::kernel::ErrorFromErrno(err);
    const DWORD n = FormatMessageA(kFlags, nullptr, error, 0, text, sizeof(text), nullptr);
    ASSERT_GT(n, 2u) << "errno " << err << " gives " << error;
    EXPECT_EQ(std::string(text + n - 2), "\r\n");
    EXPECT_EQ(FormatMessageA(kFlags, nullptr, static_cast<DWORD>(HRESULT_FROM_WIN32(error)), 0, text, sizeof(text), nullptr), n);
  }
  ASSERT_GT(FormatMessageA(kFlags, nullptr, ERROR_FILE_NOT_FOUND, 0, text, sizeof(text), nullptr), 0u);
  EXPECT_STREQ(text, "The system cannot find the file specified.\r\n");
  // Codes of other facilities and numbers without a text: the caller's next rule applies.
  for (DWORD code : {0x83EE0002u, 0x80004005u, 0x88780078u, 9999u}) {
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(kFlags, nullptr, code, 0, text, sizeof(text), nullptr), 0u) << std::hex << code;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  }
  EXPECT_EQ(FormatMessageA(kFlags, nullptr, ERROR_FILE_NOT_FOUND, 0, text, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, text, sizeof(text), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
