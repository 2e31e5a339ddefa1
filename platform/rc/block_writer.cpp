/*
 * Builds the whole block in memory in the order header, entry table, name texts, data. Names and
 * data go into buffers of their own first, because the entries that precede them hold their
 * offsets, counted from the start of the block. The header written here takes 16 bytes and an
 * entry 20; the two size constants must agree with that, or the offsets point to the wrong place.
 */
#include "block_writer.h"

#include <map>

#include "byte_writer.h"
#include "kernel/resource_format.h"

namespace vs::rc {

namespace rsrc = vs::kernel::rsrc;

std::vector<uint8_t> WriteBlock(const std::vector<Resource>& resources) {
  // Names first, so entries can point at them; each distinct name is stored once.
  uint32_t namesStart = rsrc::kBlockHeaderSize + rsrc::kEntrySize * static_cast<uint32_t>(resources.size());
  ByteWriter names;
  std::map<std::string, uint32_t> nameOffsets;
  auto keyValue = [&](const ResourceKey& key) -> uint32_t {
    if (!key.named) return key.id;
    // The offset is taken before the text is appended, so it is where a new name will start; for a
    // known name emplace changes nothing and the first offset is used again.
    auto [it, inserted] = nameOffsets.emplace(key.name, namesStart + static_cast<uint32_t>(names.Size()));
    if (inserted) names.Text(key.name);
    return rsrc::kNamedKey | it->second;
  };
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (const auto& r : resources) {
    uint32_t type = keyValue(r.type);
    keys.emplace_back(type, keyValue(r.name));
  }
  while ((namesStart + names.Size()) % 4) names.U8(0);

  ByteWriter data;
  uint32_t dataStart = namesStart + static_cast<uint32_t>(names.Size());
  std::vector<uint32_t> offsets;
  for (const auto& r : resources) {
    offsets.push_back(dataStart + static_cast<uint32_t>(data.Size()));
    data.Bytes(r.data);
    data.Pad4();
  }

  ByteWriter block;
  block.U32(rsrc::kBlockMagic);
  block.U16(rsrc::kBlockVersion);
  block.U16(0);
  block.U32(dataStart + static_cast<uint32_t>(data.Size()));
  block.U32(static_cast<uint32_t>(resources.size()));
  for (size_t i = 0; i < resources.size(); ++i) {
    block.U32(keys[i].first);
    block.U32(keys[i].second);
    block.U16(resources[i].language);
    block.U16(0);
    block.U32(offsets[i]);
    // The entry gets the data's own size, without the padding Pad4() added after it.
    block.U32(static_cast<uint32_t>(resources[i].data.size()));
  }
  block.Bytes(names.Data());
  block.Bytes(data.Data());
  return block.Take();
}

}  // namespace vs::rc
