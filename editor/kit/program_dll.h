// Creating COM objects straight from libraries of the program folder, without registration. Every
// library loaded this way stays listed until its DllCanUnloadNow agrees to go.
#pragma once

#include <string>

#include "com/unknown.h"

// The library is the program folder's file `dllName`; a name holding a folder separator or ".." is
// refused with REGDB_E_CLASSNOTREG, so that only files of the program folder load.
HRESULT CreateProgramDllObject(const char* dllName, REFCLSID clsid, REFIID iid, void** object, HMODULE* module = nullptr);
// The factory's result; REGDB_E_CLASSNOTREG when the library can't be loaded; E_NOINTERFACE when it
// has no DllGetClassObject or that refuses the class (the library is freed then).
HRESULT CreateDllObject(const char* path, REFCLSID clsid, REFIID iid, void** object, HMODULE* module = nullptr);
// From a library already loaded; E_NOINTERFACE (after freeing the module) without a class object.
HRESULT CreateModuleObject(HMODULE module, REFCLSID clsid, REFIID iid, void** object);
// Frees, last first, the listed libraries whose DllCanUnloadNow answers S_OK.
void FreeUnusedProgramDlls();

// The folder CreateProgramDllObject loads from: the program's own unless a test sets another.
const std::string& ProgramDllFolder();
void SetProgramDllFolder(const std::string& folder);
// How many entries the loaded-library list holds (a library loaded twice counts twice).
size_t LoadedProgramDllCount();
