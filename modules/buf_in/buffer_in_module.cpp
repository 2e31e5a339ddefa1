// VsBufIn: the buffer source, through which code outside the chain pushes PCM into it.
#include "modules/buf_in/buffer_in_source.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT BufferInFactory(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<BufferInSource>(kClassBufferIn, idLo, idHi, out);
}

StreamClassInfo record = MakeClassRecord(100, kClassBufferIn, kCategorySource, &BufferInFactory, &NoUnload,
                                         "Velnor Sound Stream Buffer In", nullptr, nullptr, nullptr);

const StreamModuleDefinition definition{StreamModuleShape::OneClass, &record, nullptr, 162, 100, {}, false};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
