/*
 * Turns the raw bytes of a library's resource section into a checked index and caches the result
 * per file version. ResourceFileCache::Get stats the path, looks for a slot with the same
 * identity, and otherwise copies the section into memory and hands the copy to
 * ResourceSection::Parse. The index holds spans and record pointers into that copy, so the copy
 * must outlive the index and stay unchanged. Find, EntryAt and Contains then work on the index
 * alone. Slots are added but not removed, which keeps the addresses handed out usable.
 */
#include "kernel/resource_section.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/paths.h"
#include "kernel/resource_format.h"

namespace vs::kernel {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, so bytes above 0x7F go through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Decodes a type or name field of an entry; names must lie, NUL-terminated, inside the block.
bool DecodeKey(std::span<const BYTE> block, uint32_t value, ResourceId& id) {
  // Without the flag the value is a numeric id, which must be 1 to 0xFFFF, the same range
  // ResourceIdFromArgument yields.
  if (!(value & rsrc::kNamedKey)) {
    if (value > 0xFFFF || value == 0) return false;
    id = {false, static_cast<uint16_t>(value), {}};
    return true;
  }
  ByteReader r(block);
  std::string_view name;
  if (!r.Seek(value & ~rsrc::kNamedKey) || !r.Text(name) || name.empty()) return false;
  // The name is kept as stored. Lookups upper-case their argument and compare exactly, so only a
  // name stored in upper case can match.
  id = {true, 0, std::string(name)};
  return true;
}

}  // namespace

BOOL ResourceIdFromArgument(LPCSTR value, ResourceId& id) {
  // An argument of at most 0xFFFF is an id packed into the pointer and must not be dereferenced.
  auto raw = reinterpret_cast<uintptr_t>(value);
  if (raw == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (raw <= 0xFFFF) {
    id = {false, static_cast<uint16_t>(raw), {}};
    return TRUE;
  }
  std::string_view text(value);
  if (text.empty()) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // At most five digits are taken as a number, so stoul cannot overflow: "#123" gives id 123 and
  // "#65536" fails the range check below. "#" alone and "#123456" count as names.
  if (text[0] == '#' && text.size() > 1 && text.size() <= 6 &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned long n = std::stoul(std::string(text.substr(1)));
    if (n == 0 || n > 0xFFFF) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    id = {false, static_cast<uint16_t>(n), {}};
    return TRUE;
  }
  id = {true, 0, Upper(text)};
  return TRUE;
}

BOOL ResourceSection::Parse(std::span<const BYTE> block, ResourceSection& out) {
  out = {};
  ByteReader r(block);
  uint32_t magic, blockSize, count;
  uint16_t version, reserved;
  // The order matters: blockSize is known to cover the header before the header size is
  // subtracted. Dividing the remainder, rather than multiplying count, keeps a huge count from
  // overflowing and bounds the reserve below.
  if (!r.U32(magic) || !r.U16(version) || !r.U16(reserved) || !r.U32(blockSize) || !r.U32(count) ||
      magic != rsrc::kBlockMagic || version != rsrc::kBlockVersion || blockSize > block.size() ||
      blockSize < rsrc::kBlockHeaderSize || count > (blockSize - rsrc::kBlockHeaderSize) / rsrc::kEntrySize)
    return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  // From here reads are confined to the size the header declares; bytes after it are ignored.
  std::span<const BYTE> own = block.first(blockSize);
  r = ByteReader(own, rsrc::kBlockHeaderSize);
  out.entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Entry e;
    // Taken before the fields are read, while the reader still stands at the start of the entry.
    // This address becomes the HRSRC.
    e.record = own.data() + r.Position();
    uint32_t type, name, offset, size;
    uint16_t language, pad;
    // Comparing size with the space left avoids overflow in offset + size: with blockSize 100,
    // offset 90 and size 20, 20 > 10 fails.
    if (!r.U32(type) || !r.U32(name) || !r.U16(language) || !r.U16(pad) || !r.U32(offset) || !r.U32(size) ||
        offset > blockSize || size > blockSize - offset || !DecodeKey(own, type, e.type) || !DecodeKey(own, name, e.name))
      return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
    e.language = language;
    e.data = own.subspan(offset, size);
    out.entries_.push_back(std::move(e));
  }
  // Set last, so Contains answers false for a block that failed to parse.
  out.block_ = own;
  return TRUE;
}

