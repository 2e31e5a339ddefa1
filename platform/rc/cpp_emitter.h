// Writes the C++ source that places a resource block in the library's resource section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vs::rc {

std::string EmitCppSource(const std::vector<uint8_t>& block, const std::string& scriptName);

}  // namespace vs::rc
