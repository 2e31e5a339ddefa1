// The wrapper source library's class table and COM entries. The filter does not register itself;
// a client adds it to a graph by its class.
#include "dshow/dll_entry.h"
#include "filters/wrapper_source/wrapper_source.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Pin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_WrapperSource, u"VsSStream Wrapper Source Filter", MERIT_DO_NOT_USE, 1,
                                    kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VsSStream Wrapper Source Filter", &CLSID_WrapperSource, &CWrapperSource::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return E_NOTIMPL; }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
