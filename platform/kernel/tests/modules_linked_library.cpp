// A library linked into its test program at load time: its hook gives it its DllMain calls.
#include "kernel/debug.h"
#include "kernel/dllmain.h"

namespace {
int g_attaches = 0;
HINSTANCE g_instance = nullptr;
}  // namespace

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++g_attaches;
    g_instance = instance;
    OutputDebugStringA(reserved ? "linked module: attach static\n" : "linked module: attach\n");
  } else if (reason == DLL_PROCESS_DETACH) {
    OutputDebugStringA(reserved ? "linked module: detach at exit\n" : "linked module: detach\n");
  }
  return TRUE;
}
VS_DLLMAIN_HOOK(DllMain)

VS_EXPORT int LinkedModuleAttachCount() { return g_attaches; }

VS_EXPORT HINSTANCE LinkedModuleInstance() { return g_instance; }
