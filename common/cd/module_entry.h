// The entry every CD module exports, built from one source into each module. The module supplies
// its descriptor and its gate (what must hold before it registers).
#pragma once

#include <new>
#include <utility>

#include "common/cd/cd_module.h"

// The module's static descriptor.
const ModuleDescriptor& ThisCdModuleDescriptor();
// 0 when the module may register; otherwise the result InitializeModule returns without calling
// the host.
int32_t ThisCdModuleGate();

extern "C" __attribute__((visibility("default"))) int32_t InitializeModule(ModuleHost* host, HINSTANCE module);

// What a descriptor's create does: stores a new `Object` as its `Interface`. E_POINTER without a
// place to store it; E_OUTOFMEMORY, with a null object stored, when none can be made, so that the
// host never takes a missing object for a made one.
template <typename Interface, typename Object, typename... Args>
int32_t CreateModuleObject(void** out, Args&&... args) {
  if (!out) return static_cast<int32_t>(0x80004003);  // E_POINTER
  Interface* object = new (std::nothrow) Object(std::forward<Args>(args)...);
  *out = object;
  return object ? 0 : static_cast<int32_t>(0x8007000E);  // E_OUTOFMEMORY
}
