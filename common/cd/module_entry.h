// The entry every CD module exports, built from one source into each module. The module supplies
// its descriptor and its gate (what must hold before it registers).
#pragma once

#include "common/cd/cd_module.h"

// The module's static descriptor.
const ModuleDescriptor& ThisCdModuleDescriptor();
// 0 when the module may register; otherwise the result InitializeModule returns without calling
// the host.
int32_t ThisCdModuleGate();

extern "C" __attribute__((visibility("default"))) int32_t InitializeModule(ModuleHost* host, HINSTANCE module);
