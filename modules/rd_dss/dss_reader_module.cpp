// VsRdDss: one class, the DSS reader.
#include "modules/rd_dss/dss_stream_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

// Reached through the address stored in the class record below. The wanted interface arrives as
// the two halves of its id.
HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<DssStreamReader>(kClassDssReader, idLo, idHi, out);
}

StreamClassInfo reader = MakeClassRecord(211, kClassDssReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream Olympus DSS File Reader", "", "dss",
                                         "Olympus DSS Files (*.dss)");

// Filter() returns one static object, so this list and the definition's last field refer to the
// same text.
LocalizedString* const strings[] = {&dss_text::Filter()};

const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 131, 100, strings, false,
                                        &dss_text::Filter()};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
