// VsWrOgg: the Ogg Vorbis writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wr_ogg/ogg_vorbis_writer.h"

namespace {

// The record below holds this function's address; the id arrives in two halves and is passed on
// beside kClassOggWriter, the class this factory serves.
HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<OggVorbisWriter>(kClassOggWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<OggWriterSettings>(kClassOggSettings, idLo, idHi, out);
}

StreamClassInfo writer = MakeClassRecord(210, kClassOggWriter, kCategoryWriter, &CreateWriter, &NoUnload,
                                         "Velnor Sound Stream Ogg Vorbis Writer", "", "ogg", "OGG (Ogg Vorbis)");
StreamClassInfo settings = MakeClassRecord(101, kClassOggSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream Ogg Vorbis Container", nullptr, nullptr, nullptr);

// Keeps the addresses of both records, so they must remain objects of static lifetime, as must the
// definition itself: ThisStreamModule hands out a reference to it.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 121, 100, {},
                                        true};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
