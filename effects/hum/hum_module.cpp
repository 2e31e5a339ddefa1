// VsFxHum's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/hum/hum_effect.h"
#include "effects/hum/hum_page.h"

const char g_effectHelpFile[] = "VsNR_U.HLP";

// Both classes are created through this table; the filter's entry alone carries setup data, and
// the page's last two fields stay null because it supplies none.
CFactoryTemplate g_Templates[] = {
    {kHumTemplateName, &CLSID_HumReductionFilter, &CreateEffectObject<HumReductionFilter>, nullptr,
     HumReductionParams::Info().setup},
    {kHumPageTemplateName.data(), &CLSID_HumReductionPage, &CreateEffectObject<HumReductionPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
