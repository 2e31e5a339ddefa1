// VsFxStereoToMono's classes and its two exports.
#include "effects/channelmix/channel_mix_effect.h"
#include "effects/channelmix/channel_mix_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VSENV.HLP";

// The DirectShow class factory searches this table by CLSID. The page's entry has no setup data,
// as it is not registered as a filter.
CFactoryTemplate g_Templates[] = {
    {u"Stereo to Mono", &CLSID_StereoToMonoFilter, &CreateEffectObject<StereoToMonoFilter>, nullptr, StereoToMonoParams::Info().setup},
    {u"Stereo to Mono Property Page", &CLSID_StereoToMonoPage, &CreateEffectObject<StereoToMonoPage>, nullptr, nullptr},
};
// Follows the table's size when entries change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
