// VsFxFftEq's classes and its two exports.
#include "effects/ffteq/fft_eq_effect.h"
#include "effects/ffteq/fft_eq_page.h"
#include "effects/framework/effect_entry.h"

// Lists the filter and its property page for the class factory and names the help file that the
// page passes on.
const char g_effectHelpFile[] = "VSFFTEQ.HLP";

CFactoryTemplate g_Templates[] = {
    {u"FFT EQ", &CLSID_FftEqFilter, &CreateEffectObject<FftEqFilter>, nullptr, FftEqParams::Info().setup},
    {u"FFT EQ Property Page", &CLSID_FftEqPage, &CreateEffectObject<FftEqPage>, nullptr, nullptr},
};
// Follows the table's length.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
