// One library's resource block, checked and indexed, and the per-file cache of them.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kernel/elf_section.h"
#include "kernel/types.h"

namespace vs::kernel {

// A resource type or name as the lookups take it: a numeric id or an upper-case name.
struct ResourceId {
  bool named = false;
  uint16_t id = 0;
  std::string name;

  bool operator==(const ResourceId& o) const { return named == o.named && id == o.id && name == o.name; }
};

// Reads a type or name argument: MAKEINTRESOURCE(n), "#n" or a name (case-insensitive). FALSE with
// ERROR_INVALID_PARAMETER for null or empty.
VS_PLATFORM_API BOOL ResourceIdFromArgument(LPCSTR value, ResourceId& id);

class VS_PLATFORM_API ResourceSection {
 public:
  struct Entry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    std::span<const BYTE> data;
    const BYTE* record = nullptr;  // the entry in the block, which HRSRC values point at
  };

  // Checks the header, every entry, name and offset against the block. FALSE with
  // ERROR_RESOURCE_DATA_NOT_FOUND for a damaged block.
  static BOOL Parse(std::span<const BYTE> block, ResourceSection& out);

  // Language 0 (neutral) takes the neutral resource, else the one of the lowest language; any other
  // language must match exactly. FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND, _NAME_NOT_FOUND or
  // _LANG_NOT_FOUND.
  BOOL Find(const ResourceId& type, const ResourceId& name, WORD language, const Entry*& found) const;
  // The entry whose record `record` is, or null.
  const Entry* EntryAt(const void* record) const;
  // Whether `address` lies in the block (data of a resource included, up to its end).
  bool Contains(const void* address) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::span<const BYTE> block_;
  std::vector<Entry> entries_;
};

// The resources of a module file: a copy of its block (so a file cut or rewritten later cannot
// fault a reader) and the checked index over it.
struct ModuleResources {
  std::vector<BYTE> block;
  ResourceSection section;
};

// Resources of files, read once per path and file version. They are never released: pointers that
// LoadResource and LockResource hand out stay valid for as long as a caller may hold them.
class VS_PLATFORM_API ResourceFileCache {
 public:
  static ResourceFileCache& Instance();

  // The resources of the file at `path`. FALSE with the file's error, ERROR_BAD_EXE_FORMAT for a
  // file that is not a library, ERROR_RESOURCE_DATA_NOT_FOUND for one without (valid) resources.
  BOOL Get(const std::string& path, std::shared_ptr<const ModuleResources>& out);
  // Whether `address` lies in the resources of a file mapped so far.
  bool Contains(const void* address);

 private:
  struct Slot;
  ResourceFileCache() = default;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace vs::kernel
