// The hive file format. All numbers are little-endian.
//
//   offset size  field
//   0      8     magic "VSHIVE\r\n" (the CR LF shows a text-mode copy)
//   8      4     format version, 1
//   12     4     flags, 0
//   16     8     next key id
//   24     8     payload length in bytes
//   32     4     CRC-32 of the payload
//   36     4     CRC-32 of bytes 0-35
//   40     ...   payload: the root key
//
// A key is: id (8), last write time (8, FILETIME), name length (4), name (UTF-8), value count (4),
// the values, subkey count (4), the subkeys in name order. A value is: name length (4), name,
// type (4), data length (4), data. The root key has an empty name; a file must end with its payload.
#pragma once

#include <string>
#include <vector>

#include "kernel/registry_tree.h"

namespace vs::kernel::registry {

constexpr size_t kHiveHeaderSize = 40;

uint32_t Crc32(const BYTE* data, size_t size);

std::vector<BYTE> SerializeHive(const KeyTree& tree);

// Parses a whole file; false when it is damaged in any way (magic, version, checksums, lengths,
// names, order, depth, trailing bytes).
bool ParseHive(const std::vector<BYTE>& file, KeyTree& tree);

}  // namespace vs::kernel::registry
