// The COM entries of a filter library, made from its template table. Include in exactly one source
// of the library, which defines:
//   CFactoryTemplate g_Templates[] = {...};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
#pragma once

#include "dshow/factory.h"

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

namespace {

std::atomic<LONG> g_serverLocks{0};

// The templates' init routines run once when the library is loaded and once when it goes.
struct TemplateInit {
  TemplateInit() { vs::dshow::InitTemplates(g_Templates, g_cTemplates, TRUE); }
  ~TemplateInit() { vs::dshow::InitTemplates(g_Templates, g_cTemplates, FALSE); }
} g_templateInit;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return vs::dshow::GetClassObjectFromTemplates(g_Templates, g_cTemplates, &g_serverLocks, clsid, riid, object);
}

STDAPI DllCanUnloadNow() { return vs::dshow::CanUnloadFromTemplates(&g_serverLocks); }
