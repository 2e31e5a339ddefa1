// The setup launchers: a program's exit code passed on, refused command lines, and the restart check.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kernel/registry.h"
#include "setup_test_support.h"
#include "user/ui_forwarders.h"

namespace {

using vs::setup::testing::Export;
using vs::testing::TestBinary;
using vs::testing::TestPath;

using RunFn = int (*)(char*);
using CodeFn = int (*)();

// One row per launcher library; the caption must equal the string that library loads from its own
// resources.
struct Launcher {
  const char* library;
  const char* run;
  const char* caption;
};

const Launcher kLaunchers[] = {{"VsRunDriverSetup.so", "RunDriverSetup", "zDrInst.exe 起動失敗"},
                               {"VsWmRuntimeSetup.so", "RunWmRuntimeSetup", "WMAUDIOREDIST.EXE 起動失敗"}};

class SetupLauncher : public ::testing::TestWithParam<Launcher> {
 protected:
  // The export takes a writable char*, so the line is passed by value and the call gets this
  // copy's buffer.
  int Run(std::string commandLine) {
    return Export<RunFn>(GetParam().library, GetParam().run)(commandLine.data());
  }
  int ExitCode() { return Export<CodeFn>(GetParam().library, "GetExitCode")(); }
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

TEST_P(SetupLauncher, RunsTheProgramAndKeepsItsExitCode) {
  // Holds only if nothing was launched through this library earlier in the process: Export never
  // unloads it, so its stored code lives on between tests.
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(Run(Quoted(TestBinary("VsSetupExitWith")) + " 7"), 1);
  EXPECT_EQ(ExitCode(), 7);
  // Threads of the caller come and go without touching it.
  std::thread([] {}).join();
  EXPECT_EQ(ExitCode(), 7);
  // This run has no argument and exits with 0, which must replace the stored 7.
  EXPECT_EQ(Run(TestBinary("VsSetupExitWith")), 1);
  EXPECT_EQ(ExitCode(), 0);
}

TEST_P(SetupLauncher, RefusesWhatIsNotAnExecutableFileNamedByItsWholePath) {
  // Leaves 5 behind as a mark that each refused line below must not disturb.
  ASSERT_EQ(Run(Quoted(TestBinary("VsSetupExitWith")) + " 5"), 1);
  const std::string plain = TestPath("plain.exe");
  vs::testing::WriteFile(plain, "#!/bin/sh\nexit 3\n");
  // Without an execute bit the access check fails even for root.
  chmod(plain.c_str(), 0644);
  // In order: no program at all, two names that do not start with a slash, a missing file, a
  // folder, a file that is not executable, and an open quote that draws " 3" into the program's
  // name.
  const std::string lines[] = {"",
                               "VsSetupExitWith 3",
                               "./VsSetupExitWith 3",
                               TestPath("missing.exe"),
                               vs::testing::TestRoot(),
                               plain,
                               "\"" + TestBinary("VsSetupExitWith") + " 3"};
  for (const std::string& line : lines) {
    std::vector<std::pair<std::string, std::string>> boxes;
    // The hook captures this round's vector by reference, so the previous hook is put back before
    // the round ends.
    auto previous = vs::user::SetMessageBoxHook([&](const char* text, const char* caption, UINT type) {
      boxes.emplace_back(text, caption);
      EXPECT_EQ(type, MB_OK);
      return IDOK;
    });
    EXPECT_EQ(Run(line), 0) << line;
    vs::user::SetMessageBoxHook(previous);
    // A fatal check, because the next lines read boxes[0].
    ASSERT_EQ(boxes.size(), 1u) << line;
    EXPECT_EQ(boxes[0].first, line);
    EXPECT_EQ(boxes[0].second, GetParam().caption);
    EXPECT_EQ(ExitCode(), 5) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, SetupLauncher, ::testing::ValuesIn(kLaunchers),
                         [](const auto& info) { return std::string(info.param.run); });

TEST(SetupLauncherReboot, AnswersFromSessionManagerAndTheSystemsMarker) {
  auto needsReboot = Export<CodeFn>("VsWmRuntimeSetup.so", "SystemNeedsReboot");
  auto setMarker = Export<void (*)(const char*)>("VsWmRuntimeSetup.so", "VsSetRebootMarkerPath");
  const std::string marker = TestPath("reboot-required");
  // Points the check at a file in the test folder, so the machine's real restart state does not
  // matter.
  setMarker(marker.c_str());
  EXPECT_EQ(needsReboot(), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The key alone is not enough; the value has to exist.
  EXPECT_EQ(needsReboot(), 0);
  // With the literal's own terminator the array is 5 bytes, a 0 b 0 0: two strings and the closing
  // null that REG_MULTI_SZ needs.
  const char renames[] = "a\0b\0";
  ASSERT_EQ(RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(renames), sizeof renames),
            ERROR_SUCCESS);
  EXPECT_EQ(needsReboot(), 1);
  ASSERT_EQ(RegDeleteValue(key, "PendingFileRenameOperations"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(needsReboot(), 0);

  vs::testing::WriteFile(marker, "");
  EXPECT_EQ(needsReboot(), 1);
  // The path is a global of a library that stays loaded, so later tests would otherwise still look
  // at this file.
  setMarker(nullptr);
}

}  // namespace
