// The entry point every stream module exports.
#include "kernel/dllmain.h"
#include "modules/skeleton/module_state.h"

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    ModuleState().moduleHandle = instance;
    // Texts and dialogs come from the module itself until registration finds a language library
    // and replaces this handle.
    ModuleState().resourceHandle = instance;
  }
  return TRUE;
}

VS_DLLMAIN_HOOK(DllMain)
