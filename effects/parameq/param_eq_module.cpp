// VsFxParamEq's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/parameq/param_eq_effect.h"

const char g_effectHelpFile[] = "VSPARAEQ.HLP";

CFactoryTemplate g_Templates[] = {
    {kParamEqTemplateName, &CLSID_ParamEqFilter, &CreateEffectObject<ParamEqFilter>, nullptr, ParamEqParams::Info().setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
