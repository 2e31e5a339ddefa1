// The video compression manager encoder library's class table and COM entries.
#include "dshow/dll_entry.h"
#include "filters/vcmencoder/vcm_encoder_filter.h"

namespace {

// GUID_NULL as the subtype registers the pins for video of whatever subtype; the real choice falls
// later, in CheckInputType.
const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kVideoType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kVideoType},
};
// The 2 is the length of kPins and must change with it.
const AMOVIESETUP_FILTER kFilter = {&CLSID_VcmEncoder, u"Velnor VCM Encoder", 0x200000, 2, kPins};

}  // namespace

// The base library finds the table and its count by these global names, and
// AMovieDllRegisterServer2 walks them to add or remove the registration.
CFactoryTemplate g_Templates[] = {
    {u"VCM Encoder", &CLSID_VcmEncoder, &VcmEncoderFilter::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
