// The QuickTime source library's class table and COM entries.
#include "dshow/dll_entry.h"
#include "filters/qtsource/qt_source_filter.h"

namespace {

const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &GUID_NULL};
// A single output pin with video is registered; the sound pin that QtSourceFilter::Load may add is
// not part of this entry.
const AMOVIESETUP_PIN kPins[] = {
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_QtSource, u"Velnor QuickTime Src", 0x200000, 1, kPins};

}  // namespace

// Links the class identifier to CreateInstance and to the setup data that AMovieDllRegisterServer2
// registers.
CFactoryTemplate g_Templates[] = {
    {u"Velnor QT Src", &CLSID_QtSource, &QtSourceFilter::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
