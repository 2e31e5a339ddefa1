/*
 * Registers this module's descriptor with the host, unless the gate refuses first, even before the
 * null check.
 */
#include "common/cd/module_entry.h"

int32_t InitializeModule(ModuleHost* host, HINSTANCE module) {
  const int32_t gate = ThisCdModuleGate();
  if (gate != 0) return gate;
  if (!host) return static_cast<int32_t>(0x80004003);  // E_POINTER
  return host->RegisterModule(module, &ThisCdModuleDescriptor());
}
