// The tracks writer library's class table and COM entries. It is never registered: the setup
// data only describe the filter.
#include "dshow/dll_entry.h"
#include "filters/track_writer/tracks_writer.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};
const AMOVIESETUP_FILTER kFilter = {&CLSID_TracksWriter, u"VelnorSound Tracks Writer ", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"VelnorSound Tracks Writer ", &CLSID_TracksWriter, &CTracksWriter::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
