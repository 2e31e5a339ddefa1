/*
 * Runs the VsRegister program as a child process against small test libraries, then reads the
 * resulting registry from this process. The two sides share state through the hive folder on disk
 * and the VS_REGISTRY_DIR variable, which children inherit, so each change to the environment is
 * undone after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "testing/test_support.h"

namespace {

using vs::testing::RunChild;
using vs::testing::TestBinary;
using vs::testing::TestPath;

const std::string kTool = vs::testing::ProgramDir() + "/VsRegister";
const std::string kServer = TestBinary("VsRegtoolTestServer.so");
constexpr char kServerKey[] = "Software\\Classes\\CLSID\\{5A1E0C3B-0000-4000-8000-000000000001}\\InprocServer32";

// Points this process' registry at `folder` for the scope.
class RegistryFolder {
 public:
  // VS_REGISTRY_DIR must already be set here, as the old value is copied straight into a string
  // for the destructor to restore.
  explicit RegistryFolder(const std::string& folder) : saved_(std::getenv("VS_REGISTRY_DIR")) {
    setenv("VS_REGISTRY_DIR", folder.c_str(), 1);
  }
  ~RegistryFolder() { setenv("VS_REGISTRY_DIR", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

std::string ServerPathIn(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char value[1024] = {};
  // One byte less than the zeroed buffer, so the value stays terminated even if the stored data
  // has no final zero.
  DWORD size = sizeof value - 1;
  const LSTATUS error = RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return error ? "<none>" : value;
}

TEST(Regtool, RegistersMachineWideAndUnregisters) {
  const std::string hive = TestPath("hive");
  ASSERT_EQ(RunChild({kTool, "--hive", hive, kServer}), 0);
  {
    RegistryFolder folder(hive);
    EXPECT_EQ(ServerPathIn(HKEY_LOCAL_MACHINE, kServerKey), kServer);
    // Skipping the \"Software\\Classes\\\" prefix leaves the path as seen from HKEY_CLASSES_ROOT,
    // which must show the same registration.
    EXPECT_EQ(ServerPathIn(HKEY_CLASSES_ROOT, kServerKey + std::strlen("Software\\Classes\\")), kServer);
    EXPECT_EQ(ServerPathIn(HKEY_CURRENT_USER, kServerKey), "<none>") << "registration is machine-wide";
  }
  ASSERT_EQ(RunChild({kTool, "--hive", hive, "/u", kServer}), 0);
  RegistryFolder folder(hive);
  EXPECT_EQ(ServerPathIn(HKEY_LOCAL_MACHINE, kServerKey), "<none>");
}

// Copies the tool and its platform library into a separate bin folder, so the default hive is
// looked for in the etc folder next to it and the build's own hive is left alone.
TEST(Regtool, WithoutHiveWritesTheMachineHiveBesideTheProgramFolder) {
  namespace fs = std::filesystem;
  const fs::path root = TestPath("install");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "etc");
  for (const char* file : {"VsRegister", "VsPlatform.so"}) {
    fs::copy_file(fs::path(vs::testing::ProgramDir()) / file, root / "bin" / file);
  }
  const std::string saved = std::getenv("VS_REGISTRY_DIR");
  unsetenv("VS_REGISTRY_DIR");
  const int rc = RunChild({(root / "bin" / "VsRegister").string(), kServer});
  // Restored before the result is asserted, because a failing ASSERT returns at once and would
  // leave the variable unset for later tests.
  setenv("VS_REGISTRY_DIR", saved.c_str(), 1);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(fs::exists(root / "etc" / "machine.hive"));
  RegistryFolder folder((root / "etc").string());
  EXPECT_EQ(ServerPathIn(HKEY_LOCAL_MACHINE, kServerKey), kServer);
}

TEST(Regtool, FailuresExitNonZero) {
  const std::string hive = TestPath("hive");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // The first three cases are wrong command lines; the others get as far as resolving, loading or
  // searching the library.
  const Case cases[] = {
      {"no library", {kTool}},
      {"--hive without a folder", {kTool, "--hive"}},
      {"two libraries", {kTool, kServer, kServer}},
      {"missing library", {kTool, "--hive", hive, TestPath("missing.so")}},
      {"not a library", {kTool, "--hive", hive, TestBinary("VsRegtoolTests")}},
      {"no registration entry", {kTool, "--hive", hive, TestBinary("VsRegtoolTestNoEntry.so")}},
  };
  for (const auto& c : cases) EXPECT_NE(RunChild(c.args), 0) << c.what;
  // The child inherits this variable, which makes the test server's registration entry return an
  // error.
  setenv("VS_TEST_REGISTER_FAILS", "1", 1);
  EXPECT_NE(RunChild({kTool, "--hive", hive, kServer}), 0) << "a failing entry";
  unsetenv("VS_TEST_REGISTER_FAILS");
  RegistryFolder folder(hive);
  // None of the failed runs may leave the server's key behind.
  EXPECT_EQ(ServerPathIn(HKEY_LOCAL_MACHINE, kServerKey), "<none>");
}

}  // namespace
