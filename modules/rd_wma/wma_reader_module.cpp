// VsRdWma: one class, the Windows Media reader.
#include "modules/rd_wma/wma_stream_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<WmaStreamReader>(kClassWmaReader, idLo, idHi, out);
}

// The record carries CreateReader as its factory and WmaReaderModuleUnload as its unload call.
StreamClassInfo reader = MakeClassRecord(212, kClassWmaReader, kCategoryReader, &CreateReader, &WmaReaderModuleUnload,
                                         "Velnor Sound Stream Windows Media Reader", "", "wma;asf",
                                         "Window Media Audio Files");

LocalizedString* const strings[] = {&wma_text::Filter()};

// Holds pointers to reader and strings, so both stand above it: objects in one file are
// initialized in order of definition. All have static storage, which keeps the reference from
// ThisStreamModule valid.
const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 107, 100, strings, true,
                                        &wma_text::Filter(), &WmaReaderModuleInitialize};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
