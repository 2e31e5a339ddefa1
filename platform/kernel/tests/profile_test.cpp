// INI files through GetPrivateProfileString, and the system's error texts through FormatMessage.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/error_texts.h"
#include "kernel/profile.h"
#include "testing/test_support.h"

namespace {

// The buffer has exactly `size` bytes, filled with 0x7F beforehand, so a terminator the call left
// out shows up as stray characters in the result. The returned string ends at the first NUL, while
// `copied` receives the count the call answered, which lets a test check the two separately.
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
  // A null key asks for the names of the keys in a section, and a null section for the names of
  // the sections. Finding nothing would bring the fallback "unused" into the result.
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
    // The fallback ends in two blanks but the cases expect a plain "none": trailing blanks of a
    // default are cut off.
    EXPECT_EQ(Value(c.section, c.key, "none  ", file), c.expected) << c.section << "/" << c.key;
  }
  // Both entries named 1 are listed, although a lookup of 1 answers the first, intro.htm. Key 3
  // belongs to the second [help], so it is missing here, while that section's own name still
  // stands in the list of sections.
  EXPECT_EQ(List("Help", file), "1|2|Grüße|1|");
  EXPECT_EQ(List(nullptr, file), "Help|URL|help|");
}

TEST(PrivateProfile, CutValuesListsAndMissingFiles) {
  const std::string file = vs::testing::TestPath("cut.ini");
  vs::testing::WriteFile(file, "[A]\nkey=abcdef\nwide=aé\nother=1\n");
  DWORD n = 0;
  EXPECT_EQ(Value("A", "key", "", file, 4, &n), "abc");
  EXPECT_EQ(n, 3u) << "a cut value answers size - 1";
  // é takes two bytes in UTF-8. Size 3 leaves two bytes beside the terminator, room for a and half
  // of é, so the cut moves back to a alone.
  EXPECT_EQ(Value("A", "wide", "", file, 3, &n), "a") << "a character is not split";
  // Eight bytes less the two NULs that close a list leave six for the names: k, e, y, a NUL, w and
  // i.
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

std::string Contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PrivateProfile, IntegersReadAsDecimalTextWithTheirDefaults) {
  const std::string file = vs::testing::TestPath("setting.ini");
  vs::testing::WriteFile(file, "[StreamProperty]\nCh=2\nFs= 44100 \nNeg=-7\nText=abc\nMixed=12ab\nEmpty=\n");
  struct Case {
    const char* key;
    INT fallback;
    UINT expected;
  };
  // The default stands in for a missing key or file, not for text without digits: Text and Empty
  // give 0 although 9 was offered. Digits count up to the first other character, so 12ab gives 12,
  // and -7 comes back as the unsigned 4294967289.
  const Case cases[] = {{"ch", 9, 2},    {"FS", 9, 44100},  {"Neg", 9, static_cast<UINT>(-7)}, {"Text", 9, 0},
                        {"Mixed", 9, 12}, {"Empty", 9, 0},  {"Missing", 5, 5}};
  for (const Case& c : cases) EXPECT_EQ(GetPrivateProfileIntA("streamproperty", c.key, c.fallback, file.c_str()), c.expected) << c.key;
  EXPECT_EQ(GetPrivateProfileIntA("Other", "Ch", 100, file.c_str()), 100u);
  EXPECT_EQ(GetPrivateProfileIntA("StreamProperty", "Ch", 1, vs::testing::TestPath("none.ini").c_str()), 1u);
}

TEST(PrivateProfile, WritesEditOneKeyAndKeepTheRest) {
  const std::string file = vs::testing::TestPath("edit.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("StreamProperty", "Ch", "2", file.c_str())) << "a new file";
  ASSERT_TRUE(WritePrivateProfileStringA("TableProperty", "FrameSize", "4096", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("StreamProperty", "Fs", "44100", file.c_str()));
  EXPECT_EQ(Contents(file), "[StreamProperty]\r\nCh=2\r\nFs=44100\r\n[TableProperty]\r\nFrameSize=4096\r\n");
  // Comments, blank lines and other keys stay; names match without case.
  vs::testing::WriteFile(file, "; kept\n[a]\nX=1\n\nY = 2\n\n[B]\nZ=3\n");
  // The key is found as Y and rewritten as y=20, in the call's spelling and without the blanks. W
  // then lands after the last entry of [a], before the blank line, and a null value removes Z but
  // leaves the [B] line. The rewrite turns bare LF into CRLF.
  ASSERT_TRUE(WritePrivateProfileStringA("A", "y", "20", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("a", "W", "4", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("b", "Z", nullptr, file.c_str()));
  EXPECT_EQ(Contents(file), "; kept\r\n[a]\r\nX=1\r\n\r\ny=20\r\nW=4\r\n\r\n[B]\r\n");
  // The rewritten file keeps the old one's permissions.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A null key removes the whole section with its blank lines; the comment above [a] belongs to no
  // section and stays.
  ASSERT_TRUE(WritePrivateProfileStringA("a", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Contents(file), "; kept\r\n[B]\r\n");
  char value[16];
  GetPrivateProfileStringA("a", "X", "gone", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "gone");
  // Only the file itself is in the folder afterwards: the temporary name was renamed over it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
    files += entry.path().filename().string().rfind(".ini.", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(files, 0u);
}

TEST(PrivateProfile, ASymbolicLinkIsNeverWrittenThrough) {
  const std::string target = vs::testing::TestPath("target.ini");
  const std::string link = vs::testing::TestPath("link.ini");
  vs::testing::WriteFile(target, "[s]\nk=1\n");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(target, link);
  // The write is refused at the link itself: the target keeps its text, and the link is neither
  // followed nor replaced by a regular file.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "2", link.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Contents(target), "[s]\nk=1\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(PrivateProfile, AKilledWriterLeavesTheOldOrTheNewFile) {
  const std::string file = vs::testing::TestPath("killed.ini");
  const std::string big(20000, 'v');
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "old", file.c_str()));
  const std::string oldText = Contents(file);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child has no way out of this loop, so it cannot return into the test runner; the
      // parent's SIGKILL ends it.
      for (;;) {
        WritePrivateProfileStringA("s", "k", big.c_str(), file.c_str());
        WritePrivateProfileStringA("s", "k", "old", file.c_str());
      }
    }
    // The delay grows from 200 to 5900 microseconds over the 20 rounds, so the kills fall at
    // different points of a write. waitpid has to come before the read, or the child might still
    // be writing.
    usleep(static_cast<useconds_t>(200 + round * 300));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string now = Contents(file);
    EXPECT_TRUE(now == oldText || now == "[s]\r\nk=" + big + "\r\n") << "round " << round << ": " << now.size() << " bytes";
  }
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
    // The HRESULT form of error 2 is 0x80070002; it has to lead to a text of the same length as
    // the bare number.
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
