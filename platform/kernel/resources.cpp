/*
 * Implements the resource and string functions on top of ResourceFileCache. A module handle is
 * turned into the path of its file, the cache supplies the index for that path, and the type and
 * name arguments are parsed and looked up in it. An HRSRC is the address of an entry's record and
 * an HGLOBAL the address of its data, both inside the cached block, so neither needs freeing.
 * Strings take the same route, with an extra step that picks one string out of a bundle.
 */
#include "kernel/resources.h"

#include "kernel/modules.h"
#include "kernel/resource_format.h"
#include "kernel/resource_section.h"

namespace vs::kernel {

namespace {

BOOL ModuleResourcesOf(HMODULE module, std::shared_ptr<const ModuleResources>& out) {
  auto object = ModuleFromHandle(module);
  if (!object) return FALSE;
  return ResourceFileCache::Instance().Get(object->Path(), out);
}

// `entry` is written only once both arguments have parsed, so callers may read it only after TRUE.
BOOL FindEntry(const ModuleResources& resources, LPCSTR type, LPCSTR name, WORD language,
               const ResourceSection::Entry*& entry) {
  ResourceId typeId, nameId;
  if (!ResourceIdFromArgument(type, typeId) || !ResourceIdFromArgument(name, nameId)) return FALSE;
  return resources.section.Find(typeId, nameId, language, entry);
}

// The entry an HRSRC of `module` names.
const ResourceSection::Entry* EntryOf(HMODULE module, HRSRC resource, std::shared_ptr<const ModuleResources>& resources) {
  if (!resource) return Fail(ERROR_INVALID_HANDLE, nullptr);
  if (!ModuleResourcesOf(module, resources)) return nullptr;
  const ResourceSection::Entry* entry = resources->section.EntryAt(resource);
  if (!entry) SetLastError(ERROR_INVALID_HANDLE);
  return entry;
}

// The string `id` of a module's string tables, in the default language.
BOOL FindString(const ResourceSection& section, UINT id, std::string_view& text) {
  // Larger ids would be cut by the 16-bit cast below and could land on the wrong bundle.
  if (id > 0xFFFF) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  const ResourceSection::Entry* entry;
  ResourceId type{false, static_cast<uint16_t>(rsrc::kTypeString), {}};
  // Strings are stored in bundles of 16, numbered from 1. String 100 is in bundle (100 >> 4) + 1 =
  // 7, at index 100 & 15 = 4.
  ResourceId bundle{false, static_cast<uint16_t>((id >> 4) + 1), {}};
  if (!section.Find(type, bundle, 0, entry)) {
    // A module with no string table at all reports the same error as one that lacks just this
    // string.
    if (GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  if (!rsrc::ReadStringFromBundle(entry->data, id & 15, text)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  // An empty string counts as missing, so a caller gets 0 with an error for both.
  if (text.empty()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  return TRUE;
}

// Length of the longest prefix of `text` that fits `room` bytes without splitting a UTF-8 character.
size_t WholeCharacters(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  // The text is longer than `room` here, so text[n] is a valid index: the first byte left out.
  // While that is a continuation byte (10xxxxxx) the cut is inside a character and moves back. For
  // "aé" (61 C3 A9) and room 2, text[2] is A9, so the result is 1.
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Needs bufferMax of at least 1, which the callers check, because one byte is kept for the
// terminator. With bufferMax 1 only the terminator is written and the result is 0.
int CopyString(const ModuleResources& resources, UINT id, LPSTR buffer, int bufferMax) {
  std::string_view text;
  if (!FindString(resources.section, id, text)) return 0;
  size_t n = WholeCharacters(text, static_cast<size_t>(bufferMax) - 1);
  text.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

BOOL FindResourceData(HMODULE module, LPCSTR type, LPCSTR name, WORD language, std::span<const BYTE>& data) {
  std::shared_ptr<const ModuleResources> resources;
  const ResourceSection::Entry* entry;
  if (!ModuleResourcesOf(module, resources) || !FindEntry(*resources, type, name, language, entry)) return FALSE;
  // The span outlives the local shared pointer because the cache slot goes on holding the block.
  data = entry->data;
  return TRUE;
}

BOOL FindResourceDataInFile(const std::string& path, LPCSTR type, LPCSTR name, WORD language,
                            std::span<const BYTE>& data) {
  std::shared_ptr<const ModuleResources> resources;
  const ResourceSection::Entry* entry;
  if (!ResourceFileCache::Instance().Get(path, resources) || !FindEntry(*resources, type, name, language, entry))
    return FALSE;
  data = entry->data;
  return TRUE;
}

int LoadStringFromFile(const std::string& path, UINT id, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  // Emptied before any lookup, so each later failure leaves a terminated empty string.
  buffer[0] = '\0';
  std::shared_ptr<const ModuleResources> resources;
  if (!ResourceFileCache::Instance().Get(path, resources)) return 0;
  return CopyString(*resources, id, buffer, bufferMax);
}

}  // namespace vs::kernel

using namespace vs::kernel;

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  std::shared_ptr<const ModuleResources> resources;
  const ResourceSection::Entry* entry;
  if (!ModuleResourcesOf(module, resources) || !FindEntry(*resources, type, name, language, entry)) return nullptr;
  // The entry's record in the mapped block: it lives as long as the process.
  return reinterpret_cast<HRSRC>(const_cast<BYTE*>(entry->record));
}

HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return FindResourceExA(module, type, name, language);
}

// Name comes before type here, the reverse of FindResourceEx, so the two are swapped in the call.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return FindResourceExA(module, type, name, 0); }

HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) { return FindResourceExA(module, type, name, 0); }

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  std::shared_ptr<const ModuleResources> resources;
  const ResourceSection::Entry* entry = EntryOf(module, resource, resources);
  // The address points into the cached block and is not a copy. The cast only drops const for the
  // handle type; a write would change what later lookups of this resource see.
  return entry ? const_cast<BYTE*>(entry->data.data()) : nullptr;
}

LPVOID LockResource(HGLOBAL data) {
  // The handle already is the data address, so locking only checks that it lies in some cached
  // block.
  if (!data || !ResourceFileCache::Instance().Contains(data)) return Fail(ERROR_INVALID_HANDLE, nullptr);
  return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::shared_ptr<const ModuleResources> resources;
  const ResourceSection::Entry* entry = EntryOf(module, resource, resources);
  // The cast loses nothing, as Parse read the size from a 32-bit field. 0 means either failure or
  // an empty resource.
  return entry ? static_cast<DWORD>(entry->data.size()) : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  // Checked before the write to buffer[0] and before CopyString subtracts 1 from bufferMax.
  if (!buffer || bufferMax <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  buffer[0] = '\0';
  std::shared_ptr<const ModuleResources> resources;
  if (!ModuleResourcesOf(instance, resources)) return 0;
  return CopyString(*resources, id, buffer, bufferMax);
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  return LoadStringA(instance, id, buffer, bufferMax);
}
