// VsFxTimeStretch's classes and its two exports. The page's class comes with the page.
#include "effects/framework/effect_entry.h"
#include "effects/timestretch/time_stretch_effect.h"

const char g_effectHelpFile[] = "425";

CFactoryTemplate g_Templates[] = {
    {kTimeStretchTemplateName, &CLSID_TimeStretchFilter, &CreateEffectObject<TimeStretchFilter>, nullptr,
     TimeStretchParams::Info().setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
