/*
 * Checks file searches at two levels: the pattern matcher on plain strings, then whole searches in
 * a small folder made for each test. The Find helper runs a search from FindFirstFileA through
 * FindNextFileA to FindClose and hands back the names with the error that ended it. The last test
 * calls the functions directly to look at the record, the life of the handle and bad arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "kernel/errors.h"
#include "kernel/find.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "testing/test_support.h"

namespace {

using vs::kernel::MatchFindPattern;

TEST(FindPattern, PlatformWildcardRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.at.all", true},
      {"*.*", "plain", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".profile", true},
      {"*.dll", "A.DLL", true},
      {"*.dll", "VsFxGain.dll", true},
      {"*.dll", "a.dll.bak", false},
      {"*.dll", "dll", false},
      {"*.wav", "take.WAV", true},
      {"*.wav", "take.wave", false},
      {"a*.wav", "Abc.wav", true},
      {"a*.wav", "b.wav", false},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"take?.wav", "take1.wav", true},
      {"take?.wav", "take12.wav", false},
      {"take??.wav", "take1.wav", true},
      {"?", "", true},
      {"?", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"setting.ini", "SETTING.INI", true},
      {"setting.ini", "setting.ini2", false},
      {"*ab*", "xxABxx", true},
      {"*ab*", "xxAxBx", false},
      {"Ä*.txt", "äpfel.TXT", true},
      {"*.ПЕСНЯ", "a.песня", true},
      {"é.wav", "e.wav", false},
      {"file.*", "file", true},
      {"file.*", "file.txt", true},
      {"file.*", "files.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchFindPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// The folder holds two wave names in different case, one other extension, one name without a dot
// and a subfolder with a dot, so the patterns below each separate some of them.
class FindInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vs::testing::TestPath("find");
    // mkdir fails on an existing folder, so the setup relies on TestPath giving a place where
    // "find" is not there yet.
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    // The content is five bytes long, which the size check in the attribute test relies on.
    for (const char* name : {"One.WAV", "two.wav", "three.mp3", "README"}) vs::testing::WriteFile(folder_ + "/" + name, "12345");
    ASSERT_EQ(mkdir((folder_ + "/sub.dir").c_str(), 0700), 0);
  }

  // Every name the pattern finds, with the last error after the search ends.
  std::set<std::string> Find(const std::string& pattern, DWORD& endError) {
    // A set makes the result independent of the order in which the folder is read.
    std::set<std::string> names;
    WIN32_FIND_DATA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    // No handle was opened here, so there is nothing to close, and the error tells why the search
    // found nothing.
    if (h == INVALID_HANDLE_VALUE) {
      endError = GetLastError();
      return names;
    }
    // FindFirstFileA has already filled the record with the first match, so it is stored before
    // the next one is requested.
    do {
      names.insert(data.cFileName);
    } while (FindNextFileA(h, &data));
    // The error is read before FindClose, which might change it.
    endError = GetLastError();
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  std::string folder_;
};

TEST_F(FindInFolder, ListsMatchesWithEitherSeparator) {
  DWORD end = 0;
  // The names come back in their stored case, although "*.wav" matched "One.WAV" without regard to
  // it.
  EXPECT_EQ(Find(folder_ + "\\*.wav", end), (std::set<std::string>{"One.WAV", "two.wav"}));
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(Find(folder_ + "/*.*", end),
            (std::set<std::string>{".", "..", "One.WAV", "two.wav", "three.mp3", "README", "sub.dir"}));
  // A folder without a match and a missing folder both give no names; the error is what separates
  // them.
  EXPECT_EQ(Find(folder_ + "/*.ogg", end), std::set<std::string>{});
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Find(folder_ + "/missing/*.*", end), std::set<std::string>{});
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A name without wildcards finds that entry: the way callers ask whether a folder exists.
  EXPECT_EQ(Find(vs::testing::TestRoot() + "\\FIND", end), std::set<std::string>{"find"});
}

TEST_F(FindInFolder, ReportsAttributesSizeAndTime) {
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFileA((folder_ + "/three.mp3").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_STREQ(data.cAlternateFileName, "");
  WIN32_FILE_ATTRIBUTE_DATA byName;
  // The time is compared with that of a second function, because the moment at which the file was
  // written is not known here.
  ASSERT_TRUE(GetFileAttributesExA((folder_ + "/three.mp3").c_str(), GetFileExInfoStandard, &byName));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, byName.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, byName.ftLastWriteTime.dwHighDateTime);
  // The pattern names a single file, so the second request already ends the search.
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  // A find handle is closed by FindClose only, and once.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  h = FindFirstFileA((folder_ + "/sub.*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The mask lets the subfolder carry further attribute bits.
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

  EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FindFirstFileA((folder_ + "/*").c_str(), nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Nothing follows the last separator, so there is no name to look for; the folder itself is not
  // reported.
  EXPECT_EQ(FindFirstFileA((folder_ + "/").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
