// VsFxHiss's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/hiss/hiss_effect.h"
#include "effects/hiss/hiss_page.h"

const char g_effectHelpFile[] = "VsNR_U.HLP";

// The filter and its page each have an entry, and only the filter carries setup data. The count is
// derived from the array, so it follows added rows.
CFactoryTemplate g_Templates[] = {
    {kHissTemplateName, &CLSID_HissReductionFilter, &CreateEffectObject<HissReductionFilter>, nullptr,
     HissReductionParams::Info().setup},
    {kHissPageTemplateName.data(), &CLSID_HissReductionPage, &CreateEffectObject<HissReductionPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
