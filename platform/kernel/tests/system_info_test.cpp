// The system's version, its Windows and system folders, bare profile names, and the framework's
// string in a program that links the kernel library alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kernel/cstring_list.h"
#include "kernel/errors.h"
#include "kernel/profile.h"
#include "kernel/system_info.h"
#include "testing/test_support.h"

namespace {

// Resolves links and dots, and accepts a path whose last parts do not exist, so two spellings of
// one folder compare equal.
std::string Canonical(const std::string& path) { return std::filesystem::weakly_canonical(path).string(); }

// On success the call returns the length without the terminator, which the strlen check confirms.
std::string WindowsDir() {
  char buffer[4096];
  const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(n, std::strlen(buffer));
  return buffer;
}

std::string SystemDir() {
  char buffer[4096];
  const UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(n, std::strlen(buffer));
  return buffer;
}

TEST(SystemVersion, BothRecordSizesReportWindowsXpAndAnyOtherSizeIsRefused) {
  OSVERSIONINFOA info;
  // The fill makes a field that the call leaves unwritten show up as 0x5A bytes instead of a lucky
  // zero.
  std::memset(&info, 0x5A, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(OSVERSIONINFOA));
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 2600u);
  EXPECT_STREQ(info.szCSDVersion, "");

  OSVERSIONINFOEXA extended;
  std::memset(&extended, 0x5A, sizeof extended);
  extended.dwOSVersionInfoSize = sizeof extended;
  // The size field tells the call which record it was given. The cast works because the longer
  // record begins with the same fields as the shorter one.
  ASSERT_TRUE(GetVersionEx(reinterpret_cast<OSVERSIONINFOA*>(&extended)));
  EXPECT_EQ(extended.dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXA));
  EXPECT_EQ(extended.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(extended.dwBuildNumber, 2600u);
  EXPECT_EQ(extended.wServicePackMajor, 0);
  EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

  // The two valid sizes are 148 bytes (five DWORDs and 128 characters) and 156. These four are
  // zero, one below the smaller, between the two and one above the larger.
  for (DWORD size : {0u, 147u, 152u, 157u}) {
    OSVERSIONINFOEXA wrong;
    std::memset(&wrong, 0x5A, sizeof wrong);
    wrong.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&wrong))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(wrong.dwMajorVersion, 0x5A5A5A5Au) << "a refused record stays untouched";
  }
}

TEST(SystemFolders, WindowsFolderIsTheRegistryFolderOfTheTest) {
  EXPECT_EQ(Canonical(WindowsDir()), Canonical(vs::testing::TestPath("registry")));
  // Four bytes are too few for the path. The old text must survive, so the call may not leave a
  // cut path behind.
  char small[4] = "abc";
  const UINT needed = GetWindowsDirectoryA(small, sizeof small);
  EXPECT_EQ(needed, WindowsDir().size() + 1) << "a short buffer gets the size with the terminator";
  EXPECT_STREQ(small, "abc");
}

TEST(SystemFolders, InABuildTheyAreTheEtcFolderAndTheProgramFoldersSystem) {
  const std::string saved = std::getenv("VS_REGISTRY_DIR");
  // Without the variable the Windows folder falls back to the etc folder of the build. The
  // variable is put back right after the single call and before the checks, so a failure here
  // cannot disturb later tests.
  unsetenv("VS_REGISTRY_DIR");
  const std::string windows = WindowsDir();
  setenv("VS_REGISTRY_DIR", saved.c_str(), 1);
  // With a program folder of build/bin this gives build, so the expected folders are build/etc and
  // build/bin/system.
  const std::string build = std::filesystem::path(vs::testing::ProgramDir()).parent_path().string();
  EXPECT_EQ(Canonical(windows), Canonical(build + "/etc"));
  EXPECT_EQ(windows.find(".."), std::string::npos) << windows;
  EXPECT_EQ(Canonical(SystemDir()), Canonical(vs::testing::ProgramDir() + "/system"));
  // Comparing the raw answer with its canonical form fails if a dot part or a link is left in it.
  EXPECT_EQ(SystemDir(), Canonical(SystemDir())) << "no relative part";
}

TEST(SystemFolders, BareProfileNamesResolveInTheWindowsFolder) {
  // The file is written by its full path and read below by its bare name, so a match proves where
  // the bare name leads.
  vs::testing::WriteFile(vs::testing::TestPath("registry/Drives.ini"), "[CDR DRIVE0]\r\nINQUERY=ABC\r\n");
  char value[64] = {};
  EXPECT_EQ(GetPrivateProfileStringA("CDR DRIVE0", "INQUERY", "", value, sizeof value, "Drives.ini"), 3u);
  EXPECT_STREQ(value, "ABC");
  // A missing key yields the caller's default.
  EXPECT_EQ(GetPrivateProfileIntA("CDR DRIVE0", "Missing", 48, "Drives.ini"), 48u);

  ASSERT_TRUE(WritePrivateProfileStringA("CDR DRIVE1", "INQUERY", "DEF", "Drives.ini"));
  // Reads the file directly, not through the profile calls, to show that the write reached the
  // same folder.
  EXPECT_NE(vs::testing::ReadFile(vs::testing::TestPath("registry/Drives.ini")).find("DEF"), std::string::npos);

  // A name with a folder keeps it.
  const std::string full = vs::testing::TestPath("tmp/Other.ini");
  vs::testing::WriteFile(full, "[S]\nk=full\n");
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", value, sizeof value, full.c_str()), 4u);
  // The bare name is looked up in the Windows folder, not in tmp, so the default comes back. Both
  // "full" and "none" have four characters, so only the string comparison below tells the two
  // results apart.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "none", value, sizeof value, "Other.ini"), 4u);
  EXPECT_STREQ(value, "none");
}

TEST(KernelStrings, StringAndListWorkWithoutTheUserInterfaceLibrary) {
  CString text("Drive");
  text += " 1";
  text.AppendFormat(" %d", 2);
  EXPECT_EQ(text, "Drive 1 2");
  EXPECT_EQ(text.Mid(6), "1 2");

  // The 10 is a block size, not a length: the list starts empty and index 0 finds nothing.
  CStringList list(10);
  EXPECT_EQ(list.FindIndex(0), nullptr);
  list.AddTail("a");
  list.AddTail(CString("b"));
  list.AddTail("");
  ASSERT_EQ(list.GetCount(), 3);
  POSITION second = list.FindIndex(1);
  ASSERT_NE(second, nullptr);
  for (int i = 0; i < 50; ++i) list.AddTail("more");  // positions survive growth
  EXPECT_EQ(list.GetAt(second), "b");
  list.SetAt(second, "B");
  EXPECT_EQ(list.GetAt(list.FindIndex(1)), "B");
  EXPECT_EQ(list.FindIndex(-1), nullptr);
  // Three first entries and 50 more make 53, so the last valid index is 52.
  EXPECT_EQ(list.FindIndex(53), nullptr);
  EXPECT_THROW(list.GetAt(nullptr), std::out_of_range);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  // A position kept from before RemoveAll must be refused, not followed to an entry that is gone.
  EXPECT_THROW(list.GetAt(second), std::out_of_range);
}

}  // namespace
