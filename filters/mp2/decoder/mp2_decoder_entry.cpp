// The layer II decoder library's class table and COM entries.
#include "dshow/dll_entry.h"
#include "filters/mp2/decoder/mp2_decoder_filter.h"

namespace {

// GUID_NULL as the subtype leaves it open, so the pin is registered for audio in general.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kAudioType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_Mp2Decoder, u"VelnorSound MP2 Decoder", 0x200000, 1, kPins};

}  // namespace

// kFilter in the last field is the record that AMovieDllRegisterServer2 works from, for both
// registering (TRUE) and unregistering (FALSE) below.
CFactoryTemplate g_Templates[] = {
    {u"MP2 Decoder", &CLSID_Mp2Decoder, &Mp2DecoderFilter::CreateInstance, nullptr, &kFilter},
};
// Derived from the array, so a new entry is counted by itself.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VS_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
VS_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
