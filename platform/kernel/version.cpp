/*
 * Finds a file's version resource, checks it as a tree of length-prefixed nodes, and answers
 * queries against a copy of it. The size and copy functions both go through FindVersionResource,
 * which picks one entry and validates the whole tree, so they agree on the byte count.
 * VerQueryValue works only on the caller's block and descends one path part at a time with
 * ReadNode. Its results point into that block, so they last only as long as the block does.
 */
#include "kernel/version.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/paths.h"
#include "kernel/resource_format.h"
#include "kernel/resource_section.h"

using vs::kernel::ByteReader;
namespace rsrc = vs::kernel::rsrc;

namespace {

// The key, value and children are views into the parsed bytes and own nothing, so a node must not
// outlive them. The length is the node's own size without the padding that follows it.
struct VersionNode {
  std::string_view key;
  uint16_t valueType = 0;
  std::span<const BYTE> value;
  std::span<const BYTE> children;
  size_t length = 0;
};

// One node at the start of `data`, every part checked to lie inside the node.
bool ReadNode(std::span<const BYTE> data, VersionNode& node) {
  ByteReader r(data);
  uint32_t length, valueLength;
  uint16_t type, reserved;
  // The length counts the header too, so a smaller one is malformed. This minimum also keeps the
  // sibling loops moving forward.
  if (!r.U32(length) || !r.U32(valueLength) || !r.U16(type) || !r.U16(reserved) ||
      length < rsrc::kVersionNodeHeaderSize || length > data.size())
    return false;
  ByteReader inside(data.first(length), rsrc::kVersionNodeHeaderSize);
  if (!inside.Text(node.key) || !inside.Align4() || !inside.Bytes(valueLength, node.value)) return false;
  // Text must carry its terminating zero, since callers get a bare pointer to it. The empty case
  // is tested first because back() needs at least one byte.
  if (type == rsrc::kVersionValueText && (valueLength == 0 || node.value.back() != 0)) return false;
  inside.Align4();  // a value may end the node without padding
  node.valueType = type;
  node.children = data.subspan(inside.Position(), length - inside.Position());
  node.length = length;
  return true;
}

// Whether a tree is whole: every child inside its parent, to a bounded depth.
bool Valid(std::span<const BYTE> data, int depth) {
  VersionNode node;
  // The depth limit bounds the recursion on nested input; the root is depth 0, so nine levels
  // pass.
  if (depth > 8 || !ReadNode(data, node)) return false;
  for (size_t at = 0; at < node.children.size();) {
    VersionNode child;
    std::span<const BYTE> rest = node.children.subspan(at);
    if (!ReadNode(rest, child) || !Valid(rest.first(child.length), depth + 1)) return false;
    // Siblings start on 4-byte boundaries: a child of 45 bytes moves the position by 48. Padding
    // absent after the last child just ends the loop.
    at += (child.length + 3) & ~size_t{3};
  }
  return true;
}

bool KeyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // UTF-8 bytes have where char is signed.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The version resource of a file, checked.
BOOL FindVersionResource(LPCSTR fileName, std::span<const BYTE>& data) {
  std::string path;
  if (!vs::kernel::NativePath(fileName, path)) return FALSE;
  std::shared_ptr<const vs::kernel::ModuleResources> resources;
  if (!vs::kernel::ResourceFileCache::Instance().Get(path, resources)) return FALSE;
  const vs::kernel::ResourceSection::Entry* found = nullptr;
  for (const auto& e : resources->section.Entries()) {
    if (e.type.named || e.type.id != rsrc::kTypeVersion) continue;
    // VS_VERSION_INFO (1) first, neutral language first, as FindResource would choose.
    auto rank = [](const vs::kernel::ResourceSection::Entry& x) {
      return std::pair(x.name.named || x.name.id != 1, x.language);
    };
    // Pairs compare left to right and false sorts before true, so name 1 in language 1033 beats
    // another name in language 0. On a tie the earlier entry stays.
    if (!found || rank(e) < rank(*found)) found = &e;
  }
  if (!found) return vs::kernel::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  if (!Valid(found->data, 0)) return vs::kernel::Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  VersionNode root;
  // The result needs no test, because Valid has just read this same node.
  ReadNode(found->data, root);
  // Bytes after the root node are dropped, so the reported size is exactly the root's length.
  data = found->data.first(root.length);
  return TRUE;
}

}  // namespace

DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  std::span<const BYTE> data;
  if (!FindVersionResource(fileName, data)) return 0;
  return static_cast<DWORD>(data.size());
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) { return GetFileVersionInfoSize(fileName, handle); }

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
  if (!data) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::span<const BYTE> resource;
  if (!FindVersionResource(fileName, resource)) return FALSE;
  if (length < resource.size()) return vs::kernel::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(data, resource.data(), resource.size());
  return TRUE;
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
  return GetFileVersionInfo(fileName, handle, length, data);
}

BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  *buffer = nullptr;
  if (length) *length = 0;
  // The block is one GetFileVersionInfo filled: its root tells its size.
  auto bytes = static_cast<const BYTE*>(block);
  // The block arrives without a size, so its first four bytes, the root's length, set the bounds
  // for everything read afterwards.
  ByteReader header(std::span<const BYTE>(bytes, 4));
  uint32_t rootLength;
  header.U32(rootLength);
  VersionNode node;
  if (!ReadNode(std::span<const BYTE>(bytes, rootLength), node)) return vs::kernel::Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);

  std::string_view path(subBlock);
  size_t at = 0;
  // Separators are skipped one by one, so leading, doubled and trailing ones do not count. A path
  // of only "\" never descends and yields the root's own value.
  while (at < path.size()) {
    if (path[at] == '\\' || path[at] == '/') {
      ++at;
      continue;
    }
    size_t end = path.find_first_of("\\/", at);
    std::string_view part = path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? path.size() : end;
    bool found = false;
    for (size_t c = 0; c < node.children.size() && !found;) {
      VersionNode child;
      if (!ReadNode(node.children.subspan(c), child)) return vs::kernel::Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
      if (KeyEquals(child.key, part)) {
        // The offset still refers to the old parent's children once the node is replaced, so the
        // found flag has to end the loop here. The first match wins.
        node = child;
        found = true;
      }
      c += (child.length + 3) & ~size_t{3};
    }
    if (!found) return vs::kernel::Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  }
  // A node that merely groups children, having no value of its own, is reported as a missing name.
  if (node.value.empty()) return vs::kernel::Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  *buffer = const_cast<BYTE*>(node.value.data());
  if (length) *length = static_cast<UINT>(node.value.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  return VerQueryValue(block, subBlock, buffer, length);
}
