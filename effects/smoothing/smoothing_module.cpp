// VsFxSmoothing's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/smoothing/smoothing_effect.h"
#include "effects/smoothing/smoothing_page.h"

const char g_effectHelpFile[] = "VsMovAve.HLP";

// The DirectShow base classes find the class table and its count by these exact names. The page is
// no filter, so it has no filter set-up data.
CFactoryTemplate g_Templates[] = {
    {u"Smoothing", &CLSID_SmoothingFilter, &CreateEffectObject<SmoothingFilter>, nullptr, SmoothingParams::Info().setup},
    {u"Smoothing Property Page", &CLSID_SmoothingPage, &CreateEffectObject<SmoothingPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
