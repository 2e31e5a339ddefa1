// The program's temporary folder from the "TempPath" setting, its refusals, and temporary names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/format/temp_files.h"
#include "common/registry/settings_store.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/tempfiles.h"
#include "testing/test_support.h"

namespace {

// The buffer starts zeroed, so a failed call gives an empty string, which the first test rules
// out.
std::string SystemTemp() {
  char buffer[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, buffer);
  return buffer;
}

// Uses lstat, so a link to a folder doesn't count as a folder.
bool IsDir(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ProgramTempFolder, WithoutTheSettingIsTheSystemFolderItself) {
  PathPair pair;
  EXPECT_EQ(std::string(GetProgramTempFolder(pair)), SystemTemp());
  EXPECT_FALSE(SystemTemp().empty());
}

TEST(ProgramTempFolder, SubFolderIsAddedAndMadePrivate) {
  const std::string base = vs::testing::TestPath("base");
  ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
  // A separator that ends the setting is kept and repeated after the sub-folder; without one the
  // result has none either.
  const struct { std::string setting; std::string folder; } cases[] = {
      {base, base + "/vn5u"},
      {base + "/", base + "/vn5u/"},
      {base + "\\", base + "\\vn5u\\"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteSettingString("Settings", "TempPath", c.setting.c_str()));
    PathPair pair;
    EXPECT_EQ(std::string(GetProgramTempFolder(pair)), c.folder);
  }
  struct stat st {};
  ASSERT_EQ(stat((base + "/vn5u").c_str(), &st), 0);
  // Only the owner has access to the sub-folder, although its parent was made with 0755.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProgramTempFolder, RefusedOrOverlongFolderFallsBackToTheSystemFolder) {
  const std::string base = vs::testing::TestPath("linked");
  ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
  const std::string elsewhere = vs::testing::TestPath("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  // The link leads to a real folder with mode 0700, so it is refused for being a link and not for
  // what it points to.
  ASSERT_EQ(symlink(elsewhere.c_str(), (base + "/vn5u").c_str()), 0);
  ASSERT_TRUE(WriteSettingString("Settings", "TempPath", base.c_str()));
  PathPair pair;
  EXPECT_EQ(std::string(GetProgramTempFolder(pair)), SystemTemp());

  // The setting has 257 characters and still fits in MAX_PATH (260); adding "/vn5u" makes 262, so
  // it is the joined path that is too long.
  const std::string longBase = "/" + std::string(MAX_PATH - 4, 'x');
  ASSERT_TRUE(WriteSettingString("Settings", "TempPath", longBase.c_str()));
  EXPECT_EQ(std::string(GetProgramTempFolder(pair)), SystemTemp());

  // A missing parent isn't made: the sub-folder can't be created.
  ASSERT_TRUE(WriteSettingString("Settings", "TempPath", (base + "/missing").c_str()));
  EXPECT_EQ(std::string(GetProgramTempFolder(pair)), SystemTemp());
  EXPECT_FALSE(IsDir(base + "/missing"));
}

TEST(ProgramTempFolder, CopyToCallerBuffer) {
  PathPair work;
  char small[4] = "abc";
  EXPECT_FALSE(GetProgramTempFolderTo(work, nullptr, 10));
  EXPECT_FALSE(GetProgramTempFolderTo(work, small, 0));
  // Four bytes can't hold the folder's path, and the call fails instead of copying a part of it.
  EXPECT_FALSE(GetProgramTempFolderTo(work, small, sizeof(small)));
  char full[MAX_PATH];
  ASSERT_TRUE(GetProgramTempFolderTo(work, full, sizeof(full)));
  EXPECT_EQ(std::string(full), SystemTemp());
}

TEST(TempFileNames, UniqueEmptyFilesWithPrefix) {
  const std::string base = vs::testing::TestPath("names");
  ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
  ASSERT_TRUE(WriteSettingString("Settings", "TempPath", base.c_str()));
  PathPair a, b;
  const std::string first = MakeTempFileName(a);
  const std::string second = MakeTempFileName(b, "ABCDE");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // rfind with position 0 tries only the start of the string, so this tests for a prefix. Of
  // "ABCDE" below, only the first three letters are expected in the name.
  EXPECT_EQ(first.rfind(base + "/vn5u/QN", 0), 0u) << first;
  EXPECT_EQ(second.rfind(base + "/vn5u/ABC", 0), 0u) << second;
  struct stat st {};
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  // The file already exists, empty, when the name is returned, which keeps the name from being
  // given out twice.
  EXPECT_EQ(st.st_size, 0);

  PathPair c;
  char dest[MAX_PATH];
  EXPECT_FALSE(MakeTempFileNameTo(c, nullptr, 10));
  EXPECT_FALSE(MakeTempFileNameTo(c, dest, 0));
  ASSERT_TRUE(MakeTempFileNameTo(c, dest, sizeof(dest)));
  EXPECT_EQ(std::string(dest), std::string(c.name));
  // Too small a destination never gets a cut name, and the file made for it is gone.
  PathPair d;
  // Starts unset, so the empty string expected below must have been written by the failing call.
  // `d` still holds the full name, which lets the test check that the file is gone.
  char tiny[8];
  EXPECT_FALSE(MakeTempFileNameTo(d, tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "");
  EXPECT_NE(access(d.name, F_OK), 0);
}

TEST(TempFileNames, WritableFolder) {
  const std::string folder = vs::testing::TestPath("writable");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_TRUE(IsWritableFolder(folder.c_str()));
  EXPECT_FALSE(IsWritableFolder((folder + "/none").c_str()));
  EXPECT_FALSE(IsWritableFolder(nullptr));
  vs::testing::WriteFile(folder + "/file", "x");
  EXPECT_FALSE(IsWritableFolder((folder + "/file").c_str()));
  // Root may write to a folder whatever its mode bits say, so the check on a 0500 folder holds
  // only for other users.
  if (geteuid() != 0) {
    const std::string locked = vs::testing::TestPath("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    EXPECT_FALSE(IsWritableFolder(locked.c_str()));
  }
}

TEST(TempFileNames, SetFilePointer64) {
  const std::string path = vs::testing::TestPath("seek");
  vs::testing::WriteFile(path, "0123456789");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The low 32 bits of this offset are zero, so losing the high half would give 0. Seeking past
  // the end of the ten-byte file is allowed.
  EXPECT_EQ(SetFilePointer64(file, int64_t{5} << 32, FILE_BEGIN), int64_t{5} << 32);
  EXPECT_EQ(SetFilePointer64(file, -2, FILE_END), 8);
  // The position is 8 after the seek above (10 - 2), so -20 would lead to -12; a position before
  // the start gives -1.
  EXPECT_EQ(SetFilePointer64(file, -20, FILE_CURRENT), -1);
  CloseHandle(file);
  EXPECT_EQ(SetFilePointer64(nullptr, 0, FILE_BEGIN), -1);
}

}  // namespace
