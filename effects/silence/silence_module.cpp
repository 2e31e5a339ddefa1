// VsFxSilence's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/silence/silence_generator.h"
#include "effects/silence/silence_page.h"

const char g_effectHelpFile[] = "VSGEN.HLP";

namespace {
const AMOVIESETUP_FILTER kSetup = GeneratorSetup(&CLSID_SilenceGenerator, u"Silence Generator");
}

// Only the filter carries setup data; the property page is created by its class id alone. The base
// classes read this table through `g_cTemplates`, so the count is taken from the array itself.
CFactoryTemplate g_Templates[] = {
    {u"Silence Generator", &CLSID_SilenceGenerator, &CreateEffectObject<SilenceFilter>, nullptr, &kSetup},
    {u"Silence Property Page", &CLSID_SilencePropertyPage, &CreateEffectObject<SilencePropertyPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
