// VsBufOut: the buffer renderer, from which code outside the chain pulls PCM.
#include "modules/buf_out/buffer_out_renderer.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT BufferOutFactory(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<BufferOutRenderer>(kClassBufferOut, idLo, idHi, out);
}

StreamClassInfo record = MakeClassRecord(211, kClassBufferOut, kCategoryRenderer, &BufferOutFactory, &NoUnload,
                                         "Velnor Sound Stream Buffer Out", nullptr, nullptr, nullptr);

// The host level decides which wide formats the renderer takes.
const StreamModuleDefinition definition{StreamModuleShape::OneClass, &record, nullptr, 163, 211, {}, true};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
