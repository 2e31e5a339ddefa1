// VsFxReverb's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/reverb/reverb_effect.h"
#include "effects/reverb/reverb_page.h"

const char g_effectHelpFile[] = "423";

// The filter's entry carries its setup record for filter registration; the property pages are
// plain COM classes and have none.
CFactoryTemplate g_Templates[] = {
    {kReverbTemplateName, &CLSID_ReverbFilter, &CreateEffectObject<ReverbFilter>, nullptr, ReverbParams::Info().setup},
    {kReverbPageTemplateName.data(), &CLSID_ReverbPage, &CreateEffectObject<ReverbPage>, nullptr, nullptr},
    {kReverbAdvancedPageTemplateName.data(), &CLSID_ReverbAdvancedPage, &CreateEffectObject<ReverbAdvancedPage>, nullptr,
     nullptr},
};
// Derived from the array, so a new entry is counted without further change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
