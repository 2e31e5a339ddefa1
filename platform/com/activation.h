// Creating objects by class id: the layer's built-in classes first, then the in-process server
// registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value is the
// library's absolute path; the library is loaded once and asked through its DllGetClassObject.
#pragma once

#include "com/class_factory.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC_SERVER16 0x8
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

struct COSERVERINFO;

// The class object of `clsid`, queried for riid. Only in-process servers exist: a context without
// CLSCTX_INPROC_SERVER finds nothing. Results: CO_E_NOTINITIALIZED (COM not initialised for this
// thread), REGDB_E_CLASSNOTREG (not built in and not registered in process), CO_E_DLLNOTFOUND (the
// path is not absolute or the library does not load), CO_E_ERRORINDLL (no DllGetClassObject), or
// what DllGetClassObject answers (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE, ...). `serverInfo` is
// for remote servers and ignored.
VS_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* serverInfo, REFIID riid, LPVOID* object);
// The class object's CreateInstance; the results of CoGetClassObject and of the class.
VS_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

// Frees each server library loaded by the two calls above whose DllCanUnloadNow answers S_OK.
// A library without DllCanUnloadNow stays loaded.
VS_API void CoFreeUnusedLibraries();
// The same; libraries are freed at once, whatever the delay.
VS_API void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);
