// VsFxSampleType's classes and its two exports. Its filter reports no setup data.
#include "effects/framework/effect_entry.h"
#include "effects/sampletype/sample_type_filter.h"
#include "effects/sampletype/sample_type_page.h"

const char g_effectHelpFile[] = "VSENV.HLP";

CFactoryTemplate g_Templates[] = {
    {u"Sample Type", &CLSID_SampleTypeFilter, &CreateEffectObject<SampleTypeFilter>, nullptr, nullptr},
    {u"Sample Type Property Page", &CLSID_SampleTypePage, &CreateEffectObject<SampleTypePage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
