// The MPEG muxer library's class table and COM entries; the filter registers itself.
#include "dshow/dll_entry.h"
#include "filters/mpegmux/mpeg_mux_filter.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Video", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAnyType},
    {u"Audio", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAnyType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kAnyType},
};
// MERIT_DO_NOT_USE keeps the graph builder from choosing the muxer by itself. The 3 must match the
// number of entries in kPins.
const AMOVIESETUP_FILTER kFilter = {&CLSID_MpegMux, u"VelnorSound MPEG Muxer", MERIT_DO_NOT_USE, 3, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VelnorSound MPEG Muxer", &CLSID_MpegMux, &MpegMuxFilter::CreateInstance, nullptr, &kFilter},
};
// The base classes' factory code finds both variables by these exact names. Taking the count from
// the array keeps it right when an entry is added.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
