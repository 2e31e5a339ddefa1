#include "kernel/resources.h"

#include "kernel/resource_format.h"
#include "kernel/resource_section.h"

namespace vs::kernel {

namespace {

// The string `id` of a module's string tables, in the default language.
BOOL FindString(const ResourceSection& section, UINT id, std::string_view& text) {
  if (id > 0xFFFF) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  const ResourceSection::Entry* entry;
  ResourceId type{false, static_cast<uint16_t>(rsrc::kTypeString), {}};
  ResourceId bundle{false, static_cast<uint16_t>((id >> 4) + 1), {}};
  if (!section.Find(type, bundle, 0, entry)) {
    if (GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  if (!rsrc::ReadStringFromBundle(entry->data, id & 15, text)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  if (text.empty()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  return TRUE;
}

// Length of the longest prefix of `text` that fits `room` bytes without splitting a UTF-8 character.
size_t WholeCharacters(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

BOOL FindResourceDataInFile(const std::string& path, LPCSTR type, LPCSTR name, WORD language,
                            std::span<const BYTE>& data) {
  ResourceId typeId, nameId;
  if (!ResourceIdFromArgument(type, typeId) || !ResourceIdFromArgument(name, nameId)) return FALSE;
  std::shared_ptr<const ModuleResources> resources;
  if (!ResourceFileCache::Instance().Get(path, resources)) return FALSE;
  const ResourceSection::Entry* entry;
  if (!resources->section.Find(typeId, nameId, language, entry)) return FALSE;
  data = entry->data;
  return TRUE;
}

int LoadStringFromFile(const std::string& path, UINT id, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  buffer[0] = '\0';
  std::shared_ptr<const ModuleResources> resources;
  if (!ResourceFileCache::Instance().Get(path, resources)) return 0;
  std::string_view text;
  if (!FindString(resources->section, id, text)) return 0;
  size_t n = WholeCharacters(text, static_cast<size_t>(bufferMax) - 1);
  text.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace vs::kernel
