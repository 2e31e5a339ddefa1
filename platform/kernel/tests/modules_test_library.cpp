// A module that reports its construction and its DllMain calls as debug text, so that a test can
// see which of its code ran.
#include "kernel/debug.h"
#include "kernel/dllmain.h"
#include "kernel/errors.h"

#ifdef VS_TEST_REFUSE_ATTACH
#define VS_TEST_ATTACH_RESULT FALSE
#else
#define VS_TEST_ATTACH_RESULT TRUE
#endif

namespace {

HINSTANCE g_instance = nullptr;

struct ConstructionRecord {
  ConstructionRecord() { OutputDebugStringA("test module: construct\n"); }
} const g_construction;

}  // namespace

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    DisableThreadLibraryCalls(instance);
    OutputDebugStringA(reserved ? "test module: attach static\n" : "test module: attach\n");
    return VS_TEST_ATTACH_RESULT;
  }
  if (reason == DLL_PROCESS_DETACH) OutputDebugStringA(reserved ? "test module: detach at exit\n" : "test module: detach\n");
  return TRUE;
}
VS_DLLMAIN_HOOK(DllMain)

VS_EXPORT int TestModuleAnswer() { return 42; }

VS_EXPORT HINSTANCE TestModuleInstance() { return g_instance; }

VS_EXPORT HMODULE TestModuleHandleFromAddress() { return ModuleHandleFromAddress(reinterpret_cast<const void*>(&g_instance)); }

VS_EXPORT void TestModuleSetLastError(DWORD error) { SetLastError(error); }
