#include "kernel/registry_hive_format.h"

#include <array>
#include <cstring>

namespace vs::kernel::registry {

namespace {

constexpr char kMagic[8] = {'V', 'S', 'H', 'I', 'V', 'E', '\r', '\n'};
constexpr uint32_t kVersion = 1;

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

class Writer {
 public:
  explicit Writer(std::vector<BYTE>& out) : out_(out) {}
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void Bytes(const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    Bytes(s.data(), s.size());
  }

 private:
  std::vector<BYTE>& out_;
};

class Reader {
 public:
  Reader(const BYTE* p, size_t n) : p_(p), n_(n) {}
  bool U32(uint32_t& v) {
    if (n_ - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (n_ - pos_ < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return true;
  }
  bool Bytes(size_t n, const BYTE*& out) {
    if (n_ - pos_ < n) return false;
    out = p_ + pos_;
    pos_ += n;
    return true;
  }
  bool Text(size_t maxLength, std::string& s) {
    uint32_t len = 0;
    const BYTE* b = nullptr;
    if (!U32(len) || len > maxLength || !Bytes(len, b)) return false;
    s.assign(reinterpret_cast<const char*>(b), len);
    return s.find('\0') == std::string::npos;
  }
  bool AtEnd() const { return pos_ == n_; }
  size_t Remaining() const { return n_ - pos_; }

 private:
  const BYTE* p_;
  size_t n_;
  size_t pos_ = 0;
};

void WriteKey(Writer& w, const KeyNode& key) {
  w.U64(key.id);
  w.U64(key.lastWrite);
  w.Text(key.name);
  w.U32(static_cast<uint32_t>(key.values.size()));
  for (const auto& v : key.values) {
    w.Text(v.name);
    w.U32(v.type);
    w.U32(static_cast<uint32_t>(v.data.size()));
    w.Bytes(v.data.data(), v.data.size());
  }
  w.U32(static_cast<uint32_t>(key.subkeys.size()));
  for (const auto& sub : key.subkeys) WriteKey(w, *sub);
}

// Every count is checked against the bytes left, so a damaged count cannot make us allocate much.
bool ReadKey(Reader& r, KeyNode& key, size_t depth, uint64_t nextId, bool isRoot) {
  if (depth > kMaxDepth) return false;
  uint32_t count = 0;
  if (!r.U64(key.id) || !r.U64(key.lastWrite) || !r.Text(kMaxKeyNameLength, key.name)) return false;
  if (key.id == 0 || key.id >= nextId) return false;
  if (isRoot != key.name.empty() || key.name.find('\\') != std::string::npos) return false;
  if (!r.U32(count) || count > r.Remaining() / 12) return false;
  key.values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RegValue v;
    uint32_t size = 0;
    const BYTE* data = nullptr;
    if (!r.Text(kMaxValueNameLength, v.name) || !r.U32(v.type) || !r.U32(size) || !r.Bytes(size, data)) return false;
    if (key.FindValue(v.name)) return false;
    v.data.assign(data, data + size);
    key.values.push_back(std::move(v));
  }
  if (!r.U32(count) || count > r.Remaining() / 28) return false;
  key.subkeys.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto sub = std::make_unique<KeyNode>();
    if (!ReadKey(r, *sub, depth + 1, nextId, false)) return false;
    if (!key.subkeys.empty() && CompareNames(key.subkeys.back()->name, sub->name) >= 0) return false;
    key.subkeys.push_back(std::move(sub));
  }
  return true;
}

uint32_t GetU32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t GetU64(const BYTE* p) { return GetU32(p) | static_cast<uint64_t>(GetU32(p + 4)) << 32; }

}  // namespace

uint32_t Crc32(const BYTE* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<BYTE> SerializeHive(const KeyTree& tree) {
  std::vector<BYTE> out;
  Writer w(out);
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kVersion);
  w.U32(0);
  w.U64(tree.NextId());
  w.U64(0);  // payload length, filled in below
  w.U32(0);  // payload CRC
  w.U32(0);  // header CRC
  WriteKey(w, tree.Root());
  const uint64_t payload = out.size() - kHiveHeaderSize;
  std::vector<BYTE> fields;
  Writer f(fields);
  f.U64(payload);
  f.U32(Crc32(out.data() + kHiveHeaderSize, payload));
  std::memcpy(out.data() + 24, fields.data(), fields.size());
  fields.clear();
  f.U32(Crc32(out.data(), 36));
  std::memcpy(out.data() + 36, fields.data(), 4);
  return out;
}

bool ParseHive(const std::vector<BYTE>& file, KeyTree& tree) {
  if (file.size() < kHiveHeaderSize) return false;
  const BYTE* h = file.data();
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return false;
  if (GetU32(h + 36) != Crc32(h, 36)) return false;
  if (GetU32(h + 8) != kVersion || GetU32(h + 12) != 0) return false;
  const uint64_t nextId = GetU64(h + 16);
  const uint64_t payload = GetU64(h + 24);
  if (payload != file.size() - kHiveHeaderSize) return false;
  if (GetU32(h + 32) != Crc32(h + kHiveHeaderSize, payload)) return false;
  Reader r(h + kHiveHeaderSize, payload);
  auto root = std::make_unique<KeyNode>();
  if (!ReadKey(r, *root, 0, nextId, true) || !r.AtEnd()) return false;
  tree.SetRoot(std::move(root));
  tree.SetNextId(nextId);
  return true;
}

}  // namespace vs::kernel::registry
