// The graph source library's class table and COM entries; the filter registers itself.
#include "dshow/dll_entry.h"
#include "filters/graph_source/graph_source.h"

namespace {

// GUID_NULL as the subtype leaves the format open, so the entry covers both PCM and float output.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Pin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
// This merit keeps automatic graph building from choosing the filter; it has to be created by its
// class id.
const AMOVIESETUP_FILTER kFilter = {&CLSID_GraphSource, u"VelnorSound DirectShow Source", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VelnorSound DirectShow Source", &CLSID_GraphSource, &CGraphSource::CreateInstance, nullptr, &kFilter},
};
// Computed from the array, so a new class needs just another entry.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
