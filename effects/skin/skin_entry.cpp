// The skin library holds pictures only: the pages map it as a data file, so this entry runs only
// when something loads it as a library.
#include "kernel/dllmain.h"

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

VS_DLLMAIN_HOOK(DllMain)
