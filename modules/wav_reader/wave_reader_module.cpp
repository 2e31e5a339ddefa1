// VsRdWav: one class, the WAV reader.
#include "modules/skeleton/stream_module.h"
#include "modules/wav_reader/wave_stream_reader.h"

namespace {

// Creation callback stored in the class record below; it binds the generic factory to
// WaveStreamReader and passes the requested id through unchanged.
HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<WaveStreamReader>(kClassWaveReader, idLo, idHi, out);
}

LocalizedString filterText(401, "WAVE Files (*.wav)");
LocalizedString* const strings[] = {&filterText};

StreamClassInfo reader = MakeClassRecord(211, kClassWaveReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream Windows Wave Reader", "", "wav", "WAVE Files (*.wav)");

const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 104, 100, strings, true,
                                        &filterText};

}  // namespace

// The rest of this module has internal linkage, so other code reaches its class record and strings
// through this reference.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
