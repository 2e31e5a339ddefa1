// Language libraries: translated texts and dialogs, accepted only when their version-range resource
// brackets the version the caller serves. They hold resources only and are only ever mapped as
// data files, so none of their code runs.
#pragma once

#include <span>
#include <string>

#include "kernel/byte_reader.h"
#include "kernel/modules.h"
#include "kernel/resources.h"

#define VLS_RT_VERSION_RANGE 256

// The library at `path` mapped as data when its resource (type 256, `id`) begins with the highest and
// the lowest version it serves and `version` lies between them; null otherwise.
inline HMODULE LoadVersionedResourceDll(WORD id, WORD version, const char* path) {
  if (!path || !*path) {
    return nullptr;
  }
  HMODULE library = LoadLibraryEx(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library) {
    return nullptr;
  }
  const auto module = vs::kernel::ModuleFromHandle(library);
  std::span<const BYTE> data;
  if (module && vs::kernel::FindResourceDataInFile(module->Path(), MAKEINTRESOURCE(VLS_RT_VERSION_RANGE),
                                                   MAKEINTRESOURCE(id), 0, data) &&
      data.size() > 3) {
    const vs::kernel::ByteReader range(data);
    const WORD high = range.U16At(0);
    const WORD low = range.U16At(2);
    if (high >= version && version >= low) {
      return library;
    }
  }
  FreeLibrary(library);
  return nullptr;
}
