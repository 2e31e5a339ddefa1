// The two exports of an effect plug-in, DllGetClassObject and DllCanUnloadNow, over its template
// table. Include in exactly one source of the plug-in, which defines:
//   CFactoryTemplate g_Templates[] = {filter row, page row(s)};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//   const char g_effectHelpFile[] = "...";
// Nothing registers: the host loads the library by path and asks for the class it wants.
#pragma once

#include "effects/framework/effect_module.h"

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return EffectGetClassObject(g_Templates, g_cTemplates, clsid, riid, object);
}

STDAPI DllCanUnloadNow() { return EffectCanUnloadNow(); }
