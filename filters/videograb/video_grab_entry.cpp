// The video pass-through library's class table and COM entries; the filter registers itself.
#include "dshow/dll_entry.h"
#include "filters/videograb/video_grab.h"

namespace {

// GUID_NULL as the subtype registers the pins for video of every subtype; what a connection
// accepts is still decided by the filter's CheckInputType.
const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kVideoType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kVideoType},
};
// This merit keeps the graph builder from picking the filter by itself, so an application has to
// add it. The 2 must match the entries of kPins.
const AMOVIESETUP_FILTER kFilter = {&CLSID_VideoGrab, u"VelnorSound Video Trans Filter", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Video Tran", &CLSID_VideoGrab, &VideoGrabFilter::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
