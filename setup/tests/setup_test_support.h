// What the setup tests share: the libraries under test loaded as the installer loads them, and
// copies of the test libraries with chosen times.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel/modules.h"
#include "testing/test_support.h"

namespace vs::setup::testing {

// The export `name` of the program-folder library `library`, loaded once for the process.
template <typename Function>
Function Export(const char* library, const char* name) {
  HMODULE module = LoadLibraryA((vs::testing::ProgramDir() + "/" + library).c_str());
  EXPECT_NE(module, nullptr) << library;
  auto function = reinterpret_cast<Function>(GetProcAddress(module, name));
  EXPECT_NE(function, nullptr) << library << " exports no " << name;
  return function;
}

inline std::string TestLibrary(const std::string& name) { return vs::testing::TestBinary(name + ".so"); }

// Copies a test library to `path` and gives it the modification time `seconds` since the epoch.
inline void PlaceCopy(const std::string& library, const std::string& path, long seconds) {
  std::filesystem::copy_file(TestLibrary(library), path, std::filesystem::copy_options::overwrite_existing);
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace vs::setup::testing
