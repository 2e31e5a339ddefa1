// VsFxNoise's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/noise/noise_generator.h"
#include "effects/noise/noise_page.h"

const char g_effectHelpFile[] = "VSGEN.HLP";

namespace {
const AMOVIESETUP_FILTER kSetup = GeneratorSetup(&CLSID_NoiseGenerator, u"Noise Generator");
}

// The DirectShow base classes find the creatable classes by this name. The page's row has no setup
// data, because only the filter is registered as one.
CFactoryTemplate g_Templates[] = {
    {u"Noise Generator", &CLSID_NoiseGenerator, &CreateEffectObject<NoiseFilter>, nullptr, &kSetup},
    {u"Noise Property Page", &CLSID_NoisePropertyPage, &CreateEffectObject<NoisePropertyPage>, nullptr, nullptr},
};
// Derived from the table, so a new row is counted automatically.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
