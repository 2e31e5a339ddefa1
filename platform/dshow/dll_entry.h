// The COM entries of a filter library, made from its template table. Include in exactly one source
// of the library, which defines:
//   CFactoryTemplate g_Templates[] = {...};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
// A library that registers exports its own DllRegisterServer and DllUnregisterServer, which call
// AMovieDllRegisterServer2(TRUE) and AMovieDllRegisterServer2(FALSE).
#pragma once

#include "dshow/factory.h"
#include "dshow/registration.h"
#include "dshow/setup.h"
#include "kernel/modules.h"

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

namespace {

std::atomic<LONG> g_serverLocks{0};

// The templates' init routines run once when the library is loaded and once when it goes.
struct TemplateInit {
  TemplateInit() { vs::dshow::InitTemplates(g_Templates, g_cTemplates, TRUE); }
  ~TemplateInit() { vs::dshow::InitTemplates(g_Templates, g_cTemplates, FALSE); }
} g_templateInit;

// Registers the library's classes as its servers, and the templates with setup data as filters.
[[maybe_unused]] HRESULT AMovieDllRegisterServer2(BOOL reg) {
  return vs::dshow::RegisterTemplates(g_Templates, g_cTemplates, ModuleHandleFromAddress(&g_serverLocks), reg);
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return vs::dshow::GetClassObjectFromTemplates(g_Templates, g_cTemplates, &g_serverLocks, clsid, riid, object);
}

STDAPI DllCanUnloadNow() { return vs::dshow::CanUnloadFromTemplates(&g_serverLocks); }
