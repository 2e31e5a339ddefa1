// VsFxPitchShift's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/pitchshift/pitch_shift_effect.h"
#include "effects/pitchshift/pitch_shift_page.h"

const char g_effectHelpFile[] = "424";

// DirectShow's class factory code looks up g_Templates and g_cTemplates by these names, so they
// can't be renamed. Only the filter carries setup data; the page has none.
CFactoryTemplate g_Templates[] = {
    {kPitchShiftTemplateName, &CLSID_PitchShiftFilter, &CreateEffectObject<PitchShiftFilter>, nullptr,
     PitchShiftParams::Info().setup},
    {kPitchShiftPageTemplateName, &CLSID_PitchShiftPage, &CreateEffectObject<PitchShiftPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
