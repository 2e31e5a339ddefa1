// Dynamic libraries and module handles.
//
// A module handle names a ModuleObject in the handle table: a library loaded by absolute path (or
// linked at load time), the running executable, or a library mapped as a data file whose code never
// runs. Resource lookups reach a module's file through Path().
#pragma once

#include <string>
#include <string_view>

#include "kernel/handles.h"

namespace vs::kernel {

class VS_PLATFORM_API ModuleObject : public KernelObject {
 public:
  ObjectKind Kind() const override { return ObjectKind::Module; }
  bool ClosedByCloseHandle() const override { return false; }

  // Absolute path of the module's file.
  virtual const std::string& Path() const = 0;
  // True for a library mapped with LOAD_LIBRARY_AS_DATAFILE: resources only, no code.
  virtual bool IsDataFile() const = 0;
  // The dlopen handle, or null for a data file.
  virtual void* NativeHandle() const = 0;
};

// The module a handle names; a null handle names the executable. Sets ERROR_INVALID_HANDLE on failure.
VS_PLATFORM_API std::shared_ptr<ModuleObject> ModuleFromHandle(HMODULE module);

// The suffix of loadable modules on this system (".so"), for code that scans folders.
VS_PLATFORM_API const char* ModuleSuffix();

// The folder of the running executable, without a trailing separator.
VS_PLATFORM_API const std::string& ProgramFolder();

// The absolute path LoadLibrary loads for `name`: '\\' and '/' both separate, a relative name is taken
// in the program folder (never the current folder or a search path), ".dll" in any case becomes
// ".so" and a name without extension gets ".so". Empty for an empty name. A system library that a
// layer library stands in for ("WNASPI32.DLL") names that library of the program folder.
VS_PLATFORM_API std::string LibraryPath(std::string_view name);

}  // namespace vs::kernel

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

using FARPROC = intptr_t (*)();
using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

VS_API HMODULE LoadLibrary(LPCSTR fileName);
VS_API HMODULE LoadLibraryA(LPCSTR fileName);
VS_API HMODULE LoadLibraryEx(LPCSTR fileName, HANDLE reserved, DWORD flags);
VS_API HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
VS_API BOOL FreeLibrary(HMODULE module);
VS_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
VS_API HMODULE GetModuleHandle(LPCSTR moduleName);
VS_API HMODULE GetModuleHandleA(LPCSTR moduleName);
VS_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module);
VS_API DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size);
VS_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// Thread notifications are never sent, so there is nothing to turn off; checks the handle.
VS_API BOOL DisableThreadLibraryCalls(HMODULE module);

// The module that holds `address` (a function or static of the caller), e.g. for a library to find
// its own resources.
VS_API HMODULE ModuleHandleFromAddress(const void* address);
