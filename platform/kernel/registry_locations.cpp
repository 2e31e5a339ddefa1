#include "kernel/registry_locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

std::string RegistryProgramFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  std::string exe(buffer.data(), static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
}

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
  const std::string program = RegistryProgramFolder();
  if (program.rfind("/usr/", 0) == 0) return {"/etc/velnor/machine.hive", 0644, false};
  return {program + "/../etc/machine.hive", 0644, false};
}

}  // namespace vs::kernel::registry
