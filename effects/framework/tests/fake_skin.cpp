// A library of resources only, copied under the skin library's name by the tests.
#include "kernel/dllmain.h"

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

VS_DLLMAIN_HOOK(DllMain)
