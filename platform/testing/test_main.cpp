// The main of every test program: gives the process a private folder and namespace before any
// test runs, and removes the folder afterwards. Child processes inherit the set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

bool SetUpIsolation() {
  if (std::getenv("VS_TEST_ROOT")) return false;  // a child of a test: share the parent's
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string templ = base + "/vs-test-XXXXXX";
  if (!mkdtemp(templ.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  const std::string root = templ;
  for (const char* sub : {"/tmp", "/registry", "/config", "/run"}) {
    mkdir((root + sub).c_str(), 0700);
  }
  std::random_device rd;
  std::string ns = "t" + std::to_string(getpid()) + "x" + std::to_string(rd() % 1000000);
  setenv("VS_TEST_ROOT", root.c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("VS_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("VS_NAMESPACE", ns.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("VS_AUDIO", "null", 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool owner = SetUpIsolation();
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (owner && !std::getenv("VS_KEEP_TEST_DIR")) {
    std::error_code ec;
    std::filesystem::remove_all(std::getenv("VS_TEST_ROOT"), ec);
  }
  return result;
}
