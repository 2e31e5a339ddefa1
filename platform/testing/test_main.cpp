// The main of every test program: gives the process a private folder and namespace and pins what it
// would otherwise take from the machine (fonts, the user's folders, locale, time zone, display and
// sound servers) before any test runs, and removes the folder afterwards. Child processes inherit
// the set-up.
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
  for (const char* sub : {"/tmp", "/registry", "/config", "/run", "/home", "/data", "/cache", "/state"}) {
    mkdir((root + sub).c_str(), 0700);
  }
  std::random_device rd;
  std::string ns = "t" + std::to_string(getpid()) + "x" + std::to_string(rd() % 1000000);
  setenv("VS_TEST_ROOT", root.c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("VS_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
  setenv("XDG_CONFIG_DIRS", "/etc/xdg", 1);
  setenv("VS_NAMESPACE", ns.c_str(), 1);
  // Fonts: only those the project installs, whatever else the machine has.
  setenv("FONTCONFIG_FILE", VS_FONTCONFIG_FILE, 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("TZ", "UTC", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No JACK server answers to this name; a test that wants one starts its own.
  setenv("VS_JACK_SERVER", ("vs_none_" + ns).c_str(), 1);
  setenv("VS_AUDIO", "null", 0);
  for (const char* name :
       {"FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC",
        "LC_TIME", "LC_COLLATE", "LC_MONETARY", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
        "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
        "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "JACK_DEFAULT_SERVER", "JACK_PROMISCUOUS_SERVER",
        "PULSE_SERVER", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "ALSA_CONFIG_PATH"}) {
    unsetenv(name);
  }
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
