// VsWrIcRec: the IC recorder writer and its settings container.
#include "modules/skeleton/stream_module.h"
#include "modules/wr_icrec/rpx_stream_writer.h"

namespace {

// The class record below points to this factory. The wanted id arrives as two DWORD halves, and
// CreateStreamObject delivers the object through `out`.
HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<RpxStreamWriter>(kClassRpxWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<RpxWriterSettings>(kClassRpxSettings, idLo, idHi, out);
}

// The extension "kvr" also stands in RpxWriterSettings::Extension; change both together.
StreamClassInfo writer = MakeClassRecord(211, kClassRpxWriter, kCategoryWriter, &CreateWriter, &NoUnload,
                                         "Velnor Sound Stream Keru IC Recorder(RZMA) File Writer", "", "kvr",
                                         "RPX (Keru IC Recorder(RZMA) File)");
StreamClassInfo settings =
    MakeClassRecord(100, kClassRpxSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                    "Velnor Sound Stream Keru IC Recorder(RZMA) File Container", nullptr, nullptr, nullptr);

// Keeps pointers to the two records and not copies, so they have to live as long as the module.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 133, 100, {},
                                        false};

}  // namespace

// Stands outside the unnamed namespace so that other code can link to it.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
