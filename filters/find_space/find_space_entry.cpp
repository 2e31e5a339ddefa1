// The find-space library's class table and COM entries; it registers the filter and its page.
#include "dshow/dll_entry.h"
#include "filters/find_space/find_space.h"

namespace {

// The null subtype registers the pin for audio in general; the 16-bit PCM test is made in
// CheckMediaType at connection.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAudioType},
};
// This merit keeps the filter out of automatic graph building, so an application has to add it
// itself.
const AMOVIESETUP_FILTER kFilter = {&CLSID_FindSpace, u"VelnorSound3 Find Space", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

// The DirectShow entry code finds the classes through this name and g_cTemplates.
CFactoryTemplate g_Templates[] = {
    {u"Velnor FindSpace", &CLSID_FindSpace, &CFindSpaceFilter::CreateInstance, nullptr, &kFilter},
    {u"Find Space Property Page", &CLSID_FindSpacePropertyPage, &CFindSpacePropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
