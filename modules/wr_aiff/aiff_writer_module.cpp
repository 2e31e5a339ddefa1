// VsWrAiff: the AIFF writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wr_aiff/aiff_writer_classes.h"

namespace {

// The class id goes along with the requested id, so CreateStreamObject has both when it fills the
// out pointer.
HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AiffStreamWriter>(kClassAiffWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AiffSettings>(kClassAiffSettings, idLo, idHi, out);
}
// Only the writer's record names this hook; the settings record passes NoUnload, so the channel
// tables are destroyed from one place.
HRESULT UnloadWriter() {
  DestroyAiffWriterTables();
  return S_OK;
}

// Both words are listed in the strings array for the module definition and read back through
// AiffWriterWords().
LocalizedString monoWord(2502, "mono");
LocalizedString stereoWord(2503, "stereo");
LocalizedString* const strings[] = {&monoWord, &stereoWord};

StreamClassInfo writer =
    MakeClassRecord(220, kClassAiffWriter, kCategoryWriter, &CreateWriter, &UnloadWriter,
                    "Velnor Sound Stream Macintosh AIFF File Writer", "", "aif", "AIFF (Macintosh AIFF)");
StreamClassInfo settings = MakeClassRecord(100, kClassAiffSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream AIFF Container", nullptr, nullptr, nullptr);

// Keeps the addresses of the two records, so they stand at namespace scope and last as long as the
// definition does.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 125, 220, strings,
                                        true};

}  // namespace

AiffWords AiffWriterWords() { return {monoWord.Text(), stereoWord.Text()}; }

const StreamModuleDefinition& ThisStreamModule() { return definition; }
