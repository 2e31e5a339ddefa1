// Apart from the module code: only what shows help refers to the plug-in's help file name.
#include "effects/framework/effect_module.h"
#include "kernel/modules.h"

int GetEffectHelpPath(char* path, int size) {
  char module[4096] = {};
  GetModuleFileNameA(EffectModuleHandle(), module, sizeof(module));
  return ReplaceFileName(module, g_effectHelpFile, path, size);
}
