// Apart from the module code: only what shows help refers to the plug-in's help file name.
#include "effects/framework/effect_module.h"
#include "kernel/modules.h"

// Every module defines the name. The reference is weak so that a program linking the framework
// without a module (its thread and page tests) still links however much of the page code the
// optimiser keeps; there the name is empty.
extern const char g_effectHelpFile[] __attribute__((weak));

int GetEffectHelpPath(char* path, int size) {
  char module[4096] = {};
  GetModuleFileNameA(EffectModuleHandle(), module, sizeof(module));
  const char* name = g_effectHelpFile;
  return ReplaceFileName(module, name ? name : "", path, size);
}
