// VsRdCda: one class, the CD track reader.
#include "modules/rd_cda/cda_stream_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

// Both halves of the id go on unchanged; the class record holds this function's address.
HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<CdaStreamReader>(kClassCdaReader, idLo, idHi, out);
}

StreamClassInfo reader = MakeClassRecord(210, kClassCdaReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream CD Audio Reader", "", "cda", nullptr);

// Refers to the record above by address, so both are static objects.
const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 115, 100, {}, false};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
