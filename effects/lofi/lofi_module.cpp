// VsFxLoFi's classes and its two exports.
#include "effects/framework/effect_entry.h"
#include "effects/lofi/lofi_effect.h"
#include "effects/lofi/lofi_page.h"

const char g_effectHelpFile[] = "VSLOFI.HLP";

// The filter's entry carries the setup record from LoFiParams::Info(); the page's last field is
// null, since a property page has no filter registration data.
CFactoryTemplate g_Templates[] = {
    {u"Lo-Fi", &CLSID_LoFiFilter, &CreateEffectObject<LoFiFilter>, nullptr, LoFiParams::Info().setup},
    {u"Lo-Fi Property Page", &CLSID_LoFiPage, &CreateEffectObject<LoFiPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
