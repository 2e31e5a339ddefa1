// What the shell's tests share: the data folder of the process, a recorder of message boxes, the
// registry reads the checks make, and a pump.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/kit/program_dll.h"
#include "kernel/registry.h"
#include "testing/test_support.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"
#include "user/ui_forwarders.h"

namespace shell_test {

// Every test keeps the desktop's data files (document types) in its own folder, and loads the
// program's libraries (the file helper) from the program folder, not the tests' one.
inline void UsePrivateDataFolder() {
  const std::string data = vs::testing::TestPath("data");
  std::filesystem::create_directories(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  SetProgramDllFolder(vs::testing::ProgramDir());
}

struct Box {
  std::string text;
  std::string caption;
  UINT type;
};

// Answers every message box with `answer` and keeps what was asked.
class BoxRecorder {
 public:
  explicit BoxRecorder(int answer = IDOK) {
    vs::user::SetMessageBoxHook([this, answer](const char* text, const char* caption, UINT type) {
      boxes.push_back({text ? text : "", caption ? caption : "", type});
      return answer;
    });
  }
  ~BoxRecorder() { vs::user::SetMessageBoxHook({}); }
  std::vector<Box> boxes;
};

inline std::string ReadString(HKEY root, const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buffer[1024] = {};
  DWORD size = sizeof(buffer) - 1, type = 0;
  const LSTATUS status = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  if (status != ERROR_SUCCESS) return "<missing>";
  return std::string(buffer, strnlen(buffer, size));
}

inline bool ReadDword(HKEY root, const std::string& key, const char* name, DWORD& value) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD size = sizeof(value), type = 0;
  const LSTATUS status = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(k);
  return status == ERROR_SUCCESS && type == REG_DWORD;
}

inline const std::string kSettingsKey = "Software\\Velnor\\VelnorSound5 US\\Settings";

inline void Pump() { vs::ui::testing::Pump(); }

}  // namespace shell_test
