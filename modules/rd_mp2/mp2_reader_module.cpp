// VsRdMp2: one class, the MPEG audio layer II reader.
#include "modules/rd_mp2/mp2_sound_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<Mp2SoundReader>(kClassMp2Reader, idLo, idHi, out);
}

StreamClassInfo reader = MakeClassRecord(200, kClassMp2Reader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream MPEG Audio Layer II Reader", "", "mp2",
                                         "MPEG Audio Layer II Files (*.mp2)");

// Filter() builds its string on first use, so this address is good whatever order the source
// files' statics are constructed in.
LocalizedString* const strings[] = {&mp2_text::Filter()};

const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 142, 100, strings, false,
                                        &mp2_text::Filter()};

}  // namespace

// The definition holds a pointer to reader, and both live as long as the module, so callers may
// keep the reference.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
