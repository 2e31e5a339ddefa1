// VsFxNoiseLearn's classes and its two exports. The page's class comes with the page.
#include "effects/framework/effect_entry.h"
#include "effects/noiselearn/noise_learn_effect.h"

const char g_effectHelpFile[] = "VsNR_U.HLP";

CFactoryTemplate g_Templates[] = {
    {kNoiseLearnTemplateName, &CLSID_NoiseLearnFilter, &CreateEffectObject<NoiseLearnFilter>, nullptr,
     NoiseLearnParams::Info().setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
