// VsRdRaw: the RAW reader and its file parser.
#include "modules/rd_raw/raw_reader_classes.h"
#include "modules/skeleton/stream_module.h"

namespace {

// Called through the class record below, with the id of the interface wanted on the new reader.
HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<RawStreamReader>(kClassRawReader, idLo, idHi, out);
}
HRESULT CreateParser(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<RawFileParser>(kClassRawParser, idLo, idHi, out);
}

LocalizedString filterText(2601, "Raw Files (*.raw;*.*)");
LocalizedString monoWord(11, "mono");
LocalizedString stereoWord(10, "stereo");
LocalizedString surroundWord(22, "5.1ch");
// Holds pointers to the strings above, so a translation loaded into them is seen by each user of
// the same object.
LocalizedString* const strings[] = {&filterText, &monoWord, &stereoWord, &surroundWord};

StreamClassInfo reader = MakeClassRecord(200, kClassRawReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream Raw Reader", "", "raw", "Raw Files (*.raw;*.*)");
StreamClassInfo parser = MakeClassRecord(100, kClassRawParser, kCategoryFile, &CreateParser, &NoUnload,
                                         "Velnor Sound Stream Raw File Reader", "", nullptr, nullptr);

// Refers to the records and strings by address, which works because they are static and last as
// long as the module.
const StreamModuleDefinition definition{StreamModuleShape::ReaderWithParser, &reader, &parser, 126, 100, strings, true,
                                        &filterText};

}  // namespace

// The texts are fetched at each call, not kept, so the dialog and the format name use the current
// words.
raw::Words RawReaderWords() { return {"bits", monoWord.Text(), stereoWord.Text(), surroundWord.Text()}; }

const StreamModuleDefinition& ThisStreamModule() { return definition; }
