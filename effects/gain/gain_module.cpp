// VsFxGain's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/gain/gain_effect.h"

const char g_effectHelpFile[] = "VSLEVEL.HLP";

CFactoryTemplate g_Templates[] = {
    {u"レベル", &CLSID_GainFilter, &CreateEffectObject<GainFilter>, nullptr, GainParams::Info().setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
