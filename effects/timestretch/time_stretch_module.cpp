// VsFxTimeStretch's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/timestretch/time_stretch_effect.h"
#include "effects/timestretch/time_stretch_page.h"

const char g_effectHelpFile[] = "425";

// The DirectShow base classes find this table and its count by these names. The page is no filter,
// so it has no setup data and its last field is null.
CFactoryTemplate g_Templates[] = {
    {kTimeStretchTemplateName, &CLSID_TimeStretchFilter, &CreateEffectObject<TimeStretchFilter>, nullptr,
     TimeStretchParams::Info().setup},
    {kTimeStretchPageTemplateName, &CLSID_TimeStretchPage, &CreateEffectObject<TimeStretchPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
