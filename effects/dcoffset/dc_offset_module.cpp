// VsFxDcOffset's classes and its two exports.
#include "effects/dcoffset/dc_offset_effect.h"
#include "effects/dcoffset/dc_offset_page.h"
#include "effects/framework/effect_entry.h"

const char g_effectHelpFile[] = "VSENV.HLP";

// The DirectShow base classes find the table and its count by these exact names. The page's entry
// has no filter setup data.
CFactoryTemplate g_Templates[] = {
    {u"DC Offset", &CLSID_DcOffsetFilter, &CreateEffectObject<DcOffsetFilter>, nullptr, DcOffsetParams::Info().setup},
    {u"DC Offset Property Page", &CLSID_DcOffsetPage, &CreateEffectObject<DcOffsetPage>, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
