// VsFxGraphicEq's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/graphiceq/graphic_eq_effect.h"
#include "effects/graphiceq/graphic_eq_page.h"

const char g_effectHelpFile[] = "VSGRAPEQ.HLP";

// The filter's name comes from the widened bytes, the page names are plain UTF-16.
// CreateEffectObject is given only a type, which is why the page's variant is a template argument.
CFactoryTemplate g_Templates[] = {
    {kGraphicEqTemplateName, &CLSID_GraphicEqFilter, &CreateEffectObject<GraphicEqFilter>, nullptr,
     GraphicEqParams::Info().setup},
    {u"20 band グラフィックEQ Property Page", &CLSID_GraphicEqIirPage, &CreateEffectObject<GraphicEqPageOf<0>>, nullptr, nullptr},
    {u"20 band グラフィックEQ Property Page 2", &CLSID_GraphicEqFirPage, &CreateEffectObject<GraphicEqPageOf<1>>, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
