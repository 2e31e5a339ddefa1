// VsWrAu: the AU writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wr_au/au_writer_classes.h"

namespace {

HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AuStreamWriter>(kClassAuWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<AuSettings>(kClassAuSettings, idLo, idHi, out);
}

// Both records pass NoUnload: unlike the AIFF writer, this module has no shared table object to
// destroy.
StreamClassInfo writer = MakeClassRecord(100, kClassAuWriter, kCategoryWriter, &CreateWriter, &NoUnload,
                                         "Velnor Sound Stream Au File Writer", "", "au", "Au Files (*.au)");
StreamClassInfo settings = MakeClassRecord(100, kClassAuSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream au Container", nullptr, nullptr, nullptr);

// The string list is empty because this module defines no localized words.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 123, 100, {}, false};

}  // namespace

// Returning a reference is sound because the definition has static storage and lives as long as
// the module.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
