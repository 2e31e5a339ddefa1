// VsFxParamEq's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/parameq/param_eq_effect.h"
#include "effects/parameq/param_eq_page.h"

const char g_effectHelpFile[] = "VSPARAEQ.HLP";

// The rows' names: "パラメトリックEQ" and its pages, as the filter's own name is stored.
CFactoryTemplate g_Templates[] = {
    {kParamEqTemplateName, &CLSID_ParamEqFilter, &CreateEffectObject<ParamEqFilter>, nullptr, ParamEqParams::Info().setup},
    {u"パラメトリックEQ Property Page", &CLSID_ParamEqPage3, &CreateEffectObject<ParamEqPageOf<0>>, nullptr, nullptr},
    {u"パラメトリックEQ Property Page 2", &CLSID_ParamEqPage5, &CreateEffectObject<ParamEqPageOf<1>>, nullptr, nullptr},
    {u"パラメトリックEQ Property Page 3", &CLSID_ParamEqPage7, &CreateEffectObject<ParamEqPageOf<2>>, nullptr, nullptr},
    {u"パラメトリックEQ Property Page 4", &CLSID_ParamEqPage9, &CreateEffectObject<ParamEqPageOf<3>>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
