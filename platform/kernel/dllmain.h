// The entry point of a deliverable library, DllMain(HINSTANCE, DWORD reason, LPVOID reserved).
//
// LoadLibrary calls an exported DllMain with DLL_PROCESS_ATTACH after loading the library, and
// FreeLibrary calls it with DLL_PROCESS_DETACH before the last reference unloads it. A library that is
// linked at load time (or pulled in as another library's dependency) is never loaded by LoadLibrary;
// it gets its calls from VS_DLLMAIN_HOOK instead. Put the macro once in the library, in the source
// file that defines DllMain (extern "C"), after DllMain and the statics it uses (the hook is a static
// object of that file):
//
//   VS_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { ... }
//   VS_DLLMAIN_HOOK(DllMain)
//
// The hook's constructor calls attach (reserved non-null, as for a static load) unless LoadLibrary is
// the one loading the library, and registers the module. Its destructor calls detach (reserved
// non-null: the process is ending or someone else unloaded the library) if the library is still
// attached, which also covers a LoadLibrary'd library the program never freed. Either way each load
// gets exactly one attach and one detach. Thread attach and detach are never sent.
#pragma once

#include "kernel/modules.h"

namespace vs::kernel {

// Called from the hook's constructor: attaches the library that holds `address` unless LoadLibrary
// is loading it on this thread. Returns the module's handle, or null when LoadLibrary will attach it.
VS_PLATFORM_API HMODULE AttachLinkedModule(const void* address, DllMainProc entry);
// Called from the hook's destructor: detaches the library that holds `address` if it is still
// attached, and forgets its handle.
VS_PLATFORM_API void DetachUnloadingModule(const void* address);

}  // namespace vs::kernel

// The hook reaches DllMain through a hidden alias: every deliverable exports a DllMain, and a
// reference to the exported name could bind to another library's.
#define VS_DLLMAIN_HOOK(entry)                                                                          \
  extern "C" __attribute__((visibility("hidden"))) BOOL VsDllMainOfThisLibrary(HINSTANCE, DWORD, LPVOID) \
      __attribute__((alias(#entry)));                                                                   \
  namespace {                                                                                           \
  struct VsDllMainHook {                                                                                \
    VsDllMainHook() {                                                                                   \
      vs::kernel::AttachLinkedModule(reinterpret_cast<const void*>(&VsDllMainOfThisLibrary), &VsDllMainOfThisLibrary); \
    }                                                                                                   \
    ~VsDllMainHook() { vs::kernel::DetachUnloadingModule(reinterpret_cast<const void*>(&VsDllMainOfThisLibrary)); } \
    VsDllMainHook(const VsDllMainHook&) = delete;                                                       \
    VsDllMainHook& operator=(const VsDllMainHook&) = delete;                                            \
  } const vsDllMainHook;                                                                                \
  }
