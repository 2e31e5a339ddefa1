// VsFxPitchShift's classes and its two exports. The page's class comes with the page.
#include "effects/framework/effect_entry.h"
#include "effects/pitchshift/pitch_shift_effect.h"

const char g_effectHelpFile[] = "424";

CFactoryTemplate g_Templates[] = {
    {kPitchShiftTemplateName, &CLSID_PitchShiftFilter, &CreateEffectObject<PitchShiftFilter>, nullptr,
     PitchShiftParams::Info().setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
