// VsFxMonoToStereo's classes and its two exports.
#include "effects/channelmix/channel_mix_effect.h"
#include "effects/channelmix/channel_mix_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VSENV.HLP";

// The DirectShow base classes look up a CLSID here to create its object. Only the filter's entry
// carries setup data, which serves filter registration.
CFactoryTemplate g_Templates[] = {
    {u"Mono to Stereo", &CLSID_MonoToStereoFilter, &CreateEffectObject<MonoToStereoFilter>, nullptr, MonoToStereoParams::Info().setup},
    {u"Mono to Stereo Property Page", &CLSID_MonoToStereoPage, &CreateEffectObject<MonoToStereoPage>, nullptr, nullptr},
};
// Derived from the table, so added entries are counted.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
