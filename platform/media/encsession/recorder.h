// The library's call record for tests: with VS_HELIX_RECORD naming a file, every property set,
// format, sample and event is appended to it as a line.
#pragma once

#include <string>

namespace vs::encsession {

void Record(const std::string& line);

}  // namespace vs::encsession
