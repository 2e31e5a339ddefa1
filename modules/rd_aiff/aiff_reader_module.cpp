// VsRdAiff: the AIFF reader and its file parser.
#include "modules/rd_aiff/aiff_reader_classes.h"
#include "modules/rd_aiff/aiff_reader_page.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AiffStreamReader>(kClassAiffReader, idLo, idHi, out);
}
HRESULT CreateParser(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AiffFileParser>(kClassAiffParser, idLo, idHi, out);
}
// Frees the speaker tables the readers share. Only the reader's record needs this; the parser's
// record has NoUnload.
HRESULT UnloadReader() {
  DestroyAiffReaderTables();
  return S_OK;
}

LocalizedString filterText(2401, "AIFF Files (*.aif;*.aiff)");
// The definition below refers to the same filterText object again, so the list and the filter
// share one text.
LocalizedString* const strings[] = {&filterText};

StreamClassInfo reader = MakeClassRecord(212, kClassAiffReader, kCategoryReader, &CreateReader, &UnloadReader,
                                         "Velnor Sound Stream Aiff Reader", "", "aif;aiff", "AIFF Files (*.aif;*.aiff)",
                                         &AiffReaderSettingsPage::Get);
StreamClassInfo parser = MakeClassRecord(100, kClassAiffParser, kCategoryFile, &CreateParser, &NoUnload,
                                         "Velnor Sound Stream Macintosh AIFF File Reader", "", nullptr, nullptr);

// Holds pointers to the records and strings above, which therefore have static storage and must
// last as long as the module is in use.
const StreamModuleDefinition definition{StreamModuleShape::ReaderWithParser, &reader, &parser, 124, 100, strings, true,
                                        &filterText};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
