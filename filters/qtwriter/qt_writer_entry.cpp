// The QuickTime writer library's class table and COM entries: the filter and its page.
#include "dshow/dll_entry.h"
#include "filters/qtwriter/qt_writer_filter.h"
#include "filters/qtwriter/qt_writer_page.h"

namespace {

// The null subtype leaves the registration open to any subtype of the major type.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kAudioType},
    {u"Video Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kVideoType},
};
// The pin count must match the entries in kPins.
const AMOVIESETUP_FILTER kFilter = {&CLSID_QtWriter, u"Velnor QuickTime Writer", 0x200000, 2, kPins};

}  // namespace

// The DirectShow base classes find this table and its count by these exact names. Only the
// filter's entry carries filter setup data; the page's is null, so it is registered as a plain COM
// class.
CFactoryTemplate g_Templates[] = {
    {u"Velnor QuickTime Writer", &CLSID_QtWriter, &QtWriterFilter::CreateInstance, nullptr, &kFilter},
    {u"Property Page", &CLSID_QtWriterPropertyPage, &QtWriterPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
