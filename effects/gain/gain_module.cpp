// VsFxGain's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/gain/gain_effect.h"
#include "effects/gain/gain_page.h"

const char g_effectHelpFile[] = "VSLEVEL.HLP";

// The filter's entry carries setup data for registration; the page's has none.
CFactoryTemplate g_Templates[] = {
    {u"レベル", &CLSID_GainFilter, &CreateEffectObject<GainFilter>, nullptr, GainParams::Info().setup},
    {u"レベル Property Page", &CLSID_GainPage, &CreateEffectObject<GainPage>, nullptr, nullptr},
};
// Derived from the table, so a new entry is counted by itself.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
