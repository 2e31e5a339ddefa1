// VsWrDss: the DSS writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wr_dss/dss_stream_writer.h"

namespace {

// Passes the requested id on with the writer's own class id; `out` receives the new object.
HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<DssStreamWriter>(kClassDssWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<DssWriterSettings>(kClassDssSettings, idLo, idHi, out);
}

// Ties the writer's class id to its factory, its display names and the "dss" extension.
StreamClassInfo writer = MakeClassRecord(211, kClassDssWriter, kCategoryWriter, &CreateWriter, &NoUnload,
                                         "Velnor Sound Stream Olympus DSS File Writer", "", "dss",
                                         "DSS (Olympus IC Recorder File)");
StreamClassInfo settings = MakeClassRecord(100, kClassDssSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream Olympus DSS File Container", nullptr, nullptr, nullptr);

// Holds pointers to the two records above, which have static storage and so stay valid as long as
// the module is loaded.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 132, 100, {},
                                        false};

}  // namespace

// Hands out a reference to the one static definition, so the caller has nothing to free.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
