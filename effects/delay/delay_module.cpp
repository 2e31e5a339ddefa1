// VsFxDelay's classes and its two exports.
#include "effects/delay/delay_effect.h"
#include "effects/delay/delay_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "422";

// The DirectShow base classes find this table and its count by name. The page has no setup data
// because that describes filters only.
CFactoryTemplate g_Templates[] = {
    {kDelayTemplateName, &CLSID_DelayFilter, &CreateEffectObject<DelayFilter>, nullptr, DelayParams::Info().setup},
    {kDelayPageTemplateName.data(), &CLSID_DelayPage, &CreateEffectObject<DelayPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
