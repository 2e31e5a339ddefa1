// VsRdAu: the AU reader and its file parser.
#include "modules/rd_au/au_reader_classes.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AuStreamReader>(kClassAuReader, idLo, idHi, out);
}
HRESULT CreateParser(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AuFileParser>(kClassAuParser, idLo, idHi, out);
}

LocalizedString filterText(2201, "Au Files (*.au)");
LocalizedString* const strings[] = {&filterText};

// The class id here must be the one CreateReader passes on, since objects are asked for by that
// id.
StreamClassInfo reader = MakeClassRecord(200, kClassAuReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream au Reader", "", "au", "Au Files (*.au)");
// No extension or file filter: the reader asks for the parser by its class id when it opens a
// file.
StreamClassInfo parser = MakeClassRecord(100, kClassAuParser, kCategoryFile, &CreateParser, &NoUnload,
                                         "Velnor Sound Stream Au File Reader", "", nullptr, nullptr);

// Holds addresses of the objects above, which are static and so live as long as the module.
const StreamModuleDefinition definition{StreamModuleShape::ReaderWithParser, &reader, &parser, 122, 100, strings, false,
                                        &filterText};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
