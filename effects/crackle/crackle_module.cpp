// VsFxCrackle's classes and its two exports.
#include "effects/crackle/crackle_effect.h"
#include "effects/crackle/crackle_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VsNR_U.HLP";

// The class factory finds classes here by CLSID. Only the filter carries setup data; the page
// leaves it null.
CFactoryTemplate g_Templates[] = {
    {kCrackleTemplateName, &CLSID_CrackleReductionFilter, &CreateEffectObject<CrackleReductionFilter>, nullptr,
     CrackleReductionParams::Info().setup},
    {kCracklePageTemplateName.data(), &CLSID_CrackleReductionPage, &CreateEffectObject<CrackleReductionPage>, nullptr,
     nullptr},
};
// Derived from the array, so added entries are counted too.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
