// Encoders of the binary layouts in kernel/resource_format.h, from the same structures the readers
// fill, so the two sides can be checked against each other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/resource_format.h"

namespace vs::rc {

struct VersionNode {
  std::string key;
  uint16_t valueType = vs::kernel::rsrc::kVersionValueBinary;
  std::vector<uint8_t> value;
  std::vector<VersionNode> children;
};

std::vector<uint8_t> EncodeStringBundle(const std::array<std::string, 16>& strings);
std::vector<uint8_t> EncodeDialog(const vs::kernel::rsrc::DialogTemplate& dialog);
std::vector<uint8_t> EncodeMenu(const vs::kernel::rsrc::MenuTemplate& menu);
std::vector<uint8_t> EncodeAccelerators(const std::vector<vs::kernel::rsrc::AccelEntry>& entries);
std::vector<uint8_t> EncodeVersionNode(const VersionNode& node);

}  // namespace vs::rc
