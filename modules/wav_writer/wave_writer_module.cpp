// VsWrWav: the WAV writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wav_writer/wave_settings_page.h"
#include "modules/wav_writer/wave_stream_writer.h"

namespace {

// The requested id comes in two halves and is passed on with this class's own id; CreateSettings
// does the same for the container.
HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<WaveStreamWriter>(kClassWaveWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<WaveSettings>(kClassWaveSettings, idLo, idHi, out);
}

// Stores the addresses of the objects the two functions return, which must therefore stay alive as
// long as this table.
LocalizedString* const strings[] = {&MonoWord(), &StereoWord()};

StreamClassInfo writer = MakeClassRecord(222, kClassWaveWriter, kCategoryWriter, &CreateWriter, &NoUnload,
                                         "Velnor Sound Stream Windows Wave Writer", "", "wav", "WAV (Windows Wave)");
// The container passes null where the writer's record gives its file extension and file type
// label.
StreamClassInfo settings = MakeClassRecord(103, kClassWaveSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream Wave Container", "", nullptr, nullptr);

// Refers to both records by address, so they need static lifetime.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 105, 210, strings,
                                        true};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
