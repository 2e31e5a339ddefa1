// VsFxTone's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/tone/tone_generator.h"
#include "effects/tone/tone_page.h"

// Lists the two COM classes the module can create in the table the DirectShow base classes search,
// the filter with setup data and its property page without.
const char g_effectHelpFile[] = "VSGEN.HLP";

namespace {
const AMOVIESETUP_FILTER kSetup = GeneratorSetup(&CLSID_ToneGenerator, u"Tone Generator");
}

CFactoryTemplate g_Templates[] = {
    {u"Tone Generator", &CLSID_ToneGenerator, &CreateEffectObject<ToneFilter>, nullptr, &kSetup},
    {u"Tone Property Page", &CLSID_TonePropertyPage, &CreateEffectObject<TonePropertyPage>, nullptr, nullptr},
};
// Counted from the table, so it follows added entries.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
