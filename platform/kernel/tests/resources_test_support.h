// What the resource tests share: the test library's path and its source assets.
#pragma once

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace vs::testing {

inline std::string ResourceLibraryPath() { return TestBinary("VsResourceTestLibrary.so"); }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> AssetBytes(const std::string& name) { return ReadBytes(std::string(VS_RESOURCE_ASSETS) + "/" + name); }

inline std::vector<uint8_t> ToVector(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

}  // namespace vs::testing
