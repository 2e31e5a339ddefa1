/*
 * Checks the private temporary folder, the temporary file names made in it, and the volume
 * queries, with real files, links and modes. Several tests put links or wrong modes in place first
 * and then look at what the calls did on disk. The replacement folder and the number counter live
 * as long as the process, so what one call leaves behind shapes the next. TMPDIR must be set,
 * since its value goes straight into a std::string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/tempfiles.h"
#include "testing/test_support.h"

namespace {

using vs::testing::TestPath;

// A result of sizeof(buffer) or more is the size needed, not a length. Both that case and failure
// become an empty string.
std::string TempPath() {
  char buffer[MAX_PATH];
  DWORD n = GetTempPathA(sizeof(buffer), buffer);
  return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

// lstat reports on a link itself and not on its target. A missing path gives 0, which the tests
// use to show that no file was made.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(TempFiles, TempPathIsPrivatePerUser) {
  // The folder code drops trailing separators from TMPDIR and ignores a relative value, so this
  // comparison needs an absolute path without a final '/'.
  const std::string expected = std::string(getenv("TMPDIR")) + "/vs-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(TempPath(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
  // A folder of ours left too open is narrowed.
  ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
  EXPECT_EQ(TempPath(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
  // Buffer rules: too small gives the size needed, nothing written.
  char small[4] = "abc";
  EXPECT_EQ(GetTempPathA(sizeof(small), small), expected.size() + 1);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(GetTempPathA(0, nullptr), expected.size() + 1);
}

// The symlink call below fails if the per-user folder exists already, so the test needs a TMPDIR
// in which no earlier call has made it.
TEST(TempFiles, PlantedLinkAtTempFolderIsNotFollowed) {
  const std::string target = TestPath("attacker");
  // The target is an ordinary writable folder, so a followed link would leave a file in it, and
  // the rmdir further down would fail.
  ASSERT_EQ(mkdir(target.c_str(), 0777), 0);
  const std::string planted = std::string(getenv("TMPDIR")) + "/vs-" + std::to_string(geteuid());
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  const std::string path = TempPath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path, planted + "/");
  // rfind with start 0 can match only at the beginning, so a result of 0 means that the path
  // starts with the planted name and a dash.
  EXPECT_EQ(path.rfind(planted + "-", 0), 0u) << path;
  EXPECT_EQ(ModeOf(path), 0700u);
  char name[MAX_PATH];
  ASSERT_NE(GetTempFileNameA(path.c_str(), "QN", 0, name), 0u);
  EXPECT_EQ(std::string(name).rfind(path, 0), 0u);
  // Nothing went into the link's target, and the fallback stays the same for the process.
  EXPECT_EQ(rmdir(target.c_str()), 0);
  EXPECT_EQ(TempPath(), path);
}

TEST(TempFiles, NamesAreUniquePrivateAndCreated) {
  const std::string folder = TempPath();
  std::set<std::string> names;
  std::set<UINT> numbers;
  // The files stay on disk, so later rounds must also get past the names of earlier ones.
  for (int i = 0; i < 300; ++i) {
    char name[MAX_PATH];
    UINT number = GetTempFileNameA(folder.c_str(), "VnWave", 0, name);
    ASSERT_NE(number, 0u);
    numbers.insert(number);
    names.insert(name);
    ASSERT_EQ(ModeOf(name), 0600u) << name;
    // The number has at most four hex digits, because the search keeps the low 16 bits; with the
    // terminator it fits in eight bytes.
    char hex[8];
    snprintf(hex, sizeof(hex), "%X", number);
    // "VnWave" is cut to its first three bytes.
    EXPECT_EQ(std::string(name), folder + "VnW" + hex + ".TMP");
  }
  EXPECT_EQ(names.size(), 300u);
  EXPECT_EQ(numbers.size(), 300u);
  // A given number only makes the name.
  char name[MAX_PATH];
  // The full number comes back although the name holds only its low 16 bits, ABCD. A null prefix
  // adds nothing.
  EXPECT_EQ(GetTempFileNameA(folder.c_str(), nullptr, 0x1ABCD, name), 0x1ABCDu);
  EXPECT_EQ(std::string(name), folder + "ABCD.TMP");
  EXPECT_EQ(ModeOf(name), 0u);
  // The prefix is cut on a whole character: "aé" is three bytes, "aéb" keeps them.
  ASSERT_NE(GetTempFileNameA(folder.c_str(), "a\xC3\xA9" "b", 7, name), 0u);
  EXPECT_EQ(std::string(name), folder + "a\xC3\xA9" "7.TMP");
  // The last character would bring the prefix from two bytes to four, so it is dropped whole.
  ASSERT_NE(GetTempFileNameA(folder.c_str(), "ab\xC3\xA9", 7, name), 0u);
  EXPECT_EQ(std::string(name), folder + "ab7.TMP");
}

TEST(TempFiles, PlantedLinksAtCandidateNamesAreNeverFollowed) {
  const std::string folder = TempPath();
  const std::string victim = TestPath("victim");
  vs::testing::WriteFile(victim, "precious");
  char name[MAX_PATH];
  // The first call shows where the counter stands, which lets the test predict the names that come
  // next.
  const UINT first = GetTempFileNameA(folder.c_str(), "L", 0, name);
  ASSERT_NE(first, 0u);
  // Numbers are tried in sequence: links wait at the next names, dangling ones and live ones.
  std::set<std::string> planted;
  // With first at 0x100 the links cover L101 to L128, and the search has to pass them to reach
  // L129. The mask follows the wrap in the name maker.
  for (UINT n = first + 1; n <= first + 40; ++n) {
    char leaf[32];
    snprintf(leaf, sizeof(leaf), "L%X.TMP", n & 0xFFFF);
    // Odd numbers point at the existing file and even ones at a path that does not exist.
    const std::string target = n % 2 ? victim : TestPath("nothing-here");
    ASSERT_EQ(symlink(target.c_str(), (folder + leaf).c_str()), 0);
    planted.insert(folder + leaf);
  }
  const UINT next = GetTempFileNameA(folder.c_str(), "L", 0, name);
  ASSERT_NE(next, 0u);
  EXPECT_EQ(planted.count(name), 0u) << name;
  struct stat st;
  ASSERT_EQ(lstat(name, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(vs::testing::ReadFile(victim), "precious");
  // Creating a file through a dangling link would have made its target, so the target must still
  // be missing.
  EXPECT_NE(lstat(TestPath("nothing-here").c_str(), &st), 0);
}

TEST(TempFiles, BadArguments) {
  char name[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA(nullptr, "x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetTempFileNameA(TempPath().c_str(), "x", 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A folder that cannot be found is reported as ERROR_DIRECTORY by the name maker.
  EXPECT_EQ(GetTempFileNameA(TestPath("missing").c_str(), "x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // A component of 240 bytes is within the usual limit of 255, so the folder can be made, but with
  // the path before it and the file name after it the whole is too long for the buffer.
  const std::string deep = TestPath(std::string(240, 'd'));
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  // With number 0 the file is created before the length is checked, so the refusal has to delete
  // it; the rmdir below proves that.
  EXPECT_EQ(GetTempFileNameA(deep.c_str(), "QN", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(rmdir(deep.c_str()), 0) << "a refused name must leave no file behind";
}

TEST(TempFiles, PrivateFolderFromASetting) {
  const std::string mine = TestPath("vn5u");
  // The trailing backslash is taken as a separator and stripped, so the folder gets the plain
  // name.
  EXPECT_TRUE(vs::kernel::EnsurePrivateFolder((mine + "\\").c_str()));
  EXPECT_EQ(ModeOf(mine), 0700u);
  EXPECT_TRUE(vs::kernel::EnsurePrivateFolder(mine.c_str()));  // existing and ours
  const std::string link = TestPath("linked");
  ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
  // The link leads to a folder that was accepted a moment ago; it is refused for being a link.
  EXPECT_FALSE(vs::kernel::EnsurePrivateFolder(link.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  vs::testing::WriteFile(TestPath("plain"), "");
  EXPECT_FALSE(vs::kernel::EnsurePrivateFolder(TestPath("plain").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(vs::kernel::EnsurePrivateFolder(TestPath("no/parent").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(vs::kernel::EnsurePrivateFolder(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Giving a folder to another user takes root rights, so this part runs only then.
  if (geteuid() == 0) {
    // Another user's folder is refused.
    const std::string theirs = TestPath("theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(vs::kernel::EnsurePrivateFolder(theirs.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST(TempFiles, DiskFreeSpace) {
  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(TempPath().c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // Space open to the caller leaves out reserved blocks, so it can be less than the free space but
  // not more.
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  // A null folder asks about the current one, and null results are skipped.
  EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr));
  EXPECT_FALSE(GetDiskFreeSpaceExA(TestPath("missing/").c_str(), &available, &total, &free));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(TempFiles, VolumeFileSystemName) {
  struct Case {
    const char* kernel;
    const char* shown;
  } cases[] = {{"vfat", "FAT"}, {"msdos", "FAT"}, {"exfat", "exFAT"}, {"ntfs", "NTFS"},
               {"ntfs3", "NTFS"}, {"ext4", "EXT4"}, {"tmpfs", "TMPFS"}};
  for (const Case& c : cases) EXPECT_EQ(vs::kernel::FileSystemDisplayName(c.kernel), c.shown) << c.kernel;

  char name[32] = "x";
  // Starting from 1 shows that the zero was really written.
  DWORD serial = 1;
  ASSERT_TRUE(GetVolumeInformationA(TempPath().c_str(), nullptr, 0, &serial, nullptr, nullptr, name, sizeof name));
  // The type depends on the machine running the test, so only a non-empty name is required.
  EXPECT_NE(name[0], 0);
  EXPECT_EQ(serial, 0u);
  // One byte holds the terminator at most, and a name is never empty at that point, so the call
  // must fail.
  char tiny[1];
  EXPECT_FALSE(GetVolumeInformationA(TempPath().c_str(), nullptr, 0, nullptr, nullptr, nullptr, tiny, sizeof tiny));
  EXPECT_FALSE(GetVolumeInformationA(TestPath("missing/").c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
