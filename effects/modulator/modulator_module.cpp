// VsFxModulator's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/modulator/modulator_effect.h"
#include "effects/modulator/modulator_page.h"

const char g_effectHelpFile[] = "426";

// The entries hold pointers to the two names, so the names must live as long as the table.
CFactoryTemplate g_Templates[] = {
    {kModulatorTemplateName, &CLSID_ModulatorFilter, &CreateEffectObject<ModulatorFilter>, nullptr,
     ModulatorParams::Info().setup},
    {kModulatorPageTemplateName.data(), &CLSID_ModulatorPage, &CreateEffectObject<ModulatorPage>, nullptr, nullptr},
};
// Taken from the array, so a new entry is counted without a second edit.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
