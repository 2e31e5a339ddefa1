// VsFxFmTone's classes and its two exports.
#include "effects/fmtone/fm_tone_generator.h"
#include "effects/fmtone/fm_tone_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VSGEN.HLP";

namespace {
// The filter's row below holds this address, so the object needs static storage.
const AMOVIESETUP_FILTER kSetup = GeneratorSetup(&CLSID_FmToneGenerator, u"FM Sound Generator");
}

// The host creates filter and page separately, each by its own class ID.
CFactoryTemplate g_Templates[] = {
    {u"FM Sound Generator", &CLSID_FmToneGenerator, &CreateEffectObject<FmToneFilter>, nullptr, &kSetup},
    {u"FM Sound Property Page", &CLSID_FmTonePropertyPage, &CreateEffectObject<FmTonePropertyPage>, nullptr, nullptr},
};
// Computed from the array, so an added row is counted.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
