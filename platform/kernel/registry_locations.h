// Where the hive files are.
#pragma once

#include <string>

namespace vs::kernel::registry {

struct HiveLocation {
  std::string path;
  int mode = 0600;            // permission of a new file
  bool createFolder = false;  // whether a missing folder is created on the first write
};

// HKEY_CURRENT_USER: $VS_REGISTRY_DIR/user.hive, else $XDG_CONFIG_HOME/velnor/user.hive (an unset or
// relative XDG_CONFIG_HOME means ~/.config).
HiveLocation UserHiveLocation();
// HKEY_LOCAL_MACHINE: $VS_REGISTRY_DIR/machine.hive, else machine.hive in /etc/velnor when the program
// folder is under /usr/ (installed), else in <program folder>/../etc (a build).
HiveLocation MachineHiveLocation();

}  // namespace vs::kernel::registry
