// VsFxNoiseGate's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/noisegate/noise_gate_effect.h"
#include "effects/noisegate/noise_gate_page.h"

const char g_effectHelpFile[] = "VSCOMP.HLP";

// The class factory code of the DirectShow base classes finds this table and its count by these
// names. Only the filter carries setup data.
CFactoryTemplate g_Templates[] = {
    {kNoiseGateTemplateName, &CLSID_NoiseGateFilter, &CreateEffectObject<NoiseGateFilter>, nullptr,
     NoiseGateParams::Info().setup},
    {kNoiseGatePageTemplateName.data(), &CLSID_NoiseGatePage, &CreateEffectObject<NoiseGatePage>, nullptr, nullptr},
};
// Computed from the array, so an added entry is counted automatically.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
