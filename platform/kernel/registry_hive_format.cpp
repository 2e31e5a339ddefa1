/*
 * Turns a key tree into the bytes of a hive file and back. SerializeHive leaves blanks in the
 * header, lets WriteKey append the root and, depth first, what lies below it, then fills in the
 * length and the checksums. ParseHive checks the header and both checksums before ReadKey rebuilds
 * the nodes. WriteKey and ReadKey must handle the same fields in the same order, so a change to
 * one needs its match in the other.
 */
#include "kernel/registry_hive_format.h"

#include <array>
#include <cstring>
#include <span>

#include "kernel/byte_reader.h"

namespace vs::kernel::registry {

namespace {

constexpr char kMagic[8] = {'V', 'S', 'H', 'I', 'V', 'E', '\r', '\n'};
constexpr uint32_t kVersion = 1;

// Entry i holds the effect of eight shift steps on a byte of value i, so Crc32 needs one lookup
// per byte. The table is computed at compile time.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

// A text: its length, then its bytes without a terminator.
void PutText(ByteAppender& w, const std::string& s) {
  w.U32(static_cast<uint32_t>(s.size()));
  w.Text(s);
}

// A text of at most `maxLength` bytes and no NUL.
bool ReadText(ByteReader& r, size_t maxLength, std::string& s) {
  uint32_t len = 0;
  std::span<const BYTE> b;
  if (!r.U32(len) || len > maxLength || !r.Bytes(len, b)) return false;
  s.assign(reinterpret_cast<const char*>(b.data()), b.size());
  return s.find('\0') == std::string::npos;
}

void WriteKey(ByteAppender& w, const KeyNode& key) {
  w.U64(key.id);
  w.U64(key.lastWrite);
  PutText(w, key.name);
  w.U32(static_cast<uint32_t>(key.values.size()));
  for (const auto& v : key.values) {
    PutText(w, v.name);
    w.U32(v.type);
    w.U32(static_cast<uint32_t>(v.data.size()));
    w.Bytes(v.data);
  }
  w.U32(static_cast<uint32_t>(key.subkeys.size()));
  for (const auto& sub : key.subkeys) WriteKey(w, *sub);
}

// Every count is checked against the bytes left, so a damaged count cannot make us allocate much.
bool ReadKey(ByteReader& r, KeyNode& key, size_t depth, uint64_t nextId, bool isRoot) {
  if (depth > kMaxDepth) return false;
  uint32_t count = 0;
  if (!r.U64(key.id) || !r.U64(key.lastWrite) || !ReadText(r, kMaxKeyNameLength, key.name)) return false;
  // RegistryKey uses id 0 for "not there", and an id at or above the next one could later be
  // issued to a second key.
  if (key.id == 0 || key.id >= nextId) return false;
  if (isRoot != key.name.empty() || key.name.find('\\') != std::string::npos) return false;
  // A value takes at least 12 bytes, its three 4-byte fields with no name and no data: with 30
  // bytes left a count of 3 is refused, as 30 / 12 gives 2.
  if (!r.U32(count) || count > r.Remaining() / 12) return false;
  key.values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RegValue v;
    uint32_t size = 0;
    std::span<const BYTE> data;
    if (!ReadText(r, kMaxValueNameLength, v.name) || !r.U32(v.type) || !r.U32(size) || !r.Bytes(size, data)) return false;
    if (key.FindValue(v.name)) return false;
    v.data.assign(data.begin(), data.end());
    key.values.push_back(std::move(v));
  }
  // A subkey takes at least 28 bytes: 8 + 8 for id and time, 4 + 4 + 4 for the name length and the
  // two counts.
  if (!r.U32(count) || count > r.Remaining() / 28) return false;
  key.subkeys.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto sub = std::make_unique<KeyNode>();
    if (!ReadKey(r, *sub, depth + 1, nextId, false)) return false;
    // Strictly rising order also rules out duplicates that differ only in case, such as "Soft"
    // after "soft". RegistryKey::EnumSubkey relies on this order when a single layer holds the
    // key.
    if (!key.subkeys.empty() && CompareNames(key.subkeys.back()->name, sub->name) >= 0) return false;
    key.subkeys.push_back(std::move(sub));
  }
  return true;
}

}  // namespace

uint32_t Crc32(const BYTE* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<BYTE> SerializeHive(const KeyTree& tree) {
  std::vector<BYTE> out;
  ByteAppender w(out);
  w.Bytes(std::span(reinterpret_cast<const BYTE*>(kMagic), sizeof kMagic));
  w.U32(kVersion);
  w.U32(0);
  w.U64(tree.NextId());
  w.U64(0);  // payload length, filled in below
  w.U32(0);  // payload CRC
  w.U32(0);  // header CRC
  WriteKey(w, tree.Root());
  const uint64_t payload = out.size() - kHiveHeaderSize;
  ByteWriter header(out);
  // The header CRC covers bytes 0-35, which include the payload's length and CRC, so it must be
  // computed last.
  header.U64At(24, payload);
  header.U32At(32, Crc32(out.data() + kHiveHeaderSize, payload));
  header.U32At(36, Crc32(out.data(), 36));
  return out;
}

bool ParseHive(const std::vector<BYTE>& file, KeyTree& tree) {
  if (file.size() < kHiveHeaderSize) return false;
  const BYTE* h = file.data();
  const ByteReader header(file);
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return false;
  if (header.U32At(36) != Crc32(h, 36)) return false;
  if (header.U32At(8) != kVersion || header.U32At(12) != 0) return false;
  const uint64_t nextId = header.U64At(16);
  const uint64_t payload = header.U64At(24);
  if (payload != file.size() - kHiveHeaderSize) return false;
  if (header.U32At(32) != Crc32(h + kHiveHeaderSize, payload)) return false;
  ByteReader r(file, kHiveHeaderSize);
  auto root = std::make_unique<KeyNode>();
  if (!ReadKey(r, *root, 0, nextId, true) || r.Remaining() != 0) return false;
  // Reached only when the whole file has passed, so a damaged one leaves the caller's tree as it
  // was.
  tree.SetRoot(std::move(root));
  tree.SetNextId(nextId);
  return true;
}

}  // namespace vs::kernel::registry
