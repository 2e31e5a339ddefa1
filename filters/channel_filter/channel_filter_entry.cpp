// The channel transform library's class table and COM entries; the filter registers itself.
#include "dshow/dll_entry.h"
#include "filters/channel_filter/channel_transform.h"

namespace {

// GUID_NULL as the subtype registers the pins for audio of whatever subtype; the format tags the
// filter really takes are decided at connection time, in CheckInputType.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio InputPin", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
    {u"Audio OutputPin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
// MERIT_DO_NOT_USE keeps the filter out of automatic graph building, so a graph has to add it
// explicitly. The 2 must match the entries of kPins.
const AMOVIESETUP_FILTER kFilter = {&CLSID_ChannelTransform, u"VelnorSound Channel Trans Filter", MERIT_DO_NOT_USE, 2,
                                    kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VelnorSound Channel Trans Filter", &CLSID_ChannelTransform, &CChannelTransform::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
