// The divide-file library's class table and COM entries; it registers the filter and its page.
#include "dshow/dll_entry.h"
#include "filters/divide_file/divide_file.h"

namespace {

// GUID_NULL registers any audio subtype; CheckMediaType narrows the choice on connection.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAudioType},
};
// MERIT_DO_NOT_USE keeps automatic graph building from picking this filter, so an application has
// to add it itself.
const AMOVIESETUP_FILTER kFilter = {&CLSID_DivideFile, u"VelnorSound3 Divide File", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

// The last column carries filter setup data: the page has none and is registered as a plain COM
// class.
CFactoryTemplate g_Templates[] = {
    {u"VelnorSound DivideFile", &CLSID_DivideFile, &CDivideFileFilter::CreateInstance, nullptr, &kFilter},
    {u"VsSStream Wrapper DivideFile Property Page", &CLSID_DivideFilePropertyPage,
     &CDivideFilePropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
