// The setup tool exports: the admin checks, replacing a shared file, and shortcuts.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "com/apartment.h"
#include "kernel/profile.h"
#include "kernel/registry.h"
#include "kernel/system_info.h"
#include "setup_test_support.h"

namespace {

using vs::setup::testing::Export;
using vs::setup::testing::PlaceCopy;
using vs::setup::testing::TestLibrary;
using vs::testing::ReadFile;
using vs::testing::TestPath;

using ReplaceFn = int (*)(const char*, const char*);
using CheckFn = int (*)();
using LinkFn = HRESULT (*)(const char*, const char*, const char*, const char*, int);

ReplaceFn Replace() { return Export<ReplaceFn>("VsSetupTools.so", "ConfirmAndReplaceFile"); }
CheckFn CheckAdmin() { return Export<CheckFn>("VsSetupTools.so", "CheckAdminPrivilege"); }
CheckFn IsAdmin() { return Export<CheckFn>("VsSetupTools.so", "IsAdministrator"); }
LinkFn Link() { return Export<LinkFn>("VsSetupTools.so", "CreateLink"); }

// ASSERT_EQ needs a function returning void, and its failure leaves only this helper, not the test
// that called it. An existing key is opened, so repeated calls do no harm.
void CreateMachineKey(const char* subKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Needs VS_REGISTRY_DIR to be set, since a string cannot be built from the null that getenv gives
// otherwise.
std::string MachineHive() { return std::string(std::getenv("VS_REGISTRY_DIR")) + "/machine.hive"; }

bool Readable(const char* subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Runs both checks in a child that has dropped to an unprivileged user: 0 each, while the keys stay
// readable, so the answer comes from the write access alone.
int ChecksAsUnprivilegedUser() {
  pid_t pid = fork();
  if (pid == 0) {
    // The group is dropped first, because after setuid the process would no longer have the right
    // to change it. The child leaves through _exit so that it does not run the test program's exit
    // handlers or flush its copied buffers.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    if (!Readable("Software") || !Readable("SOFTWARE\\Classes\\CLSID")) _exit(91);
    // Packs both answers into one exit code: 10 means only the first check passed, 1 only the
    // second, 11 both and 0 neither. The setup failures 90 and 91 lie outside these values, and a
    // child ended by a signal gives -1.
    _exit(CheckAdmin()() * 10 + IsAdmin()());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SetupAdminChecks, AnswerWhetherTheMachineHiveMayBeWritten) {
  CreateMachineKey("Software");
  CreateMachineKey("SOFTWARE\\Classes\\CLSID");
  EXPECT_EQ(CheckAdmin()(), 1);
  EXPECT_EQ(IsAdmin()(), 1);

  const std::string folder = std::getenv("VS_REGISTRY_DIR");
  // Root passes file permission checks whatever the mode bits say, so a refusal can only be seen
  // from a child that has given up root.
  if (geteuid() == 0) {
    // The child must be able to pass through both folders to reach the hive; with 0644 on the hive
    // it can then read it but not write it.
    for (const std::string& path : {vs::testing::TestRoot(), folder}) chmod(path.c_str(), 0755);
    chmod(MachineHive().c_str(), 0644);
    EXPECT_EQ(ChecksAsUnprivilegedUser(), 0);
  } else {
    chmod(MachineHive().c_str(), 0444);
    // The folder loses its write bit as well as the hive, so no new file can be put in the hive's
    // place.
    chmod(folder.c_str(), 0555);
    // These checks are not fatal, so the modes are restored below even when one fails.
    EXPECT_TRUE(Readable("Software"));
    EXPECT_EQ(CheckAdmin()(), 0);
    EXPECT_EQ(IsAdmin()(), 0);
    // Later tests and the cleanup need to write here again.
    chmod(folder.c_str(), 0700);
    chmod(MachineHive().c_str(), 0600);
  }
}

// Each row names two test libraries and their write times. The expected result also decides what
// the target and the ini file should hold afterwards.
struct ReplacementCase {
  const char* name;
  const char* source;  // test library copied as the source
  long sourceTime;
  const char* target;  // test library copied as the target; null: no target
  long targetTime;
  int result;
};

class SharedFileReplacement : public ::testing::TestWithParam<ReplacementCase> {};

std::string IniPath() { return vs::kernel::WindowsFolder() + "/wnaspi32.ini"; }

TEST_P(SharedFileReplacement, CopiesOnlyASameMakerCopyThatIsNotOlder) {
  const ReplacementCase& c = GetParam();
  // Fresh names per row: the layer keeps what it read of a file while its identity, size and time stay.
  const std::string source = TestPath(std::string(c.name) + "-source.so");
  const std::string target = TestPath(std::string(c.name) + "-target.so");
  // An ini file left by an earlier successful row would make a kept target look like a copied one.
  std::filesystem::remove(IniPath());
  PlaceCopy(c.source, source, c.sourceTime);
  if (c.target) PlaceCopy(c.target, target, c.targetTime);
  const std::string before = c.target ? ReadFile(target) : "";

  EXPECT_EQ(Replace()(source.c_str(), target.c_str()), c.result);
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole libraries; the label says
  // what differed.
  EXPECT_TRUE(ReadFile(target) == (c.result == 1 ? ReadFile(source) : before)) << "target bytes";
  char value[16] = "";
  // The empty default is what comes back when the setting was not written.
  GetPrivateProfileStringA("WINASPI32", "SUPPORT_ATAPI", "", value, sizeof value, "wnaspi32.ini");
  EXPECT_STREQ(value, c.result == 1 ? "1" : "");
  // Nothing is left beside the target.
  int files = 0;
  // The match is on the start of the name, so a leftover "-target.so.vs-new-..." temporary would
  // be counted with the target.
  for (const auto& entry : std::filesystem::directory_iterator(vs::testing::TestRoot()))
    files += entry.path().filename().string().rfind(std::string(c.name) + "-target.so", 0) == 0;
  // The condition groups as (c.target || c.result == 1) ? 1 : 0, so MissingTarget, with no target
  // but a result of 1, expects one file.
  EXPECT_EQ(files, c.target || c.result == 1 ? 1 : 0);
}

const long kOld = 1000000000, kNew = 1100000000;
// SameMakerSameTimeSameVersion pins down that ties in both time and version still copy.
// MissingTarget uses a source without version data, which is accepted because there is no target
// to compare it with.
INSTANTIATE_TEST_SUITE_P(
    Rows, SharedFileReplacement,
    ::testing::Values(ReplacementCase{"SameMakerNewer", "VsSetupSharedV2", kNew, "VsSetupSharedV1", kOld, 1},
                      ReplacementCase{"SameMakerSameTimeSameVersion", "VsSetupSharedV2", kOld, "VsSetupSharedV2", kOld, 1},
                      ReplacementCase{"AnotherMakerNewer", "VsSetupSharedOther", kNew, "VsSetupSharedV1", kOld, 0},
                      ReplacementCase{"SameMakerOlderTime", "VsSetupSharedV2", kOld, "VsSetupSharedV1", kNew, 0},
                      ReplacementCase{"SameMakerNewerTimeLowerVersion", "VsSetupSharedV1", kNew, "VsSetupSharedV2", kOld, 0},
                      ReplacementCase{"MissingTarget", "VsSetupSharedBare", kOld, nullptr, 0, 1},
                      ReplacementCase{"TargetWithoutVersion", "VsSetupSharedV2", kNew, "VsSetupSharedBare", kOld, 0},
                      ReplacementCase{"SourceWithoutVersion", "VsSetupSharedBare", kNew, "VsSetupSharedV1", kOld, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedFileReplacementInput, BadPathsFailWithoutTouchingAnything) {
  const std::string source = TestPath("source.so");
  PlaceCopy("VsSetupSharedV2", source, kNew);
  EXPECT_LT(Replace()(nullptr, source.c_str()), 0);
  EXPECT_LT(Replace()(source.c_str(), nullptr), 0);
  EXPECT_LT(Replace()("", source.c_str()), 0);
  EXPECT_LT(Replace()(source.c_str(), ""), 0);
  EXPECT_LT(Replace()(TestPath("missing.so").c_str(), TestPath("target.so").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(TestPath("target.so")));

  const std::string nowhere = TestPath("no-such-folder/target.so");
  // The target cannot be found, so this goes straight to the copy, which fails because the
  // temporary would lie in the same missing folder.
  EXPECT_LT(Replace()(source.c_str(), nowhere.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(TestPath("no-such-folder")));

  // A target that is a link: neither the link nor the file it points at changes.
  const std::string pointee = TestPath("pointee.so");
  PlaceCopy("VsSetupSharedV1", pointee, kOld);
  const std::string link = TestPath("link.so");
  std::filesystem::create_symlink(pointee, link);
  // The source is newer, of the same maker and of a higher version than the file behind the link,
  // so the refusal can only come from the target being a link.
  EXPECT_LT(Replace()(source.c_str(), link.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(ReadFile(pointee) == ReadFile(TestLibrary("VsSetupSharedV1")));
}

std::string DesktopFile(const std::string& base) { return base + ".desktop"; }

TEST(SetupCreateLink, SavesALauncherEntryThatTheDesktopAccepts) {
  const std::string link = TestPath("My Program.lnk");
  // The space in the target path is what makes the quotes in the Exec line necessary.
  ASSERT_EQ(Link()(link.c_str(), "/opt/velnor/Vs Editor", "/opt/velnor", "/opt/velnor/editor.png", 2), S_OK);
  const std::string text = ReadFile(DesktopFile(TestPath("My Program")));
  EXPECT_NE(text.find("Exec=\"/opt/velnor/Vs Editor\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=/opt/velnor\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=/opt/velnor/editor.png\n"), std::string::npos) << text;
  // The validator must be installed at this path for the test to pass.
  EXPECT_EQ(vs::testing::RunChild({"/usr/bin/desktop-file-validate", DesktopFile(TestPath("My Program"))}), 0);
}

TEST(SetupCreateLink, FailsWithoutAFileWhenComOrTheFolderOrTheTextsDoNot) {
  // This thread already joined another apartment model: CoInitialize fails.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(Link()(TestPath("com.lnk").c_str(), "/bin/true", "", "", 0), 0);
  // Balances this thread's own CoInitializeEx, so the calls below can start COM in their own
  // model.
  CoUninitialize();
  EXPECT_FALSE(std::filesystem::exists(TestPath("com.desktop")));

  // COM starts this time and the missing folder makes the save fail, giving a negative result
  // instead of 0.
  EXPECT_LT(Link()(TestPath("missing/x.lnk").c_str(), "/bin/true", "", "", 0), 0);
  EXPECT_FALSE(std::filesystem::exists(TestPath("missing")));

  const std::string longText(300, 'a');
  // 300 characters in the file name alone exceed a MAX_PATH of 260, so SaveLink stops before it
  // calls Save.
  EXPECT_LT(Link()(TestPath(longText).c_str(), "/bin/true", "", "", 0), 0);
  // The link's name is short here, so the failure has to come from the 301-character target.
  EXPECT_LT(Link()(TestPath("long-target.lnk").c_str(), ("/" + longText).c_str(), "", "", 0), 0);
  EXPECT_FALSE(std::filesystem::exists(TestPath("long-target.desktop")));
  // A null name is turned away only after the link object has been made and filled in.
  EXPECT_LT(Link()(nullptr, "/bin/true", "", "", 0), 0);
}

TEST(SetupCreateLink, LivesBesideTheLayersOwnExportOfThatName) {
  // RTLD_LOCAL keeps each library's symbols out of the global scope, and dlsym on a handle
  // searches that library and its dependencies. Both can therefore export CreateLink side by side.
  void* tools = dlopen((vs::testing::ProgramDir() + "/VsSetupTools.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* shell = dlopen((vs::testing::ProgramDir() + "/VsPlatformShell.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(tools && shell);
  auto own = reinterpret_cast<LinkFn>(dlsym(tools, "CreateLink"));
  auto layer = reinterpret_cast<int (*)(const char*, const char*, const char*, const char*, int)>(dlsym(shell, "CreateLink"));
  ASSERT_TRUE(own && layer);
  // Equal addresses would mean that one library's name had resolved to the other's function.
  EXPECT_NE(reinterpret_cast<void*>(own), reinterpret_cast<void*>(layer));
  EXPECT_EQ(own(TestPath("a.lnk").c_str(), "/bin/true", "", "", 0), S_OK);
  // The two report success differently: S_OK, which is 0, from the setup library and 1 from the
  // layer.
  EXPECT_EQ(layer(TestPath("b.lnk").c_str(), "/bin/true", "", "", 0), 1);
  // The links have different names, so equal bytes also require that a link's own name leaves no
  // trace in its text.
  EXPECT_EQ(ReadFile(TestPath("a.desktop")), ReadFile(TestPath("b.desktop")));
}

}  // namespace
