// The wrapper render library's class table and COM entries. The filter does not register itself;
// unregistering removes what another tool may have written for both templates.
#include "dshow/dll_entry.h"
#include "filters/wrapper_render/wrapper_render.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_WrapperRender, u"VsSStream Wrapper Render Filter", MERIT_DO_NOT_USE, 1,
                                    kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VsSStream Wrapper Render Filter", &CLSID_WrapperRender, &CWrapperRenderFilter::CreateInstance, nullptr,
     &kFilter},
    {u"VsSStream Wrapper Renderer Property Page", &CLSID_WrapperRenderPropertyPage,
     &CWrapperRenderPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return E_NOTIMPL; }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
