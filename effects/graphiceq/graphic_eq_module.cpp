// VsFxGraphicEq's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/graphiceq/graphic_eq_effect.h"

const char g_effectHelpFile[] = "VSGRAPEQ.HLP";

CFactoryTemplate g_Templates[] = {
    {kGraphicEqTemplateName, &CLSID_GraphicEqFilter, &CreateEffectObject<GraphicEqFilter>, nullptr,
     GraphicEqParams::Info().setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
