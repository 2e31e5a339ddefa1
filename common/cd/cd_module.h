// The protocol by which a host binds a CD module (the rip helper, the burn module): the host loads
// the library by path, calls its exported InitializeModule, and the module calls back
// ModuleHost::RegisterModule with the address of its static descriptor. The host then makes the
// module's object through the descriptor's create function and calls shutdown before it unloads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

struct ModuleDescriptor;

// The host's side as a module sees it. Only slot 1 is called by modules.
class ModuleHost {
 public:
  virtual void Reserved0() {}
  virtual int32_t RegisterModule(HINSTANCE module, const ModuleDescriptor* descriptor) = 0;

 protected:
  ~ModuleHost() = default;
};

using ModuleCreateProc = int32_t (*)(void** object);
using ModuleShutdownProc = int32_t (*)();

// Field order is fixed; with 64-bit pointers the record is 128 bytes, and size holds sizeof.
struct ModuleDescriptor {
  uint32_t size;
  uint32_t version;
  ModuleCreateProc create;
  ModuleShutdownProc shutdown;
  char name[100];
};
static_assert(sizeof(ModuleDescriptor) == 128);
static_assert(offsetof(ModuleDescriptor, version) == 4 && offsetof(ModuleDescriptor, create) == 8);
static_assert(offsetof(ModuleDescriptor, shutdown) == 16 && offsetof(ModuleDescriptor, name) == 24);

inline constexpr uint32_t kModuleDescriptorVersion = 100;
inline constexpr char kInitializeModuleName[] = "InitializeModule";

using InitializeModuleProc = int32_t (*)(ModuleHost* host, HINSTANCE module);

// What every host checks before it calls anything through a descriptor.
inline bool IsUsableModuleDescriptor(const ModuleDescriptor* descriptor) {
  return descriptor != nullptr && descriptor->size == sizeof(ModuleDescriptor) &&
         descriptor->version == kModuleDescriptorVersion && descriptor->create != nullptr &&
         descriptor->shutdown != nullptr;
}
