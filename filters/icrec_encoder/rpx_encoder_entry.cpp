// The IC recorder encoder library's class table and COM entries: the filter and its page.
#include "dshow/dll_entry.h"
#include "filters/icrec_encoder/rpx_encoder_filter.h"

namespace {

// The null subtype registers the pin for audio in general; the pin's CheckMediaType narrows that
// to PCM when a connection is made.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAudioType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_RpxEncoder, u"VelnorSound RPX Encoder", 0x200000, 1, kPins};

}  // namespace

// The page has no filter setup data, so it is registered as a COM class only, while the first
// entry also carries filter data.
CFactoryTemplate g_Templates[] = {
    {u"Velnor RPX Encoder", &CLSID_RpxEncoder, &RpxEncoderFilter::CreateInstance, nullptr, &kFilter},
    {u"Property Page", &CLSID_RpxEncoderPropertyPage, &RpxEncoderPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
