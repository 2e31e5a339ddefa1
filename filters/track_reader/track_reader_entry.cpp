// The tracks reader library's class table and COM entries. It is never registered: the setup
// data only describe the filter.
#include "dshow/dll_entry.h"
#include "filters/track_reader/tracks_reader.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Pin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_TracksReader, u"VelnorSound Tracks Reader", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VelnorSound Tracks Reader", &CLSID_TracksReader, &CTracksReader::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