BOOL ResourceSection::Find(const ResourceId& type, const ResourceId& name, WORD language, const Entry*& found) const {
  found = nullptr;
  bool typeSeen = false, nameSeen = false;
  for (const Entry& e : entries_) {
    if (!(e.type == type)) continue;
    typeSeen = true;
    if (!(e.name == name)) continue;
    nameSeen = true;
    if (language != 0) {
      if (e.language == language) found = &e;
    } else if (!found || (found->language != 0 && (e.language == 0 || e.language < found->language))) {
      found = &e;
    }
  }
  if (found) return TRUE;
  // Reports the first level that failed to match. With language 0 the language error cannot occur,
  // since a matching type and name always sets found.
  return Fail(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                                                                  : ERROR_RESOURCE_LANG_NOT_FOUND,
              FALSE);
}

// Compares addresses without reading through `record`, so a foreign pointer simply gives null.
const ResourceSection::Entry* ResourceSection::EntryAt(const void* record) const {
  for (const Entry& e : entries_)
    if (e.record == record) return &e;
  return nullptr;
}

bool ResourceSection::Contains(const void* address) const {
  auto p = static_cast<const BYTE*>(address);
  // The end counts as inside because Parse accepts an empty resource at offset == blockSize, whose
  // data pointer is exactly the end.
  return !block_.empty() && p >= block_.data() && p <= block_.data() + block_.size();
}

// One file version: (device, inode, size, change time) tell a rebuilt file from the one mapped.
struct ResourceFileCache::Slot {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<ModuleResources> resources;
};

ResourceFileCache& ResourceFileCache::Instance() {
  static ResourceFileCache cache;
  return cache;
}

BOOL ResourceFileCache::Get(const std::string& path, std::shared_ptr<const ModuleResources>& out) {
  out.reset();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetLastPathError(errno, path);
    return FALSE;
  }
  // Held while the file is read and parsed too, so two threads asking for the same new file do not
  // both load it.
  std::lock_guard<std::mutex> lock(mutex_);
  // Newest first, as a rebuilt file gets a further slot beside its older ones.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    const Slot& s = **it;
    if (s.path == path && s.device == st.st_dev && s.inode == st.st_ino && s.size == st.st_size &&
        s.modified.tv_sec == st.st_mtim.tv_sec && s.modified.tv_nsec == st.st_mtim.tv_nsec) {
      // A file whose section was missing or damaged gives its stored error again without being
      // reread, until its identity changes.
      if (s.error != ERROR_SUCCESS) return Fail(s.error, FALSE);
      out = s.resources;
      return TRUE;
    }
  }
  auto slot = std::make_shared<Slot>();
  slot->path = path;
  slot->device = st.st_dev;
  slot->inode = st.st_ino;
  slot->size = st.st_size;
  slot->modified = st.st_mtim;
  auto file = MappedFile::Open(path);
  if (!file) return FALSE;  // not remembered: the next call may succeed
  auto resources = std::make_shared<ModuleResources>();
  std::span<const BYTE> section;
  if (FindElfSection(file->Bytes(), rsrc::kSectionName, section)) {
    // The copy must be complete before Parse, which stores pointers into it.
    resources->block.assign(section.begin(), section.end());
    if (!ResourceSection::Parse(resources->block, resources->section)) slot->error = GetLastError();
  } else {
    slot->error = GetLastError();
  }
  // A failed slot keeps only its error; Contains skips it through the null check.
  if (slot->error != ERROR_SUCCESS) resources.reset();
  slot->resources = resources;
  slots_.push_back(slot);
  if (slot->error != ERROR_SUCCESS) return Fail(slot->error, FALSE);
  out = resources;
  return TRUE;
}

bool ResourceFileCache::Contains(const void* address) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& slot : slots_)
    if (slot->resources && slot->resources->section.Contains(address)) return true;
  return false;
}

}  // namespace vs::kernel
