/*
 * Checks the path string helpers and the Win32-style folder calls. The helpers run on literal text
 * from a table, while the folder calls act on real folders below the test root and on the current
 * folder, which the whole process shares. Failures are judged by both the return value and the
 * last error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kernel/errors.h"
#include "kernel/paths.h"
#include "testing/test_support.h"

namespace {

using namespace vs::kernel;

TEST(Paths, HelpersAcceptBothSeparators) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  };
  // Only the last dot of the name starts an extension, and neither a leading dot nor one in a
  // folder does. A path ending in a separator has an empty name, and repeated separators count as
  // one.
  const Case cases[] = {
      {"a\\b\\take.wav", "a/b", "take.wav", ".wav"},
      {"a/b.d/noext", "a/b.d", "noext", ""},
      {"/x", "/", "x", ""},
      {"take.tar.gz", "", "take.tar.gz", ".gz"},
      {"dir\\", "dir", "", ""},
      {"a//b", "a", "b", ""},
      {".profile", "", ".profile", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
  }
  // Joining leaves a single separator between the parts, but an empty part adds none and removes
  // none.
  EXPECT_EQ(JoinPath("C\\temp\\", "\\vn5u"), "C/temp/vn5u");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("a/", ""), "a/");
  // "b" and ".." cancel out and the trailing separator is kept; at the root ".." has nowhere to
  // go.
  EXPECT_EQ(AbsolutePath("/a/./b/../c\\"), "/a/c/");
  EXPECT_EQ(AbsolutePath("/../.."), "/");
}

TEST(Paths, FullPathAndCurrentFolder) {
  const std::string root = vs::testing::TestRoot();
  ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
  char buffer[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof(buffer), buffer);
  ASSERT_GT(n, 0u);
  char resolved[PATH_MAX];
  // The current folder is reported with symbolic links resolved, so the root must be resolved too
  // before comparing.
  ASSERT_NE(realpath(root.c_str(), resolved), nullptr);
  EXPECT_EQ(std::string(buffer, n), resolved);
  // Too small: the size needed with the terminator, and nothing written.
  buffer[0] = 'Z';
  // Success returns the length without the terminator; a buffer that is too small returns the size
  // with it, hence n + 1.
  EXPECT_EQ(GetCurrentDirectoryA(3, buffer), n + 1);
  EXPECT_EQ(buffer[0], 'Z');
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), n + 1);

  char* filePart = nullptr;
  // "sub" does not exist: the path is worked out as text, without looking at the disk.
  n = GetFullPathNameA("sub\\..\\take.wav", sizeof(buffer), buffer, &filePart);
  EXPECT_EQ(std::string(buffer, n), std::string(resolved) + "/take.wav");
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "take.wav");
  // The extra 3 are the slash, the "x" and the terminator.
  EXPECT_EQ(GetFullPathNameA("x", 0, nullptr, nullptr), std::string(resolved).size() + 3);
  EXPECT_EQ(GetFullPathNameA(nullptr, sizeof(buffer), buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Unlike GetFullPathNameA, this call needs the file to exist.
  EXPECT_EQ(GetLongPathNameA("missing.wav", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  vs::testing::WriteFile(root + "/here.wav", "");
  EXPECT_EQ(GetShortPathNameA("here.wav", buffer, sizeof(buffer)), 8u);
  EXPECT_STREQ(buffer, "here.wav");
}

TEST(Paths, CreateAndRemoveFolders) {
  const std::string a = vs::testing::TestPath("made"), inner = a + "\\inner";
  EXPECT_TRUE(CreateDirectoryA(a.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(a.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA((a + "/no/parent").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(CreateDirectoryA(inner.c_str(), nullptr));
  // Fails because "inner" is still inside; the order of creation and removal matters for these
  // checks.
  EXPECT_FALSE(RemoveDirectoryA(a.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  vs::testing::WriteFile(a + "/file", "");
  EXPECT_FALSE(RemoveDirectoryA((a + "/file").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(SetCurrentDirectoryA((a + "/missing").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryA(inner.c_str()));
  EXPECT_FALSE(CreateDirectoryA(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(RemoveDirectoryA(""));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
