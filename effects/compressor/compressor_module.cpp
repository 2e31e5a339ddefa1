// VsFxCompressor's classes and its two exports.
#include "effects/compressor/compressor_effect.h"
#include "effects/compressor/compressor_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VSCOMP.HLP";

// The DirectShow base classes search this table by class id to create objects. Only the filter has
// a setup record; the page's is null. The count below follows the array's size.
CFactoryTemplate g_Templates[] = {
    {kCompressorTemplateName, &CLSID_CompressorFilter, &CreateEffectObject<CompressorFilter>, nullptr,
     CompressorParams::Info().setup},
    {kCompressorPageTemplateName.data(), &CLSID_CompressorPage, &CreateEffectObject<CompressorPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
