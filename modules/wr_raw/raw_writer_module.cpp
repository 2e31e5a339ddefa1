// VsWrRaw: the RAW writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wr_raw/raw_writer_classes.h"

namespace {

// The requested id arrives as two 32-bit halves and is passed on together with the one id this
// factory serves.
HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<RawStreamWriter>(kClassRawWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<RawSettings>(kClassRawSettings, idLo, idHi, out);
}

LocalizedString bitsWord(2701, "bits");
LocalizedString monoWord(2702, "mono");
LocalizedString stereoWord(2703, "stereo");
LocalizedString surroundWord(22, "5.1ch");
// Holds pointers, so the module definition and RawWriterWords work on the same four objects.
LocalizedString* const strings[] = {&bitsWord, &monoWord, &stereoWord, &surroundWord};

StreamClassInfo writer = MakeClassRecord(222, kClassRawWriter, kCategoryWriter, &CreateWriter, &NoUnload,
                                         "Velnor Sound Stream Raw File Writer", "", "raw", "Raw Files (*.raw)");
// The container has no file extension or filter of its own; those belong to the writer's record
// above.
StreamClassInfo settings = MakeClassRecord(100, kClassRawSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream Raw Container", nullptr, nullptr, nullptr);

const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 127, 100, strings,
                                        true};

}  // namespace

// The braces fill raw::Words by position, so the order bits, mono, stereo, surround has to match
// its fields.
raw::Words RawWriterWords() { return {bitsWord.Text(), monoWord.Text(), stereoWord.Text(), surroundWord.Text()}; }

// Returns a reference to a constant with static lifetime, so the caller has nothing to free.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
