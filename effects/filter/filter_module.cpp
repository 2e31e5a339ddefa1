// VsFxFilter's classes and its two exports.
#include "effects/filter/filter_effect.h"
#include "effects/filter/filter_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VSFILTER.HLP";

// The DirectShow base classes look classes up here by CLSID. The nullptr fields are the optional
// init routine and, for the page, the registration setup data.
CFactoryTemplate g_Templates[] = {
    {kFilterTemplateName, &CLSID_FilterEffect, &CreateEffectObject<FilterTransform>, nullptr, FilterParams::Info().setup},
    {kFilterPageTemplateName.data(), &CLSID_FilterPage, &CreateEffectObject<FilterPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
