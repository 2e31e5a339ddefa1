// The layer II encoder library's class table and COM entries: the filter and its page.
#include "dshow/dll_entry.h"
#include "filters/mp2/encoder/mp2_encoder_filter.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAudioType},
};
// The merit 0x200000 is MERIT_DO_NOT_USE, so automatic graph building passes the filter over and
// an application has to add it itself.
const AMOVIESETUP_FILTER kFilter = {&CLSID_Mp2Encoder, u"VelnorSound Mp2 Encoder", 0x200000, 1, kPins};

}  // namespace

// The page carries no setup data, so registration gives it a COM class but no entry among the
// filters. The filter's entry points to kFilter for that.
CFactoryTemplate g_Templates[] = {
    {u"Velnor Mp2 Encoder", &CLSID_Mp2Encoder, &Mp2EncoderFilter::CreateInstance, nullptr, &kFilter},
    {u"Property Page", &CLSID_Mp2EncoderPropertyPage, &Mp2EncoderPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
