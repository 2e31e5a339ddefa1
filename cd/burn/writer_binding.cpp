/*
 * Finds the disc-writing library beside this module, takes one interface from its factory and
 * keeps it in statics for the whole process. SetThisModule has to run before LoadDiscWriter, which
 * builds the library's path from that handle. Writer lends out the held pointer until
 * UnloadDiscWriter succeeds.
 */
#include "cd/burn/writer_binding.h"

#include <cstring>

#include "kernel/modules.h"

namespace cdburn {

namespace {

HINSTANCE thisModule = nullptr;
HMODULE library = nullptr;
IDiscWriter1* writer = nullptr;

// Newest first, because LoadDiscWriter stops at the first version the factory grants.
constexpr const IID* kVersions[] = {&IID_IDiscWriter4, &IID_IDiscWriter3, &IID_IDiscWriter2, &IID_IDiscWriter1};

}  // namespace

void SetThisModule(HINSTANCE module) { thisModule = module; }
HINSTANCE ThisModule() { return thisModule; }

const char* ThisModuleFolder(char* buffer, uint32_t size) {
  DWORD length = thisModule ? GetModuleFileNameA(thisModule, buffer, size) : 0;
  // A length equal to size means the path was cut, so it counts as unknown.
  if (length == 0 || length >= size) {
    const std::string& folder = vs::kernel::ProgramFolder();
    std::snprintf(buffer, size, "%s/", folder.c_str());
    return buffer;
  }
  char* slash = std::strrchr(buffer, '/');
  // The later separator of either kind ends the folder.
  if (char* back = std::strrchr(buffer, '\\'); back > slash) slash = back;
  if (slash) slash[1] = '\0';
  return buffer;
}

uint32_t LoadDiscWriter(uint32_t* version) {
  char path[1024];
  ThisModuleFolder(path, sizeof path);
  std::strncat(path, "VsDiscWriter.DLL", sizeof path - std::strlen(path) - 1);
  library = LoadLibraryA(path);
  if (!library) return 0;
  auto create =
      reinterpret_cast<CreateDiscWriterProc>(reinterpret_cast<void*>(GetProcAddress(library, kCreateDiscWriterName)));
  if (create) {
    for (const IID* iid : kVersions) {
      void* object = nullptr;
      if (create(iid, &object) == S_OK && object) {
        writer = static_cast<IDiscWriter1*>(object);
        break;
      }
    }
  }
  if (!writer) {
    FreeLibrary(library);
    library = nullptr;
    return 3;
  }
  uint32_t ignored = 0;
  return static_cast<uint32_t>(writer->Initialize(version ? version : &ignored));
}

int32_t UnloadDiscWriter() {
  if (writer) {
    // Terminate and Release run code inside the library, so both must come before FreeLibrary.
    if (const int32_t result = writer->Terminate(); result != 0) return result;
    writer->Release();
    writer = nullptr;
  }
  if (library) {
    FreeLibrary(library);
    library = nullptr;
  }
  return 0;
}

IDiscWriter1* Writer() { return writer; }

}  // namespace cdburn
