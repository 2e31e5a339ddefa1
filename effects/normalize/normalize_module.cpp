// VsFxNormalize's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/normalize/normalize_effect.h"
#include "effects/normalize/normalize_page.h"

const char g_effectHelpFile[] = "VSENV.HLP";

// Only the filter's row carries setup data, taken from NormalizeParams::Info(); the page's row has
// nullptr in that place.
CFactoryTemplate g_Templates[] = {
    {u"Normalize", &CLSID_NormalizeFilter, &CreateEffectObject<NormalizeFilter>, nullptr, NormalizeParams::Info().setup},
    {u"Normalize Property Page", &CLSID_NormalizePage, &CreateEffectObject<NormalizePage>, nullptr, nullptr},
};
// Computed from the table, so a new row is counted without a second edit.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
