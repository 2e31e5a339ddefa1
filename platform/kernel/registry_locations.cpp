/*
 * Builds the path, creation mode and folder policy of the per-user and machine hives afresh on
 * each call from environment variables, the home folder and the program folder, without checking
 * that the paths exist.
 */
#include "kernel/registry_locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "kernel/modules.h"

namespace vs::kernel::registry {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, so found has to be tested as well.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

HiveLocation UserHiveLocation() {
  const std::string dir = Env("VS_REGISTRY_DIR");
  if (!dir.empty()) return {dir + "/user.hive", 0600, true};
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = HomeFolder() + "/.config";
  return {config + "/velnor/user.hive", 0600, true};
}

HiveLocation MachineHiveLocation() {
  const std::string dir = Env("VS_REGISTRY_DIR");
  if (!dir.empty()) return {dir + "/machine.hive", 0644, true};
  const std::string& program = ProgramFolder();
  // Searching backwards from position 0 makes this a prefix test: /usr/bin matches, /usrlocal/bin
  // does not.
  if (program.rfind("/usr/", 0) == 0) return {"/etc/velnor/machine.hive", 0644, false};
  return {program + "/../etc/machine.hive", 0644, false};
}

}  // namespace vs::kernel::registry
