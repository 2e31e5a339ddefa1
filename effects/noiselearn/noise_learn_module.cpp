// VsFxNoiseLearn's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/noiselearn/noise_learn_effect.h"
#include "effects/noiselearn/noise_learn_page.h"

// The page's constructor passes the same help file name as a literal of its own, so a rename has
// to reach both places.
const char g_effectHelpFile[] = "VsNR_U.HLP";

CFactoryTemplate g_Templates[] = {
    {kNoiseLearnTemplateName, &CLSID_NoiseLearnFilter, &CreateEffectObject<NoiseLearnFilter>, nullptr,
     NoiseLearnParams::Info().setup},
    {kNoiseLearnPageTemplateName, &CLSID_NoiseLearnPage, &CreateEffectObject<NoiseLearnPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
