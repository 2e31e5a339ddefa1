// Lays the resources out as the one block of kernel/resource_format.h.
#pragma once

#include <cstdint>
#include <vector>

#include "resource_set.h"

namespace vs::rc {

std::vector<uint8_t> WriteBlock(const std::vector<Resource>& resources);

}  // namespace vs::rc
