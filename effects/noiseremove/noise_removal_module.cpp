// VsFxNoiseRemove's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/noiseremove/noise_removal_effect.h"
#include "effects/noiseremove/noise_removal_page.h"

// The string has to match the one NoiseRemovalPage hands to its base class.
const char g_effectHelpFile[] = "VsNR_U.HLP";

CFactoryTemplate g_Templates[] = {
    {kNoiseRemovalTemplateName, &CLSID_NoiseRemovalFilter, &CreateEffectObject<NoiseRemovalFilter>, nullptr,
     NoiseRemovalParams::Info().setup},
    {kNoiseRemovalPageTemplateName, &CLSID_NoiseRemovalPage, &CreateEffectObject<NoiseRemovalPage>, nullptr, nullptr},
};
// The count is derived from the array, so a class added to the table is included without a second
// edit.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
